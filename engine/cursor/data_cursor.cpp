/*
 * Gives one cursor its own view over a table that its directory shares with other cursors.
 * OpenCursor borrows the table from the directory and runs OpenSteps, which settles read-only
 * state, copies the field definitions, makes the record images and may rebuild a missing primary
 * index before it selects an index and moves to the start. CloseCursor gives the table back, and
 * FreeCursorState returns every field to its closed value. Change detection compares the table's
 * update stamps with the copy that SynchLastUpdateStamps keeps, and Resynchronize repositions the
 * cursor when they differ. The lock, flush and index-upkeep methods check that the cursor is open
 * and then forward to the table or to a TIndexTree built over the active index.
 */
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/base/final_steps.h"
#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/io/data_locale.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_file.h"
#include "engine/table/table_names.h"
#include "engine/cursor/read_operation.h"
#include "engine/format/blob_file.h"
#include "engine/format/data_file.h"
#include "engine/format/index_file.h"
#include "engine/format/held_record.h"
#include "engine/format/index_page.h"
#include "engine/format/record.h"
#include "platform/ansi_text.h"
#include "platform/system_locale.h"

namespace kura {

namespace {

// BuildDefaultFieldMapping cuts every field origin and database origin to this many characters.
constexpr size_t kOriginLength = 100;

}  // namespace

TDataCursor::TDataCursor(TDataDirectory* Owner)
    : FDataDirectory(Owner),
      FBeginBuffer(kRangeBufferSize, 0),
      FEndBuffer(kRangeBufferSize, 0) {
  // The cursor is registered here and unregistered first thing in the destructor, so the directory
  // knows of it for its whole life.
  FDataDirectory->AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
  // The cursor is removed before the close, and the close's errors are swallowed below, so the
  // removal happens on every path.
  FDataDirectory->RemoveDataCursor(this);
  try {
    Reset();
  } catch (const std::exception&) {
    // A cursor being destroyed has nobody to report to; the table is given back regardless.
  }
}

void TDataCursor::Reset() {
  // On a closed cursor CloseCursor returns at once, so the field definitions are cleared here as
  // well.
  CloseCursor(true);
  FFieldDefinitions.clear();
}

TDataEngine* TDataCursor::DataEngine() const { return FDataDirectory->DataEngine(); }

// ---- Names and errors

const AnsiString& TDataCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

AnsiString TDataCursor::ProperDataDirectoryName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

TErrorContext TDataCursor::ErrorNames() const {
  TErrorContext context;
  context.table_name = ProperTableName();
  context.database_name = ProperDataDirectoryName();
  return context;
}

TErrorContext TDataCursor::PageErrorNames() const {
  TErrorContext context = ErrorNames();
  // The directory name is kept, but low-level page errors always name the real table, even when an
  // error table name is set.
  context.table_name = FTableName;
  return context;
}

void TDataCursor::Raise(uint16_t Code, const TErrorContext& Context) const {
  DataEngine()->RaiseError(Code, Context);
}

void TDataCursor::SetTableName(const AnsiString& Value) {
  CheckNotOpen();
  // A value equal to the stored name skips normalisation; any other value is stored in the form
  // NormalizeTableName gives.
  if (Value != FTableName) FTableName = NormalizeTableName(*DataEngine(), Value);
}

void TDataCursor::SetErrorTableName(const AnsiString& Value) {
  CheckNotOpen();
  if (Value != FErrorTableName) FErrorTableName = NormalizeTableName(*DataEngine(), Value);
}

void TDataCursor::SetExclusive(bool Value) {
  CheckNotOpen();
  FExclusive = Value;
}

void TDataCursor::SetReadOnly(bool Value) {
  CheckNotOpen();
  // FRequestedReadOnly keeps what was asked for. OpenSteps starts FReadOnly from it at each open,
  // so a table that forced read-only once does not keep the cursor read-only at later opens.
  FRequestedReadOnly = Value;
  FReadOnly = Value;
}

// ---- Guards

void TDataCursor::CheckExclusive() const {
  if (!FExclusive) Raise(KURA_NEEDEXCLACCESS, ErrorNames());
}

void TDataCursor::CheckNotReadOnly() const {
  if (FReadOnly) Raise(KURA_OSEACCES, ErrorNames());
}

void TDataCursor::CheckNotOpen() const {
  if (FIsOpen) Raise(KURA_TABLEOPEN, ErrorNames());
}

void TDataCursor::CheckOpen() const {
  // FIsOpen is set before OpenSteps runs, so the steps pass this check; a null table also counts
  // as closed.
  if (!FIsOpen || FDataTable == nullptr) Raise(KURA_NOCURRREC, ErrorNames());
}

void TDataCursor::CheckTransaction() {
  // A result-set cursor that is not on a source table skips the directory's transaction check.
  if (FResultSet && !FSourceTable) return;
  FDataDirectory->CheckTransaction();
}

void TDataCursor::CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg) const {
  // Code 0 means no error, so nothing is raised.
  if (ErrorCode == 0) return;
  TErrorContext context = ErrorNames();
  context.message = ErrorMsg;
  Raise(ErrorCode, context);
}

// ---- Opening and closing

void TDataCursor::OpenCursor() {
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  // Not-selected differs from every real position, so the SelectIndexPos in OpenSteps always loads
  // a definition.
  FIndexPos = kIndexNotSelected;
  FDataTable = FDataDirectory->OpenDataTable(
      FTableName, FErrorTableName,
      {.Exclusive = FExclusive, .Temporary = FTemporary, .ResultSet = FResultSet,
       .SourceTable = FSourceTable, .SystemOpen = FSystemOpen,
       .HeaderChecks = !(FRepairing || FAlteringStructure)});
  // This is set before OpenSteps because CloseCursor returns at once on a cursor that is not open,
  // and the failure path below needs it to give the table back.
  FIsOpen = true;
  try {
    OpenSteps();
  } catch (...) {
    try {
      // A close error is dropped and the original error is rethrown, so the caller sees why the
      // open failed.
      CloseCursor(true);
    } catch (const std::exception&) {
      // The open's own error is the one the caller needs.
    }
    throw;
  }
}

void TDataCursor::OpenSteps() {
  TDataTable& table = *FDataTable;
  FReadOnly = FRequestedReadOnly;
  if (table.ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  // The requested mode, a read-only table and a table marked read-only can each force read-only;
  // none of them can turn it off.
  if (FMarkedReadOnly) FReadOnly = true;

  TDataFile& data = *table.DataFile();
  FLocaleID = data.LocaleID();
  // FCharMap points into the engine's locale map for this table's locale; FreeCursorState sets it
  // back to null.
  FCharMap = &DataEngine()->GetLocaleCharMap(FLocaleID)->GetCharMap();
  FFieldCount = data.FieldCount();
  FRecordSize = data.RecordLength();
  // The stamps are taken before any read, so the cursor's own open never looks like a foreign
  // change.
  SynchLastUpdateStamps();
  BuildDefaultFieldMapping();

  FCurrentRecord = table.CreateRecord();
  FLastRecord = table.CreateRecord();
  FScratchRecord = table.CreateRecord();
  FHashRecord = table.CreateRecord();
  FCurrentPage = table.CreatePage(kIndexNotSelected);
  FCurKeyCounter = 1;
  FSequenceNumber = 1;
  FBeginSequenceNumber = 1;
  // The range starts as the whole table: with 10 records the sequence numbers run from 1 to 10.
  FEndSequenceNumber = data.RecordCount();
  std::fill(FBeginBuffer.begin(), FBeginBuffer.end(), 0);
  std::fill(FEndBuffer.begin(), FEndBuffer.end(), 0);
  FRangeInEffect = false;
  FFiltersInEffect = false;
  FFilterRecordCount = 0;
  FBOF = false;
  FEOF = false;

  // A table opened read-only whose index file is missing has nothing to rebuild into: it is
  // read in physical order.
  const bool index_available = table.IndexFile()->IsOpen();
  // The index file was made anew when the table opened; the first cursor on the table rebuilds
  // the primary index, which then is the automatic one, and cursors opened later find it.
  if (table.MissingIndex() && index_available &&
      !IsAutoPrimaryIndex(*table.IndexFile()->GetIndexDefinition(kPrimaryIndexPos))) {
    RestoreDefaultIndexDefinitions();
    // The rebuild recounts the live records, so the end sequence is read again from the new count.
    FEndSequenceNumber = data.RecordCount();
  }
  // A repairing cursor stops here, with no index selected, no range and no position.
  if (FRepairing) return;
  // A source-table cursor, or a table without an index file, runs in physical order; every other
  // cursor starts on the primary index.
  SelectIndexPos(FSourceTable || !index_available ? kNoIndexPos : kPrimaryIndexPos);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::BuildDefaultFieldMapping() {
  // The flags are recomputed from scratch. FHasExpressionFields is only ever set false in this
  // method.
  FHasAutoIncFields = false;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  const std::vector<TFieldDefinition>& physical = FDataTable->DataFile()->FieldDefinitions();
  FFieldDefinitions.assign(physical.begin(), physical.end());
  // Result-set cursors keep the origins that came with the physical definitions; only other
  // cursors get new ones.
  const bool origins = !FResultSet;
  const AnsiString database_origin =
      DataEngine()->IsServer() ? FDataDirectory->Name() : FDataDirectory->Directory();
  for (TFieldDefinition& field : FFieldDefinitions) {
    // Only integer fields of the auto-increment subtype count as auto-increment fields.
    if (field.DataType == dtInteger && field.SubType == fsAutoInc) FHasAutoIncFields = true;
    if (field.Required || !field.Minimum.empty() || !field.Maximum.empty()) {
      FHasValidityChecks = true;
    }
    if (!field.Default.empty()) FHasDefaultValues = true;
    if (origins) {
      // For example, table "Orders" and field "Total" give the origin "Orders.Total".
      field.FieldOrigin = platform::CutAnsi(FTableName + "." + field.FieldName, kOriginLength);
      field.OriginFieldNum = field.FieldNum;
      field.FieldDatabaseOrigin = platform::CutAnsi(database_origin, kOriginLength);
    }
  }
}

void TDataCursor::CloseCursor(bool FreeIfTemporary) {
  if (!FIsOpen) return;
  // Each step that can fail runs inside TFinalSteps, so the table pointer and cursor state are
  // cleared before Finish lets the close's error propagate.
  TFinalSteps steps;
  if (FDataTable != nullptr) {
    // Whatever the table meets while it is given back, the cursor ends closed.
    steps.Run([&] {
      FDataDirectory->CloseDataTable(FDataTable, {.FreeIfTemporary = FreeIfTemporary,
                                                  .ResultSet = FResultSet,
                                                  .SourceTable = FSourceTable,
                                                  .SystemOpen = FSystemOpen});
    });
  }
  // The pointer is cleared before the state is freed, so nothing done while freeing reaches the
  // table that was given back.
  FDataTable = nullptr;
  FreeCursorState();
  steps.Finish();
}

void TDataCursor::FreeCursorState() {
  // The open BLOB values are freed outright, and any handle this cursor gave out no longer finds a
  // buffer.
  FBlobBuffers.clear();
  FFiltersInEffect = false;
  FFilterBitmap.Clear();
  FRangeInEffect = false;
  std::fill(FBeginBuffer.begin(), FBeginBuffer.end(), 0);
  std::fill(FEndBuffer.begin(), FEndBuffer.end(), 0);
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FBOF = false;
  FEOF = false;
  ClearIndexDefinition();
  FIndexPos = kIndexNotSelected;
  FLocaleID = 0;
  FCharMap = nullptr;
  FFieldDefinitions.clear();
  FFieldCount = 0;
  FRecordSize = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  FReadDepth = 0;
  // FIsOpen is cleared last, after every other field has its closed value.
  FIsOpen = false;
}

// ---- The index of a table whose index file was missing

void TDataCursor::RestoreDefaultIndexDefinitions() {
  TDataTable& table = *FDataTable;
  TIndexFile& index = *table.IndexFile();
  // Another program's change found by the lock only drops caches the rebuild does not need.
  static_cast<void>(table.WriteLockTable());
  TFinalSteps steps;
  // The definitions and the rebuild run under the write lock. The unlock and the forced flush are
  // separate steps, so they run even when the rebuild raised.
  steps.Run([&] {
    index.SetIndexCount(0);
    // The automatic primary definition is written before the rebuild, because RebuildPrimaryIndex
    // selects the primary position and loads its key rules from it.
    index.SetIndexDefinition(kPrimaryIndexPos, AutoPrimaryIndexDefinition());
    RebuildPrimaryIndex();
    index.SetIndexDefinition(kTextIndexPos, TextIndexDefinition({}));
  });
  steps.Run([&] { table.WriteUnlockTable(); });
  // The index header is forced out so the new definitions reach the file.
  steps.Run([&] { FlushBuffers({.ForceFlush = true, .ForceIndexHeader = true}); });
  steps.Finish();
}

// Scans every used slot in physical order and inserts the primary key of each live record. For
// example, with 5 slots and slot 3 deleted, the record count ends at 4 with four keys.
void TDataCursor::RebuildPrimaryIndex() {
  TDataFile& data = *FDataTable->DataFile();
  // The count restarts at 0 and goes up once for each live record found below.
  data.SetRecordCount(0);
  SelectIndexPos(kNoIndexPos);
  std::vector<uint8_t> key;
  const int32_t slots = data.IOBlocksUsed();
  FFilterBitmap.SetAll(slots);  // the read-ahead of the scan runs over every slot
  for (int32_t slot = 1; slot <= slots; ++slot) {
    FCurRecordNumber = slot;
    // This slot is the starting point for the read-ahead estimate of the data file.
    FReadAheadRecord = slot;
    THeldRecord record(&data);
    // Under the write lock no read reports a foreign change.
    if (FDataTable->GetRecord(slot, record.Receive(), {1, this}) == TReadResult::Changed) {
      Raise(KURA_READERR, ErrorNames());
    }
    FCurrentRecord->CopyBuffer(record->Data());
    // The record is copied into the current image and released before any index work starts.
    record.Release();
    if (FCurrentRecord->Status() == kRecordDeleted) continue;
    // The primary index is selected only to build and insert this record's key; physical order is
    // restored before the next read.
    SelectIndexPos(kPrimaryIndexPos);
    data.IncRecordCount();
    // FKeySize is the primary key size just loaded, and the buffer is zeroed again for each
    // record.
    key.assign(FKeySize, 0);
    GetKeyValues(FCurrentRecord->Data(), key.data());
    InsertIndexKey(key.data(), slot);
    SelectIndexPos(kNoIndexPos);
  }
  FCurRecordNumber = 0;
  // After the scan there is no current record, and its image is all zeros.
  std::fill(FCurrentRecord->Data(), FCurrentRecord->Data() + FRecordSize, 0);
}

// ---- Index selection

// A table opened without its index file (read-only, the file missing) has no index at all.
bool TDataCursor::IndexFileOpen() const {
  // A closed cursor has a null table and therefore no index file.
  return FDataTable != nullptr && FDataTable->IndexFile()->IsOpen();
}

uint8_t TDataCursor::IndexCount() const {
  return IndexFileOpen() ? FDataTable->IndexFile()->IndexCount() : 0;
}

bool TDataCursor::AutoPrimaryIndex() const {
  return IndexFileOpen() && FDataTable->IndexFile()->AutoPrimaryIndex();
}

const TIndexDefinition* TDataCursor::GetIndexDefinition(uint8_t CurIndexPos) const {
  return IndexFileOpen() ? FDataTable->IndexFile()->GetIndexDefinition(CurIndexPos) : nullptr;
}

void TDataCursor::SelectIndexPos(uint8_t Position) {
  // Asking for the active position does nothing, so its key rules are not reloaded.
  if (Position == FIndexPos) return;
  FIndexPos = Position;
  // When this raises, FIndexPos already holds the new position; ChangeIndex restores the old one.
  LoadIndexDefinition();
  // Physical order always runs through the visibility bitmap; no filter subsystem yet, so an
  // index runs without one.
  FFiltersInEffect = Position == kNoIndexPos;
}

void TDataCursor::ClearIndexDefinition() {
  FIndexName.clear();
  FKeySize = 0;
  FKeyFieldCount = 0;
  FKeyFields.fill(0);
  FKeyDescending = false;
  FKeyDescendingFields.fill(false);
  FKeyCaseInsensitive = false;
  FKeyUnique = false;
  FKeyCompressionType = 0;
  FNoKeyStatistics = false;
  FKeyFieldDefinitions.fill(nullptr);
  FKeyLayout = TIndexKeyLayout();
  FTreeIndex = TIndexTreeIndex();
}

void TDataCursor::LoadIndexDefinition() {
  // The rules are cleared first, so physical order or no selection leaves no stale key rules
  // behind.
  ClearIndexDefinition();
  if (FIndexPos == kNoIndexPos || FIndexPos == kIndexNotSelected) return;
  const TIndexDefinition* definition = GetIndexDefinition(FIndexPos);
  if (definition == nullptr) Raise(KURA_INVALIDINDEXNAME, ErrorNames());
  TDataFile& data = *FDataTable->DataFile();
  TKeyLayoutError error =
      TIndexKeyLayout::Build(*definition, FIndexPos, data.RecordFormat(), &FKeyLayout);
  // A definition the layout refuses, or whose stored key size is not the one its fields give,
  // cannot be read without running past its keys.
  if (error.code != 0 || FKeyLayout.KeySize() != definition->KeySize) {
    TErrorContext context = PageErrorNames();
    context.index_name = definition->IndexName;
    // A layout that was partly built is dropped before the error is raised.
    FKeyLayout = TIndexKeyLayout();
    Raise(KURA_INDEXCORRUPT, context);
  }
  FIndexName = definition->IndexName;
  FKeySize = definition->KeySize;
  FKeyFieldCount = definition->KeyFieldCount;
  FKeyFields = definition->KeyFields;
  FKeyDescending = definition->KeyDescending;
  FKeyDescendingFields = definition->KeyDescendingFields;
  FKeyCaseInsensitive = definition->KeyCaseInsensitive;
  FKeyUnique = definition->KeyUnique;
  FKeyCompressionType = definition->KeyCompressionType;
  FNoKeyStatistics = definition->NoKeyStatistics;
  for (uint8_t i = 0; i < FKeyFieldCount; ++i) {
    // Key fields are numbered from 1 by the data file's definitions, not by the cursor's copies;
    // entry i is key field i + 1.
    FKeyFieldDefinitions[i] = data.GetFieldDefinitionByNumber(FKeyFields[i]);
  }
  // The tree index is built from the FKeyLayout member itself, so that member must stay in place
  // while the tree index is in use.
  FTreeIndex = IndexTreeIndexOf(FIndexPos, FIndexName, FKeyLayout);
}

void TDataCursor::SetIndexName(const AnsiString& Value) {
  CheckOpen();
  const auto same = [&](const AnsiString& name) {
    // Names are compared without regard to case, using the user's default locale rules.
    return platform::CompareTextUserDefault(name, Value) == 0;
  };
  // The early return happens only when an index is active; in physical order even a matching name
  // is looked up again.
  if (!IsPhysicalNavigation() && FIndexPos != kIndexNotSelected && same(FIndexName)) return;
  const uint8_t count = IndexCount();
  // Position 0 is the primary index and 1..count are the secondary indexes, so with 2 secondary
  // indexes the positions tried are 0, 1 and 2.
  for (uint8_t position = 0; position <= count; ++position) {
    const TIndexDefinition* definition = GetIndexDefinition(position);
    if (definition != nullptr && same(definition->IndexName)) {
      ChangeIndex(position);
      return;
    }
  }
  TErrorContext context = ErrorNames();
  context.index_name = Value;
  Raise(KURA_INVALIDINDEXNAME, context);
}

void TDataCursor::SetIndexPos(uint8_t Value) {
  CheckOpen();
  if (Value == FIndexPos) return;
  // Physical order is always accepted; any other position must exist and have a definition.
  if (Value != kNoIndexPos && (Value > IndexCount() || GetIndexDefinition(Value) == nullptr)) {
    TErrorContext context = ErrorNames();
    context.index_name = std::to_string(Value);
    Raise(KURA_INVALIDINDEXNAME, context);
  }
  ChangeIndex(Value);
}

void TDataCursor::ChangeIndex(uint8_t Position) {
  TReadOperation operation(this);
  const uint8_t previous = FIndexPos;
  try {
    SelectIndexPos(Position);
  } catch (...) {
    // A definition that cannot be read leaves the index (and the range) that was active.
    FIndexPos = kIndexNotSelected;
    SelectIndexPos(previous);
    throw;
  }
  // The range belongs to the old order and is dropped; then the sequence numbers are recomputed
  // and the current record is found again by the new index.
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

TIndexWalker TDataCursor::Walker() {
  // Key statistics are used unless the definition turns them off.
  return TIndexWalker(FDataTable, this, FIndexPos, FKeyLayout, FKeySize, !FNoKeyStatistics,
                      PageErrorNames());
}

void TDataCursor::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  FKeyLayout.GetKeyValues(RecordBuffer, KeyBuffer);
}

int TDataCursor::CompareKeys(const uint8_t* KeyA, const uint8_t* KeyB, size_t Length) const {
  return FKeyLayout.CompareKeys(KeyA, KeyB, Length);
}

// ---- Change detection

bool TDataCursor::StampsDiffer() const {
  const TDataTable& table = *FDataTable;
  // Index and BLOB stamps are compared only for files that are open; SynchLastUpdateStamps stores
  // 0 for closed ones.
  return table.DataFile()->LastUpdateStamp() != FLastDataUpdateStamp ||
         (table.IndexFile()->IsOpen() &&
          table.IndexFile()->LastUpdateStamp() != FLastIndexUpdateStamp) ||
         (table.BlobFile()->IsOpen() &&
          table.BlobFile()->LastUpdateStamp() != FLastBlobUpdateStamp);
}

TTableChange TDataCursor::PerformChangeDetection() const {
  // An exclusive or marked-read-only cursor never reports a change, and neither does a closed one.
  if (!FIsOpen || FExclusive || FMarkedReadOnly || !StampsDiffer()) return TTableChange::Unchanged;
  return TTableChange::Changed;
}

void TDataCursor::SynchLastUpdateStamps() {
  if (FDataTable == nullptr) return;
  FLastDataUpdateStamp = FDataTable->DataFile()->LastUpdateStamp();
  FLastIndexUpdateStamp =
      FDataTable->IndexFile()->IsOpen() ? FDataTable->IndexFile()->LastUpdateStamp() : 0;
  FLastBlobUpdateStamp =
      FDataTable->BlobFile()->IsOpen() ? FDataTable->BlobFile()->LastUpdateStamp() : 0;
}

void TDataCursor::CheckForTableChanges() {
  // With change detection switched off, a foreign change is never noticed here.
  if (FNoCursorChangeDetection || PerformChangeDetection() == TTableChange::Unchanged) return;
  Resynchronize();
}

void TDataCursor::BeginRead() {
  if (FDataTable->StrictChangeDetection()) {
    // Strict detection takes the read lock, which resynchronises by itself when it finds a change,
    // instead of comparing stamps.
    ReadLockTable();
  } else {
    CheckForTableChanges();
  }
}

void TDataCursor::Resynchronize() {
  // Not through UntilSettled, which resynchronises between its attempts.
  for (int attempt = 0;; ++attempt) {
    SynchLastUpdateStamps();
    // The stamps are taken before each attempt. The reposition runs only once the range settled,
    // and either one reporting a change starts a new attempt.
    if (RefreshRange() && RepositionCurrentRecordOnce()) return;
    // Attempts count from 0, so kMaxOperationRestarts + 1 attempts run before the index is judged
    // damaged.
    if (attempt >= kMaxOperationRestarts) Raise(KURA_INDEXCORRUPT, PageErrorNames());
  }
}

void TDataCursor::Refresh() {
  TReadOperation operation(this, false);
  ReadLockTable();
}

void TDataCursor::ForceRefresh() {
  TReadOperation operation(this, false);
  Resynchronize();
}

void TDataCursor::RefreshRangeAndFilters() {
  TReadOperation operation(this, false);
  UntilSettled([&] { return RefreshRange(); });
}

void TDataCursor::RepositionCurrentRecord() {
  TReadOperation operation(this, false);
  UntilSettled([&] { return RepositionCurrentRecordOnce(); });
}

void TDataCursor::RefreshCurrentRecord(uint8_t Direction) {
  TReadOperation operation(this);
  UntilSettled([&] { return RefreshCurrentRecordOnce(Direction); });
}

// ---- Locks

void TDataCursor::ReadLockTable() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  // Either signal is enough: the table's lock reporting a change, or stamps that moved since the
  // cursor's copy.
  if (FDataTable->ReadLockTable() == TTableChange::Changed || StampsDiffer()) Resynchronize();
}

void TDataCursor::ReadUnlockTable() {
  // These are the same skips as in ReadLockTable, so an unlock only follows a lock that was taken.
  // A null table is accepted here too.
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return;  // nothing was taken
  FDataTable->ReadUnlockTable();
}

void TDataCursor::WriteLockTable() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  if (FDataTable->WriteLockTable() == TTableChange::Changed || StampsDiffer()) Resynchronize();
}

void TDataCursor::WriteUnlockTable() {
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return;
  FDataTable->WriteUnlockTable();
}

void TDataCursor::LockRecord(int32_t RecordToLock) {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  // Record 0 means the current record's slot in the data file.
  if (RecordToLock == 0) RecordToLock = PhysicalRecordNumber();
  TReadOperation operation(this, false);
  if (FDataTable->LockRecord(RecordToLock) == TTableChange::Changed || StampsDiffer()) {
    Resynchronize();
  }
}

void TDataCursor::UnlockRecord(int32_t RecordToUnlock) {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  if (RecordToUnlock == 0) RecordToUnlock = PhysicalRecordNumber();
  FDataTable->UnlockRecord(RecordToUnlock);
}

bool TDataCursor::RecordIsLocked() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->RecordIsLocked(PhysicalRecordNumber());
}

bool TDataCursor::TableIsLocked() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->TableIsLocked();
}

void TDataCursor::LockTable() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  TReadOperation operation(this, false);
  if (FDataTable->LockTable() == TTableChange::Changed || StampsDiffer()) Resynchronize();
}

void TDataCursor::UnlockTable() {
  CheckOpen();
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->UnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t SemaphoreToLock) {
  CheckOpen();
  // Semaphores are not skipped for exclusive or marked-read-only cursors.
  return FDataTable->LockSemaphore(SemaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  CheckOpen();
  return FDataTable->UnlockSemaphore(SemaphoreToUnlock);
}

// ---- Writing back

void TDataCursor::FlushBuffers(TCursorFlushOptions Options) {
  CheckOpen();
  // A shared cursor, or one forced, writes its buffers; an exclusive unforced cursor only advances
  // the header stamps.
  if (Options.ForceFlush || !FExclusive) {
    FDataTable->FlushBuffers({.AdjustBuffers = Options.AdjustBuffers,
                              .ForceDataHeader = Options.ForceDataHeader,
                              .ForceIndexHeader = Options.ForceIndexHeader,
                              .ForceBlobHeader = Options.ForceBlobHeader});
  } else {
    FDataTable->UpdateHeaderStamps(Options.ForceDataHeader, Options.ForceIndexHeader,
                                   Options.ForceBlobHeader);
  }
  // The cursor's own write is no foreign change.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  CheckOpen();
  FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(TFreeBuffersOptions Options) {
  CheckOpen();
  FDataTable->FreeBuffers(Options);
}

// ---- Index upkeep

TIndexTree TDataCursor::ActiveTree() {
  CheckOpen();
  // Physical order has no tree to keep.
  if (FIndexPos == kNoIndexPos || FIndexPos == kIndexNotSelected) {
    Raise(KURA_INVALIDINDEXNAME, ErrorNames());
  }
  // A new tree is built for each call and works along the cursor's own descent path members.
  return TIndexTree(FDataTable, FTreeIndex,
                    TIndexDescentPath{&FParentPages, &FIndexKeyCounters, &FCurIndexLevel});
}

bool TDataCursor::KeyExists(const uint8_t* Key) { return ActiveTree().KeyExists(Key); }

void TDataCursor::RaiseKeyViolation() { ActiveTree().RaiseKeyViolation(); }

void TDataCursor::InsertIndexKey(const uint8_t* Key, int32_t Number) {
  ActiveTree().InsertIndexKey(Key, Number);
}

void TDataCursor::DeleteIndexKey(const uint8_t* Key) { ActiveTree().DeleteIndexKey(Key); }

void TDataCursor::ChangeIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t Number) {
  ActiveTree().ChangeIndexKey(OldKey, NewKey, Number);
}

// ---- Table properties

const TFieldDefinition* TDataCursor::FieldDefinition(uint16_t Position) const {
  // Positions count from 1: with 5 fields, 1..5 give a definition, while 0 and 6 give nullptr.
  return Position >= 1 && Position <= FFieldDefinitions.size() ? &FFieldDefinitions[Position - 1]
                                                               : nullptr;
}

// The header values of a closed cursor are those of an empty header.
const TDataFile* TDataCursor::Header() const {
  static const TDataFile* const kNone = nullptr;
  // A closed cursor gives null, and each property below then answers 0, false or empty.
  return FDataTable != nullptr ? FDataTable->DataFile() : kNone;
}

int32_t TDataCursor::LastAutoIncID() const { return Header() ? Header()->LastAutoIncID() : 0; }

const AnsiString& TDataCursor::Description() const {
  // A static empty string lets a reference be returned when the cursor is closed.
  static const AnsiString kEmpty;
  return Header() ? Header()->Description() : kEmpty;
}

double TDataCursor::LastUpdated() const { return Header() ? Header()->LastUpdated() : 0; }

bool TDataCursor::Encrypted() const { return Header() && Header()->Encrypted(); }

uint16_t TDataCursor::UserMajorVersion() const {
  return Header() ? Header()->UserMajorVersion() : 0;
}

uint16_t TDataCursor::UserMinorVersion() const {
  return Header() ? Header()->UserMinorVersion() : 0;
}

uint8_t TDataCursor::VersionNum() const { return Header() ? Header()->VersionNum() : 0; }

int32_t TDataCursor::IndexPageSize() const { return Header() ? Header()->IndexPageSize() : 0; }

int32_t TDataCursor::BlobBlockSize() const { return Header() ? Header()->BlobBlockSize() : 0; }

}  // namespace kura

// TDataCursor: appending, modifying and deleting records.
//
// The format keeps no journal, so "all or nothing" rests on two things: every check that can
// fail without damage runs before the first change, and every change is made in the caches
// only, which start the operation clean (a shared cursor writes back at the end of every
// operation; the unit writes back anything an exclusive cursor left). An error after the first
// change then drops the caches and rereads the headers: the files still hold the state before
// the operation. What remains is a failure in the middle of the write-back itself; the index
// file is grown before the first block is written, so a full disk is met before anything is
// overwritten.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/final_steps.h"
#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_states.h"
#include "engine/io/table_change.h"
#include "engine/cursor/blob_writes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_index_upkeep.h"
#include "engine/format/blob_file.h"
#include "engine/format/data_file.h"
#include "engine/format/held_record.h"
#include "engine/format/field_codec.h"
#include "engine/format/index_file.h"
#include "engine/format/record.h"
#include "engine/format/record_format.h"
#include "engine/base/md5.h"

namespace kura {

namespace {

// Copies the stored image of slot `number` into `image` (sized to the record); answers 0, or the
// error that refuses the slot: KURA_KEYORRECDELETED past the file's end, KURA_READERR when it
// cannot be read.
uint16_t ReadStoredSlot(TDataTable* table, int32_t number, std::vector<uint8_t>* image) {
  if (number > table->DataFile()->IOBlocksUsed()) return KURA_KEYORRECDELETED;
  THeldRecord stored(table->DataFile());
  if (table->GetRecord(number, stored.Receive()) != TReadResult::Done) return KURA_READERR;
  std::memcpy(image->data(), stored.get()->Data(), image->size());
  return 0;
}

// Trigger and error-hook kinds.
constexpr int kBeforeInsert = 0, kAfterInsert = 1, kBeforeUpdate = 2, kAfterUpdate = 3,
              kBeforeDelete = 4, kAfterDelete = 5;
constexpr int kInsertError = 0, kUpdateError = 1, kDeleteError = 3;

// After a counter wrapped, this many values in a row that live records' keys hold are skipped
// before the append gives up with the key violation.
constexpr int kMaxCounterSkips = 4096;

int32_t NextCounter(int32_t Value) { return Value >= 2147483647 || Value < 0 ? 1 : Value + 1; }

// A before-trigger's error, carried past the error hook to the caller.
struct TTriggerFailure {
  std::exception_ptr error;
};

bool IsAutoInc(const TFieldDefinition& Field) {
  return Field.DataType == dtInteger && Field.SubType == fsAutoInc;
}

}  // namespace

// The frame of one write: the table write lock (outermost), the record lock, the remembered
// index position, and what a failure after the first change has to undo. Run() executes the
// body and then the final steps in their order, whatever happened; the body's error wins over
// any error of the final steps.
class TDataCursor::TWriteUnit {
 public:
  TWriteUnit(TDataCursor* Cursor, bool RefreshFilter)
      : FCursor(Cursor),
        FTable(Cursor->FDataTable),
        FRefreshFilter(RefreshFilter),
        FIndexPos(Cursor->FIndex.Pos),
        FImage(Cursor->FCurrentRecord->Data(),
               Cursor->FCurrentRecord->Data() + Cursor->FCurrentRecord->Size()),
        FImageNumber(Cursor->FCurrentRecord->Number()),
        FRecordNumber(Cursor->FPosition.RecordNumber),
        FBOF(Cursor->FPosition.AtBOF),
        FEOF(Cursor->FPosition.AtEOF) {}
  TWriteUnit(const TWriteUnit&) = delete;
  TWriteUnit& operator=(const TWriteUnit&) = delete;

  bool Shared() const { return !FCursor->FExclusive && !FCursor->FMarkedReadOnly; }
  bool InTransaction() const { return FTable->InTransaction(); }

  // Takes the record lock unless this table object holds it already (an edit's lock, which
  // stays the edit's unless TakeOver); the unit gives back only what it took.
  void LockRecord(int32_t Number, bool TakeOver = false) {
    if (!Shared()) return;
    const auto held = [&] { return FTable->RecordLocks().TestBit(static_cast<uint32_t>(Number)); };
    if (held()) {
      if (TakeOver) FLockedRecord = Number;
      return;
    }
    try {
      FCursor->LockRecord(Number);
    } catch (...) {
      if (held()) FLockedRecord = Number;
      throw;
    }
    FLockedRecord = Number;
  }

  // From here on a failure must undo.
  void BeginChanges() {
    FChanging = true;
    FIndexPages = FTable->IndexFile()->IsOpen() ? FTable->IndexFile()->IOBlocksUsed() : 0;
    FBlobBlocks = FTable->BlobFile()->IsOpen() ? FTable->BlobFile()->IOBlocksUsed() : 0;
  }

  // The one write-back of the operation.
  void Commit(bool ForceIndexHeader, bool BlobsChanged = false) {
    GrowFile(FTable->BlobFile(), FBlobBlocks);
    GrowFile(FTable->IndexFile(), FIndexPages);
    FCursor->FlushBuffers({.ForceDataHeader = true,
                           .ForceIndexHeader = ForceIndexHeader,
                           .ForceBlobHeader = BlobsChanged});
    FChanging = false;
  }

  template <typename Body>
  void Run(Body&& body) {
    TFinalSteps steps;
    steps.Run([&] {
      Begin();
      body();
    });
    Finish(&steps);
  }

 private:
  void Begin() {
    if (InTransaction()) {
      FCursor->CheckForTableChanges();
    } else {
      if (Shared()) {
        const bool changed = FTable->WriteLockTable() == TTableChange::Changed;
        FWriteLocked = true;
        if (changed || FCursor->StampsDiffer()) FCursor->Resynchronize();
      }
      // The files must hold the state before the operation: anything still cached dirty (an
      // exclusive cursor's earlier writes) goes out first.
      FTable->FlushBuffers();
      FCursor->SynchLastUpdateStamps();
    }
  }

  // New index pages and BLOB blocks are appended by the write-back; make the files that long
  // first, so that a full disk stops the operation before the first block is overwritten. (The
  // data file's only growth in a record write is the appended slot, the first block its
  // write-back writes.)
  static void GrowFile(TBufferedFile* file, int32_t BlocksBefore) {
    if (!file->IsOpen() || file->IOBlocksUsed() <= BlocksBefore) return;
    const int64_t logical = file->GetFileSize();
    const int64_t physical = file->GetSize();
    if (physical >= logical) return;
    std::vector<uint8_t> zeros(static_cast<size_t>(logical - physical), 0);
    file->Seek(physical, 0);
    file->Write(zeros.data(), static_cast<int32_t>(zeros.size()));
  }

  // Only ever shortens: nobody reads past the header's end, and the write lock is still held.
  static void CutToHeader(TBufferedFile* file) {
    if (!file->IsOpen()) return;
    const int64_t logical = file->GetFileSize();
    if (file->GetSize() <= logical) return;
    file->Seek(logical, 0);
    file->Write(nullptr, 0);  // a 0-byte write sets the end of the file
  }

  // The final steps in their order; the body's error (the first one kept) wins.
  void Finish(TFinalSteps* steps) {
    const bool failed = steps->Failed();
    if (failed && FChanging && !InTransaction()) steps->Run([&] { Undo(); });
    steps->Run([&] { FCursor->SelectIndexPos(FIndexPos); });
    if (!failed || FChanging) {
      steps->Run([&] {
        if (FRefreshFilter || FChanging) FCursor->RefreshRangeAndFilters();
        FCursor->RepositionCurrentRecord();
      });
    }
    if (FLockedRecord != 0) steps->Run([&] { FTable->UnlockRecord(FLockedRecord); });
    if (FWriteLocked) steps->Run([&] { FCursor->WriteUnlockTable(); });
    steps->Finish();
  }

  // Drops every change of the operation: the caches (which held nothing dirty when it began)
  // and the headers, reread from the files; the cursor stands where it stood. What a failed
  // write-back left past the end the headers give (index pages grown for it, a record slot a
  // full disk cut short) is cut off, so that the files are as long as before the operation.
  void Undo() {
    FTable->FreeBuffers({.ReadHeaders = true});
    CutToHeader(FTable->DataFile());
    CutToHeader(FTable->IndexFile());
    CutToHeader(FTable->BlobFile());
    FCursor->SynchLastUpdateStamps();
    FCursor->FCurrentRecord->CopyBuffer(FImage.data());
    FCursor->FCurrentRecord->SetNumber(FImageNumber);
    FCursor->FPosition.RecordNumber = FRecordNumber;
    FCursor->FPosition.AtBOF = FBOF;
    FCursor->FPosition.AtEOF = FEOF;
  }

  TDataCursor* FCursor;
  TDataTable* FTable;
  bool FRefreshFilter;
  uint8_t FIndexPos;
  std::vector<uint8_t> FImage;
  int32_t FImageNumber;
  int32_t FRecordNumber;
  bool FBOF, FEOF;
  bool FWriteLocked = false;
  int32_t FLockedRecord = 0;
  bool FChanging = false;
  int32_t FIndexPages = 0;
  int32_t FBlobBlocks = 0;
};

// ---- Hooks

void TDataCursor::FireTrigger(int TriggerType, int32_t RecordNumber, const uint8_t* RecordBuffer,
                              const uint8_t* OldRecordBuffer) {
  if (FSuppressTriggers) return;
  DataEngine()->Trigger(TriggerType, FDataDirectory->DataSession(), FDataDirectory, this,
                        RecordNumber, RecordBuffer, OldRecordBuffer);
}

template <typename Once>
void TDataCursor::WithErrorHook(int ErrorType, int32_t RecordNumber,
                                const uint8_t* RecordBuffer, Once&& Body) {
  for (;;) {
    try {
      if (Body()) return;
    } catch (const TTriggerFailure& failure) {
      std::rethrow_exception(failure.error);
    } catch (...) {
      if (FSuppressTriggers) throw;
      const TDataEngine::TErrorResponse response =
          DataEngine()->Error(ErrorType, FDataDirectory->DataSession(), FDataDirectory, this,
                              RecordNumber, RecordBuffer, std::current_exception());
      if (response == TDataEngine::erAbort) return;
      if (response == TDataEngine::erRetry) continue;
      throw;
    }
  }
}

// ---- Shared steps

std::vector<uint8_t> TDataCursor::KeyOf(const uint8_t* RecordBuffer) {
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  GetKeyValues(RecordBuffer, key.data());
  return key;
}

bool TDataCursor::KeyUsesCounters(const TIndexDefinition& Definition,
                                  bool IDsCheckedByPrimary) const {
  TDataFile& data = *FDataTable->DataFile();
  for (uint8_t i = 0; i < Definition.KeyFieldCount; ++i) {
    if (Definition.KeyFields[i] == kRecordIDFieldNum) return true;
    const TFieldDefinition* field = data.GetFieldDefinitionByNumber(Definition.KeyFields[i]);
    if (field != nullptr && IsAutoInc(*field)) return true;
  }
  // Every key of a non-unique index ends in the record ID; an ID that no live record holds
  // (which the automatic primary index, keyed by the ID alone, has shown) makes it new.
  return !Definition.KeyUnique && !IDsCheckedByPrimary;
}

bool TDataCursor::HasTextIndex() const {
  const TIndexDefinition* definition = GetIndexDefinition(kTextIndexPos);
  return definition != nullptr && definition->KeyFieldCount > 0;
}

std::vector<std::vector<uint8_t>> TDataCursor::TextIndexKeysOf(const uint8_t* RecordBuffer,
                                                               const TMemoTexts* Memos) {
  if (RecordBuffer == nullptr || !HasTextIndex()) return {};
  const TIndexDefinition& definition = *GetIndexDefinition(kTextIndexPos);
  std::vector<uint16_t> fields(definition.KeyFields.begin(),
                               definition.KeyFields.begin() + definition.KeyFieldCount);
  TTextIndexParams params;
  // Under the table write lock no other program can have changed the table meanwhile.
  if (FDataTable->IndexFile()->ReadTextIndexParams(&params) != TReadResult::Done) {
    Raise(KURA_READERR, ErrorNames());
  }
  TDataEngine* engine = DataEngine();
  const AnsiString table = ProperTableName();
  TTextIndexFilters filters;
  filters.Text = [&](const TFieldDefinition& field, const AnsiString& text) {
    return engine->TextIndexFilter(table, field.FieldName, text);
  };
  filters.Word = [&](const TFieldDefinition& field, const AnsiString& word) {
    return engine->TextIndexTokenFilter(table, field.FieldName, word);
  };
  return TextIndexKeysOfRecord(RecordBuffer, FRecordSize, FFieldDefinitions, fields, params,
                               FLocaleID, filters, Memos);
}

bool TDataCursor::UpdateTextIndex(const uint8_t* OldImage, const uint8_t* NewImage,
                                  int32_t Number, const TMemoTexts* OldMemos,
                                  const TMemoTexts* NewMemos) {
  if (!HasTextIndex()) return false;
  const std::vector<TTextIndexKey> old_keys = TextIndexKeysOf(OldImage, OldMemos);
  const std::vector<TTextIndexKey> new_keys = TextIndexKeysOf(NewImage, NewMemos);
  SelectIndexPos(kTextIndexPos);
  // A spelling that the index orders as equal is the same word: no change.
  const TTextKeyCompare compare = [this](const uint8_t* a, const uint8_t* b) {
    return CompareKeys(a, b, kTextIndexKeySize);
  };
  const std::vector<TTextIndexKey> gone = TextIndexKeysMissing(old_keys, new_keys, compare);
  const std::vector<TTextIndexKey> added = TextIndexKeysMissing(new_keys, old_keys, compare);
  for (const TTextIndexKey& key : gone) DeleteIndexKey(key.data());
  for (const TTextIndexKey& key : added) InsertIndexKey(key.data(), Number);
  return !gone.empty() || !added.empty();
}

void TDataCursor::AssignCountersAndCheckKeys(uint8_t* Scratch, const std::vector<uint8_t>& Base,
                                             const TAppendOptions& Options,
                                             bool* AutoIncAssigned) {
  const TDataFile& data = *FDataTable->DataFile();
  const TRecordFormat format = data.RecordFormat();
  const bool auto_inc = FHasAutoIncFields && !Options.SkipAutoInc;
  *AutoIncAssigned = false;
  if (auto_inc) {
    for (const TFieldDefinition& field : FFieldDefinitions) {
      if (IsAutoInc(field) && Base[field.Offset] != 1) *AutoIncAssigned = true;
    }
  }
  // The counters as this append would leave them; a skipped value is taken as handed out.
  TDataHeader trial = data.Header();
  const uint8_t count = IndexCount();
  const bool ids_checked_by_primary = AutoPrimaryIndex();
  for (int attempt = 0;; ++attempt) {
    std::memcpy(Scratch, Base.data(), FRecordSize);
    if (auto_inc) format.SetAutoIncFields(Scratch, false, &trial);
    TRecordFormat::SetRecordID(Scratch, false, FSuppressRecordIDs, &trial);
    if (attempt == 0 && FHasValidityChecks) {
      FDataTable->DataFile()->CheckRecordValidity(Scratch);
    }
    const bool can_skip = !FSuppressRecordIDs || *AutoIncAssigned;
    bool collided = false;
    for (uint8_t pos = 0; pos <= count && !collided; ++pos) {
      const TIndexDefinition* definition = GetIndexDefinition(pos);
      if (definition == nullptr) continue;
      const bool counters = KeyUsesCounters(*definition, ids_checked_by_primary);
      if (!counters && (Options.SkipKeyChecks || !definition->KeyUnique)) continue;
      // Only an index with a key to look up becomes the active one (which builds its layout).
      SelectIndexPos(pos);
      const std::vector<uint8_t> key = KeyOf(Scratch);
      if (!KeyExists(key.data())) continue;
      // A fresh counter value that a live record's key holds means the counter wrapped.
      if (counters && can_skip && attempt < kMaxCounterSkips) {
        collided = true;
      } else {
        RaiseKeyViolation();
      }
    }
    if (!collided) return;
    if (!FSuppressRecordIDs) trial.LastRecordID = GetI32(Scratch + kRecordIDOffset);
    if (*AutoIncAssigned) trial.LastAutoIncID = NextCounter(trial.LastAutoIncID);
  }
}

// ---- Append

void TDataCursor::AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  CheckOpen();
  CheckNotReadOnly();
  FLastRecord->CopyBuffer(std::vector<uint8_t>(FRecordSize, 0).data());
  FLastRecord->SetNumber(0);
  struct TClearLast {
    TRecord* record;
    ~TClearLast() { record->SetNumber(0); }
  } clear_last{FLastRecord.get()};
  bool stored = false;
  WithErrorHook(kInsertError, -1, RecordBuffer, [&] {
    // A retry starts again at the trigger; the trigger's own error is not the hook's.
    try {
      FireTrigger(kBeforeInsert, -1, RecordBuffer, FLastRecord->Data());
    } catch (...) {
      throw TTriggerFailure{std::current_exception()};
    }
    AppendOnce(RecordBuffer, Options);
    stored = true;
    return true;
  });
  // After the write-back the record is stored: a failing trigger cannot undo it, and a retry
  // would store it twice, so its error goes to the caller as it is.
  if (stored) {
    FireTrigger(kAfterInsert, GetI32(RecordBuffer + 1), FCurrentRecord->Data(),
                FLastRecord->Data());
  }
}

void TDataCursor::AppendOnce(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  TWriteUnit unit(this, Options.RefreshFilter);
  int32_t number = 0;
  unit.Run([&] {
    TDataFile& data = *FDataTable->DataFile();
    // The free-slot chain is checked before anything is taken from it.
    number = data.GetNextFreeRecord();
    // A reused slot's old contents: its BLOB chains go to the new record.
    std::vector<uint8_t> previous;
    if (data.NextFreeRecord() != 0) {
      const int32_t ending = data.NextEndingRecord();
      if (number < 1 || number >= ending) data.RaiseCorrupt();
      THeldRecord head(FDataTable->DataFile());
      if (FDataTable->GetRecord(number, head.Receive()) != TReadResult::Done) {
        Raise(KURA_READERR, ErrorNames());
      }
      const int32_t next = head.get()->NextFreeNumber();
      if (head.get()->Status() != kRecordDeleted || next < 0 || next >= ending ||
          next == number) {
        data.RaiseCorrupt();
      }
      previous.assign(head.get()->Data(), head.get()->Data() + FRecordSize);
      if (next != 0) {
        THeldRecord link(FDataTable->DataFile());
        if (FDataTable->GetRecord(next, link.Receive()) != TReadResult::Done) {
          Raise(KURA_READERR, ErrorNames());
        }
        if (link.get()->Status() != kRecordDeleted) data.RaiseCorrupt();
      }
    }
    FLastRecord->SetNumber(number);
    unit.LockRecord(number);

    // The record as it will be stored: never the caller's status byte.
    std::vector<uint8_t> base(RecordBuffer, RecordBuffer + FRecordSize);
    base[0] = kRecordLive;
    if (!Options.CopyRecordNo) PutI32(base.data() + 1, 0);
    TBlobWrites blobs(this);
    blobs.Plan(TBlobWrites::TKind::Append, RecordBuffer,
               previous.empty() ? nullptr : previous.data());
    blobs.Preview(base.data());
    std::vector<uint8_t> scratch(FRecordSize, 0);
    bool auto_inc_assigned = false;
    AssignCountersAndCheckKeys(scratch.data(), base, Options, &auto_inc_assigned);
    if (Options.SetRecordHash) {
      data.CalcRecordHash(scratch.data()).ToBytes(scratch.data() + kRecordHashOffset);
    }

    unit.BeginChanges();
    THeldRecord slot(FDataTable->DataFile());
    if (AllocateRecordSlot(&data, slot.Receive()) != TReadResult::Done) {
      Raise(KURA_READERR, ErrorNames());
    }
    if (slot.get()->Number() != number) data.RaiseCorrupt();
    blobs.Write(scratch.data());
    slot.get()->CopyBuffer(scratch.data());
    data.IncRecordCount();
    // The counters: a value handed out is the last one, also when it is smaller after a wrap.
    const int32_t id = GetI32(scratch.data() + kRecordIDOffset);
    if (!FSuppressRecordIDs || id > data.LastRecordID()) data.SetLastRecordID(id);
    if (FHasAutoIncFields) {
      for (const TFieldDefinition& field : FFieldDefinitions) {
        if (!IsAutoInc(field) || scratch[field.Offset] != 1) continue;
        const int32_t value = GetI32(scratch.data() + field.Offset + 1);
        const bool assigned = auto_inc_assigned && base[field.Offset] != 1;
        if (assigned || value > data.LastAutoIncID()) data.SetLastAutoIncID(value);
      }
    }
    const uint8_t count = IndexCount();
    for (uint8_t pos = 0; pos <= count; ++pos) {
      if (GetIndexDefinition(pos) == nullptr) continue;
      SelectIndexPos(pos);
      InsertIndexKey(KeyOf(scratch.data()).data(), number);
    }
    UpdateTextIndex(nullptr, scratch.data(), number, nullptr, &blobs.NewMemoTexts());
    FCurrentRecord->CopyBuffer(scratch.data());
    FCurrentRecord->SetNumber(number);
    FPosition.RecordNumber = number;
    FPosition.AtBOF = FPosition.AtEOF = false;
    slot.Release();
    unit.Commit(true, blobs.ChangesFile());
    blobs.Settle(number);
    FreeAllBlobs(false);
  });
  PutI32(RecordBuffer + 1, number);
}

// ---- Modify

void TDataCursor::ModifyRecord(const uint8_t* RecordBuffer, const TModifyOptions& Options) {
  CheckOpen();
  CheckNotReadOnly();
  const int32_t number = FLastRecord->Number();
  if (number <= 0) Raise(KURA_NOCURRREC, ErrorNames());
  // The edit's image stays while the edit goes on: a post that failed can be corrected and
  // posted again, or cancelled.
  std::vector<uint8_t> stored;
  WithErrorHook(kUpdateError, number, RecordBuffer, [&] {
    try {
      FireTrigger(kBeforeUpdate, number, RecordBuffer, FLastRecord->Data());
    } catch (...) {
      throw TTriggerFailure{std::current_exception()};
    }
    ModifyOnce(RecordBuffer, Options);
    stored.assign(FCurrentRecord->Data(), FCurrentRecord->Data() + FRecordSize);
    return true;
  });
  std::vector<uint8_t> old(FLastRecord->Data(), FLastRecord->Data() + FRecordSize);
  FLastRecord->SetNumber(0);
  if (!stored.empty()) FireTrigger(kAfterUpdate, number, stored.data(), old.data());
}

void TDataCursor::ModifyOnce(const uint8_t* RecordBuffer, const TModifyOptions& Options) {
  TWriteUnit unit(this, Options.RefreshFilter);
  const int32_t number = FLastRecord->Number();
  const bool optimistic = FDataTable->DataSession()->LockProtocol() == lpOptimistic;
  std::vector<uint8_t> scratch(FRecordSize, 0);
  unit.Run([&] {
    TDataFile& data = *FDataTable->DataFile();
    // The stored slot must still be the record the edit began on; its image gives the old keys.
    std::vector<uint8_t> old(FRecordSize, 0);
    if (const uint16_t refused = ReadStoredSlot(FDataTable, number, &old)) {
      Raise(refused, ErrorNames());
    }
    const bool same = old[0] != kRecordDeleted &&
                      GetI32(old.data() + kRecordIDOffset) == FLastRecord->ID() &&
                      !(optimistic && unit.Shared() &&
                        std::memcmp(old.data() + kRecordHashOffset, FLastRecord->Hash(), 16) != 0);
    if (!same) Raise(KURA_KEYORRECDELETED, ErrorNames());
    unit.LockRecord(number);

    std::memcpy(scratch.data(), RecordBuffer, FRecordSize);
    scratch[0] = kRecordLive;
    std::memcpy(scratch.data() + 1, old.data() + 1, 4);
    TBlobWrites blobs(this);
    blobs.Plan(TBlobWrites::TKind::Modify, RecordBuffer, old.data());
    // The BLOB fields as stored, until the write gives the changed ones their new chains.
    blobs.Preview(scratch.data());
    if (FHasValidityChecks) data.CheckRecordValidity(scratch.data());
    if (!FSuppressRecordIDs) {
      std::memcpy(scratch.data() + kRecordIDOffset, old.data() + kRecordIDOffset, 4);
    }
    if (!FCachedUpdates) {
      data.CalcRecordHash(scratch.data()).ToBytes(scratch.data() + kRecordHashOffset);
    }

    struct TKeyChange {
      uint8_t pos;
      std::vector<uint8_t> old_key, new_key;
    };
    std::vector<TKeyChange> changes;
    const uint8_t count = IndexCount();
    for (uint8_t pos = 0; pos <= count; ++pos) {
      if (GetIndexDefinition(pos) == nullptr) continue;
      SelectIndexPos(pos);
      std::vector<uint8_t> old_key = KeyOf(old.data());
      std::vector<uint8_t> new_key = KeyOf(scratch.data());
      if (old_key == new_key) continue;
      // A key that the index orders as equal to the record's own needs no lookup.
      if (!Options.SkipKeyChecks && FIndex.Unique &&
          CompareKeys(old_key.data(), new_key.data(), FIndex.KeySize) != 0 &&
          KeyExists(new_key.data())) {
        RaiseKeyViolation();
      }
      changes.push_back({pos, std::move(old_key), std::move(new_key)});
    }

    unit.BeginChanges();
    THeldRecord slot(FDataTable->DataFile());
    if (FDataTable->GetRecord(number, slot.Receive()) != TReadResult::Done) {
      Raise(KURA_READERR, ErrorNames());
    }
    blobs.Write(scratch.data());
    slot.get()->CopyBuffer(scratch.data());
    const int32_t id = GetI32(scratch.data() + kRecordIDOffset);
    if (id > data.LastRecordID()) data.SetLastRecordID(id);
    for (const TKeyChange& change : changes) {
      SelectIndexPos(change.pos);
      ChangeIndexKey(change.old_key.data(), change.new_key.data(), number);
    }
    const bool text_changed = UpdateTextIndex(old.data(), scratch.data(), number,
                                              &blobs.OldMemoTexts(), &blobs.NewMemoTexts());
    FCurrentRecord->CopyBuffer(scratch.data());
    FCurrentRecord->SetNumber(number);
    FPosition.RecordNumber = number;
    slot.Release();
    unit.Commit(!changes.empty() || text_changed, blobs.ChangesFile());
    blobs.Settle(number);
    if (Options.UnlockIt && !optimistic && unit.Shared() &&
        FDataTable->RecordLocks().TestBit(static_cast<uint32_t>(number))) {
      FDataTable->UnlockRecord(number);
    }
  });
}

// ---- Delete

void TDataCursor::DeleteRecord(uint8_t* RecordBuffer, const TDeleteOptions& Options) {
  CheckOpen();
  CheckNotReadOnly();
  // Nothing to delete: said before anything is locked.
  if (FPosition.AtBOF || FPosition.AtEOF || FCurrentRecord->Number() <= 0) {
    ZeroFill(RecordBuffer);
    Raise(KURA_NOCURRREC, ErrorNames());
  }
  FLastRecord->Copy(*FCurrentRecord);
  const int32_t number = FLastRecord->Number();
  struct TClearLast {
    TRecord* record;
    ~TClearLast() { record->SetNumber(0); }
  } clear_last{FLastRecord.get()};
  bool deleted = false;
  WithErrorHook(kDeleteError, number, RecordBuffer, [&] {
    try {
      FireTrigger(kBeforeDelete, number, FLastRecord->Data(), FLastRecord->Data());
    } catch (...) {
      throw TTriggerFailure{std::current_exception()};
    }
    DeleteOnce(RecordBuffer, Options);
    deleted = true;
    return true;
  });
  if (deleted) {
    std::vector<uint8_t> cleared(FRecordSize, 0);
    FireTrigger(kAfterDelete, number, cleared.data(), FLastRecord->Data());
  }
}

void TDataCursor::DeleteOnce(uint8_t* RecordBuffer, const TDeleteOptions& Options) {
  TWriteUnit unit(this, Options.RefreshFilter);
  const int32_t number = FLastRecord->Number();
  unit.Run([&] {
    TDataFile& data = *FDataTable->DataFile();
    std::vector<uint8_t> old(FRecordSize, 0);
    if (const uint16_t refused = ReadStoredSlot(FDataTable, number, &old)) {
      Raise(refused, ErrorNames());
    }
    const uint8_t* expected_hash = RecordBuffer != nullptr ? RecordBuffer + kRecordHashOffset
                                                           : FLastRecord->Hash();
    const bool same = old[0] != kRecordDeleted &&
                      GetI32(old.data() + kRecordIDOffset) == FLastRecord->ID() &&
                      !(unit.Shared() &&
                        std::memcmp(old.data() + kRecordHashOffset, expected_hash, 16) != 0);
    if (!same) Raise(KURA_KEYORRECDELETED, ErrorNames());
    // A deleted record keeps no lock, an edit's included.
    unit.LockRecord(number, true);
    TBlobWrites blobs(this);
    blobs.Plan(TBlobWrites::TKind::Delete, nullptr, old.data());

    unit.BeginChanges();
    THeldRecord slot(FDataTable->DataFile());
    if (FDataTable->GetRecord(number, slot.Receive()) != TReadResult::Done) {
      Raise(KURA_READERR, ErrorNames());
    }
    const uint8_t count = IndexCount();
    for (uint8_t pos = 0; pos <= count; ++pos) {
      if (GetIndexDefinition(pos) == nullptr) continue;
      SelectIndexPos(pos);
      DeleteIndexKey(KeyOf(old.data()).data());
    }
    data.DecRecordCount();
    UpdateTextIndex(old.data(), nullptr, number, &blobs.OldMemoTexts(), nullptr);
    // Every value becomes empty; the chains stay with the slot for the record that takes it.
    std::vector<uint8_t> emptied = old;
    blobs.Write(emptied.data());
    slot.get()->CopyBuffer(emptied.data());
    FreeRecordSlot(&data, slot.get(), FCachedUpdates);
    FCurrentRecord->CopyBuffer(slot.get()->Data());
    FCurrentRecord->SetNumber(number);
    slot.Release();
    unit.Commit(true, blobs.ChangesFile());
    FreeAllBlobs(false);
  });
}

// ---- Cancel

void TDataCursor::CancelRecord() {
  CheckOpen();
  // The lock belongs to the record the edit began on, wherever the cursor went since; without
  // an edit's image (a post that kept its lock), to the current record.
  int32_t number = FLastRecord->Number();
  if (number <= 0 && !FPosition.AtBOF && !FPosition.AtEOF) number = FPosition.RecordNumber;
  FLastRecord->SetNumber(0);
  if (number <= 0 || FExclusive || FMarkedReadOnly) return;
  if (FDataTable->DataSession()->LockProtocol() != lpPessimistic) return;
  if (FDataTable->RecordLocks().TestBit(static_cast<uint32_t>(number))) {
    FDataTable->UnlockRecord(number);
  }
}

}  // namespace kura

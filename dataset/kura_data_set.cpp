/*
 * Maps an engine cursor's field definitions to data set field definitions and serves the generic
 * data set's record source through that cursor. OpenSource creates the cursor, reads its record
 * and bookmark sizes, builds the field definitions and a table of data sizes indexed by engine
 * field number, then positions the cursor at the start; CloseSource and the destructors release
 * it. Reads, edits, BLOB access and locks all go through FHandle. Several of them hand the cursor
 * a copy of the caller's record buffer, so a cursor call that writes into its buffer, or fails,
 * leaves the data set's buffer untouched.
 */
#include "dataset/kura_data_set.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dataset/component_errors.h"
#include "dataset/field.h"
#include "dataset/field_bytes.h"
#include "dataset/field_type.h"
#include "dataset/kura_component_error.h"
#include "engine/format/field_codec.h"
#include "engine/format/record_format.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "platform/ansi_text.h"

namespace kura {

// Size stays 0 except for strings, bytes and variable bytes (their length) and BCD (its decimal
// count). For example, a wide string of length 20 gives ftWideString with size 20. An engine type
// with no case here returns false, and FieldDefsFromCursor then skips the field.
bool DataSetFieldType(const TFieldDefinition& d, TFieldType* type, uint32_t* size) {
  *size = 0;
  switch (d.DataType) {
    case dtString:
      *size = d.Length;
      *type = d.SubType == fsFixed  ? ftFixedChar
              : d.SubType == fsWide ? ftWideString
              : d.SubType == fsGuid ? ftGuid
                                    : ftString;
      return true;
    case dtDate: *type = ftDate; return true;
    case dtBlob:
      *type = d.SubType == fsMemo || d.SubType == fsFormattedMemo || d.SubType == fsWideMemo
                  ? ftMemo
              : d.SubType == fsGraphic ? ftGraphic
                                       : ftBlob;
      return true;
    case dtBoolean: *type = ftBoolean; return true;
    case dtSmallInt: *type = ftSmallint; return true;
    case dtInteger: *type = d.SubType == fsAutoInc ? ftAutoInc : ftInteger; return true;
    case dtFloat: *type = d.SubType == fsCurrency ? ftCurrency : ftFloat; return true;
    case dtBCD:
      *type = ftBCD;
      *size = d.Decimals;
      return true;
    case dtBytes:
      *type = ftBytes;
      *size = d.Length;
      return true;
    case dtTime: *type = ftTime; return true;
    case dtTimeStamp: *type = ftDateTime; return true;
    case dtWord: *type = ftWord; return true;
    case 13: *type = ftInteger; return true;
    case dtVarBytes:
      *type = ftVarBytes;
      *size = d.Length;
      return true;
    case dtLargeInt:
    case 19: *type = ftLargeint; return true;
    case 20: *type = ftADT; return true;
    case 21: *type = ftArray; return true;
    case 22: *type = ftReference; return true;
    case 23: *type = ftDataSet; return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- TKuraBaseDataSet

TKuraBaseDataSet::~TKuraBaseDataSet() { DestroyHandle(); }

TFieldDefs TKuraBaseDataSet::FieldDefsFromCursor(const TDataCursor& cursor) {
  TFieldDefs defs;
  // Positions are 1-based, and FieldNo keeps the engine position even when hidden or unmapped
  // fields are skipped. This is why FDataSizes[FieldNo - 1] and FieldDefinition(FieldNo) address
  // the same engine field.
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TFieldDefinition* engine = cursor.FieldDefinition(position);
    if (engine == nullptr || engine->Hidden) continue;
    TFieldDef def;
    if (!DataSetFieldType(*engine, &def.DataType, &def.Size)) continue;
    def.Name = platform::AnsiToUtf8(engine->FieldName);
    def.FieldNo = position;
    // An auto-increment field is never marked required, even when the engine field is.
    def.Required = engine->Required && def.DataType != ftAutoInc;
    def.Description = platform::AnsiToUtf8(engine->Description);
    def.Origin = platform::AnsiToUtf8(engine->FieldOrigin);
    defs.push_back(std::move(def));
  }
  return defs;
}

void TKuraBaseDataSet::DestroyHandle() noexcept {
  // Returns at once while closed, so the destructor and CloseSource may both call it.
  if (!FHandle) return;
  try {
    FHandle->CloseCursor(true);
  } catch (...) {
    // The cursor is closed whatever its table's close raised; nothing is left to undo.
  }
  // The cursor object is freed even when closing it raised.
  FHandle.reset();
}

// ---------------------------------------------------------------- TKuraDataSet

TKuraDataSet::~TKuraDataSet() { DestroyingClose(); }

void TKuraDataSet::ReadIndexInfo() {
  FCaseInsIndex = FHandle->KeyCaseInsensitive();
  // In physical navigation the key field count and key size are set to 0, while the case flag and
  // the field map are still taken from the cursor.
  FIndexFieldCount = FHandle->IsPhysicalNavigation() ? 0 : FHandle->KeyFieldCount();
  FIndexFieldMap = FHandle->KeyFields();
  FKeySize = FHandle->IsPhysicalNavigation() ? 0 : FHandle->KeySize();
}

void TKuraDataSet::OpenSource(TFieldDefs* defs) {
  FHandle = CreateHandle();
  if (!FHandle) RaiseComponentError(STableHandleError);
  // Any failure once the cursor exists runs BeforeHandleClosed and closes the cursor before
  // rethrowing, so a failed open leaves the data set with no cursor.
  try {
    FRecordSize = FHandle->RecordSize();
    FBookmarkSize = FHandle->BookmarkSize();
    FCanModify = !FHandle->ReadOnly();
    *defs = FieldDefsFromCursor(*FHandle);
    // Sized by every engine field, hidden ones included; a field left out of the definitions keeps
    // size 0.
    FDataSizes.assign(FHandle->FieldCount(), 0);
    for (const TFieldDef& def : *defs)
      FDataSizes[def.FieldNo - 1] = FieldDataSize(def.DataType, def.Size);
    ReadIndexInfo();
    // Runs after the index information is read, so the hook already sees FKeySize and the key
    // field map.
    AfterHandleOpened();
    FHandle->SetToBegin();
  } catch (...) {
    BeforeHandleClosed();
    DestroyHandle();
    throw;
  }
}

void TKuraDataSet::CloseSource() noexcept {
  BeforeHandleClosed();
  DestroyHandle();
  // Puts the index information back to its closed values; FRecordSize and FBookmarkSize keep what
  // the last open read.
  FCanModify = false;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FKeySize = 0;
  FIndexFieldMap = {};
  FDataSizes.clear();
}

void TKuraDataSet::SetSourceToFirst() { FHandle->SetToBegin(); }
void TKuraDataSet::SetSourceToLast() { FHandle->SetToEnd(); }

TGetResult TKuraDataSet::ReadSourceRecord(TGetMode mode, uint8_t* record, int32_t* record_number,
                                          uint8_t* bookmark, bool raise_errors) {
  // With no cursor the read reports grError without raising, whatever raise_errors says.
  if (!FHandle) return grError;
  uint16_t code = 0;
  std::exception_ptr failure;
  // An engine error keeps its code and the exception itself. Any other standard exception is
  // passed to CheckError with KURA_OSUNKNOWN, and whatever that raises is captured, so
  // raise_errors alone decides whether anything is thrown.
  try {
    switch (mode) {
      case gmCurrent: code = FHandle->GetCurrentRecord(record, false); break;
      case gmNext: code = FHandle->GetNextRecord(record); break;
      case gmPrior: code = FHandle->GetPriorRecord(record); break;
    }
  } catch (const EKuraEngineError& e) {
    code = e.ErrorCode();
    failure = std::current_exception();
  } catch (const std::exception& e) {
    code = KURA_OSUNKNOWN;
    try {
      FHandle->CheckError(KURA_OSUNKNOWN, e.what());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  *record_number = FHandle->RecordNumber();
  switch (code) {
    case 0:
      // Only a successful read copies the bookmark; at either end or with no current record the
      // bookmark buffer is left as it was.
      FHandle->GetBookmark(bookmark);
      return grOK;
    case KURA_BOF: return grBOF;
    case KURA_EOF: return grEOF;
    case KURA_NOCURRREC: return grNoCurrent;
    default:
      if (raise_errors) {
        // A captured exception is rethrown as it was; a failing code that came back without an
        // exception goes through CheckError instead.
        if (failure) std::rethrow_exception(failure);
        FHandle->CheckError(code);
      }
      return grError;
  }
}

bool TKuraDataSet::GotoSourceBookmark(const uint8_t* bookmark) {
  return FHandle->SetToBookmark(bookmark, false, false);
}

int TKuraDataSet::CompareSourceBookmarks(const uint8_t* first, const uint8_t* second) {
  const int order = FHandle->CompareBookmarks(first, second);
  // A result of 2 from the cursor is reported as 0; every other result passes unchanged.
  return order == 2 ? 0 : order;
}

int32_t TKuraDataSet::SourceRecordCount() { return FHandle->RecordCount(); }

bool TKuraDataSet::SetSourceToRecordNumber(int32_t number) {
  return FHandle->SetToRecordNumber(number);
}

void TKuraDataSet::InitSourceRecord(uint8_t* record) {
  // With no engine fields there is no format to build, so the record is plain zeros.
  if (FHandle->FieldCount() == 0) {
    std::memset(record, 0, FRecordSize);
    return;
  }
  // Built from the cursor's field definitions from field 1 on, its field count, the record size
  // and the cursor's locale.
  const TRecordFormat format(FHandle->FieldDefinition(1), FHandle->FieldCount(), FRecordSize,
                             FHandle->LocaleID());
  format.InitRecord(record);
}

void TKuraDataSet::ClearSourceRecord(uint8_t* record) { std::memset(record, 0, FRecordSize); }

void TKuraDataSet::CloneSourceRecord(const uint8_t* current, uint8_t* record) {
  std::memcpy(record, current, FRecordSize);
  // The header clear is clamped to the record size, so a record shorter than kRecordHeaderSize is
  // not overrun.
  std::memset(record, 0, std::min<size_t>(kRecordHeaderSize, FRecordSize));
  for (uint16_t position = 1; position <= FHandle->FieldCount(); ++position) {
    const TFieldDefinition* field = FHandle->FieldDefinition(position);
    if (field == nullptr) continue;
    const bool auto_inc = field->DataType == dtInteger && field->SubType == fsAutoInc;
    if (!auto_inc && field->DataType != dtBlob) continue;
    if (!FieldFitsRecord(*field, FRecordSize)) continue;
    // Clears the field's leading byte and its data. For a BLOB at offset 30 with data size 10,
    // that is bytes 30 to 40. FieldFitsRecord is checked first so that these 1 + DataSize bytes
    // stay inside the record.
    std::memset(record + field->Offset, 0, 1u + field->DataSize);
  }
}

const TFieldDefinition& TKuraDataSet::EngineField(const TField& field) const {
  const TFieldDefinition* definition =
      FHandle->FieldDefinition(static_cast<uint16_t>(field.FieldNo()));
  if (definition == nullptr) {
    // A bound field always has its engine field; this guards against a field bound elsewhere.
    FHandle->CheckError(KURA_OSUNKNOWN, "field not bound to this table");
  }
  return *definition;
}

bool TKuraDataSet::GetSourceField(const TField& field, const uint8_t* record, uint8_t* data) {
  const TFieldDefinition& engine = EngineField(field);
  // The engine copies its own data size; the caller's buffer has the data set's size, which
  // differs for BLOB references.
  TFieldBytes value(std::max<size_t>(engine.DataSize, 8));
  const bool blank = GetFieldValue(engine, record, value.data());
  // A null data pointer asks only whether the field is blank.
  if (data != nullptr) std::memcpy(data, value.data(), FDataSizes[field.FieldNo() - 1]);
  return !blank;
}

void TKuraDataSet::PutSourceField(const TField& field, uint8_t* record, const uint8_t* data) {
  const TFieldDefinition& engine = EngineField(field);
  // A null value blanks the field in the record.
  if (data == nullptr) {
    PutFieldValue(engine, FHandle->LocaleID(), record, nullptr, false, false);
    return;
  }
  TFieldBytes value(std::max<size_t>(engine.DataSize, 8));
  // The copy is bounded by the buffer, so a data set size larger than the buffer is cut to the
  // buffer's length.
  std::memcpy(value.data(), data, std::min<size_t>(FDataSizes[field.FieldNo() - 1], value.size()));
  PutFieldValue(engine, FHandle->LocaleID(), record, value.data(), false, false);
}

bool TKuraDataSet::GetSourceBlob(const TField& field, const uint8_t* record, std::string* bytes) {
  bytes->clear();
  const TFieldDefinition& engine = EngineField(field);
  // On a copy: opening writes a handle into the field, which the data set's buffer must not
  // keep for a read.
  std::vector<uint8_t> image(record, record + FRecordSize);
  int32_t size = 0;
  // size receives the BLOB's length, which sizes the string for the read below.
  FHandle->OpenBlob(engine.FieldNum, image.data(), bmReadOnly, false, false, &size);
  bytes->resize(static_cast<size_t>(size));
  int32_t got = 0;
  // The copy's BLOB handle is freed on failure and on success alike.
  try {
    FHandle->GetBlob(engine.FieldNum, image.data(), 0, reinterpret_cast<uint8_t*>(bytes->data()),
                     size, &got);
  } catch (...) {
    FHandle->FreeBlob(engine.FieldNum, image.data());
    throw;
  }
  FHandle->FreeBlob(engine.FieldNum, image.data());
  // Trimmed to the bytes actually read; an empty BLOB reads as a blank field.
  bytes->resize(static_cast<size_t>(got));
  return !bytes->empty();
}

void TKuraDataSet::PutSourceBlob(const TField& field, uint8_t* record, const std::string* bytes) {
  const TFieldDefinition& engine = EngineField(field);
  int32_t size = 0;
  // Opened on the data set's own record. The handle written into the field stays there until
  // EndSourceBlobs frees all open BLOBs.
  FHandle->OpenBlob(engine.FieldNum, record, bmReadWrite, false, false, &size);
  // The BLOB is truncated to nothing first, so a shorter new value leaves no tail of the old one,
  // and a null or empty value leaves it empty.
  FHandle->TruncateBlob(engine.FieldNum, record, 0);
  if (bytes != nullptr && !bytes->empty()) {
    FHandle->PutBlob(engine.FieldNum, record, 0, reinterpret_cast<const uint8_t*>(bytes->data()),
                     static_cast<int32_t>(bytes->size()));
  }
}

void TKuraDataSet::EndSourceBlobs() noexcept {
  if (FHandle) FHandle->FreeAllBlobs(true);
}

void TKuraDataSet::LockSourceRecord(uint8_t* record) {
  // The cursor zero-fills the buffer it is given when it fails; the active buffer must survive a
  // refused lock. The image it compares against is the one the data set read.
  std::vector<uint8_t> image(record, record + FRecordSize);
  // The current record is read with the lock requested; the locked image is copied back only after
  // CheckError lets the code pass.
  const uint16_t code = FHandle->GetCurrentRecord(image.data(), true);
  FHandle->CheckError(code);
  std::memcpy(record, image.data(), FRecordSize);
}

void TKuraDataSet::ReleaseSourceLock() noexcept {
  if (!FHandle) return;
  try {
    // Any error from CancelRecord is swallowed, as the method is noexcept.
    FHandle->CancelRecord();
  } catch (...) {
    // Giving a lock back has nothing to report to the user; the lock ends with the cursor.
  }
}

void TKuraDataSet::InsertSourceRecord(const uint8_t* record) {
  // The cursor writes the slot number into the image it stores; the caller's buffer stays as it
  // was so that a failed post can be retried from it.
  std::vector<uint8_t> image(record, record + FRecordSize);
  // Full insert checks: keys and auto-increment are not skipped, the filter is refreshed and the
  // record hash is set; the record number is not copied back.
  TAppendOptions options;
  options.RefreshFilter = true;
  options.SetRecordHash = true;
  options.SkipKeyChecks = false;
  options.SkipAutoInc = false;
  options.CopyRecordNo = false;
  FHandle->AppendRecord(image.data(), options);
}

void TKuraDataSet::ModifySourceRecord(const uint8_t* record) {
  TModifyOptions options;
  // UnlockIt asks the cursor to unlock the record as part of the change.
  options.UnlockIt = true;
  options.RefreshFilter = true;
  options.SkipKeyChecks = false;
  FHandle->ModifyRecord(record, options);
}

void TKuraDataSet::DeleteSourceRecord(const uint8_t* record) {
  // The cursor gets a writable copy, never the caller's const buffer.
  std::vector<uint8_t> image(record, record + FRecordSize);
  TDeleteOptions options;
  options.RefreshFilter = true;
  FHandle->DeleteRecord(image.data(), options);
}

bool TKuraDataSet::LocateSourceRecord(const TLocateRequest& request, uint8_t* found) {
  // Zero-initialised, then filled with each requested field's engine field number in request
  // order.
  TKeyFields fields{};
  for (size_t i = 0; i < request.Fields.size(); ++i)
    fields[i] = EngineField(*request.Fields[i]).FieldNum;
  return FHandle->Locate(static_cast<uint16_t>(request.Fields.size()), fields, request.KeyRecord,
                         request.CaseInsensitive, static_cast<uint16_t>(request.PartialLength),
                         found);
}

size_t TKuraDataSet::ReadSourceWindow(int32_t first, const std::vector<uint8_t*>& rows,
                                      const TRecordLayout& layout) {
  // An empty row list, or a first record the cursor cannot reach, reads nothing and returns 0.
  if (rows.empty() || !FHandle->SetToRecordNumber(first)) return 0;
  size_t read = 0;
  uint16_t code = FHandle->GetCurrentRecord(rows[0], false);
  // Each successful row is stamped with the cursor's record number and bookmark before the next
  // record is read into the following buffer.
  while (code == 0) {
    layout.SetRecordNumber(rows[read], FHandle->RecordNumber());
    FHandle->GetBookmark(layout.Bookmark(rows[read]));
    if (++read == rows.size()) break;
    code = FHandle->GetNextRecord(rows[read]);
  }
  // Reaching an end of the order, or losing the current record, only shortens the window: 5 rows
  // with 3 records left return 3. Any other code is raised.
  if (code != 0 && code != KURA_EOF && code != KURA_BOF && code != KURA_NOCURRREC)
    FHandle->CheckError(code);
  return read;
}

}  // namespace kura

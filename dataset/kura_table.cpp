/*
 * Implements the table data set: it opens a cursor on the database's directory with the table's
 * settings and the chosen index, and reads field and index definitions either from the open cursor
 * or through a short-lived cursor while the table is closed. The base data set calls CreateHandle
 * and then AfterHandleOpened, which reads the definitions and sizes the six key buffers to the
 * record size; BeforeHandleClosed empties them, and an empty buffer is how the key methods tell
 * that no cursor is open. Key and range edits start in BeginKeyEdit, which puts one buffer in the
 * set-key state; field writes land in it through KeyRecordBuffer, and EndKeyEdit either marks it
 * posted or restores its saved copy. Seeks and ranges hand the record part of these buffers, with
 * the count from KeyFieldsGiven, to the cursor.
 */
#include "dataset/kura_table.h"

#include <algorithm>
#include <cstring>

#include "dataset/component_errors.h"
#include "dataset/data_set_errors.h"
#include "dataset/field.h"
#include "dataset/kura_component_error.h"
#include "engine/base/ansi_string.h"
#include "engine/base/byte_order.h"
#include "engine/format/field_codec.h"
#include "engine/io/error_codes.h"
#include "engine/table/data_directory.h"
#include "platform/ansi_text.h"

namespace kura {

namespace {

// Format of SelectIndex's error; %s receives IndexFieldNames exactly as it was set.
constexpr char SNoIndexForFields[] = "No index for fields '%s'";

// The two pseudo-fields have fixed names; other numbers take the cursor's definition converted
// from ANSI, and an unknown number gives an empty string, so listings and error texts still get a
// string.
std::string KeyFieldName(const TDataCursor& cursor, uint16_t number) {
  if (number == kRecordIDFieldNum) return kRecordIDFieldName;
  if (number == kRecordHashFieldNum) return kRecordHashFieldName;
  const TFieldDefinition* field = cursor.FieldDefinition(number);
  return field != nullptr ? platform::AnsiToUtf8(field->FieldName) : std::string();
}

// Joins key field names with ';' in key order, the separator SplitNames reads: a key on Name then
// City gives "Name;City".
std::string IndexFieldList(const TDataCursor& cursor, const TIndexDefinition& index) {
  std::string names;
  for (uint8_t i = 0; i < index.KeyFieldCount; ++i) {
    if (i > 0) names += ';';
    names += KeyFieldName(cursor, index.KeyFields[i]);
  }
  return names;
}

// Trims spaces and drops empty parts, so " Name ; ;City;" gives {"Name", "City"} and "" gives
// nothing. Looping while start <= size also takes the part after the last ';'.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

TKuraTable::TKuraTable() = default;

TKuraTable::~TKuraTable() { DestroyingClose(); }

void TKuraTable::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen);
}

// Splits only when the name holds a backslash after '/' is turned into '\': "C:\data\cust" gives
// DatabaseName "C:\data" and TableName "cust", while "C:cust" is kept whole.
void TKuraTable::SetTableName(const std::string& value) {
  CheckInactive();
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  const size_t separator = name.find_last_of("\\:");
  if (separator != std::string::npos && name.find('\\') != std::string::npos) {
    std::string folder = name.substr(0, separator);
    // A root or bare drive keeps its separator: "C:\cust" gives folder "C:\" and "\cust" gives
    // "\".
    if (folder.empty() || folder.back() == ':') folder += '\\';
    SetDatabaseName(folder);
    name = name.substr(separator + 1);
  }
  FTableName = name;
  // Definitions read for the old name no longer apply, so TableFieldDefs reads them again.
  FTableDefsValid = false;
}

void TKuraTable::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

void TKuraTable::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

void TKuraTable::SetIndexName(const std::string& value) {
  FIndexName = value;
  FIndexFieldNames.clear();
  if (Active()) ReopenForIndex();
}

void TKuraTable::SetIndexFieldNames(const std::string& value) {
  FIndexFieldNames = value;
  FIndexName.clear();
  if (Active()) ReopenForIndex();
}

void TKuraTable::ReopenForIndex() {
  // The bookmark is the active index's key: buffers laid out for one index do not fit another.
  CheckBrowseMode();
  // Reopening runs CreateHandle again, so SelectIndex applies the new choice and AfterHandleOpened
  // resizes the key buffers to the new layout.
  Close();
  Open();
}

// IndexFieldNames matches an index when its leading key fields equal the wanted names in order,
// ignoring ASCII case; the first index in position order wins, so "Name" also matches an index on
// Name;City. With both properties empty the cursor keeps its own index.
void TKuraTable::SelectIndex(TDataCursor& cursor) {
  if (!FIndexName.empty()) {
    cursor.SetIndexName(platform::Utf8ToAnsi(FIndexName));
    return;
  }
  if (FIndexFieldNames.empty()) return;
  const std::vector<std::string> wanted = SplitNames(FIndexFieldNames);
  // Positions run from 0 through IndexCount inclusive; a position without a definition is skipped.
  for (uint8_t position = 0; position <= cursor.IndexCount(); ++position) {
    const TIndexDefinition* index = cursor.GetIndexDefinition(position);
    if (index == nullptr || index->KeyFieldCount < wanted.size()) continue;
    bool match = true;
    for (size_t i = 0; i < wanted.size() && match; ++i)
      match = EqualsIgnoringAsciiCase(KeyFieldName(cursor, index->KeyFields[i]), wanted[i]);
    if (match) {
      cursor.SetIndexName(index->IndexName);
      return;
    }
  }
  // No index begins with the wanted fields: the open fails with the names as given.
  DatabaseError(SNoIndexForFields, FIndexFieldNames.c_str());
}

// Raises before creating a cursor when the name is empty or the database has no open handle.
std::unique_ptr<TDataCursor> TKuraTable::OpenCursorFor(bool for_field_list) {
  if (FTableName.empty()) RaiseComponentError(SMissingTableName);
  TKuraDatabase* database = Database();
  if (database == nullptr || database->Handle() == nullptr) RaiseComponentError(STableHandleError);
  auto cursor = std::make_unique<TDataCursor>(database->Handle());
  cursor->SetTableName(platform::Utf8ToAnsi(FTableName));
  cursor->SetExclusive(FExclusive);
  cursor->SetReadOnly(FReadOnly);
  cursor->OpenCursor();
  // A cursor opened only to read definitions leaves ReadOnly and the index choice alone, so
  // reading definitions while closed changes no property.
  if (!for_field_list) {
    // The cursor may have fallen back to read-only (a read-only file, a marked table).
    FReadOnly = cursor->ReadOnly();
    SelectIndex(*cursor);
  }
  return cursor;
}

std::unique_ptr<TDataCursor> TKuraTable::CreateHandle() {
  // Marked invalid until AfterHandleOpened reads them, so after a failed open TableFieldDefs reads
  // them again.
  FTableDefsValid = false;
  return OpenCursorFor(false);
}

// Buffers are sized from the record size read with the definitions: a record of 120 bytes gives
// 128-byte buffers, zero-filled, header included.
void TKuraTable::AfterHandleOpened() {
  ReadTableDefs(*FHandle);
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    FKeyBuffers[i].assign(kKeyInfoSize + FRecordSize, 0);
    FSaveKeyBuffers[i].assign(kKeyInfoSize + FRecordSize, 0);
  }
  // A new handle starts with the search key as the buffer being edited.
  FKeyBuffer = kiLookup;
}

// Emptied buffers tell KeyRecordBuffer and KeyFieldCount that no cursor is open.
void TKuraTable::BeforeHandleClosed() noexcept {
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    FKeyBuffers[i].clear();
    FSaveKeyBuffers[i].clear();
  }
}

void TKuraTable::ReadTableDefs(const TDataCursor& cursor) {
  FTableFieldDefs.clear();
  for (const TFieldDef& def : FieldDefsFromCursor(cursor)) {
    const TFieldDefinition* engine = cursor.FieldDefinition(static_cast<uint16_t>(def.FieldNo));
    TKuraFieldDef entry;
    entry.Name = def.Name;
    entry.FieldNo = def.FieldNo;
    entry.DataType = def.DataType;
    entry.Size = def.Size;
    entry.Required = def.Required;
    entry.DefaultValue = platform::AnsiToUtf8(engine->Default);
    entry.MinimumValue = platform::AnsiToUtf8(engine->Minimum);
    entry.MaximumValue = platform::AnsiToUtf8(engine->Maximum);
    entry.Description = def.Description;
    entry.CharCase = engine->CharCase;
    entry.Compression = engine->Compression;
    FTableFieldDefs.push_back(std::move(entry));
  }
  FIndexDefs.clear();
  for (uint8_t position = 0; position <= cursor.IndexCount(); ++position) {
    const TIndexDefinition* index = cursor.GetIndexDefinition(position);
    if (index == nullptr) continue;
    TKuraIndexDef entry;
    entry.Name = position == kPrimaryIndexPos ? std::string() : platform::AnsiToUtf8(index->IndexName);
    entry.Fields = IndexFieldList(cursor, *index);
    entry.Primary = position == kPrimaryIndexPos;
    entry.Unique = index->KeyUnique || entry.Primary;
    entry.Descending = index->KeyDescending;
    entry.CaseInsensitive = index->KeyCaseInsensitive;
    entry.NoKeyStatistics = index->NoKeyStatistics;
    FIndexDefs.push_back(std::move(entry));
  }
  FTableDefsValid = true;
}

const TKuraFieldDefs& TKuraTable::TableFieldDefs() {
  // While open the definitions already came from the open cursor, so a temporary cursor is opened
  // only for a closed table.
  if (!FTableDefsValid && !Active()) {
    if (FTableName.empty()) RaiseComponentError(SMissingTableName);
    // The field-list flag is set only around the temporary cursor and is cleared on failure before
    // the error propagates.
    SetDBFlag(dbfFieldList, true);
    try {
      std::unique_ptr<TDataCursor> cursor = OpenCursorFor(true);
      ReadTableDefs(*cursor);
      cursor->CloseCursor(true);
    } catch (...) {
      SetDBFlag(dbfFieldList, false);
      throw;
    }
    SetDBFlag(dbfFieldList, false);
  }
  return FTableFieldDefs;
}

const TKuraIndexDefs& TKuraTable::IndexDefs() {
  // Field and index definitions are read together, so this refreshes both.
  TableFieldDefs();
  return FIndexDefs;
}

void TKuraTable::FlushBuffers() {
  if (!FHandle) return;
  const TKuraDatabase* database = Database();
  const bool in_transaction = database != nullptr && database->InTransaction();
  // The forced cursor flush runs only for an exclusive table outside a transaction; the
  // operating-system flush below runs whenever a cursor is open.
  if (FHandle->Exclusive() && !in_transaction) {
    TCursorFlushOptions options;
    options.ForceFlush = true;
    FHandle->FlushBuffers(options);
  }
  FHandle->FlushOSBuffers();
}

// ---------------------------------------------------------------- keys

uint8_t* TKuraTable::KeyRecordBuffer() {
  std::vector<uint8_t>& buffer = FKeyBuffers[FKeyBuffer];
  // Null while closed (buffers emptied) or when the active index has no key fields.
  if (buffer.empty() || FIndexFieldCount == 0) return nullptr;
  // Asked once as a key edit begins (and then for every field access during it): the copy made
  // here is what Cancel restores.
  if (State() != dsSetKey) FSaveKeyBuffers[FKeyBuffer] = buffer;
  return buffer.data() + kKeyInfoSize;
}

bool TKuraTable::IsKeyField(const TField& field) const {
  // With no key fields every field counts as a key field.
  if (FIndexFieldCount == 0) return true;
  for (int32_t i = 0; i < FIndexFieldCount; ++i)
    if (FIndexFieldMap[i] == field.FieldNo()) return true;
  return false;
}

void TKuraTable::EndKeyEdit(bool keep) {
  std::vector<uint8_t>& buffer = FKeyBuffers[FKeyBuffer];
  if (keep) {
    // Byte 0 set to 1 marks the key as posted.
    if (!buffer.empty()) buffer[0] = 1;
  } else {
    buffer = FSaveKeyBuffers[FKeyBuffer];
  }
}

void TKuraTable::ClearKeyBuffer(TKeyIndex which) {
  std::vector<uint8_t>& buffer = FKeyBuffers[which];
  // Zeroing the header resets the modified flag and the key field count to 0; the record part is
  // then cleared the way the cursor clears records, and only while one is open.
  std::fill(buffer.begin(), buffer.end(), 0);
  if (FHandle) ClearSourceRecord(buffer.data() + kKeyInfoSize);
}

void TKuraTable::BeginKeyEdit(TKeyIndex which, bool clear) {
  if (!Active()) DatabaseError(SDataSetClosed);
  if (FIndexFieldCount == 0) RaiseComponentError(SNoIndexFields);
  CheckBrowseMode();
  FKeyBuffer = which;
  // Cancel gives back the key as it was before this edit, also when the edit began by clearing.
  const std::vector<uint8_t> before = FKeyBuffers[which];
  if (clear) ClearKeyBuffer(which);
  TDataSet::SetKey();
  // This runs after TDataSet::SetKey, so it replaces any copy KeyRecordBuffer took during the
  // state change, which could already be the cleared buffer.
  FSaveKeyBuffers[which] = before;
}

void TKuraTable::AssignKeyValues(const std::vector<TFieldValue>& values) {
  try {
    // Extra values are ignored; fewer values set that many leading fields: for an index on
    // Name;City, {"Smith"} gives a key field count of 1.
    const size_t count = std::min<size_t>(values.size(), static_cast<size_t>(FIndexFieldCount));
    for (size_t i = 0; i < count; ++i) {
      TField* field = nullptr;
      // The field is looked up by its number among data fields, because the key map holds field
      // numbers, not positions.
      for (const auto& candidate : Fields())
        if (candidate->IsDataField() && candidate->FieldNo() == FIndexFieldMap[i])
          field = candidate.get();
      if (field == nullptr)
        RaiseComponentError(SIndexFieldAccess, KeyFieldName(*FHandle, FIndexFieldMap[i]));
      field->SetValue(values[i]);
    }
    // Runs in the set-key state, so the count goes to the buffer being edited.
    SetKeyFieldCount(static_cast<int32_t>(count));
  } catch (...) {
    Cancel();
    throw;
  }
  // Posting leaves the set-key state, which the browse-mode check in SeekKey and ApplyRange, and
  // the next BeginKeyEdit, require.
  Post();
}

void TKuraTable::SetKey() { BeginKeyEdit(kiLookup, true); }
void TKuraTable::EditKey() { BeginKeyEdit(kiLookup, false); }
void TKuraTable::SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
void TKuraTable::SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
void TKuraTable::EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
void TKuraTable::EditRangeEnd() { BeginKeyEdit(kiRangeEnd, false); }

int32_t TKuraTable::KeyFieldCount() const {
  // In the set-key state this is the buffer being edited, otherwise the search key; 0 while no
  // buffer is allocated.
  const std::vector<uint8_t>& buffer = FKeyBuffers[State() == dsSetKey ? FKeyBuffer : kiLookup];
  return buffer.size() < kKeyInfoSize ? 0 : GetI32(buffer.data() + 4);
}

void TKuraTable::SetKeyFieldCount(int32_t value) {
  std::vector<uint8_t>& buffer = FKeyBuffers[State() == dsSetKey ? FKeyBuffer : kiLookup];
  // Negative counts are stored as 0, meaning every key field with a value; while closed nothing is
  // written.
  if (buffer.size() >= kKeyInfoSize) PutI32(buffer.data() + 4, std::max(value, 0));
}

int TKuraTable::KeyFieldsGiven(TKeyIndex which) const {
  const std::vector<uint8_t>& buffer = FKeyBuffers[which];
  const int32_t stated = GetI32(buffer.data() + 4);
  // A stated count is capped at the number of key fields: 5 stated on a two-field index gives 2.
  if (stated > 0) return std::min<int32_t>(stated, FIndexFieldCount);
  // Leading key fields that hold a value.
  const uint8_t* record = buffer.data() + kKeyInfoSize;
  int given = 0;
  for (; given < FIndexFieldCount; ++given) {
    const uint16_t number = FIndexFieldMap[given];
    const TFieldDefinition* field = FHandle->FieldDefinition(number);
    // Counting stops at the first key field without a value or definition: Name set and City empty
    // gives 1, and Name empty gives 0.
    if (field == nullptr || GetFieldValue(*field, record, nullptr)) break;
  }
  return given;
}

bool TKuraTable::SeekKey(bool soft) {
  CheckBrowseMode();
  if (FIndexFieldCount == 0) RaiseComponentError(SNoIndexFields);
  const bool matched = FHandle->Find(false, FKeyBuffers[kiLookup].data() + kKeyInfoSize,
                                     KeyFieldsGiven(kiLookup), soft, 0, nullptr);
  // An exact miss returns here before the data set's position is touched.
  if (!matched && !soft) return false;
  // The cursor stands on the record; the ring follows it through its bookmark.
  TBookmark bookmark(FBookmarkSize, 0);
  // The cursor's bookmark for the found record lets GotoBookmark reload the data set's buffers
  // around it.
  FHandle->GetBookmark(bookmark.data());
  GotoBookmark(bookmark);
  return matched;
}

bool TKuraTable::GotoKey() { return SeekKey(false); }

void TKuraTable::GotoNearest() { SeekKey(true); }

bool TKuraTable::FindKey(const std::vector<TFieldValue>& values) {
  // SetKey clears the search key before the values are assigned, so fields not given stay empty
  // and do not count.
  SetKey();
  AssignKeyValues(values);
  return GotoKey();
}

void TKuraTable::FindNearest(const std::vector<TFieldValue>& values) {
  SetKey();
  AssignKeyValues(values);
  GotoNearest();
}

// ---------------------------------------------------------------- ranges

void TKuraTable::ApplyRange() {
  CheckBrowseMode();
  if (FIndexFieldCount == 0) RaiseComponentError(SNoIndexFields);
  FHandle->SetRange(false, FKeyBuffers[kiRangeStart].data() + kKeyInfoSize,
                    KeyFieldsGiven(kiRangeStart), FKeyBuffers[kiRangeEnd].data() + kKeyInfoSize,
                    KeyFieldsGiven(kiRangeEnd));
  // Copied only after the cursor accepted the range, so a failing SetRange leaves the range in
  // effect as it was.
  FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
  FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
  // Moves onto the first record of the new range.
  First();
}

void TKuraTable::CancelRange() {
  CheckBrowseMode();
  FHandle->ResetRange();
  // The in-effect buffers are cleared along with the cursor's range; start and end keep their
  // values for a later EditRangeStart or EditRangeEnd.
  ClearKeyBuffer(kiCurRangeStart);
  ClearKeyBuffer(kiCurRangeEnd);
  First();
}

// False while no cursor is open.
bool TKuraTable::RangeInEffect() const { return FHandle && FHandle->RangeInEffect(); }

void TKuraTable::SetRange(const std::vector<TFieldValue>& start,
                          const std::vector<TFieldValue>& end) {
  // Each AssignKeyValues posts its key, so the next edit starts in browse mode.
  SetRangeStart();
  AssignKeyValues(start);
  SetRangeEnd();
  AssignKeyValues(end);
  ApplyRange();
}

}  // namespace kura

// TKuraTable: the data set of one table of a database directory.
//
// Opening holds the database (kura_db_data_set.h), creates a cursor on the database's directory
// object with TableName, Exclusive and ReadOnly, opens it and selects IndexName or the index of
// IndexFieldNames (the primary index when neither is set). A cursor that had to fall back to
// read-only makes ReadOnly true. A failing open raises the engine's error, leaves the table
// closed and gives the database back.
//
// Key buffers. Six of them (the search key, range start and end, the range in effect, and the
// key being saved), each with a saved copy that Cancel in the set-key state restores. Layout:
//
//   offset  size        content
//   0       1           modified: 1 once a key edit was posted
//   1       1           exclusive range end (not used by this application; always 0)
//   2       2           reserved, 0
//   4       4           Int32 number of key fields given (0: every field given a value counts)
//   8       RecordSize  a record image whose key fields hold the key, cleared as the cursor does
//
// Going to a key is the cursor's Find on the leading key fields given (logarithmic in the
// table's size); GotoNearest stands on the first record at or after the key, or the last one.
// Ranges are the cursor's.
//
// TableName is UTF-8; a path-like name ("\" or "/" in it) gives its folder to DatabaseName and
// keeps the last part. TableName, Exclusive, ReadOnly, DatabaseName and SessionName change only
// while the table is closed. Changing IndexName or IndexFieldNames while open reopens the table
// on the first record of the new order (its bookmarks and buffers change size with the index).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/field_value.h"
#include "dataset/kura_db_data_set.h"

namespace kura {

// The table's own description of a field, beside the data set's field definition.
struct TKuraFieldDef {
  std::string Name;  // UTF-8
  int32_t FieldNo = 0;
  TFieldType DataType = ftUnknown;
  uint32_t Size = 0;
  bool Required = false;
  std::string DefaultValue;  // literals as the engine keeps them, UTF-8
  std::string MinimumValue;
  std::string MaximumValue;
  std::string Description;
  uint8_t CharCase = 0;     // 0 none, 1 lower, 2 upper
  uint8_t Compression = 0;  // BLOB compression level
};
using TKuraFieldDefs = std::vector<TKuraFieldDef>;

struct TKuraIndexDef {
  std::string Name;    // UTF-8; "" for the primary index
  std::string Fields;  // key field names separated by ";"
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool NoKeyStatistics = false;
};
using TKuraIndexDefs = std::vector<TKuraIndexDef>;

enum TKeyIndex : uint8_t {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};

class TKuraTable : public TKuraDBDataSet {
 public:
  TKuraTable();
  ~TKuraTable() override;

  static constexpr char kEngineVersion[] = "4.30 Build 7";
  std::string EngineVersion() const { return kEngineVersion; }
  void SetEngineVersion(const std::string&) {}

  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // Only one of the two is set at a time: setting one clears the other.
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& value);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& value);

  // The table's field and index definitions: from the open cursor, or read through a cursor
  // opened for that while the table is closed (which needs TableName).
  const TKuraFieldDefs& TableFieldDefs();
  const TKuraIndexDefs& IndexDefs();

  // Writes an exclusive table's cached blocks (outside a transaction) and asks the operating
  // system to write its own buffers.
  void FlushBuffers();

  // ---- keys (the active index)
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TFieldValue>& values);
  void FindNearest(const std::vector<TFieldValue>& values);
  // Number of leading key fields a key gives (0: every key field with a value).
  int32_t KeyFieldCount() const;
  void SetKeyFieldCount(int32_t value);

  // ---- ranges
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TFieldValue>& start, const std::vector<TFieldValue>& end);
  bool RangeInEffect() const;

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override;
  void AfterHandleOpened() override;
  void BeforeHandleClosed() noexcept override;
  uint8_t* KeyRecordBuffer() override;
  bool IsKeyField(const TField& field) const override;
  void EndKeyEdit(bool keep) override;

 private:
  static constexpr size_t kKeyInfoSize = 8;

  std::unique_ptr<TDataCursor> OpenCursorFor(bool for_field_list);
  void ReadTableDefs(const TDataCursor& cursor);
  void CheckInactive() const;
  // Resolves IndexName / IndexFieldNames to an index name of the open cursor and selects it.
  void SelectIndex(TDataCursor& cursor);
  void ReopenForIndex();
  void BeginKeyEdit(TKeyIndex which, bool clear);
  void ClearKeyBuffer(TKeyIndex which);
  // The number of key fields buffer `which` gives.
  int KeyFieldsGiven(TKeyIndex which) const;
  // Goes to the record whose key equals the search key (soft: the first at or after it, else
  // the last record); answers whether the key matched. A miss of an exact search moves nothing.
  bool SeekKey(bool soft);
  // Assigns values to the leading key fields of the key being edited and posts the key (the
  // edit is cancelled when an assignment fails).
  void AssignKeyValues(const std::vector<TFieldValue>& values);

  std::string FTableName;
  std::string FIndexName;
  std::string FIndexFieldNames;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FTableDefsValid = false;
  TKuraFieldDefs FTableFieldDefs;
  TKuraIndexDefs FIndexDefs;
  std::array<std::vector<uint8_t>, 6> FKeyBuffers;
  std::array<std::vector<uint8_t>, 6> FSaveKeyBuffers;
  TKeyIndex FKeyBuffer = kiLookup;
};

}  // namespace kura

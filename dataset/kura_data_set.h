// The engine's data sets: a generic data set (data_set.h) whose record source is one engine
// cursor (TDataCursor).
//
//   TKuraBaseDataSet  holds the cursor (FHandle) and makes field definitions from the cursor's
//   TKuraDataSet      record reads, bookmarks, counts, field data, editing through the cursor's
//                     write path, Locate, window reads
//   TKuraDBDataSet    (kura_db_data_set.h) the database the cursor lives in
//   TKuraTable        (kura_table.h) the table: its name, modes, index, keys and ranges
//
// Record buffers are the generic layout (record_layout.h) with the cursor's record image as the
// record part and the cursor's bookmark (the active index's whole key, or a 4-byte slot number in
// physical order) as the bookmark.
//
// Errors: the cursor's engine errors (EKuraEngineError) pass through unchanged; the ends of the
// order and a vanished current record are answers, never errors. A failure of a read, an edit, a
// post or a delete leaves the data set's state and buffers as they were. One thread per data set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/field_def.h"
#include "engine/cursor/data_cursor.h"

namespace kura {

// The data set field type and size of an engine field; false when the engine type has no data
// set type (the field is then left out).
bool DataSetFieldType(const TFieldDefinition& definition, TFieldType* type, uint32_t* size);

class TKuraBaseDataSet : public TDataSet {
 public:
  ~TKuraBaseDataSet() override;

  // The open cursor; null while closed. Owned by the data set.
  TDataCursor* Handle() const { return FHandle.get(); }

 protected:
  // Field definitions of every visible engine field that has a data set type, in engine order.
  static TFieldDefs FieldDefsFromCursor(const TDataCursor& cursor);

  // Closes and frees the cursor; never raises.
  void DestroyHandle() noexcept;

  std::unique_ptr<TDataCursor> FHandle;
};

class TKuraDataSet : public TKuraBaseDataSet {
 public:
  ~TKuraDataSet() override;

  // Records the cursor reads ahead per read (at least 1). Kept for callers that set it; this
  // engine's read-ahead follows the cursor's own estimate of how far its order runs on.
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int32_t value) { FRemoteReadSize = value < 1 ? 1 : value; }

  // The active index as the open cursor reports it.
  bool CaseInsIndex() const { return FCaseInsIndex; }
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  uint16_t KeySize() const { return FKeySize; }
  const TKeyFields& IndexFieldMap() const { return FIndexFieldMap; }

 protected:
  // Creates and opens the cursor (the table's part); null means it could not be made.
  virtual std::unique_ptr<TDataCursor> CreateHandle() = 0;
  // After the cursor opened and the field definitions were made: key buffers and the like.
  virtual void AfterHandleOpened() {}
  // Before the cursor is released.
  virtual void BeforeHandleClosed() noexcept {}

  // Takes the active index's information from the cursor.
  void ReadIndexInfo();

  // ---- record source
  void OpenSource(TFieldDefs* defs) override;
  void CloseSource() noexcept override;
  uint32_t SourceRecordSize() const override { return FRecordSize; }
  uint32_t SourceBookmarkSize() const override { return FBookmarkSize; }
  bool CanModifySource() const override { return FCanModify; }
  void SetSourceToFirst() override;
  void SetSourceToLast() override;
  TGetResult ReadSourceRecord(TGetMode mode, uint8_t* record, int32_t* record_number,
                              uint8_t* bookmark, bool raise_errors) override;
  bool GotoSourceBookmark(const uint8_t* bookmark) override;
  int CompareSourceBookmarks(const uint8_t* first, const uint8_t* second) override;
  int32_t SourceRecordCount() override;
  bool SetSourceToRecordNumber(int32_t number) override;
  void InitSourceRecord(uint8_t* record) override;
  void ClearSourceRecord(uint8_t* record) override;
  // The current record's values without its header (ID, hash), auto-increment values and BLOB
  // references, as the cursor's clone gives them: the copy gets a new ID and new counters.
  void CloneSourceRecord(const uint8_t* current, uint8_t* record) override;
  bool GetSourceField(const TField& field, const uint8_t* record, uint8_t* data) override;
  void PutSourceField(const TField& field, uint8_t* record, const uint8_t* data) override;
  // Through the cursor's BLOB operations: an edited value stays open in the record (its handle
  // in the field) until the edit ends.
  bool GetSourceBlob(const TField& field, const uint8_t* record, std::string* bytes) override;
  void PutSourceBlob(const TField& field, uint8_t* record, const std::string* bytes) override;
  void EndSourceBlobs() noexcept override;
  void LockSourceRecord(uint8_t* record) override;
  void ReleaseSourceLock() noexcept override;
  void InsertSourceRecord(const uint8_t* record) override;
  void ModifySourceRecord(const uint8_t* record) override;
  void DeleteSourceRecord(const uint8_t* record) override;
  bool LocateSourceRecord(const TLocateRequest& request, uint8_t* found) override;
  size_t ReadSourceWindow(int32_t first, const std::vector<uint8_t*>& rows,
                          const TRecordLayout& layout) override;

  // The engine field behind a bound data field.
  const TFieldDefinition& EngineField(const TField& field) const;

  bool FCanModify = false;
  bool FCaseInsIndex = false;
  int32_t FIndexFieldCount = 0;
  uint16_t FKeySize = 0;
  TKeyFields FIndexFieldMap{};
  uint16_t FRecordSize = 0;
  uint16_t FBookmarkSize = 0;
  int32_t FRemoteReadSize = 1;

 private:
  // The data set's data size of each engine field (index: field number - 1).
  std::vector<uint32_t> FDataSizes;
};

}  // namespace kura

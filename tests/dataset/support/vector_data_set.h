// An in-memory record source for tests of the generic data set: a table of rows kept in a vector
// (in id order), and data sets over it that each keep their own position, as cursors do.
//
// Record image: per field one null flag and the field's data size, in definition order (the
// tables' own layout without their header). As the tables do, an empty text is stored as null.
// Tests inject failures (open, store, the read after a store) and read back what was asked
// (record locks, lock releases, locate calls, window reads).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/data_set_errors.h"
#include "dataset/field_type.h"
#include "engine/base/byte_order.h"

namespace kura_test {

// A row store shared by several VectorDataSet cursors. Rows stay sorted by id because ids only
// grow through next_id and new rows are appended, which IndexOfId's binary search relies on.
struct VectorTable {
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
  };

  kura::TFieldDefs defs;
  std::vector<uint32_t> offsets;  // of each field's flag
  uint32_t record_size = 0;
  std::vector<Row> rows;
  // Ids start at 1, so id 0 never names a row: cursors use it for no current row and CheckStore
  // for no own row.
  int32_t next_id = 1;
  int unique_field = -1;  // index of a field whose values must differ
  int key_field = -1;     // the field SetKey may edit
  bool read_only = false;
  std::map<int32_t, const void*> locks;  // row id -> data set holding its record lock
  // Optional hook that InitSourceRecord runs after zeroing a new record, so a test can give
  // inserted records default values.
  std::function<void(uint8_t*)> init_record;

  // Failure injection.
  bool fail_open = false;
  // Each store flag is one-shot: the first store, or current read, that sees it clears it and then
  // fails.
  bool fail_next_store = false;
  bool fail_read_after_store = false;

  void AddField(std::string name, kura::TFieldType type, uint32_t size = 0,
                bool required = false) {
    kura::TFieldDef def;
    def.Name = std::move(name);
    def.FieldNo = static_cast<int32_t>(defs.size()) + 1;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    def.Origin = "T.";
    def.Origin += def.Name;
    offsets.push_back(record_size);
    record_size += 1 + kura::FieldDataSize(type, size);
    defs.push_back(def);
  }
  uint32_t DataSize(int index) const {
    return kura::FieldDataSize(defs[index].DataType, defs[index].Size);
  }
  // Appends a row built by `fill` on an empty record image; answers its id.
  int32_t AddRow(const std::vector<std::vector<uint8_t>>& values) {
    std::vector<uint8_t> image(record_size, 0);
    for (size_t i = 0; i < values.size() && i < defs.size(); ++i) {
      if (values[i].empty()) continue;
      image[offsets[i]] = 1;
      std::memcpy(&image[offsets[i] + 1], values[i].data(),
                  std::min<size_t>(values[i].size(), DataSize(static_cast<int>(i))));
    }
    rows.push_back({next_id, image});
    return next_id++;
  }
  // Binary search on the sorted ids, answering the index of the first row whose id is not below
  // id. With ids 1, 3, 5: id 3 gives 1 with exact true; id 4 gives 2 with exact false, the spot of
  // a deleted row's successor.
  int IndexOfId(int32_t id, bool* exact) const {
    auto it = std::lower_bound(rows.begin(), rows.end(), id,
                               [](const Row& row, int32_t v) { return row.id < v; });
    *exact = it != rows.end() && it->id == id;
    return static_cast<int>(it - rows.begin());
  }
};

// Field values as record bytes, for AddRow.
inline std::vector<uint8_t> Text(const std::string& ansi, uint32_t size) {
  // Builds size + 1 zeroed bytes and copies at most size characters, so the last byte stays a
  // terminator.
  std::vector<uint8_t> bytes(size + 1, 0);
  std::memcpy(bytes.data(), ansi.data(), std::min<size_t>(ansi.size(), size));
  return bytes;
}
inline std::vector<uint8_t> Int32(int32_t v) {
  std::vector<uint8_t> bytes(4);
  kura::PutI32(bytes.data(), v);
  return bytes;
}
inline std::vector<uint8_t> Float(double v) {
  std::vector<uint8_t> bytes(8);
  kura::PutF64(bytes.data(), v);
  return bytes;
}

// Each instance keeps its own cursor (cur_id_ with the bof_/eof_ flags) over the shared table and
// implements the source hooks of TDataSet; the public counters and last_request show tests how
// often the base class reached the source.
class VectorDataSet : public kura::TDataSet {
 public:
  explicit VectorDataSet(VectorTable* table) : table_(table) {}
  ~VectorDataSet() override { DestroyingClose(); }

  // lock_releases counts every ReleaseSourceLock call, including the one each successful modify
  // makes.
  int lock_releases = 0;
  int locate_calls = 0;
  int window_reads = 0;
  int stores = 0;
  int current_reads = 0;
  uint32_t extra_bookmark_size = 0;  // to make records too large for the buffer layout
  uint32_t extra_record_size = 0;
  kura::TLocateRequest last_request;

 protected:
  void OpenSource(kura::TFieldDefs* defs) override {
    if (table_->fail_open) kura::DatabaseError("cannot open the table");
    *defs = table_->defs;
    // Both key copies start equal, so EndKeyEdit(false) before any kept edit restores the key as
    // opened.
    key_.assign(SourceRecordSize(), 0);
    saved_key_ = key_;
    bof_ = true;
    eof_ = false;
    cur_id_ = 0;
  }
  void CloseSource() noexcept override {}
  uint32_t SourceRecordSize() const override { return table_->record_size + extra_record_size; }
  uint32_t SourceBookmarkSize() const override { return 4 + extra_bookmark_size; }
  bool CanModifySource() const override { return !table_->read_only; }
  void SetSourceToFirst() override {
    bof_ = true;
    eof_ = false;
    cur_id_ = 0;
  }
  void SetSourceToLast() override {
    eof_ = true;
    bof_ = false;
    cur_id_ = 0;
  }
  // The cursor is held as a row id, not an index, so rows inserted or deleted by another data set
  // between calls do not shift it.
  kura::TGetResult ReadSourceRecord(kura::TGetMode mode, uint8_t* record, int32_t* number,
                                    uint8_t* bookmark, bool) override {
    const int n = static_cast<int>(table_->rows.size());
    int index = 0;
    bool exact = false;
    switch (mode) {
      case kura::gmCurrent:
        ++current_reads;
        if (table_->fail_read_after_store) {
          table_->fail_read_after_store = false;
          kura::DatabaseError("read failed after the store");
        }
        if (bof_) return kura::grBOF;
        if (eof_) return kura::grEOF;
        index = table_->IndexOfId(cur_id_, &exact);
        if (!exact) return kura::grNoCurrent;
        break;
      case kura::gmNext:
        if (eof_) return kura::grEOF;
        // After its current row was deleted, IndexOfId already points at the following row, so 1
        // is added only on an exact hit.
        index = bof_ ? 0 : table_->IndexOfId(cur_id_, &exact) + (exact ? 1 : 0);
        if (index >= n) {
          eof_ = true, bof_ = false;
          return kura::grEOF;
        }
        break;
      case kura::gmPrior:
        if (bof_) return kura::grBOF;
        // Subtracting 1 works for present and missing ids alike: the row before the first id not
        // below the cursor is the previous one.
        index = eof_ ? n - 1 : table_->IndexOfId(cur_id_, &exact) - 1;
        if (index < 0) {
          bof_ = true, eof_ = false;
          return kura::grBOF;
        }
        break;
    }
    bof_ = eof_ = false;
    cur_id_ = table_->rows[index].id;
    // Only the table's bytes are copied; the extra_record_size bytes past them are left as they
    // were.
    std::memcpy(record, table_->rows[index].image.data(), table_->record_size);
    *number = index + 1;
    kura::PutI32(bookmark, cur_id_);
    return kura::grOK;
  }
  // Positions even on a missing id and reports only whether that row still exists; a later gmNext
  // then moves to its successor.
  bool GotoSourceBookmark(const uint8_t* bookmark) override {
    cur_id_ = kura::GetI32(bookmark);
    bof_ = eof_ = false;
    bool exact = false;
    table_->IndexOfId(cur_id_, &exact);
    return exact;
  }
  int CompareSourceBookmarks(const uint8_t* a, const uint8_t* b) override {
    const int32_t x = kura::GetI32(a), y = kura::GetI32(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  int32_t SourceRecordCount() override { return static_cast<int32_t>(table_->rows.size()); }
  bool SetSourceToRecordNumber(int32_t number) override {
    if (number < 1 || number > static_cast<int32_t>(table_->rows.size())) return false;
    cur_id_ = table_->rows[number - 1].id;
    bof_ = eof_ = false;
    return true;
  }
  void InitSourceRecord(uint8_t* record) override {
    ClearSourceRecord(record);
    if (table_->init_record) table_->init_record(record);
  }
  void ClearSourceRecord(uint8_t* record) override {
    std::memset(record, 0, table_->record_size);
  }
  // A null data pointer asks only for the null flag; otherwise the data bytes are copied even for
  // a null field.
  bool GetSourceField(const kura::TField& field, const uint8_t* record, uint8_t* data) override {
    const int i = field.FieldNo() - 1;
    if (data != nullptr)
      std::memcpy(data, record + table_->offsets[i] + 1, table_->DataSize(i));
    return record[table_->offsets[i]] != 0;
  }
  void PutSourceField(const kura::TField& field, uint8_t* record, const uint8_t* data) override {
    const int i = field.FieldNo() - 1;
    uint8_t* slot = record + table_->offsets[i];
    const uint32_t size = table_->DataSize(i);
    std::memset(slot + 1, 0, size);
    bool present = data != nullptr;
    if (present) {
      std::memcpy(slot + 1, data, size);
      // For text the last data byte is forced to zero, and a text whose first byte is zero is
      // stored as null, as the tables do.
      if (kura::IsStringType(table_->defs[i].DataType)) {
        slot[size] = 0;
        present = slot[1] != 0;
      }
    }
    slot[0] = present ? 1 : 0;
  }
  // Locks are held per data set, so the same one may lock again while another holder fails; the
  // record receives the stored image, so edits start from the row as it is now.
  void LockSourceRecord(uint8_t* record) override {
    bool exact = false;
    const int index = table_->IndexOfId(cur_id_, &exact);
    if (!exact) kura::DatabaseError("Record deleted");
    auto it = table_->locks.find(cur_id_);
    if (it != table_->locks.end() && it->second != this) kura::DatabaseError("Record locked");
    table_->locks[cur_id_] = this;
    locked_id_ = cur_id_;
    std::memcpy(record, table_->rows[index].image.data(), table_->record_size);
  }
  void ReleaseSourceLock() noexcept override {
    ++lock_releases;
    auto it = table_->locks.find(locked_id_);
    if (it != table_->locks.end() && it->second == this) table_->locks.erase(it);
    locked_id_ = 0;
  }
  // An insert takes no lock and leaves the cursor on the new row, the last one in id order.
  void InsertSourceRecord(const uint8_t* record) override {
    CheckStore(record, 0);
    table_->rows.push_back({table_->next_id, std::vector<uint8_t>(record, record + table_->record_size)});
    cur_id_ = table_->next_id++;
    bof_ = eof_ = false;
    ++stores;
  }
  void ModifySourceRecord(const uint8_t* record) override {
    bool exact = false;
    const int index = table_->IndexOfId(cur_id_, &exact);
    if (!exact) kura::DatabaseError("Record deleted");
    CheckStore(record, cur_id_);
    std::memcpy(table_->rows[index].image.data(), record, table_->record_size);
    // This ends the lock taken by LockSourceRecord once the row has been written.
    ReleaseSourceLock();
    ++stores;
  }
  // The cursor keeps the removed id, so gmNext and gmPrior then move to its neighbours and
  // gmCurrent answers grNoCurrent.
  void DeleteSourceRecord(const uint8_t*) override {
    bool exact = false;
    const int index = table_->IndexOfId(cur_id_, &exact);
    if (!exact) kura::DatabaseError("Record deleted");
    table_->rows.erase(table_->rows.begin() + index);
  }
  // Scans rows in id order and stops at the first match. A field matches when the null flags agree
  // and, unless null, the data bytes agree. With PartialKey and 'A00' on Code, PartialLength 3
  // compares three bytes of the last field only, so A001 comes first.
  bool LocateSourceRecord(const kura::TLocateRequest& request, uint8_t* found) override {
    ++locate_calls;
    last_request = request;
    for (const auto& row : table_->rows) {
      bool match = true;
      for (size_t f = 0; f < request.Fields.size() && match; ++f) {
        const int i = request.Fields[f]->FieldNo() - 1;
        const uint8_t* a = request.KeyRecord + table_->offsets[i];
        const uint8_t* b = row.image.data() + table_->offsets[i];
        if (a[0] != b[0]) {
          match = false;
        } else if (a[0] != 0) {
          uint32_t size = table_->DataSize(i);
          if (f + 1 == request.Fields.size() && request.PartialLength > 0)
            size = request.PartialLength;
          match = std::memcmp(a + 1, b + 1, size) == 0;
        }
      }
      if (match) {
        cur_id_ = row.id;
        bof_ = eof_ = false;
        std::memcpy(found, row.image.data(), table_->record_size);
        return true;
      }
    }
    return false;
  }
  // first is a 1-based record number; rows are filled until the table ends, each given its record
  // number and its id as bookmark through the layout, and the count read is returned.
  size_t ReadSourceWindow(int32_t first, const std::vector<uint8_t*>& rows,
                          const kura::TRecordLayout& layout) override {
    ++window_reads;
    size_t read = 0;
    for (; read < rows.size(); ++read) {
      const size_t index = static_cast<size_t>(first) - 1 + read;
      if (index >= table_->rows.size()) break;
      std::memcpy(rows[read], table_->rows[index].image.data(), table_->record_size);
      layout.SetRecordNumber(rows[read], static_cast<int32_t>(index + 1));
      kura::PutI32(layout.Bookmark(rows[read]), table_->rows[index].id);
    }
    return read;
  }
  // A table without key_field offers no key buffer, and IsKeyField then matches no field, since -1
  // is never a field index.
  uint8_t* KeyRecordBuffer() override { return table_->key_field < 0 ? nullptr : key_.data(); }
  bool IsKeyField(const kura::TField& field) const override {
    return field.FieldNo() - 1 == table_->key_field;
  }
  // keep makes the edited key the new saved copy; otherwise the last saved key is put back.
  void EndKeyEdit(bool keep) override {
    if (keep) {
      saved_key_ = key_;
    } else {
      key_ = saved_key_;
    }
  }

 public:
  const std::vector<uint8_t>& saved_key() const { return saved_key_; }

 private:
  // Fails first on the injected one-shot failure, then on a duplicate in unique_field; on insert
  // own_id is 0, which excludes no row.
  void CheckStore(const uint8_t* record, int32_t own_id) {
    if (table_->fail_next_store) {
      table_->fail_next_store = false;
      kura::DatabaseError("Key violation");
    }
    if (table_->unique_field >= 0) {
      const uint32_t at = table_->offsets[table_->unique_field];
      // The comparison covers the null flag as well as the data, so two null values count as a
      // duplicate.
      const uint32_t size = 1 + table_->DataSize(table_->unique_field);
      for (const auto& row : table_->rows)
        if (row.id != own_id && std::memcmp(row.image.data() + at, record + at, size) == 0)
          kura::DatabaseError("Key violation");
    }
  }

  VectorTable* table_;
  int32_t cur_id_ = 0;
  bool bof_ = true;
  bool eof_ = false;
  int32_t locked_id_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> saved_key_;
};

}  // namespace kura_test

// The generic data set: states, the ring of record buffers around the active record, navigation,
// bookmarks, editing, Locate and Lookup, calculated and lookup fields, data sources and events.
//
// A concrete data set derives from TDataSet and answers the protected record-source operations
// below (open and close the source, read a record, bookmarks, counts, store and delete, field
// access in a record image, locate, window reads). TDataSet owns the record buffers, whose layout
// is record_layout.h's, and calls the source only at the points stated with each operation.
//
// States: Open enters browse; Append and Insert enter insert, Edit enters edit (the source locks
// the record), SetKey enters set-key; Post and Cancel return to browse. Any operation that leaves
// the record (moves, Locate, Append, Insert, Edit of another state) first ends a pending edit or
// insert: posted when a field was changed, else cancelled. Delete in insert state only cancels the
// new record. Post leaves edit or insert state as soon as the source has stored the record, so
// that a failure while the buffers are read again never leads to a second store. Close cancels a
// pending edit, releasing the source's record lock, and so does destruction: a subclass calls
// DestroyingClose() first thing in its destructor (base destructors cannot reach its overrides).
//
// Lookup never changes this data set's state, modified flag, buffers or active record; Locate and
// Lookup leave the source's position unknown, and the next operation that needs it goes back to
// the record of the buffer concerned through its bookmark.
//
// Errors: misuse raises EDatabaseError with the texts of data_set_errors.h and component_errors.h;
// source failures propagate unchanged and leave state and buffers as they were. One thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_set_state.h"
#include "dataset/field.h"
#include "dataset/field_def.h"
#include "dataset/field_value.h"
#include "dataset/record_layout.h"
#include "dataset/record_ring.h"

namespace kura {

class TDataSource;

using TBookmark = std::vector<uint8_t>;  // empty: no bookmark

struct TLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

// What Locate and Lookup ask of the source: the fields to compare, a record image (KeyRecord)
// holding the wanted values in those fields and null elsewhere, and for a partial key the length
// in bytes of the last (text) field's wanted prefix (0: whole values).
struct TLocateRequest {
  std::vector<const TField*> Fields;
  const uint8_t* KeyRecord = nullptr;
  bool CaseInsensitive = false;
  uint32_t PartialLength = 0;
};

// Rows read by ReadWindow; each row's fields are read through a TDataSet::TRowScope.
class TRecordWindow {
 public:
  size_t Count() const { return FRows.size(); }
  const uint8_t* Row(size_t i) const { return FRows[i].data(); }
  int32_t RecordNumber(size_t i) const;

 private:
  friend class TDataSet;
  TRecordLayout FLayout;
  std::vector<std::vector<uint8_t>> FRows;
};

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // The component name that error texts naming the data set put before ": ".
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  // --- opening and closing
  void Open();
  void Close();
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }

  // --- fields. Fields added while closed are persistent: they stay across opens and bind by name;
  // without any, opening makes one per field definition and frees them at close.
  TField& AddField(std::unique_ptr<TField> field);
  const std::vector<std::unique_ptr<TField>>& Fields() const { return FFields; }
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;  // raises when missing
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool on) { FAutoDisplayLabels = on; }
  // Append and Insert start from a copy of the current record.
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool on) { FCopyOnAppend = on; }

  // --- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record by up to `distance` records; answers how far it moved.
  int MoveBy(int distance);
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const;
  int32_t RecordCount();
  // The active record's number in the source (0 for a new record).
  int32_t RecNo() const;
  void SetRecNo(int32_t number);
  // Reads the current rows again from the source.
  void Refresh();

  // --- bookmarks
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  // A missing first and present second bookmark give 1, present and missing -1, two missing 0.
  int CompareBookmarks(const TBookmark& first, const TBookmark& second);

  // --- editing
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void SetKey();
  // Ends a pending edit or insert (post when modified, else cancel) and a key edit.
  void CheckBrowseMode();
  bool CanModify() const;

  // --- searching. Names are separated by ";"; one value per key field.
  bool Locate(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
              TLocateOptions options = {});
  TFieldValue Lookup(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
                     std::string_view result_field);
  std::vector<TFieldValue> LookupMany(std::string_view key_fields,
                                      const std::vector<TFieldValue>& key_values,
                                      std::string_view result_fields);

  // --- windows: rows from record number `first` (1-based, in the active order), at most `count`,
  // with calculated and lookup fields; the active record, the ring and the state stay as they are.
  TRecordWindow ReadWindow(int32_t first, int32_t count);

  // Makes field reads answer from `row` (a window row or a ring buffer) while it lives; the state
  // and the active record do not change. Scopes nest.
  class TRowScope {
   public:
    TRowScope(const TDataSet& data_set, const uint8_t* row);
    ~TRowScope();
    TRowScope(const TRowScope&) = delete;
    TRowScope& operator=(const TRowScope&) = delete;

   private:
    const TDataSet& FDataSet;
    const uint8_t* FSaved;
  };

  // --- the ring, as grids see it
  int BufferCount() const { return static_cast<int>(FRing.Count()); }
  int ActiveRecord() const { return FRing.Active(); }
  const uint8_t* RingBuffer(int index) const { return FRing.At(index); }
  const TRecordLayout& Layout() const { return FLayout; }

  // --- events
  using TDataSetEvent = std::function<void(TDataSet&)>;
  TDataSetEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetEvent OnNewRecord, OnCalcFields;

 protected:
  // ===== record-source operations (the concrete data set's part)
  // Opens the source and fills `defs`; raises on failure (the data set stays closed).
  virtual void OpenSource(TFieldDefs* defs) = 0;
  // Closes the source; must not raise.
  virtual void CloseSource() noexcept = 0;
  virtual uint32_t SourceRecordSize() const = 0;
  virtual uint32_t SourceBookmarkSize() const = 0;
  virtual bool CanModifySource() const { return true; }
  // Before the first / after the last record.
  virtual void SetSourceToFirst() = 0;
  virtual void SetSourceToLast() = 0;
  // Reads the current, next or prior record into `record`, with its record number and bookmark.
  // grBOF/grEOF when there is none; grNoCurrent when the current record is gone. Other failures
  // raise when `raise_errors`, else answer grError.
  virtual TGetResult ReadSourceRecord(TGetMode mode, uint8_t* record, int32_t* record_number,
                                      uint8_t* bookmark, bool raise_errors) = 0;
  // Positions the source on the bookmarked record, or where it stood when it is gone; answers
  // whether the record itself was found.
  virtual bool GotoSourceBookmark(const uint8_t* bookmark) = 0;
  // -1, 0 or 1 for two present bookmarks.
  virtual int CompareSourceBookmarks(const uint8_t* first, const uint8_t* second) = 0;
  virtual int32_t SourceRecordCount() = 0;
  // Positions the source on the record with this number; false when there is none.
  virtual bool SetSourceToRecordNumber(int32_t number) = 0;
  // A new record's image (defaults), and a record image with every field null.
  virtual void InitSourceRecord(uint8_t* record) = 0;
  virtual void ClearSourceRecord(uint8_t* record) = 0;
  // CopyOnAppend: a new record's image from the current one. Sources whose images carry the
  // record's identity or counter values leave those out, so the copy is stored as a new record.
  virtual void CloneSourceRecord(const uint8_t* current, uint8_t* record) {
    std::memcpy(record, current, SourceRecordSize());
  }
  // Field access in a record image: `data` has the field's source data size; null `data` on
  // put stores null; get answers whether the field has a value (`data` may be null).
  virtual bool GetSourceField(const TField& field, const uint8_t* record, uint8_t* data) = 0;
  // BLOB values, which are not in the record (a source without them has none): read whole,
  // replaced whole in an edited record, and given up when the edit ends (posted or not).
  virtual bool GetSourceBlob(const TField& field, const uint8_t* record, std::string* bytes);
  virtual void PutSourceBlob(const TField& field, uint8_t* record, const std::string* bytes);
  virtual void EndSourceBlobs() noexcept {}
  virtual void PutSourceField(const TField& field, uint8_t* record, const uint8_t* data) = 0;
  // Edit: the source stands on the active record; read it again into `record` and lock it.
  virtual void LockSourceRecord(uint8_t* record) = 0;
  // Releases the lock LockSourceRecord took; must not raise.
  virtual void ReleaseSourceLock() noexcept = 0;
  // Post: store a new record and stand on it / store the edited record (the source stands on it)
  // and release its lock. A failure stores nothing and raises.
  virtual void InsertSourceRecord(const uint8_t* record) = 0;
  virtual void ModifySourceRecord(const uint8_t* record) = 0;
  // Delete the record the source stands on; afterwards it stands where the record was.
  virtual void DeleteSourceRecord(const uint8_t* record) = 0;
  // Positions the source on the first record that matches and reads it into `found`.
  virtual bool LocateSourceRecord(const TLocateRequest& request, uint8_t* found) = 0;
  // Reads up to rows.size() records from record number `first` on into the given buffers (record
  // image, record number and bookmark as `layout` places them); answers how many it read.
  virtual size_t ReadSourceWindow(int32_t first, const std::vector<uint8_t*>& rows,
                                  const TRecordLayout& layout) = 0;
  // Key editing (SetKey) for sources that keep search keys: the key record being edited, whether
  // `field` may be given in it, and the end of an edit (kept by Post, restored by Cancel).
  virtual uint8_t* KeyRecordBuffer() { return nullptr; }
  virtual bool IsKeyField(const TField&) const { return true; }
  virtual void EndKeyEdit(bool /*keep*/) {}

  // Closes without events or pending-edit handling apart from releasing the record lock; for the
  // destructors of subclasses.
  void DestroyingClose() noexcept;
  // The buffer whose fields are read and written in the current state (null when none).
  uint8_t* StateBuffer() const;

 private:
  friend class TField;
  friend class TBlobField;
  friend class TDataSource;

  class TStateScope;

  void CheckActive() const;
  void CheckCanModify() const;
  void NotifyDataSetChanged();
  void NotifyScrolled(int distance);
  void NotifyActiveChanged();
  void NotifyEditingChanged();
  void NotifyRecordChanged(TField* field);
  void UpdateLinks();
  void CallEvent(const TDataSetEvent& event) {
    if (event) event(*this);
  }

  bool GetFieldData(const TField& field, uint8_t* data) const;
  void SetFieldData(TField& field, const uint8_t* data);
  // The whole value of a BLOB data field in the current buffer (false: empty), and its
  // replacement while a record is edited or inserted (null empties it).
  bool GetBlobData(const TField& field, std::string* bytes) const;
  void SetBlobData(TField& field, const std::string* bytes);
  // Fills the calculated area of `buffer`: every lookup field, then OnCalcFields. `changed` is
  // the data field whose assignment asks for it (null for a fetched or new record); lookups that
  // do not depend on it keep their values.
  void CalculateFields(uint8_t* buffer, const TField* changed = nullptr);
  // Whether the value of the lookup field `lookup` may change when `changed` was assigned.
  bool LookupDependsOn(const TField& lookup, const TField& changed) const;
  bool HasCalculatedFields() const;

  void BindFields();
  void FreeDefaultFields();
  void OpenLookupDataSets();
  std::vector<TField*> FieldList(std::string_view names) const;

  TGetResult ReadInto(TGetMode mode, uint8_t* buffer, bool raise_errors);
  bool FetchNext();
  bool FetchPrior();
  void SyncSourceTo(int index);
  void FillFromFirst();
  void FillFromLast(bool leave_room);
  TGetResult Resync();
  void ResizeRing();
  void DropPending() noexcept;
  void BeginInsert(bool append);
  bool FindRecord(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
                  TLocateOptions options, std::vector<uint8_t>* found);
  TBookmark BookmarkOf(const uint8_t* buffer) const;
  void RestoreAfterCancel();

  std::string FName;
  TDataSetState FState = dsInactive;
  bool FModified = false;
  bool FBof = false;
  bool FEof = false;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  bool FDefaultFields = false;
  std::vector<std::unique_ptr<TField>> FFields;
  TFieldDefs FFieldDefs;
  TRecordLayout FLayout;
  TRecordRing FRing;
  int FSourceAt = -1;               // the ring buffer the source stands on, -1 unknown
  std::vector<uint8_t> FOldRecord;  // the record as it was when an edit began
  TBookmark FCancelBookmark;        // where Cancel of an insert returns
  uint8_t* FCalcBuffer = nullptr;
  uint8_t* FFilterBuffer = nullptr;
  mutable const uint8_t* FRowOverride = nullptr;
  std::vector<TDataSource*> FDataSources;
};

}  // namespace kura

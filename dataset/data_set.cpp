/*
 * Drives a record source through a ring of record buffers that holds the rows around the active
 * one. FetchNext and FetchPrior extend the ring, while FillFromFirst, FillFromLast and Resync
 * rebuild it; FSourceAt records which ring row the source stands on (-1 when unknown), so
 * SyncSourceTo can skip moving the source. Field reads and writes go through StateBuffer, which
 * picks a buffer by state or takes a TRowScope override. Calculated and lookup values live after
 * the source record, each as a flag byte followed by DataSize() bytes. Edits start with Edit,
 * Insert or Append and end in Post or Cancel, and every change reaches the sources' links through
 * the Notify methods.
 */
#include "dataset/data_set.h"

#include <algorithm>
#include <cstring>

#include "dataset/component_errors.h"
#include "dataset/data_link.h"
#include "dataset/data_set_errors.h"
#include "dataset/data_source.h"
#include "dataset/field_factory.h"
#include "engine/base/ansi_string.h"
#include "engine/base/byte_order.h"
#include "platform/ansi_text.h"

namespace kura {

namespace {

// FindRecord refuses a locate over more key fields than this.
constexpr size_t kMaxLocateFields = 128;

// Calls `each` with every name of a ";"-separated list, blanks around it removed, empty ones
// left out; stops early when `each` answers true, and answers whether it did.
template <typename Each>
bool ForEachName(std::string_view names, Each&& each) {
  // Example: " a ; ;b" yields "a" (blanks trimmed), skips the blank middle part, then yields "b"
  // and returns false because no semicolon is left.
  while (true) {
    const size_t semicolon = names.find(';');
    std::string_view part = names.substr(0, semicolon);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty() && each(part)) return true;
    if (semicolon == std::string_view::npos) return false;
    names.remove_prefix(semicolon + 1);
  }
}

std::vector<std::string_view> SplitNames(std::string_view names) {
  std::vector<std::string_view> parts;
  ForEachName(names, [&](std::string_view part) {
    parts.push_back(part);
    return false;
  });
  return parts;
}

// Types in the same family match: any two text types, float with currency, integer with
// auto-increment, or any two BLOB types. For example, an integer field binds to an auto-increment
// definition, but not to a float one.
bool TypesCompatible(TFieldType field, TFieldType def) {
  if (field == def) return true;
  if (IsStringType(field) && IsStringType(def)) return true;
  if ((field == ftFloat || field == ftCurrency) && (def == ftFloat || def == ftCurrency)) return true;
  if ((field == ftInteger || field == ftAutoInc) && (def == ftInteger || def == ftAutoInc)) return true;
  if (IsBlobType(field) && IsBlobType(def)) return true;
  return false;
}

}  // namespace

// Enters a state for the length of a scope and restores the one before, also on errors.
class TDataSet::TStateScope {
 public:
  TStateScope(TDataSet& data_set, TDataSetState state) : FDataSet(data_set), FSaved(data_set.FState) {
    data_set.FState = state;
  }
  ~TStateScope() { FDataSet.FState = FSaved; }
  TStateScope(const TStateScope&) = delete;
  TStateScope& operator=(const TStateScope&) = delete;

 private:
  TDataSet& FDataSet;
  TDataSetState FSaved;
};

int32_t TRecordWindow::RecordNumber(size_t i) const { return FLayout.RecordNumber(Row(i)); }

// The previous override is kept, so nested scopes restore in turn.
TDataSet::TRowScope::TRowScope(const TDataSet& data_set, const uint8_t* row)
    : FDataSet(data_set), FSaved(data_set.FRowOverride) {
  data_set.FRowOverride = row;
}

TDataSet::TRowScope::~TRowScope() { FDataSet.FRowOverride = FSaved; }

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // A subclass has closed through DestroyingClose; what is left are our own buffers.
  for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) source->SetDataSet(nullptr);
  FRing.Free();
}

// ---------------------------------------------------------------- fields

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  // Fields can be added only while the data set is closed, and names must be unique regardless of
  // ASCII case.
  if (Active()) DatabaseError(SDataSetOpen);
  if (FindField(field->FieldName()) != nullptr)
    DatabaseError(SDuplicateFieldName, field->FieldName().c_str());
  field->FDataSet = this;
  FFields.push_back(std::move(field));
  return *FFields.back();
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : FFields)
    if (EqualsIgnoringAsciiCase(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) {
    const std::string text(name);
    // When the data set has a name, the error text is prefixed with that name and ": ".
    if (FName.empty()) DatabaseError(SFieldNotFound, text.c_str());
    DatabaseError((FName + ": " + SFieldNotFound).c_str(), text.c_str());
  }
  return *field;
}

std::vector<TField*> TDataSet::FieldList(std::string_view names) const {
  std::vector<TField*> fields;
  // A name that does not exist raises an error through FieldByName; an empty list gives no fields.
  for (std::string_view name : SplitNames(names)) fields.push_back(&FieldByName(name));
  return fields;
}

void TDataSet::BindFields() {
  // Fields are made from the definitions only when none were added. FDefaultFields marks them, so
  // FreeDefaultFields removes them on close.
  if (FFields.empty()) {
    FDefaultFields = true;
    for (const TFieldDef& def : FFieldDefs) {
      std::unique_ptr<TField> field = CreateField(def);
      field->FDataSet = this;
      FFields.push_back(std::move(field));
    }
  }
  // Each calculated or lookup field takes a flag byte plus DataSize() bytes. For example, sizes 4
  // and 8 get offsets 0 and 5, and the area is 14 bytes, matching what Open computes.
  uint32_t calc_offset = 0;
  for (const auto& field : FFields) {
    if (!field->IsDataField()) {
      field->FFieldNo = 0;
      field->FCalcOffset = calc_offset;
      calc_offset += 1 + field->DataSize();
      continue;
    }
    const TFieldDef* def = nullptr;
    // There is no break, so if several definitions match, the last one wins.
    for (const TFieldDef& candidate : FFieldDefs)
      if (EqualsIgnoringAsciiCase(candidate.Name, field->FieldName())) def = &candidate;
    if (def == nullptr) DatabaseError(SFieldNotFound, field->FieldName().c_str());
    if (!TypesCompatible(field->DataType(), def->DataType))
      DatabaseError(SFieldTypeMismatch, field->FieldName().c_str());
    // A text field longer than the source's is cut to it; a shorter one keeps its size and cuts
    // what it is given.
    if (IsStringType(def->DataType) && field->Size() > def->Size) field->FSize = def->Size;
    field->FFieldNo = def->FieldNo;
    // This size comes from the definition's type and size, not from the field's own size.
    field->FSourceDataSize = FieldDataSize(def->DataType, def->Size);
    if (!def->Origin.empty()) field->SetOrigin(def->Origin);
    if (FAutoDisplayLabels && !def->Description.empty()) field->SetDisplayLabel(def->Description);
    // Required is copied from the definition only for default fields; fields added by hand keep
    // their own setting.
    if (FDefaultFields) field->SetRequired(def->Required);
  }
}

void TDataSet::FreeDefaultFields() {
  if (FDefaultFields) FFields.clear();
  FDefaultFields = false;
}

void TDataSet::OpenLookupDataSets() {
  for (const auto& field : FFields) {
    if (field->FieldKind() != fkLookup) continue;
    TDataSet* lookup = field->LookupDataSet();
    if (lookup == nullptr) DatabaseError(SLookupDataSetMissing, field->FieldName().c_str());
    if (lookup == this) DatabaseError(SCircularLookup, field->FieldName().c_str());
    // A lookup data set must exist and be another data set; it is opened here if it is closed.
    if (!lookup->Active()) lookup->Open();
  }
}

bool TDataSet::HasCalculatedFields() const {
  if (OnCalcFields) return true;
  for (const auto& field : FFields)
    if (!field->IsDataField()) return true;
  return false;
}

// ---------------------------------------------------------------- open and close

void TDataSet::Open() {
  if (Active()) return;
  CallEvent(BeforeOpen);
  // Lookup data sets first: their fields must be there when our first records are fetched.
  OpenLookupDataSets();
  // The definitions are refilled by OpenSource on each open.
  FState = dsOpening;
  FFieldDefs.clear();
  try {
    OpenSource(&FFieldDefs);
  } catch (...) {
    // If OpenSource fails, only the state is restored. CloseSource is called only for failures
    // after it succeeded.
    FState = dsInactive;
    throw;
  }
  try {
    BindFields();
    uint32_t calc_size = 0;
    for (const auto& field : FFields)
      if (!field->IsDataField()) calc_size += 1 + field->DataSize();
    // The layout combines the source record, the calculated area and the bookmark. "Dataset" names
    // it when the data set has no name.
    FLayout = TRecordLayout::Make(SourceRecordSize(), calc_size, SourceBookmarkSize(),
                                  FName.empty() ? "Dataset" : FName.c_str());
    FOldRecord.assign(FLayout.RecBufSize(), 0);
    // The ring starts with one buffer; ResizeRing then widens it to the largest link's
    // BufferCount.
    FRing.Allocate(1, FLayout.RecBufSize());
    FSourceAt = -1;
    FModified = false;
    // ResizeRing runs while the ring is still empty, so it only sets the capacity. FillFromFirst
    // then reads as many rows as that capacity allows.
    FState = dsBrowse;
    ResizeRing();
    FillFromFirst();
  } catch (...) {
    FState = dsInactive;
    CloseSource();
    FRing.Free();
    FreeDefaultFields();
    throw;
  }
  CallEvent(AfterOpen);
  NotifyActiveChanged();
}

void TDataSet::DropPending() noexcept {
  // Only an edit holds a record lock; edits and inserts both have BLOB work to end; a key edit is
  // ended without applying it.
  if (FState == dsEdit) ReleaseSourceLock();
  if (FState == dsEdit || FState == dsInsert) EndSourceBlobs();
  if (FState == dsSetKey) EndKeyEdit(false);
  FModified = false;
}

void TDataSet::Close() {
  if (!Active()) return;
  // A pending edit or insert is dropped, never posted; an edit's record lock is released.
  DropPending();
  // BeforeClose runs in browse state after a pending edit has been dropped.
  FState = dsBrowse;
  CallEvent(BeforeClose);
  FState = dsInactive;
  CloseSource();
  FRing.Free();
  FOldRecord.clear();
  FCancelBookmark.clear();
  FSourceAt = -1;
  FBof = FEof = false;
  FreeDefaultFields();
  CallEvent(AfterClose);
  NotifyActiveChanged();
}

// Unlike Close, no events are called and no links are notified.
void TDataSet::DestroyingClose() noexcept {
  if (!Active()) return;
  DropPending();
  FState = dsInactive;
  CloseSource();
  FRing.Free();
  FreeDefaultFields();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed);
}

bool TDataSet::CanModify() const { return Active() && CanModifySource(); }

void TDataSet::CheckCanModify() const {
  if (!CanModifySource()) DatabaseError(SDataSetReadOnly);
}

// ---------------------------------------------------------------- reading

TGetResult TDataSet::ReadInto(TGetMode mode, uint8_t* buffer, bool raise_errors) {
  // Zeroing clears the calculated area's flag bytes before the read. The record number is stored
  // even when the read fails, but fields are calculated only for a record that was read.
  std::memset(buffer, 0, FLayout.RecBufSize());
  int32_t number = 0;
  const TGetResult result =
      ReadSourceRecord(mode, buffer, &number, FLayout.Bookmark(buffer), raise_errors);
  FLayout.SetRecordNumber(buffer, number);
  if (result == grOK) {
    FLayout.SetBookmarkFlag(buffer, bfCurrent);
    CalculateFields(buffer);
  }
  return result;
}

void TDataSet::SyncSourceTo(int index) {
  if (FSourceAt == index) return;
  // FSourceAt stays -1 until GotoSourceBookmark returns, so an error leaves the position unknown
  // rather than wrong.
  FSourceAt = -1;
  GotoSourceBookmark(FLayout.Bookmark(FRing.At(index)));
  FSourceAt = index;
}

bool TDataSet::FetchNext() {
  if (FRing.Empty()) return false;
  // The source must stand on the ring's last row before reading the next one. A failed read leaves
  // FSourceAt at -1.
  SyncSourceTo(static_cast<int>(FRing.Count()) - 1);
  FSourceAt = -1;
  if (ReadInto(gmNext, FRing.Spare(), true) != grOK) return false;
  FRing.CommitAtEnd();
  FSourceAt = static_cast<int>(FRing.Count()) - 1;
  return true;
}

bool TDataSet::FetchPrior() {
  if (FRing.Empty()) return false;
  // This mirrors FetchNext at the ring's front, where the source ends on row 0.
  SyncSourceTo(0);
  FSourceAt = -1;
  if (ReadInto(gmPrior, FRing.Spare(), true) != grOK) return false;
  FRing.CommitAtFront();
  FSourceAt = 0;
  return true;
}

void TDataSet::FillFromFirst() {
  FRing.Clear();
  FSourceAt = -1;
  SetSourceToFirst();
  if (ReadInto(gmNext, FRing.Spare(), true) == grOK) {
    FRing.CommitAtEnd();
    FSourceAt = 0;
    while (FRing.Count() < FRing.Capacity() && FetchNext()) {
    }
  }
  FRing.SetActive(0);
  // FBof is always set after a fill from the first record, while FEof is set only when nothing was
  // read.
  FBof = true;
  FEof = FRing.Empty();
}

void TDataSet::FillFromLast(bool leave_room) {
  FRing.Clear();
  FSourceAt = -1;
  // Leaving room keeps one buffer free for a row to be appended. For example, capacity 5 reads 4
  // rows, and capacity 1 reads none.
  const size_t wanted = leave_room ? FRing.Capacity() - 1 : FRing.Capacity();
  // With no row to read (an append into a one-row ring, as without grids) the source need not
  // move: its position is unknown from here on either way.
  if (wanted > 0) SetSourceToLast();
  if (wanted > 0 && ReadInto(gmPrior, FRing.Spare(), true) == grOK) {
    FRing.CommitAtEnd();
    FSourceAt = 0;
    while (FRing.Count() < wanted && FetchPrior()) {
    }
  }
  // The active row is the last one read, or 0 when nothing was read.
  FRing.SetActive(FRing.Empty() ? 0 : static_cast<int>(FRing.Count()) - 1);
  FEof = true;
  FBof = FRing.Empty();
}

// Reads the ring again around the record the source stands on, that record in the middle.
TGetResult TDataSet::Resync() {
  FRing.Clear();
  FSourceAt = -1;
  TGetResult result = ReadInto(gmCurrent, FRing.Spare(), true);
  if (result != grOK) {
    // The record is gone (deleted here or by another program): its neighbours take its place.
    const TGetResult current = result;
    result = ReadInto(gmNext, FRing.Spare(), true);
    if (result != grOK) {
      SetSourceToLast();
      result = ReadInto(gmPrior, FRing.Spare(), true);
    }
    if (result != grOK) {
      FRing.SetActive(0);
      FBof = FEof = true;
      return current;
    }
    // When a neighbour stands in, grNoCurrent from the first read is still reported to the caller.
    if (current == grNoCurrent) result = grNoCurrent;
  }
  FRing.CommitAtEnd();
  FSourceAt = 0;
  // With capacity 5, after is 2: up to 2 following rows are read first, then earlier rows fill the
  // ring, each one moving the active index up. If there were too few earlier rows, more following
  // rows fill what is left.
  const size_t after = (FRing.Capacity() - 1) / 2;
  while (FRing.Count() < after + 1 && FetchNext()) {
  }
  int active = 0;
  while (FRing.Count() < FRing.Capacity() && FetchPrior()) ++active;
  while (FRing.Count() < FRing.Capacity() && FetchNext()) {
  }
  FRing.SetActive(active);
  FBof = FEof = false;
  return result;
}

void TDataSet::ResizeRing() {
  // The ring must hold at least one row and as many as the largest link asks for.
  int wanted = 1;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->Links()) wanted = std::max(wanted, link->BufferCount());
  if (!Active() || static_cast<size_t>(wanted) == FRing.Capacity()) return;
  const size_t dropped = FRing.SetCapacity(wanted);
  // FSourceAt is shifted by the rows the ring reports dropped, and becomes -1 when it falls past
  // the rows left.
  FSourceAt = FSourceAt < 0 ? -1 : FSourceAt - static_cast<int>(dropped);
  if (FSourceAt >= static_cast<int>(FRing.Count())) FSourceAt = -1;
  // Refilling happens only in browse mode and only when rows are present.
  if (FState != dsBrowse || FRing.Empty()) return;
  // Grow around the active row: following rows first, then earlier ones.
  const int active_before = FRing.Active();
  while (FRing.Count() < FRing.Capacity() && FetchNext()) {
  }
  int added_front = 0;
  while (FRing.Count() < FRing.Capacity() && FetchPrior()) ++added_front;
  // Rows added at the front shift the active row's index, so it still points at the same record.
  FRing.SetActive(active_before + added_front);
}

void TDataSet::UpdateLinks() {
  if (!Active()) return;
  ResizeRing();
}

bool TDataSet::IsEmpty() const { return !Active() || FRing.Empty(); }

// ---------------------------------------------------------------- navigation

void TDataSet::First() {
  // CheckBrowseMode posts or cancels a pending edit before moving.
  CheckBrowseMode();
  CallEvent(BeforeScroll);
  FillFromFirst();
  CallEvent(AfterScroll);
  NotifyDataSetChanged();
}

void TDataSet::Last() {
  CheckBrowseMode();
  CallEvent(BeforeScroll);
  FillFromLast(false);
  CallEvent(AfterScroll);
  NotifyDataSetChanged();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  // A zero distance returns before BeforeScroll, so no scroll events are called.
  if (distance == 0) return 0;
  CallEvent(BeforeScroll);
  int moved = 0;
  if (distance > 0) {
    // Moving forward clears FBof. Rows already in the ring are used before reading new ones, and
    // running out sets FEof. For example, asking for 3 with one row left returns 1.
    FBof = false;
    while (moved < distance) {
      if (FRing.Active() < static_cast<int>(FRing.Count()) - 1) {
        FRing.SetActive(FRing.Active() + 1);
      } else if (FetchNext()) {
        FRing.SetActive(static_cast<int>(FRing.Count()) - 1);
      } else {
        FEof = true;
        break;
      }
      ++moved;
    }
  } else {
    // Moving backward mirrors this and returns a negative count, such as -2.
    FEof = false;
    while (moved > distance) {
      if (FRing.Active() > 0) {
        FRing.SetActive(FRing.Active() - 1);
      } else if (FetchPrior()) {
        FRing.SetActive(0);
      } else {
        FBof = true;
        break;
      }
      --moved;
    }
  }
  CallEvent(AfterScroll);
  NotifyScrolled(moved);
  return moved;
}

int32_t TDataSet::RecordCount() {
  CheckActive();
  return SourceRecordCount();
}

int32_t TDataSet::RecNo() const {
  if (!Active() || FRing.Empty()) return 0;
  // While fields are calculated, the number is that of the row being calculated.
  const uint8_t* buffer = FState == dsCalcFields && FCalcBuffer != nullptr ? FCalcBuffer
                                                                           : FRing.ActiveBuffer();
  return FLayout.RecordNumber(buffer);
}

void TDataSet::SetRecNo(int32_t number) {
  CheckBrowseMode();
  if (number == RecNo()) return;
  CallEvent(BeforeScroll);
  FSourceAt = -1;
  // Resync runs only when the source reaches the number. The position is treated as unknown either
  // way, and the links are notified regardless.
  if (SetSourceToRecordNumber(number)) Resync();
  CallEvent(AfterScroll);
  NotifyDataSetChanged();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // An empty ring is read again from the first record; otherwise the ring is rebuilt around the
  // active row.
  if (FRing.Empty()) {
    FillFromFirst();
  } else {
    SyncSourceTo(FRing.Active());
    Resync();
  }
  NotifyDataSetChanged();
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::BookmarkOf(const uint8_t* buffer) const {
  // Only rows read from the source carry bfCurrent, so inserted and appended rows have no
  // bookmark.
  if (buffer == nullptr || FLayout.BookmarkFlag(buffer) != bfCurrent) return {};
  const uint8_t* start = FLayout.Bookmark(buffer);
  return TBookmark(start, start + FLayout.BookmarkSize());
}

TBookmark TDataSet::GetBookmark() const {
  if (!Active() || FRing.Empty() || FState == dsInsert) return {};
  return BookmarkOf(FRing.ActiveBuffer());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  // A bookmark of the wrong size is ignored, before any scroll event is called.
  if (bookmark.size() != FLayout.BookmarkSize()) return;
  CallEvent(BeforeScroll);
  FSourceAt = -1;
  GotoSourceBookmark(bookmark.data());
  Resync();
  CallEvent(AfterScroll);
  NotifyDataSetChanged();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.size() != FLayout.BookmarkSize()) return false;
  // Checking a bookmark moves the source, so its ring position becomes unknown.
  FSourceAt = -1;
  return GotoSourceBookmark(bookmark.data());
}

int TDataSet::CompareBookmarks(const TBookmark& first, const TBookmark& second) {
  // An empty bookmark sorts after any other, and two empty bookmarks are equal.
  if (first.empty() && second.empty()) return 0;
  if (first.empty()) return 1;
  if (second.empty()) return -1;
  CheckActive();
  return CompareSourceBookmarks(first.data(), second.data());
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode() {
  CheckActive();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Controls write pending edits into the fields first. Then a modified record is posted and
      // an unmodified one is cancelled.
      for (TDataSource* source : FDataSources) source->UpdateData();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Cancel();
      break;
    default:
      break;
  }
}

void TDataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  CallEvent(BeforeInsert);
  const uint8_t* current = FRing.ActiveBuffer();
  // Cancel returns to this record. It is empty when the data set was empty.
  FCancelBookmark = BookmarkOf(current);
  // The record to copy from must survive the ring's rearrangement below.
  std::vector<uint8_t> copy;
  // Only the source part of the record, RecordSize() bytes, is copied.
  if (FCopyOnAppend && current != nullptr) copy.assign(current, current + FLayout.RecordSize());
  int index;
  if (append) {
    // An append rebuilds the ring from the last record with one buffer free, and the new row goes
    // after the last one. When there was no active record, Cancel returns to the last record
    // instead.
    FillFromLast(true);
    index = static_cast<int>(FRing.Count());
    if (FCancelBookmark.empty() && !FRing.Empty())
      FCancelBookmark = BookmarkOf(FRing.At(index - 1));
  } else {
    index = FRing.Empty() ? 0 : FRing.Active();
  }
  uint8_t* buffer = FRing.Spare();
  std::memset(buffer, 0, FLayout.RecBufSize());
  // The old record starts as the initialised record. With a copy, both the new row and the old
  // record take the cloned values; without one, the old record's source part is cleared.
  InitSourceRecord(buffer);
  std::memcpy(FOldRecord.data(), buffer, FLayout.RecordSize());
  if (!copy.empty()) {
    CloneSourceRecord(copy.data(), buffer);
    std::memcpy(FOldRecord.data(), buffer, copy.size());
  } else {
    ClearSourceRecord(FOldRecord.data());
  }
  FLayout.SetRecordNumber(buffer, 0);
  // Neither flag is bfCurrent, so the new row has no bookmark until it is posted.
  FLayout.SetBookmarkFlag(buffer, append ? bfEOF : bfInserted);
  if (append && FRing.Count() == FRing.Capacity()) {
    FRing.CommitAtEnd();
    index = static_cast<int>(FRing.Count()) - 1;
    if (FSourceAt >= 0) FSourceAt = FSourceAt > 0 ? FSourceAt - 1 : -1;
  } else {
    // Committing at an index moves the rows from that index one place back, so FSourceAt follows
    // them. If a row was dropped from the end, FSourceAt becomes -1 once it lies past the rows
    // left.
    const bool dropped = FRing.CommitAt(index);
    if (FSourceAt >= index) ++FSourceAt;
    if (dropped && FSourceAt >= static_cast<int>(FRing.Count())) FSourceAt = -1;
  }
  FRing.SetActive(index);
  FBof = FEof = false;
  FState = dsInsert;
  CalculateFields(FRing.ActiveBuffer());
  CallEvent(OnNewRecord);
  // Values that OnNewRecord sets are defaults, not the user's changes: an untouched new record
  // is still cancelled, not posted, by the next operation.
  FModified = false;
  CallEvent(AfterInsert);
  NotifyEditingChanged();
  NotifyDataSetChanged();
}

void TDataSet::Append() {
  CheckActive();
  BeginInsert(true);
}

void TDataSet::Insert() {
  CheckActive();
  BeginInsert(false);
}

void TDataSet::Edit() {
  CheckActive();
  // Calling Edit while already editing or inserting does nothing, and an empty data set starts an
  // insert instead.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRing.Empty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  CallEvent(BeforeEdit);
  uint8_t* buffer = FRing.ActiveBuffer();
  // The source must stand on the active row for LockSourceRecord. The old record keeps the values
  // from before the edit for dsOldValue reads.
  SyncSourceTo(FRing.Active());
  LockSourceRecord(buffer);
  std::memcpy(FOldRecord.data(), buffer, FLayout.RecordSize());
  FState = dsEdit;
  FModified = false;
  CalculateFields(buffer);
  CallEvent(AfterEdit);
  NotifyEditingChanged();
  NotifyRecordChanged(nullptr);
}

void TDataSet::Post() {
  CheckActive();
  if (FState == dsSetKey) {
    // Posting in key state applies the key and stores no record.
    EndKeyEdit(true);
    FState = dsBrowse;
    NotifyEditingChanged();
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  for (TDataSource* source : FDataSources) source->UpdateData();
  CallEvent(BeforePost);
  for (const auto& field : FFields) {
    // Only writable data fields are checked, and the error names the field's display label.
    if (field->Required() && !field->ReadOnly() && field->IsDataField() && field->IsNull())
      DatabaseError(SFieldRequired, field->DisplayLabel().c_str());
  }
  uint8_t* buffer = FRing.ActiveBuffer();
  if (FState == dsInsert) {
    // The source moves while it stores the record, so its ring position becomes unknown. An edit
    // first moves the source to the edited row.
    FSourceAt = -1;
    InsertSourceRecord(buffer);
  } else {
    SyncSourceTo(FRing.Active());
    FSourceAt = -1;
    ModifySourceRecord(buffer);
  }
  EndSourceBlobs();
  // Stored: from here on nothing may store it again, whatever reading the ring back does.
  FState = dsBrowse;
  FModified = false;
  FCancelBookmark.clear();
  NotifyEditingChanged();
  try {
    Resync();
  } catch (...) {
    // If reading the ring back fails, the links still hear that the data changed before the error
    // propagates.
    NotifyDataSetChanged();
    throw;
  }
  CallEvent(AfterPost);
  NotifyDataSetChanged();
}

void TDataSet::RestoreAfterCancel() {
  // Without a bookmark, as after an insert into an empty data set, the ring is read again from the
  // first record.
  if (!FCancelBookmark.empty()) {
    GotoSourceBookmark(FCancelBookmark.data());
    Resync();
  } else {
    FillFromFirst();
  }
}

void TDataSet::Cancel() {
  if (!Active()) return;
  if (FState == dsSetKey) {
    EndKeyEdit(false);
    FState = dsBrowse;
    NotifyEditingChanged();
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  CallEvent(BeforeCancel);
  const bool was_insert = FState == dsInsert;
  if (!was_insert) {
    // Cancelling an edit returns to the edited record. Cancelling an insert keeps the bookmark
    // that BeginInsert saved.
    FCancelBookmark = BookmarkOf(FRing.ActiveBuffer());
    ReleaseSourceLock();
  }
  EndSourceBlobs();
  FState = dsBrowse;
  FModified = false;
  NotifyEditingChanged();
  FSourceAt = -1;
  RestoreAfterCancel();
  FCancelBookmark.clear();
  CallEvent(AfterCancel);
  NotifyDataSetChanged();
}

void TDataSet::Delete() {
  CheckActive();
  // A new record is not stored yet: deleting it only cancels it, never touching the record the
  // source stands on.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  // Deleting from an empty data set raises an error.
  if (FRing.Empty()) DatabaseError(SDataSetEmpty);
  CheckCanModify();
  CallEvent(BeforeDelete);
  uint8_t* buffer = FRing.ActiveBuffer();
  // The deleted record's values stay readable in dsOldValue state.
  std::memcpy(FOldRecord.data(), buffer, FLayout.RecordSize());
  // A pending edit is ended without being posted before the record is deleted.
  if (FState == dsEdit) {
    ReleaseSourceLock();
    EndSourceBlobs();
    FState = dsBrowse;
    FModified = false;
    NotifyEditingChanged();
  }
  SyncSourceTo(FRing.Active());
  FSourceAt = -1;
  DeleteSourceRecord(buffer);
  // Resync puts a neighbour in the deleted record's place.
  Resync();
  CallEvent(AfterDelete);
  NotifyDataSetChanged();
}

void TDataSet::SetKey() {
  CheckBrowseMode();
  // Key state is allowed only when the source provides a key record buffer.
  if (KeyRecordBuffer() == nullptr) DatabaseError(SNotEditingKey);
  FState = dsSetKey;
  NotifyEditingChanged();
}

// ---------------------------------------------------------------- field data

uint8_t* TDataSet::StateBuffer() const {
  // A TRowScope override takes precedence over every state.
  if (FRowOverride != nullptr) return const_cast<uint8_t*>(FRowOverride);
  switch (FState) {
    case dsSetKey:
      return const_cast<TDataSet*>(this)->KeyRecordBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return FCalcBuffer;
    case dsFilter:
      return FFilterBuffer;
    case dsOldValue:
      return const_cast<uint8_t*>(FOldRecord.data());
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return FRing.ActiveBuffer();
    case dsBrowse:
      return FRing.ActiveBuffer();  // null when empty
    default:
      return nullptr;
  }
}

bool TDataSet::GetFieldData(const TField& field, uint8_t* data) const {
  const uint8_t* buffer = StateBuffer();
  if (buffer == nullptr) return false;
  if (field.IsDataField())
    return const_cast<TDataSet*>(this)->GetSourceField(field, buffer, data);
  // The old record and the key record have no calculated area.
  if (FRowOverride == nullptr && (FState == dsOldValue || FState == dsSetKey)) return false;
  // The flag byte is 0 when the calculated value is null.
  const uint8_t* slot = buffer + FLayout.RecordSize() + field.FCalcOffset;
  if (slot[0] == 0) return false;
  if (data != nullptr) std::memcpy(data, slot + 1, field.DataSize());
  return true;
}

// A source without BLOB support reports no data for reads and refuses writes.
bool TDataSet::GetSourceBlob(const TField&, const uint8_t*, std::string* bytes) {
  bytes->clear();
  return false;
}

void TDataSet::PutSourceBlob(const TField& field, uint8_t*, const std::string*) {
  field.NoValueOfThisKind();
}

bool TDataSet::GetBlobData(const TField& field, std::string* bytes) const {
  bytes->clear();
  const uint8_t* buffer = StateBuffer();
  if (buffer == nullptr || !field.IsDataField()) return false;
  return const_cast<TDataSet*>(this)->GetSourceBlob(field, buffer, bytes);
}

void TDataSet::SetBlobData(TField& field, const std::string* bytes) {
  // OnValidate runs before the source stores the value. Modified, recalculation, OnChange and the
  // notification all follow the store.
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing);
  if (!field.IsDataField()) field.NoValueOfThisKind();
  if (field.ReadOnly()) DatabaseError(SFieldReadOnly, field.FieldName().c_str());
  if (field.OnValidate) field.OnValidate(field);
  PutSourceBlob(field, StateBuffer(), bytes);
  FModified = true;
  CalculateFields(StateBuffer(), &field);
  if (field.OnChange) field.OnChange(field);
  NotifyRecordChanged(&field);
}

void TDataSet::SetFieldData(TField& field, const uint8_t* data) {
  // Writes are allowed only in the editing, key, filter and internal calculation states.
  switch (FState) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(SNotEditing);
  }
  // In key state, only data fields of the current index can be written.
  if (FState == dsSetKey && (!field.IsDataField() || !IsKeyField(field)))
    DatabaseError(SFieldNotInIndex, field.FieldName().c_str());
  uint8_t* buffer = StateBuffer();
  // A calculated value is written as flag 1 plus the data, or as flag 0 with zeroed bytes when it
  // is null.
  if (!field.IsDataField()) {
    uint8_t* slot = buffer + FLayout.RecordSize() + field.FCalcOffset;
    slot[0] = data != nullptr ? 1 : 0;
    if (data != nullptr) {
      std::memcpy(slot + 1, data, field.DataSize());
    } else {
      std::memset(slot + 1, 0, field.DataSize());
    }
  } else {
    // Data fields cannot be written while fields are calculated. ReadOnly is not enforced in key
    // and filter state, where FindRecord writes key values, and OnValidate is skipped in filter
    // state.
    if (FState == dsCalcFields) DatabaseError(SNotEditing);
    if (field.ReadOnly() && FState != dsSetKey && FState != dsFilter)
      DatabaseError(SFieldReadOnly, field.FieldName().c_str());
    if (field.OnValidate && FState != dsFilter) field.OnValidate(field);
    PutSourceField(field, buffer, data);
  }
  // Only edit and insert mark the record as modified.
  if (FState == dsEdit || FState == dsInsert) {
    FModified = true;
    // Lookup and calculated values follow the key they depend on at once.
    if (field.IsDataField()) CalculateFields(buffer, &field);
  }
  // No OnChange or notification is sent in internal states: calculation, filter, new value and
  // internal calculation.
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue &&
      FState != dsInternalCalc) {
    if (field.OnChange) field.OnChange(field);
    NotifyRecordChanged(&field);
  }
}

bool TDataSet::LookupDependsOn(const TField& lookup, const TField& changed) const {
  // Field names are unique regardless of ASCII case, so a name that matches the changed field
  // can only stand for it. A key that is itself calculated or looked up is computed again below,
  // and so may differ.
  return ForEachName(lookup.KeyFields(), [&](std::string_view name) {
    if (EqualsIgnoringAsciiCase(changed.FieldName(), name)) return true;
    const TField* key = FindField(name);
    return key != nullptr && !key->IsDataField();
  });
}

void TDataSet::CalculateFields(uint8_t* buffer, const TField* changed) {
  if (!HasCalculatedFields()) return;
  // The calculation buffer, the override and the state are all restored on leaving, including on
  // errors.
  uint8_t* saved_buffer = FCalcBuffer;
  const uint8_t* saved_override = FRowOverride;
  FCalcBuffer = buffer;
  FRowOverride = nullptr;
  struct TRestore {
    TDataSet& d;
    uint8_t* b;
    const uint8_t* o;
    ~TRestore() {
      d.FCalcBuffer = b;
      d.FRowOverride = o;
    }
  } restore{*this, saved_buffer, saved_override};
  TStateScope state(*this, dsCalcFields);
  // After a change, a lookup whose keys did not change keeps its value: it is the value of the
  // same keys, and looking it up again would cost a search in the lookup data set per assignment.
  const auto keeps_value = [&](const TField& field) {
    return changed != nullptr && field.FieldKind() == fkLookup && !LookupDependsOn(field, *changed);
  };
  // Every calculated and lookup slot is cleared before recalculation, except lookups that keep
  // their value.
  for (const auto& field : FFields) {
    if (field->IsDataField() || keeps_value(*field)) continue;
    std::memset(buffer + FLayout.RecordSize() + field->FCalcOffset, 0, 1 + field->DataSize());
  }
  for (const auto& field : FFields) {
    if (field->FieldKind() != fkLookup || keeps_value(*field)) continue;
    TDataSet* lookup = field->LookupDataSet();
    if (lookup == nullptr || !lookup->Active()) continue;
    std::vector<TFieldValue> keys;
    bool any_null = false;
    for (TField* key : FieldList(field->KeyFields())) {
      keys.push_back(key->Value());
      any_null = any_null || keys.back().IsNull();
    }
    // A lookup with any null key, or with no keys, stays null. A found value is stored through
    // SetValue, which writes the calculated slot in this state.
    if (any_null || keys.empty()) continue;
    const TFieldValue value = lookup->Lookup(field->LookupKeyFields(), keys,
                                             field->LookupResultField());
    if (!value.IsNull()) field->SetValue(value);
  }
  // OnCalcFields runs last, so it sees the lookup values.
  CallEvent(OnCalcFields);
}

// ---------------------------------------------------------------- Locate and Lookup

bool TDataSet::FindRecord(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
                          TLocateOptions options, std::vector<uint8_t>* found) {
  const std::vector<TField*> fields = FieldList(key_fields);
  if (fields.empty()) DatabaseError(SNoLocateFields);
  if (fields.size() > kMaxLocateFields) DatabaseError(STooManyLocateFields);
  std::vector<uint8_t> key(FLayout.RecBufSize(), 0);
  found->assign(FLayout.RecBufSize(), 0);
  TLocateRequest request;
  {
    uint8_t* saved_filter = FFilterBuffer;
    const uint8_t* saved_override = FRowOverride;
    FFilterBuffer = key.data();
    FRowOverride = nullptr;
    struct TRestore {
      TDataSet& d;
      uint8_t* f;
      const uint8_t* o;
      ~TRestore() {
        d.FFilterBuffer = f;
        d.FRowOverride = o;
      }
    } restore{*this, saved_filter, saved_override};
    TStateScope state(*this, dsFilter);
    // The key record is built in filter state: each key field's value is set through SetValue, and
    // missing or null values leave the cleared field as it is.
    ClearSourceRecord(key.data());
    for (size_t i = 0; i < fields.size(); ++i) {
      TField* field = fields[i];
      if (IsBlobType(field->DataType())) {
        const std::string name = field->FieldName();
        if (FName.empty()) DatabaseError(SBlobLocateField, name.c_str());
        DatabaseError((FName + ": " + SBlobLocateField).c_str(), name.c_str());
      }
      const TFieldValue& value = i < key_values.size() ? key_values[i] : TFieldValue();
      if (!value.IsNull()) field->SetValue(value);
      request.Fields.push_back(field);
    }
    // For a partial key on a text field, the compared length is the length of the last field's
    // value. For example, "Sm" gives 2.
    if (options.PartialKey && IsStringType(fields.back()->DataType())) {
      std::vector<uint8_t> data(fields.back()->FieldBufferSize() + 1, 0);
      if (GetSourceField(*fields.back(), key.data(), data.data()))
        request.PartialLength = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(data.data())));
    }
  }
  request.KeyRecord = key.data();
  request.CaseInsensitive = options.CaseInsensitive;
  // LocateSourceRecord moves the source, so the ring's position becomes unknown.
  FSourceAt = -1;
  if (!LocateSourceRecord(request, found->data())) return false;
  return true;
}

bool TDataSet::Locate(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
                      TLocateOptions options) {
  CheckActive();
  // BeforeScroll runs before a pending edit is posted or cancelled.
  CallEvent(BeforeScroll);
  CheckBrowseMode();
  std::vector<uint8_t> found;
  if (!FindRecord(key_fields, key_values, options, &found)) {
    // Where the ring was read from is where the source must return before the next read.
    return false;
  }
  // Returns false when the found record cannot be read back by Resync.
  const bool still_there = Resync() == grOK;
  CallEvent(AfterScroll);
  NotifyDataSetChanged();
  return still_there;
}

std::vector<TFieldValue> TDataSet::LookupMany(std::string_view key_fields,
                                              const std::vector<TFieldValue>& key_values,
                                              std::string_view result_fields) {
  CheckActive();
  // Never CheckBrowseMode here: a lookup must not post or cancel what this data set's user is
  // typing.
  const std::vector<TField*> results = FieldList(result_fields);
  std::vector<TFieldValue> values(results.size());
  std::vector<uint8_t> found;
  // If no record is found, every result is null, with one value per result field.
  if (!FindRecord(key_fields, key_values, {}, &found)) return values;
  // The found row is marked as read and its fields are calculated, so calculated results can be
  // read from it through the row scope.
  FLayout.SetBookmarkFlag(found.data(), bfCurrent);
  CalculateFields(found.data());
  TRowScope row(*this, found.data());
  for (size_t i = 0; i < results.size(); ++i) values[i] = results[i]->Value();
  return values;
}

TFieldValue TDataSet::Lookup(std::string_view key_fields, const std::vector<TFieldValue>& key_values,
                             std::string_view result_field) {
  std::vector<TFieldValue> values = LookupMany(key_fields, key_values, result_field);
  // An empty result list gives null.
  return values.empty() ? TFieldValue() : values.front();
}

// ---------------------------------------------------------------- windows

TRecordWindow TDataSet::ReadWindow(int32_t first, int32_t count) {
  CheckActive();
  // Windows are numbered from 1, and a start below 1 raises an error. A count of 0 or less returns
  // an empty window that still has the layout.
  if (first < 1) {
    const std::string text = std::to_string(first);
    DatabaseError(SWindowOutOfRange, text.c_str());
  }
  TRecordWindow window;
  window.FLayout = FLayout;
  if (count <= 0) return window;
  window.FRows.assign(static_cast<size_t>(count), std::vector<uint8_t>(FLayout.RecBufSize(), 0));
  std::vector<uint8_t*> rows;
  for (auto& row : window.FRows) rows.push_back(row.data());
  FSourceAt = -1;
  // The rows read are capped at the number requested. Each one is then marked as read and its
  // fields calculated.
  const size_t read = std::min(ReadSourceWindow(first, rows, FLayout), rows.size());
  window.FRows.resize(read);
  for (auto& row : window.FRows) {
    FLayout.SetBookmarkFlag(row.data(), bfCurrent);
    CalculateFields(row.data());
  }
  return window;
}

// ---------------------------------------------------------------- notifications

void TDataSet::NotifyDataSetChanged() {
  for (TDataSource* source : FDataSources) source->DataSetChanged();
}

void TDataSet::NotifyScrolled(int distance) {
  for (TDataSource* source : FDataSources) source->DataSetScrolled(distance);
}

void TDataSet::NotifyActiveChanged() {
  // The ring is resized to the links before they hear that the data set was opened.
  if (Active()) ResizeRing();
  for (TDataSource* source : FDataSources) source->ActiveChanged();
}

void TDataSet::NotifyEditingChanged() {
  for (TDataSource* source : FDataSources) source->EditingChanged();
}

void TDataSet::NotifyRecordChanged(TField* field) {
  for (TDataSource* source : FDataSources) source->RecordChanged(field);
}

}  // namespace kura

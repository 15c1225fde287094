// TDataCursor: the position, its moves and the record reads (see data_cursor.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/read_operation.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/format/held_record.h"
#include "engine/format/index_file.h"
#include "engine/format/index_page.h"
#include "engine/format/record.h"

namespace kura {

// Lends the cursor's index position to the walker for one move and takes it back on every path.
class TDataCursor::TPositionLoan {
 public:
  // The constructor moves the cursor's Place out and the destructor moves it back. While a loan
  // lives, code in its scope must use loan.Place: FPosition.Place holds only what the move left.
  // Because the restore happens in the destructor, an early return such as wrChanged still hands
  // back whatever place the walker reached.
  explicit TPositionLoan(TDataCursor* Cursor)
      : Place(std::move(Cursor->FPosition.Place)), FCursor(Cursor) {}
  ~TPositionLoan() { FCursor->FPosition.Place = std::move(Place); }
  TPositionLoan(const TPositionLoan&) = delete;
  TPositionLoan& operator=(const TPositionLoan&) = delete;

  // The walker advances this copy in place; its final state becomes the cursor's position when the
  // loan ends.
  TIndexPlace Place;

 private:
  // Not owned: the loan must not outlive the cursor it borrowed from.
  TDataCursor* FCursor;
};

namespace {

}  // namespace

// ---- Position helpers

void TDataCursor::ResetPosition() {
  // The page copy stays allocated, emptied, for the next descent.
  std::unique_ptr<TPage> page = std::move(FPosition.Place.page);
  if (page != nullptr) {
    page->Initialize(FIndex.Pos);
    page->SetNumber(0);
  }
  // Clearing the whole position first and then putting the emptied page back keeps the allocation
  // while dropping slot, sequence and record number.
  FPosition = {};
  FPosition.Place.page = std::move(page);
  // Both flags true together is the empty position; the rest of the file tests AtBOF && AtEOF to
  // mean there is no current record.
  FPosition.AtBOF = true;
  FPosition.AtEOF = true;
  // Zeroing the sequences and the filter count makes RecordCount report 0 until they are set
  // again.
  FRange.BeginSequence = 0;
  FRange.EndSequence = 0;
  FFilterRecordCount = 0;
}

// The page copy is replaced only when the incoming place carries one, so an existing copy survives
// a place without a page; slot and sequence are always taken.
void TDataCursor::TakePlace(TIndexPlace&& Place) {
  if (Place.page != nullptr) FPosition.Place.page = std::move(Place.page);
  FPosition.Place.slot = Place.slot;
  FPosition.Place.sequence = Place.sequence;
}

// Slots are 1-based, so slot 0, or a slot above the page's key count, is not on a key.
bool TDataCursor::HasCurrentSlot() const {
  return FPosition.Place.page != nullptr && FPosition.Place.slot >= 1 &&
         FPosition.Place.slot <= FPosition.Place.page->NumberOfKeys();
}

const uint8_t* TDataCursor::CurrentKey() const {
  return HasCurrentSlot() ? FPosition.Place.page->GetKey(FPosition.Place.slot) : nullptr;
}

// Empty bounds tell the walker's Next and Prior that no range limits the walk.
TKeyBounds TDataCursor::RangeBounds() const {
  if (!FRange.InEffect) return {};
  return {FRange.BeginKey.data(), FRange.EndKey.data()};
}

// Both range ends are inclusive; with no range every key passes.
bool TDataCursor::InRange(const uint8_t* Key) const {
  return !FRange.InEffect || (CompareKeys(Key, FRange.BeginKey.data(), FIndex.KeySize) >= 0 &&
                              CompareKeys(Key, FRange.EndKey.data(), FIndex.KeySize) <= 0);
}

// ---- Counts and numbers

int32_t TDataCursor::RecordCount() const {
  // A closed cursor counts nothing.
  if (!FIsOpen) return 0;
  // With filters the count is the one kept for the filter; the range sequences are ignored.
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FRange.BeginSequence > 0 && FRange.EndSequence > 0) {
    // The sequences are inclusive ranks, so BeginSequence 5 and EndSequence 9 give 5; std::max
    // turns an inverted pair into 0.
    return std::max(FRange.EndSequence - FRange.BeginSequence + 1, 0);
  }
  // Either sequence at 0 means no counted range, and navigation treats the set as empty.
  return 0;
}

int32_t TDataCursor::TotalRecordCount() const {
  // Counts the data file's records, ignoring range and filters.
  return FDataTable != nullptr ? FDataTable->DataFile()->RecordCount() : 0;
}

int32_t TDataCursor::RecordNumber() const {
  if (RecordCount() == 0) return 0;
  // In physical order the number is the slot's place among the visible slots.
  if (IsPhysicalNavigation()) {
    // Rank turns the physical slot into its 1-based place among the set bits of the filter bitmap.
    return FPosition.AtBOF && FPosition.AtEOF ? 0 : FFilterBitmap.Rank(FPosition.RecordNumber);
  }
  // The index rank is made relative to the range: sequence 12 with BeginSequence 10 gives record
  // number 3.
  return FPosition.Place.sequence > 0 ? FPosition.Place.sequence - FRange.BeginSequence + 1 : 0;
}

int32_t TDataCursor::PhysicalRecordNumber() const {
  if (RecordCount() == 0) return 0;
  if (IsPhysicalNavigation()) return FPosition.RecordNumber;
  // In index order the record number is read from the current slot of the page copy; off a slot it
  // is 0.
  return HasCurrentSlot() ? FPosition.Place.page->GetRecordNumber(FPosition.Place.slot) : 0;
}

// ---- First, last, moves

bool TDataCursor::GoFirst() {
  // Each navigation primitive returns false only when the tree changed under the walk, so its
  // caller repeats the attempt; an empty set still succeeds, with the empty position.
  if (RecordCount() == 0) {
    ResetPosition();
    return true;
  }
  if (IsPhysicalNavigation()) {
    FPosition.AtBOF = FPosition.AtEOF = false;
    FPosition.Place.sequence = 0;
    // The first set bit from slot 1 is the first visible record.
    FPosition.RecordNumber = FFilterBitmap.FindNext(1);
    if (FPosition.RecordNumber == TFilterBitmap::kNotFound) ResetPosition();
    return true;
  }
  TIndexWalker walker = Walker();
  TIndexPlace place;
  TWalkResult result;
  if (!FRange.InEffect) {
    result = walker.First(&place);
  } else {
    bool exact = false, past_end = false;
    result = walker.LowerBound(FRange.BeginKey.data(), &place, &exact, &past_end);
    // LowerBound lands on the first key not below BeginKey; a landing past the last key, or beyond
    // EndKey, means the range holds no key.
    if (result == wrFound && (past_end || !InRange(place.Key()))) result = wrNone;
  }
  // wrChanged propagates as false; the current position is left untouched so the retry starts from
  // it.
  if (result == wrChanged) return false;
  if (result == wrNone) {
    ResetPosition();
    return true;
  }
  TakePlace(std::move(place));
  FPosition.AtBOF = FPosition.AtEOF = false;
  return true;
}

bool TDataCursor::GoLast() {
  if (RecordCount() == 0) {
    ResetPosition();
    return true;
  }
  if (IsPhysicalNavigation()) {
    FPosition.AtBOF = FPosition.AtEOF = false;
    FPosition.Place.sequence = 0;
    FPosition.RecordNumber = FFilterBitmap.Last();
    if (FPosition.RecordNumber == TFilterBitmap::kNotFound) ResetPosition();
    return true;
  }
  TIndexWalker walker = Walker();
  TIndexPlace place;
  TWalkResult result;
  if (!FRange.InEffect) {
    result = walker.Last(&place);
  } else {
    // LastNotAbove lands on the last key not above EndKey; a key below BeginKey means the range is
    // empty.
    result = walker.LastNotAbove(FRange.EndKey.data(), &place);
    if (result == wrFound && !InRange(place.Key())) result = wrNone;
  }
  if (result == wrChanged) return false;
  if (result == wrNone) {
    ResetPosition();
    return true;
  }
  TakePlace(std::move(place));
  FPosition.AtBOF = FPosition.AtEOF = false;
  return true;
}

bool TDataCursor::MoveCursor(int32_t Count) {
  if (Count == 0) return true;
  const bool forward = Count > 0;
  // The step count is widened before taking the absolute value, so the magnitude of any negative
  // int32 is representable.
  const int64_t steps = std::llabs(static_cast<int64_t>(Count));
  if (RecordCount() == 0) {
    ResetPosition();
    return true;
  }
  if (IsPhysicalNavigation()) {
    // Advance skips the given number of visible slots from the current one.
    int32_t slot =
        FFilterBitmap.Advance(FPosition.RecordNumber, static_cast<int32_t>(steps), forward);
    if (slot == TFilterBitmap::kNotFound) {
      // On running out, RecordNumber keeps its old slot and only the flag on the side moved
      // towards is set; the other flag is cleared.
      FPosition.AtEOF = forward;
      FPosition.AtBOF = !forward;
    } else {
      FPosition.RecordNumber = slot;
      FPosition.AtBOF = FPosition.AtEOF = false;
    }
    return true;
  }
  TIndexWalker walker = Walker();
  TPositionLoan loan(this);
  // The page is read again first: a page emptied or rearranged since the copy was taken sends
  // the operation back to its start.
  if (walker.Reload(&loan.Place) != wrFound) return false;
  const TKeyBounds bounds = RangeBounds();
  // Each step moves one key and stays inside the range bounds, so a move of Count costs Count
  // walker steps.
  for (int64_t i = 0; i < steps; ++i) {
    TWalkResult result =
        forward ? walker.Next(&loan.Place, bounds) : walker.Prior(&loan.Place, bounds);
    if (result == wrChanged) return false;
    if (result == wrNone) {
      // No further key (or the next lies outside the range): the position stays on the last
      // key reached.
      FPosition.AtEOF = forward;
      FPosition.AtBOF = !forward;
      return true;
    }
  }
  FPosition.AtBOF = FPosition.AtEOF = false;
  return true;
}

// ---- Seeking a key

bool TDataCursor::SeekKey(const uint8_t* Key, bool Nearest, bool KeepEdges, bool* Hit) {
  *Hit = false;
  if (RecordCount() == 0) {
    ResetPosition();
    return true;
  }
  const bool was_bof = FPosition.AtBOF, was_eof = FPosition.AtEOF;
  TIndexWalker walker = Walker();
  TIndexPlace place;
  bool at_end = false;
  TWalkResult result;
  // Keys are compared with the walker's own ordering against the range ends, picking one of three
  // cases: below the range, above it, or inside it.
  if (FRange.InEffect && walker.Compare(Key, FRange.BeginKey.data()) < 0) {
    // An exact seek for a key outside the range misses: Hit stays false and the position is not
    // changed.
    if (!Nearest) return true;
    bool exact = false, past_end = false;
    result = walker.LowerBound(FRange.BeginKey.data(), &place, &exact, &past_end);
    if (result == wrFound && (past_end || !InRange(place.Key()))) result = wrNone;
  } else if (FRange.InEffect && walker.Compare(Key, FRange.EndKey.data()) > 0) {
    // Beyond the range: the nearest place is after its last key.
    if (!Nearest) return true;
    result = walker.LastNotAbove(FRange.EndKey.data(), &place);
    if (result == wrFound && !InRange(place.Key())) result = wrNone;
    at_end = true;
  } else {
    bool exact = false, past_end = false;
    result = walker.LowerBound(Key, &place, &exact, &past_end);
    if (result == wrFound) {
      if (exact) {
        *Hit = true;
      } else if (!Nearest) {
        // An exact seek that misses leaves the position unchanged and returns success with Hit
        // false.
        return true;
      } else if (past_end) {
        at_end = true;  // every key sorts below: after the last one
      } else if (FRange.InEffect && !InRange(place.Key())) {
        // The next key lies beyond the range: after the range's last key.
        result = walker.Prior(&place, {});
        at_end = true;
      }
      // The key finally chosen must still be inside the range; if Prior stepped below BeginKey the
      // range holds no key near the sought one, and the position is cleared.
      if (result == wrFound && !InRange(place.Key())) result = wrNone;
    }
  }
  if (result == wrChanged) return false;
  if (result == wrNone) {
    ResetPosition();
    return true;
  }
  TakePlace(std::move(place));
  FPosition.AtBOF = false;
  FPosition.AtEOF = at_end;
  // A cursor before the first record stays there while the key found is the first one; one
  // after the last stays after it while the key found is the last one.
  if (KeepEdges && was_bof && !was_eof) {
    if (!MoveCursor(-1)) return false;
    if (!FPosition.AtBOF && !MoveCursor(1)) return false;
  }
  if (KeepEdges && was_eof && !was_bof) {
    if (!MoveCursor(1)) return false;
    if (!FPosition.AtEOF && !MoveCursor(-1)) return false;
  }
  return true;
}

// ---- Repositioning and the current record

bool TDataCursor::RepositionByKey() {
  if (RecordCount() == 0) {
    ResetPosition();
    return true;
  }
  if (FPosition.AtBOF && FPosition.AtEOF) {
    // From the empty position the records that appeared meanwhile all lie ahead.
    if (!GoFirst()) return false;
    // After GoFirst the cursor sits before the first record rather than on it, so the next forward
    // read returns that record.
    if (!(FPosition.AtBOF && FPosition.AtEOF)) FPosition.AtBOF = true;
    return true;
  }
  // The key is rebuilt from the current record image, so repositioning follows the record even if
  // its slot moved.
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  GetKeyValues(FCurrentRecord->Data(), key.data());
  bool hit = false;
  // Nearest with KeepEdges lands on the record or its nearest neighbour and keeps a BOF or EOF
  // state.
  return SeekKey(key.data(), true, true, &hit);
}

void TDataCursor::RepositionPhysical() {
  if (RecordCount() == 0) {
    ResetPosition();
    return;
  }
  if (FPosition.AtBOF && FPosition.AtEOF) {
    // Only AtEOF is cleared, so the cursor sits before the first visible slot.
    FPosition.RecordNumber = FFilterBitmap.FindNext(1);
    FPosition.AtEOF = false;
    if (FPosition.RecordNumber == TFilterBitmap::kNotFound) ResetPosition();
    return;
  }
  // The search starts at the current slot, so a slot that is still visible is kept; otherwise the
  // nearest visible slot after it, then before it, is taken.
  int32_t slot = FFilterBitmap.FindNext(FPosition.RecordNumber);
  if (slot == TFilterBitmap::kNotFound) slot = FFilterBitmap.FindPrior(FPosition.RecordNumber);
  if (slot == TFilterBitmap::kNotFound) {
    ResetPosition();
  } else {
    FPosition.RecordNumber = slot;
  }
}

bool TDataCursor::RepositionCurrentRecordOnce() {
  if (IsPhysicalNavigation()) {
    // Physical order does not use the index sequence; zeroing it stops a stale rank from being
    // read.
    FPosition.Place.sequence = 0;
    RepositionPhysical();
  } else if (!RepositionByKey()) {
    return false;
  }
  // Direction 0 reads the record without a read-ahead direction; VerifyCurrentRecord then moves
  // off an invisible record, forward first.
  return RefreshCurrentRecordOnce(0) && VerifyCurrentRecord(0);
}

bool TDataCursor::RefreshCurrentRecordOnce(uint8_t Direction) {
  // The empty position reads as record 0, which loads a zeroed image.
  const int32_t number = FPosition.AtBOF && FPosition.AtEOF ? 0 : PhysicalRecordNumber();
  TRecord& image = *FCurrentRecord;
  if (number <= 0) {
    std::fill(image.Data(), image.Data() + image.Size(), 0);
    image.SetNumber(0);
    return true;
  }
  // A slot past the data file would be appended rather than read.
  if (number > FDataTable->DataFile()->IOBlocksUsed()) Raise(KURA_INDEXCORRUPT, PageErrorNames());
  // Remembered as the start of the run that GetReadAheadEstimate measures.
  FReadAheadRecord = number;
  THeldRecord record(FDataTable->DataFile());
  // The direction and the cursor travel with the read; a Changed result sends the operation back
  // to its start.
  if (FDataTable->GetRecord(number, record.Receive(), {Direction, this}) == TReadResult::Changed) {
    return false;
  }
  image.CopyBuffer(record->Data());
  image.SetNumber(number);
  FPosition.RecordNumber = number;
  return true;
}

bool TDataCursor::RecordVisible() const {
  // An empty data file has no visible record.
  if (FDataTable->DataFile()->IOBlocksUsed() < 1) return false;
  if (IsPhysicalNavigation()) return FFilterBitmap.Test(FPosition.RecordNumber);
  // The image must be the record the slot points to; a stale image counts as invisible, so
  // verification moves on.
  if (!HasCurrentSlot() || FCurrentRecord->Number() != PhysicalRecordNumber()) return false;
  if (FCurrentRecord->Status() == kRecordDeleted) return false;
  if (!InRange(CurrentKey())) return false;
  return FiltersAccept();
}

bool TDataCursor::VerifyCurrentRecord(uint8_t Direction) {
  const bool backward = Direction == 2;
  // Forward: look ahead first, then behind (ending after the last visible record); backward
  // the other way round.
  bool& ahead_end = backward ? FPosition.AtBOF : FPosition.AtEOF;
  bool& behind_end = backward ? FPosition.AtEOF : FPosition.AtBOF;
  const int32_t ahead = backward ? -1 : 1;
  const uint8_t ahead_direction = backward ? 2 : 1;
  const uint8_t behind_direction = backward ? 1 : 2;
  while (!ahead_end) {
    if (RecordVisible()) return true;
    // A step that reaches the end sets ahead_end and leaves the position on the last key, which is
    // read again before the loop ends.
    if (!MoveCursor(ahead) || !RefreshCurrentRecordOnce(ahead_direction)) return false;
  }
  while (!behind_end) {
    if (RecordVisible()) {
      ahead_end = true;
      return true;
    }
    if (!MoveCursor(-ahead) || !RefreshCurrentRecordOnce(behind_direction)) return false;
  }
  // Nothing visible either way.
  ResetPosition();
  // Refreshing the empty position zeroes the image.
  return RefreshCurrentRecordOnce(0);
}

// ---- Navigation operations

std::vector<uint8_t> TDataCursor::KeyBeforeStep(bool FromEdge) const {
  // An empty key disables the SteppedPast check: starting from an edge, in physical order, or off
  // a slot there is no key to compare.
  if (FromEdge || IsPhysicalNavigation() || (FPosition.AtBOF && FPosition.AtEOF) ||
      !HasCurrentSlot())
    return {};
  const uint8_t* key = CurrentKey();
  return std::vector<uint8_t>(key, key + FIndex.KeySize);
}

bool TDataCursor::SteppedPast(const std::vector<uint8_t>& FromKey, uint8_t Direction) const {
  // A step that lands on a key not beyond the one it left went round in a damaged index (the
  // repositioning after a restart can land anywhere in one): the attempt counts as failed, and
  // failing again and again is KURA_INDEXCORRUPT instead of a scan without end.
  if (FromKey.empty() || FPosition.AtBOF || FPosition.AtEOF || !HasCurrentSlot()) return true;
  const int order = CompareKeys(CurrentKey(), FromKey.data(), FIndex.KeySize);
  // Equality fails too: a forward read that lands back on its starting key K is not past K.
  return Direction == 2 ? order < 0 : order > 0;
}

void TDataCursor::SetToBegin() {
  TReadOperation operation(this);
  // The lambda is repeated while it returns false, so each attempt starts again from GoFirst.
  UntilSettled([&] {
    // It lands on the first visible record, then steps back; MoveCursor(-1) from the first key
    // only sets AtBOF, and the backward verify keeps the cursor on that record with AtBOF set.
    return GoFirst() && RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1) &&
           MoveCursor(-1) && RefreshCurrentRecordOnce(2) && VerifyCurrentRecord(2);
  });
  operation.End();
}

void TDataCursor::SetToEnd() {
  TReadOperation operation(this);
  UntilSettled([&] {
    // The mirror of SetToBegin: it ends on the last visible record with AtEOF set.
    return GoLast() && RefreshCurrentRecordOnce(2) && VerifyCurrentRecord(2) && MoveCursor(1) &&
           RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
  });
  operation.End();
}

void TDataCursor::ZeroFill(uint8_t* RecordBuffer) const {
  // A null buffer is allowed and ignored.
  if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
}

// Any edge state zeroes the caller's buffer and yields its code; only a current record is copied,
// FRecordSize bytes of the image.
uint16_t TDataCursor::PositionResult(uint8_t* RecordBuffer) const {
  uint16_t code = 0;
  if (FPosition.AtBOF && FPosition.AtEOF) {
    code = KURA_NOCURRREC;
  } else if (FPosition.AtBOF) {
    code = KURA_BOF;
  } else if (FPosition.AtEOF) {
    code = KURA_EOF;
  }
  if (code != 0) {
    ZeroFill(RecordBuffer);
  } else if (RecordBuffer != nullptr) {
    std::memcpy(RecordBuffer, FCurrentRecord->Data(), FRecordSize);
  }
  return code;
}

uint16_t TDataCursor::GetNextRecord(uint8_t* RecordBuffer) {
  TReadOperation operation(this);
  // From BOF the read restarts at the first record instead of stepping from the flagged one, which
  // may be stale.
  const bool from_start = FPosition.AtBOF;
  // Taken once, before the retries, so every attempt is checked against the key the read started
  // from.
  const std::vector<uint8_t> from_key = KeyBeforeStep(from_start);
  UntilSettled([&] {
    if (!(from_start ? GoFirst() : MoveCursor(1))) return false;
    return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1) && SteppedPast(from_key, 1);
  });
  // A read that runs off the end reports EOF with a zeroed buffer.
  if (FPosition.AtEOF) {
    ZeroFill(RecordBuffer);
    return operation.End(KURA_EOF);
  }
  return operation.End(PositionResult(RecordBuffer));
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* RecordBuffer) {
  TReadOperation operation(this);
  // From EOF the read restarts at the last record for the same reason as in GetNextRecord.
  const bool from_end = FPosition.AtEOF;
  const std::vector<uint8_t> from_key = KeyBeforeStep(from_end);
  UntilSettled([&] {
    if (!(from_end ? GoLast() : MoveCursor(-1))) return false;
    return RefreshCurrentRecordOnce(2) && VerifyCurrentRecord(2) && SteppedPast(from_key, 2);
  });
  if (FPosition.AtBOF) {
    ZeroFill(RecordBuffer);
    return operation.End(KURA_BOF);
  }
  return operation.End(PositionResult(RecordBuffer));
}

uint16_t TDataCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
  TReadOperation operation(this);
  // Off a record there is nothing to edit, and no lock may be left behind.
  if (!LockIt || FPosition.AtBOF || FPosition.AtEOF)
    return operation.End(PositionResult(RecordBuffer));
  // The image as the caller saw it is saved before locking, so its number is the record that must
  // still be current afterwards.
  FLastRecord->Copy(*FCurrentRecord);
  const int32_t number = FLastRecord->Number();
  // An exclusive cursor never sees another's change. Otherwise a deleted image, a moved record
  // number, or 16 hash bytes that differ from the caller's buffer count as changed; a null buffer
  // skips the hash test.
  const auto changed = [&] {
    if (FExclusive) return false;
    if (FCurrentRecord->Status() == kRecordDeleted || FCurrentRecord->Number() != number) {
      return true;
    }
    return RecordBuffer != nullptr &&
           std::memcmp(RecordBuffer + kRecordHashOffset, FCurrentRecord->Hash(), 16) != 0;
  };
  if (FDataTable->DataSession()->LockProtocol() == lpOptimistic) {
    if (changed()) Raise(KURA_KEYORRECDELETED, ErrorNames());
  } else {
    // Locking runs the change detection: another program's edit refreshes the current image.
    LockRecord(number);
    if (changed()) {
      // The lock is released before raising, so a failed GetCurrentRecord holds no lock.
      UnlockRecord(number);
      Raise(KURA_KEYORRECDELETED, ErrorNames());
    }
  }
  return operation.End(PositionResult(RecordBuffer));
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
  // Without a buffer or a lock this only yields the position code.
  uint16_t code = GetCurrentRecord(nullptr, false);
  if (code != 0 || RecordBuffer == nullptr) {
    ZeroFill(RecordBuffer);
    return code;
  }
  // The buffer is zeroed first, so every field skipped below reads as empty in the clone.
  ZeroFill(RecordBuffer);
  const uint8_t* source = FCurrentRecord->Data();
  for (const TFieldDefinition& field : FFieldDefinitions) {
    // Auto-increment fields are left zeroed.
    if (field.DataType == dtInteger && field.SubType == fsAutoInc) continue;
    // BLOB contents are copied by the BLOB operations; the clone's BLOB fields stay empty.
    if (field.DataType == dtBlob || field.ExpressionField) continue;
    // Fields that do not fit within the record size are skipped rather than copied past the
    // buffer.
    if (!FieldFitsRecord(field, FRecordSize)) continue;
    std::memcpy(RecordBuffer + field.Offset, source + field.Offset, field.DataSize + 1u);
  }
  return 0;
}

// ---- Record numbers

bool TDataCursor::SetToRecordNumberOnce(int32_t Value) {
  if (RecordCount() == 0) {
    ResetPosition();
    return RefreshCurrentRecordOnce(0);
  }
  if (IsPhysicalNavigation()) {
    // AtRank maps a 1-based visible rank to its slot; ranks below 1 are treated as not found.
    int32_t slot = Value < 1 ? TFilterBitmap::kNotFound : FFilterBitmap.AtRank(Value);
    if (slot == TFilterBitmap::kNotFound) {
      // Before the first or after the last visible slot.
      if (!(Value < 1 ? GoFirst() : GoLast())) return false;
      if (!(FPosition.AtBOF && FPosition.AtEOF))
        (Value < 1 ? FPosition.AtBOF : FPosition.AtEOF) = true;
      return RefreshCurrentRecordOnce(0);
    }
    FPosition.AtBOF = FPosition.AtEOF = false;
    FPosition.RecordNumber = slot;
    return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
  }
  // GoFirst gives the range's first key, whose record number is the lowest reachable.
  if (!GoFirst()) return false;
  if (FPosition.AtBOF && FPosition.AtEOF) return RefreshCurrentRecordOnce(0);
  // A target below the first record sits before it.
  if (Value < RecordNumber()) {
    FPosition.AtBOF = true;
    FPosition.AtEOF = false;
    return RefreshCurrentRecordOnce(2) && VerifyCurrentRecord(2);
  }
  TIndexWalker walker = Walker();
  if (FIndex.NoStatistics) {
    // Without lower key counts the only way to a number is along the leaf chain.
    TWalkResult result = wrFound;
    {
      TPositionLoan loan(this);
      // Value 4 takes three Next steps from the first key; the loop stops at the first result that
      // is not wrFound.
      for (int32_t i = 1; i < Value && result == wrFound; ++i) {
        result = walker.Next(&loan.Place, RangeBounds());
      }
    }
    if (result == wrChanged) return false;
    // Running out of keys leaves the cursor on the last key reached, flagged AtEOF.
    FPosition.AtEOF = result == wrNone;
    return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
  }
  if (!GoLast()) return false;
  if (FPosition.AtBOF && FPosition.AtEOF) return RefreshCurrentRecordOnce(0);
  // A target past the last record number sits after it.
  if (RecordNumber() < Value) {
    FPosition.AtEOF = true;
    FPosition.AtBOF = false;
    return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
  }
  TIndexPlace place;
  // Ranks are absolute in the index, so the target is offset by the range start: BeginSequence 10
  // and Value 3 give rank 12.
  TWalkResult result = walker.AtRank(FRange.BeginSequence + Value - 1, &place);
  // The counts promised a key of that rank: a tree that has none changed under the walk.
  if (result != wrFound) return false;
  TakePlace(std::move(place));
  FPosition.AtBOF = FPosition.AtEOF = false;
  return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
  TReadOperation operation(this);
  UntilSettled([&] { return SetToRecordNumberOnce(Value); });
  // True only when settled on a record whose number is Value; Value 0 settles before the first
  // record and returns false.
  return operation.End(!FPosition.AtBOF && !FPosition.AtEOF && RecordNumber() == Value);
}

// ---- Bookmarks

uint16_t TDataCursor::BookmarkSize() const { return IsPhysicalNavigation() ? 4 : FIndex.KeySize; }

void TDataCursor::GetBookmark(uint8_t* BookmarkBuffer) const {
  if (IsPhysicalNavigation()) {
    // The bookmark is the 4-byte physical slot number.
    PutI32(BookmarkBuffer, FPosition.RecordNumber);
    return;
  }
  const uint8_t* key = CurrentKey();
  // Off a key, or at the empty position, the bookmark is all zero bytes.
  if (key != nullptr && !(FPosition.AtBOF && FPosition.AtEOF)) {
    std::memcpy(BookmarkBuffer, key, FIndex.KeySize);
  } else {
    std::memset(BookmarkBuffer, 0, FIndex.KeySize);
  }
}

void TDataCursor::ClearBookmark(uint8_t* BookmarkBuffer) const {
  // Zeroes as many bytes as the current navigation order's bookmark size.
  std::memset(BookmarkBuffer, 0, BookmarkSize());
}

int TDataCursor::CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const {
  if (IsPhysicalNavigation()) {
    int32_t a = GetI32(FirstBuffer), b = GetI32(SecondBuffer);
    // Signed comparison of the slot numbers, normalized to -1, 0 or 1.
    return a > b ? 1 : a < b ? -1 : 0;
  }
  int order = CompareKeys(FirstBuffer, SecondBuffer, FIndex.KeySize);
  // Key order is normalized to -1, 0 or 1 as well.
  return order > 0 ? 1 : order < 0 ? -1 : 0;
}

bool TDataCursor::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet,
                                bool SuppressChangeDetection) {
  // Change detection runs unless the caller suppresses it.
  TReadOperation operation(this, !SuppressChangeDetection);
  const uint16_t size = BookmarkSize();
  if (IsPhysicalNavigation()) {
    int32_t slot = GetI32(BookmarkBuffer);
    // Slot 0 is a cleared bookmark: the cursor does not move, and the result is NearSet.
    if (slot == 0) return operation.End(NearSet);
    FPosition.AtBOF = FPosition.AtEOF = false;
    // The slot is clamped into the file's block range: slot 50 with 40 blocks used becomes 40; an
    // empty file clamps to 1.
    FPosition.RecordNumber =
        std::clamp(slot, 1, std::max(FDataTable->DataFile()->IOBlocksUsed(), 1));
    UntilSettled([&] {
      RepositionPhysical();
      return RefreshCurrentRecordOnce(1) && VerifyCurrentRecord(1);
    });
  } else {
    // Copied once so every retry seeks the same key.
    const std::vector<uint8_t> wanted(BookmarkBuffer, BookmarkBuffer + size);
    UntilSettled([&] {
      bool hit = false;
      // NearSet doubles as KeepEdges, so a near set from BOF or EOF keeps that edge when it lands
      // on the first or last record.
      return SeekKey(wanted.data(), true, NearSet, &hit) && RefreshCurrentRecordOnce(1) &&
             VerifyCurrentRecord(1);
    });
  }
  // A near set counts as success wherever it landed.
  if (NearSet) return operation.End(true);
  std::vector<uint8_t> now(size, 0);
  GetBookmark(now.data());
  // An exact set succeeds only on a record whose bookmark equals the one given, byte for byte.
  return operation.End(!FPosition.AtBOF && !FPosition.AtEOF &&
                       std::memcmp(now.data(), BookmarkBuffer, size) == 0);
}

// ---- Read-ahead

int32_t TDataCursor::GetReadAheadEstimate(int Direction, int32_t Maximum) {
  // Direction 1 reads forward; any other value reads backward.
  const bool forward = Direction == 1;
  const int32_t step = forward ? 1 : -1;
  const int32_t record = FReadAheadRecord;
  // The estimate is never below 1: the record itself.
  int32_t count = 1;
  if (Maximum > 1 && record > 0) {
    if (!IsPhysicalNavigation()) {
      // The run of slots in the page copy whose records follow each other in the file.
      if (HasCurrentSlot() &&
          FPosition.Place.page->GetRecordNumber(FPosition.Place.slot) == record) {
        // Counts neighbouring slots whose record numbers continue the run: from record 20 forward,
        // slots holding 21, 22 and then 30 give 3.
        for (int slot = FPosition.Place.slot + step;
             count < Maximum && slot >= 1 && slot <= FPosition.Place.page->NumberOfKeys() &&
             FPosition.Place.page->GetRecordNumber(slot) == record + step * count;
             slot += step) {
          ++count;
        }
      }
    } else {
      // Visible slots ahead, bridging short gaps; the window covers the gaps it bridges.
      const int32_t bridge = Maximum / 4 + 2;
      int32_t last = record;
      for (;;) {
        // The next visible slot beyond the last one counted; backward from slot 1 nothing
        // precedes.
        int32_t next = forward ? FFilterBitmap.FindNext(last + 1)
                               : (last > 1 ? FFilterBitmap.FindPrior(last - 1)
                                           : TFilterBitmap::kNotFound);
        if (next == TFilterBitmap::kNotFound) break;
        int32_t gap = std::abs(next - last) - 1;
        int32_t window = std::abs(next - record) + 1;
        // Record 10, Maximum 16, bridge 6 and visible slots 11, 15, 30 give windows 2 and 6; then
        // the gap of 14 stops the loop, so the estimate is 6.
        if (gap > bridge || window > Maximum) break;
        count = window;
        last = next;
      }
    }
  }
  // Statistics: the number of estimates and the sum of the records they covered.
  ++FTotalReadAheads;
  FTotalSizeReadAheads += count;
  return count;
}

}  // namespace kura

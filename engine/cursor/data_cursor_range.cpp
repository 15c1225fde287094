// TDataCursor: the key range on the active index and the key filling it needs (see
// data_cursor.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/table/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_fill.h"
#include "engine/cursor/read_operation.h"
#include "engine/format/data_file.h"

namespace kura {

// Sums ValueSize + 1 for each of the first field_count fields, with a negative count read as 0 and
// a count above the layout's field count capped. For example, fields of sizes 4 and 10 give 5 for
// one field and 16 for two or more.
size_t KeyLengthOfLeadingFields(const TIndexKeyLayout& layout, int field_count) {
  size_t length = 0;
  const std::vector<TKeyField>& fields = layout.Fields();
  const size_t count = std::min(static_cast<size_t>(std::max(field_count, 0)), fields.size());
  for (size_t i = 0; i < count; ++i) length += fields[i].ValueSize + 1u;
  return length;
}

size_t TDataCursor::KeyLengthOfFields(int FieldCount) const {
  return KeyLengthOfLeadingFields(FIndex.Layout, FieldCount);
}

// Keeps the first `length` bytes of the key and fills the rest field by field. A field that the
// kept bytes only partly cover is filled from `length` onward, so a partial key sorts at the low
// or high end of every key sharing its prefix.
void FillSearchKey(const TIndexKeyLayout& layout, const TLocaleCharMapArray* char_map,
                   uint16_t key_size, uint8_t* key, size_t length, bool high) {
  size_t offset = 0;
  for (const TKeyField& field : layout.Fields()) {
    const size_t end = offset + field.ValueSize + 1u;
    // A field that would run past key_size is not filled. The tail after the last field that fits
    // gets the plain 0x00 or 0xFF below.
    if (end > key_size) break;
    if (end > length) {
      // A descending field swaps low and high, so the filled bound still sorts at the intended end
      // of the range.
      const bool fill_high = high != field.Descending;
      uint8_t value;
      // For strings with a character map, the mapped values for 0 and 255 are used instead of the
      // raw bytes.
      if (field.DataType == dtString && char_map != nullptr) {
        value = fill_high ? (*char_map)[255] : (*char_map)[0];
      } else {
        value = fill_high ? 0xFF : 0x00;
      }
      const size_t from = std::max(length, offset);
      std::memset(key + from, value, end - from);
    }
    offset = end;
  }
  if (offset < key_size) {
    const size_t from = std::max(length, offset);
    if (from < key_size) std::memset(key + from, high ? 0xFF : 0x00, key_size - from);
  }
}

void TDataCursor::FillKeyLow(uint8_t* KeyBuffer, size_t Length) const {
  FillSearchKey(FIndex.Layout, FCharMap, FIndex.KeySize, KeyBuffer, Length, false);
}

void TDataCursor::FillKeyHigh(uint8_t* KeyBuffer, size_t Length) const {
  FillSearchKey(FIndex.Layout, FCharMap, FIndex.KeySize, KeyBuffer, Length, true);
}

void TDataCursor::SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int BeginFieldCount,
                           const uint8_t* EndBuffer, int EndFieldCount) {
  TReadOperation operation(this);
  // Physical order has no keys to range over.
  if (IsPhysicalNavigation() || FIndex.Pos == kIndexNotSelected) return operation.End();
  // Builds one bound: it zeroes the buffer, then takes either the caller's key bytes or the key
  // extracted from a record buffer. A null source leaves the key all zeros before any filling.
  const auto build = [&](std::array<uint8_t, kRangeBufferSize>& key, const uint8_t* source,
                         int field_count, bool high) {
    std::fill(key.begin(), key.end(), 0);
    if (source != nullptr) {
      if (KeysProvided) {
        std::memcpy(key.data(), source, FIndex.KeySize);
      } else {
        GetKeyValues(source, key.data());
      }
    }
    field_count = std::clamp(field_count, 0, static_cast<int>(FIndex.KeyFieldCount));
    // On a non-unique index a field count of 0 means every key field, and such an index is always
    // filled.
    if (!FIndex.Unique && field_count == 0) field_count = FIndex.KeyFieldCount;
    // A unique index is filled only for a partial key. With one of three fields given, the begin
    // key is filled low and the end key high past the first field.
    if ((field_count >= 1 && field_count < FIndex.KeyFieldCount) || !FIndex.Unique) {
      const size_t length = KeyLengthOfFields(field_count);
      high ? FillKeyHigh(key.data(), length) : FillKeyLow(key.data(), length);
    }
  };
  build(FRange.BeginKey, BeginBuffer, BeginFieldCount, false);
  build(FRange.EndKey, EndBuffer, EndFieldCount, true);
  FRange.InEffect = true;
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  operation.End();
}

void TDataCursor::ResetRange() {
  TReadOperation operation(this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  operation.End();
}

void TDataCursor::ClearRange() {
  FRange = {};
  FRange.BeginSequence = 1;
  FRange.EndSequence = TotalRecordCount();
}

// Answers false when either walk reports wrChanged. The sequences are stored only after both walks
// succeed, so a failed refresh leaves them as they were.
bool TDataCursor::RefreshRange() {
  if (FFiltersInEffect) {
    // No filter subsystem: every slot of the data file passes (physical order shows them all).
    FFilterBitmap.SetAll(FDataTable->DataFile()->IOBlocksUsed());
    FFilterRecordCount = FFilterBitmap.Count();
  }
  // With filters in effect the range is ignored and every record from 1 to the total stays
  // visible.
  if (IsPhysicalNavigation() || !FRange.InEffect || FFiltersInEffect) {
    FRange.BeginSequence = 1;
    FRange.EndSequence = TotalRecordCount();
    return true;
  }
  TIndexWalker walker = Walker();
  // A begin key above the end key makes the range empty, with both sequences 0.
  if (walker.Compare(FRange.BeginKey.data(), FRange.EndKey.data()) > 0) {
    FRange.BeginSequence = FRange.EndSequence = 0;
    return true;
  }
  TIndexPlace place;
  bool exact = false, past_end = false;
  TWalkResult result = walker.LowerBound(FRange.BeginKey.data(), &place, &exact, &past_end);
  if (result == wrChanged) return false;
  // When no key is at or above the begin key, the begin sequence is 0.
  const int32_t begin = result == wrFound && !past_end ? place.sequence : 0;
  result = walker.LastNotAbove(FRange.EndKey.data(), &place);
  if (result == wrChanged) return false;
  FRange.BeginSequence = begin;
  FRange.EndSequence = result == wrFound ? place.sequence : 0;
  return true;
}

}  // namespace kura

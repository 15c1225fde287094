// TDataCursor: Find and Locate (see data_cursor.h).
//
// Every search runs its attempts inside the read operation's restart frame and moves the
// cursor only once it has a record to stand on: until then the position, flags, page copy and
// record image are untouched, so a search that finds nothing (or fails with an error) leaves the
// cursor on the record the caller had, and a restart after a foreign change begins from there.
// A record is taken as found only when its image, read afresh from the table, carries the key
// the index entry has (its record ID included) and matches the search itself: an entry left
// behind by a change, or damage, never stands for a record that no longer holds the values.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/error_codes.h"
#include "engine/table/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_fill.h"
#include "engine/cursor/read_operation.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/format/held_record.h"
#include "engine/format/locale_text.h"
#include "engine/format/record.h"

namespace kura {

namespace {

enum TSearchResult : uint8_t {
  srFound,    // the cursor (or the searcher) holds the record
  srMissing,  // there is no such record
  srChanged,  // a read met a foreign change: the attempt starts again
};

// One index as a search walks it; the active one or any other of the table.
struct TSearchIndex {
  uint8_t Position = 0;
  TIndexKeyLayout Layout;
  uint16_t KeySize = 0;
  bool CountsKept = true;
  bool Active = false;
};

// How far a scan along an index's leaves runs on in the data file: the slots of the place's page
// copy whose records follow the current one, so a cache miss fetches them in one transfer.
class TPlaceReadAhead : public TReadAheadSource {
 public:
  explicit TPlaceReadAhead(const TIndexPlace& Place) : FPlace(Place) {}
  int32_t ReadAheadEstimate(int Direction, int32_t Maximum) override {
    const int step = Direction == 1 ? 1 : -1;
    const int32_t record = FPlace.RecordNumber();
    int32_t count = 1;
    if (FPlace.page == nullptr || record <= 0) return count;
    for (int slot = FPlace.slot + step; count < Maximum && slot >= 1 &&
                                        slot <= FPlace.page->NumberOfKeys() &&
                                        FPlace.page->GetRecordNumber(slot) == record + step * count;
         slot += step) {
      ++count;
    }
    return count;
  }

 private:
  const TIndexPlace& FPlace;
};

// One located field as the scan compares it.
struct TScanField {
  TKeyField Key;  // offset of the null flag, type and key size of the field
  uint16_t DataSize = 0;
  uint16_t PartialLength = 0;  // strings only; 0 compares whole values
};

}  // namespace

class TDataCursor::TSearcher {
 public:
  explicit TSearcher(TDataCursor* Cursor) : C(*Cursor) {}

  // ---- Arguments

  const TFieldDefinition* FieldByNumber(uint16_t FieldNum) const {
    for (const TFieldDefinition& field : C.FFieldDefinitions) {
      if (field.FieldNum == FieldNum) return &field;
    }
    return nullptr;
  }

  [[noreturn]] void RaiseForField(uint16_t Code, uint16_t FieldNum) const {
    TErrorContext context = C.ErrorNames();
    const TFieldDefinition* field = FieldByNumber(FieldNum);
    context.field_name = field != nullptr ? field->FieldName : std::to_string(FieldNum);
    C.Raise(Code, context);
  }

  // Refuses what would make a search read outside the fields of a record or of a key.
  void CheckLocateArguments(uint16_t NumberOfFields, const TKeyFields& Fields,
                            uint16_t LastPartialLength) const {
    if (NumberOfFields == 0 || NumberOfFields > kMaxKeyFields) {
      C.Raise(KURA_INDEXLIMIT, C.ErrorNames());
    }
    for (uint16_t i = 0; i < NumberOfFields; ++i) {
      const TFieldDefinition* field = FieldByNumber(Fields[i]);
      if (field == nullptr || !FieldFitsRecord(*field, C.FRecordSize)) {
        RaiseForField(KURA_OUTOFRANGE, Fields[i]);
      }
      if (field->DataType == dtBlob) RaiseForField(KURA_SEARCHCOLREQD, Fields[i]);
    }
    const TFieldDefinition* last = FieldByNumber(Fields[NumberOfFields - 1]);
    if (LastPartialLength > KeyValueSize(*last)) {
      RaiseForField(KURA_OUTOFRANGE, last->FieldNum);
    }
  }

  // ---- Indexes

  TSearchIndex ActiveIndex() const {
    TSearchIndex index;
    index.Position = C.FIndex.Pos;
    index.Layout = C.FIndex.Layout;
    index.KeySize = C.FIndex.KeySize;
    index.CountsKept = !C.FIndex.NoStatistics;
    index.Active = true;
    return index;
  }

  TSearchIndex IndexAt(uint8_t Position) const {
    if (Position == C.FIndex.Pos) return ActiveIndex();
    const TIndexDefinition* definition = C.GetIndexDefinition(Position);
    TSearchIndex index;
    index.Position = Position;
    if (definition == nullptr ||
        TIndexKeyLayout::Build(*definition, Position, C.FDataTable->DataFile()->RecordFormat(),
                               &index.Layout)
                .code != 0 ||
        index.Layout.KeySize() != definition->KeySize) {
      TErrorContext context = C.PageErrorNames();
      if (definition != nullptr) context.index_name = definition->IndexName;
      C.Raise(KURA_INDEXCORRUPT, context);
    }
    index.KeySize = definition->KeySize;
    index.CountsKept = !definition->NoKeyStatistics;
    return index;
  }

  // The search key of `Index` for the record image `Buffer`, filled low after the comparison
  // length of `FieldCount` whole key fields and `PartialLength` bytes of the next one. Returns
  // the comparison length, 0 for a search on the whole key of a unique index.
  size_t PrepareKey(const TSearchIndex& Index, int FieldCount, uint16_t PartialLength,
                    std::vector<uint8_t>* Key) const {
    const int key_fields = static_cast<int>(Index.Layout.Fields().size());
    const bool unique = Index.Layout.Unique();
    if (!((FieldCount > 0 && FieldCount < key_fields) || !unique ||
          (FieldCount == 0 && PartialLength != 0))) {
      return 0;
    }
    if (!unique && FieldCount == 0 && PartialLength == 0) FieldCount = key_fields;
    const size_t length = (PartialLength != 0 ? PartialLength + 1u : 0u) +
                          KeyLengthOfLeadingFields(Index.Layout, FieldCount);
    FillSearchKey(Index.Layout, C.FCharMap, Index.KeySize, Key->data(), length, false);
    return length;
  }

  // ---- Searching an index

  // The first record of `Index` whose key matches `Key` on `Length` bytes (0: the whole key),
  // inside the range when the index is the active one. Found: FoundImage, FoundSlot and
  // FoundPlace hold it; the cursor has not moved.
  TSearchResult SearchIndex(const TSearchIndex& Index, const uint8_t* Key, size_t Length) {
    TIndexWalker walker(C.FDataTable, &C, Index.Position, Index.Layout, Index.KeySize,
                        Index.CountsKept,
                        [](const TDataCursor& cursor) { return cursor.PageErrorNames(); });
    const bool ranged = Index.Active && C.FRange.InEffect;
    const uint8_t* from = Key;
    if (ranged && walker.Compare(Key, C.FRange.BeginKey.data()) < 0) {
      from = C.FRange.BeginKey.data();
    }
    const size_t compared = Length == 0 ? Index.KeySize : Length;
    const TKeyBounds bounds = ranged ? C.RangeBounds() : TKeyBounds{};
    TIndexPlace place;
    bool exact = false, past_end = false;
    TWalkResult result = walker.LowerBound(from, &place, &exact, &past_end);
    std::vector<uint8_t> fresh_key(Index.KeySize, 0);
    for (;;) {
      if (result == wrChanged) return srChanged;
      if (result == wrNone || past_end) return srMissing;
      const uint8_t* entry = place.Key();
      if (ranged && !C.InRange(entry)) return srMissing;
      if (Index.Layout.CompareKeys(entry, Key, compared) != 0) {
        // A collation orders letter case after the letters of the whole text, so keys that
        // start with the wanted bytes in another case can come between two that start with them
        // exactly: walk on over the run that starts so regardless of case.
        if (Length == 0 || !SameIgnoringCase(Index.Layout, entry, Key, compared)) return srMissing;
        result = walker.Next(&place, bounds);
        continue;
      }
      TSearchResult read = ReadFresh(place.RecordNumber(), {});
      if (read == srChanged) return srChanged;
      if (read == srFound) {
        Index.Layout.GetKeyValues(FoundImage.data(), fresh_key.data());
        if (std::memcmp(fresh_key.data(), entry, Index.KeySize) == 0) {
          FoundPlace = std::move(place);
          return srFound;
        }
      }
      // An entry whose record is gone or holds other values: the next one may still match.
      result = walker.Next(&place, bounds);
    }
  }

  // Whether two keys agree on their first `Length` bytes when string components of a table
  // with a locale are compared without regard to case (byte order has no such runs: false).
  bool SameIgnoringCase(const TIndexKeyLayout& Layout, const uint8_t* A, const uint8_t* B,
                        size_t Length) const {
    if (Layout.LocaleID() == 0 || Layout.TextIndex()) return false;
    size_t offset = 0;
    for (const TKeyField& field : Layout.Fields()) {
      if (offset >= Length) break;
      const size_t size = std::min<size_t>(field.ValueSize + 1u, Length - offset);
      if (field.DataType == dtString && !field.Pseudo) {
        if (A[offset] != B[offset]) return false;
        if (size > 1) {
          const std::string_view a(reinterpret_cast<const char*>(A + offset + 1), size - 1);
          const std::string_view b(reinterpret_cast<const char*>(B + offset + 1), size - 1);
          if (CompareLocaleStrings(Layout.LocaleID(), a, b, true, size - 1) != 0) return false;
        }
      } else if (std::memcmp(A + offset, B + offset, size) != 0) {
        return false;
      }
      offset += field.ValueSize + 1u;
    }
    return offset >= Length || std::memcmp(A + offset, B + offset, Length - offset) == 0;
  }

  // Reads slot `Slot` afresh into FoundImage: srMissing when it holds no live record.
  TSearchResult ReadFresh(int32_t Slot, TReadAhead ReadAhead) {
    TDataFile& data = *C.FDataTable->DataFile();
    // A slot past the data file would be appended rather than read.
    if (Slot < 1 || Slot > data.IOBlocksUsed()) C.Raise(KURA_INDEXCORRUPT, C.PageErrorNames());
    THeldRecord record(C.FDataTable->DataFile());
    if (C.FDataTable->GetRecord(Slot, record.Receive(), ReadAhead) == TReadResult::Changed) {
      return srChanged;
    }
    if (record.get()->Status() != kRecordLive) return srMissing;
    FoundImage.assign(record.get()->Data(), record.get()->Data() + C.FRecordSize);
    FoundSlot = Slot;
    return srFound;
  }

  // Puts the cursor on the found record in the active order; FoundPlace is that place already
  // when the search ran on the active index (`OnActiveIndex`).
  TSearchResult PlaceInActiveOrder(bool OnActiveIndex) {
    if (C.IsPhysicalNavigation()) {
      if (!C.FFilterBitmap.Test(FoundSlot)) return srMissing;
      C.FPosition.Place.sequence = 0;
    } else {
      if (!OnActiveIndex) {
        std::vector<uint8_t> key(C.FIndex.KeySize, 0);
        C.GetKeyValues(FoundImage.data(), key.data());
        TIndexWalker walker = C.Walker();
        bool exact = false, past_end = false;
        TIndexPlace place;
        TWalkResult result = walker.LowerBound(key.data(), &place, &exact, &past_end);
        if (result == wrChanged) return srChanged;
        if (result != wrFound || !exact || past_end || place.RecordNumber() != FoundSlot ||
            !C.InRange(place.Key())) {
          return srMissing;
        }
        FoundPlace = std::move(place);
      }
      C.TakePlace(std::move(FoundPlace));
    }
    C.FPosition.AtBOF = C.FPosition.AtEOF = false;
    C.FCurrentRecord->CopyBuffer(FoundImage.data());
    C.FCurrentRecord->SetNumber(FoundSlot);
    C.FPosition.RecordNumber = FoundSlot;
    return srFound;
  }

  // Searches `Index` and, when found, stands the cursor on the record: one attempt.
  TSearchResult SearchAndPlace(const TSearchIndex& Index, const uint8_t* Key, size_t Length) {
    const TSearchResult result = SearchIndex(Index, Key, Length);
    if (result != srFound) return result;
    return PlaceInActiveOrder(Index.Active);
  }

  // ---- Scanning the active order

  void PrepareScan(uint16_t NumberOfFields, const TKeyFields& Fields, const uint8_t* Wanted,
                   bool IsCaseInsensitive, uint16_t LastPartialLength) {
    FWanted = Wanted;
    FCaseInsensitive = IsCaseInsensitive;
    FScanFields.clear();
    for (uint16_t i = 0; i < NumberOfFields; ++i) {
      const TFieldDefinition& field = *FieldByNumber(Fields[i]);
      TScanField scan;
      scan.Key.FieldNum = field.FieldNum;
      scan.Key.DataType = field.DataType;
      scan.Key.Offset = field.Offset;
      scan.Key.ValueSize = KeyValueSize(field);
      scan.DataSize = field.DataSize;
      if (i + 1 == NumberOfFields && field.DataType == dtString) {
        scan.PartialLength = LastPartialLength;
      }
      FScanFields.push_back(scan);
    }
  }

  // Whether a record image holds the wanted values: the rules an index search applies, so that
  // both ways give the same answer. A null wanted value matches a null field only; strings
  // compare by the table's collation (on the first PartialLength bytes when set); other values
  // by their key encoding, so that values an index holds as equal (0.0 and -0.0, BCD of
  // different forms) are equal here too.
  bool Matches(const uint8_t* Record) const {
    const int32_t locale = C.FLocaleID;
    std::vector<uint8_t> wanted_key, record_key;
    for (const TScanField& field : FScanFields) {
      const uint8_t* wanted = FWanted + field.Key.Offset;
      const uint8_t* have = Record + field.Key.Offset;
      const bool wanted_null = wanted[0] == 0, have_null = have[0] == 0;
      if (wanted_null || have_null) {
        if (wanted_null != have_null) return false;
        continue;
      }
      if (field.Key.DataType == dtString) {
        const std::string_view a(reinterpret_cast<const char*>(wanted + 1), field.DataSize);
        const std::string_view b(reinterpret_cast<const char*>(have + 1), field.DataSize);
        if (CompareLocaleStrings(locale, a, b, FCaseInsensitive, field.PartialLength) != 0) {
          return false;
        }
        continue;
      }
      wanted_key.assign(field.Key.ValueSize, 0);
      record_key.assign(field.Key.ValueSize, 0);
      EncodeKeyValue(field.Key, wanted + 1, false, locale, wanted_key.data());
      EncodeKeyValue(field.Key, have + 1, false, locale, record_key.data());
      if (wanted_key != record_key) return false;
    }
    return true;
  }

  // The first record of the active order (within the range) that Matches; the cursor stands on
  // it when found.
  TSearchResult ScanActiveOrder() {
    if (C.RecordCount() == 0) return srMissing;
    if (C.IsPhysicalNavigation()) {
      // Every slot is visible in physical order, deleted ones included; a deleted one is no
      // record to find.
      for (int32_t slot = C.FFilterBitmap.FindNext(1); slot != TFilterBitmap::kNotFound;
           slot = C.FFilterBitmap.FindNext(slot + 1)) {
        const TSearchResult read = ReadFresh(slot, {1, nullptr});
        if (read == srChanged) return srChanged;
        if (read == srFound && Matches(FoundImage.data())) return PlaceInActiveOrder(true);
      }
      return srMissing;
    }
    TIndexWalker walker = C.Walker();
    TIndexPlace place;
    TWalkResult result;
    if (C.FRange.InEffect) {
      bool exact = false, past_end = false;
      result = walker.LowerBound(C.FRange.BeginKey.data(), &place, &exact, &past_end);
      if (result == wrFound && past_end) result = wrNone;
    } else {
      result = walker.First(&place);
    }
    const TKeyBounds bounds = C.RangeBounds();
    const TSearchIndex active = ActiveIndex();
    std::vector<uint8_t> fresh_key(C.FIndex.KeySize, 0);
    for (;;) {
      if (result == wrChanged) return srChanged;
      if (result == wrNone || !C.InRange(place.Key())) return srMissing;
      TPlaceReadAhead ahead(place);
      const TSearchResult read = ReadFresh(place.RecordNumber(), {1, &ahead});
      if (read == srChanged) return srChanged;
      if (read == srFound && Matches(FoundImage.data())) {
        active.Layout.GetKeyValues(FoundImage.data(), fresh_key.data());
        if (std::memcmp(fresh_key.data(), place.Key(), C.FIndex.KeySize) == 0) {
          FoundPlace = std::move(place);
          return PlaceInActiveOrder(true);
        }
      }
      result = walker.Next(&place, bounds);
    }
  }

  std::vector<uint8_t> FoundImage;
  int32_t FoundSlot = 0;
  TIndexPlace FoundPlace;

 private:
  TDataCursor& C;
  const uint8_t* FWanted = nullptr;
  bool FCaseInsensitive = false;
  std::vector<TScanField> FScanFields;
};

// ---- Locate

bool TDataCursor::Locate(uint16_t NumberOfFields, const TKeyFields& Fields,
                         const uint8_t* RecordBuffer, bool IsCaseInsensitive,
                         uint16_t LastPartialLength, uint8_t* NewRecordBuffer) {
  CheckOpen();
  TSearcher searcher(this);
  searcher.CheckLocateArguments(NumberOfFields, Fields, LastPartialLength);
  TReadOperation operation(this);
  if (RecordBuffer == nullptr) return operation.End(false);
  // A partial length limits a string only; any other value is matched whole, both ways.
  if (searcher.FieldByNumber(Fields[NumberOfFields - 1])->DataType != dtString) {
    LastPartialLength = 0;
  }
  bool found = false;
  uint8_t position = 0;
  if (IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, &position) &&
      (!FRange.InEffect || position == FIndex.Pos)) {
    const TSearchIndex index = searcher.IndexAt(position);
    std::vector<uint8_t> key(index.KeySize, 0);
    index.Layout.GetKeyValues(RecordBuffer, key.data());
    const int field_count = LastPartialLength != 0 ? NumberOfFields - 1 : NumberOfFields;
    const size_t length = searcher.PrepareKey(index, field_count, LastPartialLength, &key);
    UntilSettled([&] {
      const TSearchResult result = searcher.SearchAndPlace(index, key.data(), length);
      found = result == srFound;
      return result != srChanged;
    });
  } else {
    searcher.PrepareScan(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive,
                         LastPartialLength);
    UntilSettled([&] {
      const TSearchResult result = searcher.ScanActiveOrder();
      found = result == srFound;
      return result != srChanged;
    });
  }
  if (found && NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Data(), FRecordSize);
  }
  return operation.End(found);
}

// ---- Index matching

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& First,
                                          const TIndexDefinition& Second,
                                          bool PartialFieldsMatch,
                                          bool DescendingFieldsMatch) const {
  TSearcher searcher(const_cast<TDataCursor*>(this));
  size_t first_count = 0;
  bool string_involved = false;
  while (first_count < kMaxKeyFields && First.KeyFields[first_count] != 0) {
    const TFieldDefinition* field = searcher.FieldByNumber(First.KeyFields[first_count]);
    if (field != nullptr && field->DataType == dtString) string_involved = true;
    ++first_count;
  }
  if (!PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && First.KeyDescending != Second.KeyDescending) return false;
  if (string_involved && First.KeyCaseInsensitive != Second.KeyCaseInsensitive) return false;
  // Entries past a definition's count are not part of it, whatever the bytes hold.
  if (first_count > Second.KeyFieldCount) return false;
  for (size_t i = 0; i < first_count; ++i) {
    if (Second.KeyFields[i] != First.KeyFields[i]) return false;
    if (DescendingFieldsMatch &&
        Second.KeyDescendingFields[i] != First.KeyDescendingFields[i]) {
      return false;
    }
  }
  return true;
}

bool TDataCursor::IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields,
                                          bool IsCaseInsensitive, bool MatchDescending,
                                          uint8_t* AvailableIndexPos) const {
  if (NumberOfFields == 0 || NumberOfFields > kMaxKeyFields) return false;
  TIndexDefinition wanted;
  wanted.KeyFieldCount = static_cast<uint8_t>(NumberOfFields);
  std::copy_n(Fields.begin(), NumberOfFields, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = IsCaseInsensitive;
  const uint8_t count = IndexCount();
  for (uint8_t position = 0; position <= count; ++position) {
    const TIndexDefinition* definition = GetIndexDefinition(position);
    if (definition != nullptr &&
        CompareIndexDefinitions(wanted, *definition, true, MatchDescending)) {
      *AvailableIndexPos = position;
      return true;
    }
  }
  return false;
}

bool TDataCursor::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive,
                                         bool AnyIndex) {
  CheckOpen();
  TSearcher searcher(this);
  const TFieldDefinition* field = searcher.FieldByNumber(FieldNum);
  const bool is_string = field != nullptr && field->DataType == dtString;
  int best = -1;
  uint16_t best_size = 0;
  const uint8_t count = IndexCount();
  for (uint8_t position = 0; position <= count; ++position) {
    const TIndexDefinition* definition = GetIndexDefinition(position);
    if (definition == nullptr || definition->KeyFieldCount == 0 ||
        definition->KeyFields[0] != FieldNum) {
      continue;
    }
    if (!(AnyIndex || definition->KeyCaseInsensitive == IsCaseInsensitive || !is_string)) {
      continue;
    }
    if (best < 0 || definition->KeySize < best_size) {
      best = position;
      best_size = definition->KeySize;
    }
  }
  if (best < 0) return false;
  // Through the ordinary index change, so that the position and the range follow the new
  // index instead of keeping the old one's page copy and keys.
  SetIndexPos(static_cast<uint8_t>(best));
  return true;
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t* KeyBuffer,
                                            uint16_t CompareLength) const {
  if (!FIsOpen || IsPhysicalNavigation() || FIndex.Pos == kIndexNotSelected) return false;
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  GetKeyValues(FCurrentRecord->Data(), key.data());
  const size_t length =
      CompareLength == 0 ? FIndex.KeySize : std::min<size_t>(CompareLength, FIndex.KeySize);
  return CompareKeys(key.data(), KeyBuffer, length) == 0;
}

// ---- Find and the primitives

bool TDataCursor::Find(bool KeyProvided, const uint8_t* Buffer, int SearchFieldCount,
                       bool IsSoftSeek, uint16_t PartialLength, uint8_t* NewRecordBuffer) {
  CheckOpen();
  if (IsPhysicalNavigation() || FIndex.Pos == kIndexNotSelected) {
    Raise(KURA_INVALIDINDEXNAME, ErrorNames());
  }
  if (SearchFieldCount < 0 || SearchFieldCount > FIndex.KeyFieldCount) {
    Raise(KURA_INDEXLIMIT, ErrorNames());
  }
  if (PartialLength != 0) {
    // The partial bytes belong to the key field after the whole ones.
    const std::vector<TKeyField>& fields = FIndex.Layout.Fields();
    if (SearchFieldCount >= static_cast<int>(fields.size()) ||
        PartialLength > fields[SearchFieldCount].ValueSize) {
      TErrorContext context = ErrorNames();
      context.index_name = FIndex.Name;
      Raise(KURA_OUTOFRANGE, context);
    }
  }
  TReadOperation operation(this);
  if (Buffer == nullptr) return operation.End(false);
  TSearcher searcher(this);
  const TSearchIndex index = searcher.ActiveIndex();
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  if (KeyProvided) {
    std::memcpy(key.data(), Buffer, FIndex.KeySize);
  } else {
    GetKeyValues(Buffer, key.data());
  }
  const size_t length = searcher.PrepareKey(index, SearchFieldCount, PartialLength, &key);
  bool found = false;
  if (!IsSoftSeek) {
    UntilSettled([&] {
      const TSearchResult result = searcher.SearchAndPlace(index, key.data(), length);
      found = result == srFound;
      return result != srChanged;
    });
  } else {
    UntilSettled([&] {
      bool hit = false;
      if (!SeekKey(key.data(), true, false, &hit) || !RefreshCurrentRecordOnce(1) ||
          !VerifyCurrentRecord(1)) {
        return false;
      }
      // Above every key: the last record, with both flags clear.
      if (FPosition.AtEOF && !FPosition.AtBOF &&
          (!GoLast() || !RefreshCurrentRecordOnce(2) || !VerifyCurrentRecord(2))) {
        return false;
      }
      found = !FPosition.AtBOF && !FPosition.AtEOF &&
              CompareCurrentRecordToKey(key.data(), static_cast<uint16_t>(length));
      return true;
    });
  }
  if (NewRecordBuffer != nullptr && (found || IsSoftSeek)) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Data(), FRecordSize);
  }
  return operation.End(found);
}

bool TDataCursor::ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer) {
  CheckOpen();
  if (IsPhysicalNavigation() || FIndex.Pos == kIndexNotSelected) {
    Raise(KURA_INVALIDINDEXNAME, ErrorNames());
  }
  TReadOperation operation(this);
  if (Buffer == nullptr) return operation.End(false);
  TSearcher searcher(this);
  const TSearchIndex index = searcher.ActiveIndex();
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  GetKeyValues(Buffer, key.data());
  // All key fields; a non-unique index leaves its record-ID suffix out.
  const size_t length = searcher.PrepareKey(index, 0, 0, &key);
  bool found = false;
  UntilSettled([&] {
    const TSearchResult result = searcher.SearchAndPlace(index, key.data(), length);
    found = result == srFound;
    return result != srChanged;
  });
  if (found && NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Data(), FRecordSize);
  }
  return operation.End(found);
}

bool TDataCursor::CompareFind(const uint8_t* Buffer, int SearchFieldCount) {
  CheckOpen();
  if (IsPhysicalNavigation() || FIndex.Pos == kIndexNotSelected) {
    Raise(KURA_INVALIDINDEXNAME, ErrorNames());
  }
  TReadOperation operation(this);
  if (Buffer == nullptr) return operation.End(false);
  std::vector<uint8_t> key(FIndex.KeySize, 0);
  GetKeyValues(Buffer, key.data());
  const bool prefix = SearchFieldCount > 0 && SearchFieldCount < FIndex.KeyFieldCount;
  const size_t length = prefix ? KeyLengthOfFields(SearchFieldCount) : 0;
  if (prefix) FillKeyLow(key.data(), length);
  bool result = false;
  UntilSettled([&] {
    bool hit = false;
    if (!SeekKey(key.data(), true, false, &hit)) return false;
    if (FPosition.AtBOF && FPosition.AtEOF) {
      result = false;
    } else if (prefix) {
      // Past the end every key lies below the search key.
      result = FPosition.AtEOF || CompareKeys(CurrentKey(), key.data(), length) <= 0;
    } else {
      result = hit;
    }
    if (FPosition.AtEOF && !FPosition.AtBOF && !GoLast()) return false;
    return RefreshCurrentRecordOnce(0);
  });
  return operation.End(result);
}

void TDataCursor::SetCurrentRecord(int32_t RecNumber) {
  TReadOperation operation(this);
  TRecord& image = *FCurrentRecord;
  if (RecNumber < 1 || RecNumber > FDataTable->DataFile()->IOBlocksUsed()) {
    std::fill(image.Data(), image.Data() + image.Size(), 0);
    image.SetNumber(0);
    return operation.End();
  }
  UntilSettled([&] {
    THeldRecord record(FDataTable->DataFile());
    if (FDataTable->GetRecord(RecNumber, record.Receive(), {1, nullptr}) == TReadResult::Changed) {
      return false;
    }
    image.CopyBuffer(record.get()->Data());
    image.SetNumber(RecNumber);
    return true;
  });
  FPosition.RecordNumber = RecNumber;
  FPosition.AtBOF = FPosition.AtEOF = false;
  operation.End();
}

}  // namespace kura

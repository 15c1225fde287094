// Find and Locate: the index search and the scan answer the same question the same way; a miss
// never moves the cursor; bad arguments are refused; searches follow other programs' changes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/locale_text.h"
#include "engine/format/record.h"
#include "engine/maint/table_creator.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_fixture.h"

namespace kura_test {
namespace {

using kura::TDataCursor;
using kura::TKeyFields;

// Field numbers of the table.
constexpr uint16_t kCode = 1;
constexpr uint16_t kAmount = 2;
constexpr uint16_t kName = 3;
constexpr uint16_t kNote = 4;  // a BLOB

// Index positions of the table.
constexpr uint8_t kByCode = 1;
constexpr uint8_t kByCodeNoCase = 2;
constexpr uint8_t kByNameCode = 3;
constexpr uint8_t kByAmountOnly = 4;

// A text and a number (a helper rather than operator+, which trips a false warning of g++ 12).
std::string Numbered(const char* text, long number) {
  std::string result = text;
  result += std::to_string(number);
  return result;
}

TKeyFields FieldList(std::initializer_list<uint16_t> fields) {
  TKeyFields list{};
  std::copy(fields.begin(), fields.end(), list.begin());
  return list;
}

class FindTest : public CursorFixture {
 protected:
  // The cursor table's three fields plus a BLOB, with indexes over Code (case-sensitive and
  // not), Name then Code, and Amount (unique).
  void MakeFindTable(int32_t locale_id = 0, int32_t page_size = 4096) {
    kura::TTableDescription description;
    description.Fields = {MakeField("Code", kura::dtString, 0, 12),
                          MakeField("Amount", kura::dtInteger),
                          MakeField("Name", kura::dtString, 0, 16),
                          MakeField("Note", kura::dtBlob, kura::fsMemo)};
    auto index = [](const char* name, std::vector<kura::AnsiString> fields, bool unique,
                    bool nocase) {
      kura::TIndexDescription d;
      d.Name = name;
      d.FieldNames = std::move(fields);
      d.Unique = unique;
      d.CaseInsensitive = nocase;
      return d;
    };
    kura::TIndexDescription by_code = index("ByCode", {"Code"}, false, false);
    kura::TIndexDescription by_code_nocase = index("ByCodeNoCase", {"Code"}, false, true);
    kura::TIndexDescription by_name_code = index("ByNameCode", {"Name", "Code"}, false, false);
    kura::TIndexDescription by_amount = index("ByAmountOnly", {"Amount"}, true, false);
    description.SecondaryIndexes = {by_code, by_code_nocase, by_name_code, by_amount};
    description.LocaleID = locale_id;
    description.IndexPageSize = page_size;
    kura::CreateTable(&engine_, dir_.engine(), kTable, description);
    directory_ = OpenDirectory();
    writer_ = std::make_unique<CursorTableWriter>(directory_, kTable);
  }

  // A cursor that searches by walking: its active index is Amount with a range over every
  // amount, so that no index over other fields may serve a Locate.
  std::unique_ptr<TDataCursor> ScanningCursor() {
    auto cursor = NewCursor();
    cursor->SetIndexPos(kByAmountOnly);
    std::vector<uint8_t> low = Image({"", -1000000, ""}), high = Image({"", 1000000, ""});
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
    return cursor;
  }

  struct Located {
    bool found = false;
    int32_t id = 0;         // of the record the cursor stands on afterwards
    int32_t buffer_id = 0;  // of the image given back
  };

  Located Locate(TDataCursor& cursor, std::initializer_list<uint16_t> fields, const Row& wanted,
                 bool nocase = false, uint16_t partial = 0) {
    std::vector<uint8_t> image = Image(wanted);
    std::vector<uint8_t> found = Buffer(cursor);
    Located result;
    result.found = cursor.Locate(static_cast<uint16_t>(fields.size()), FieldList(fields),
                                 image.data(), nocase, partial, found.data());
    result.id = Current(cursor).id;
    result.buffer_id = result.found ? RecordIDOf(found.data()) : 0;
    return result;
  }
};

// ---- The index search and the scan agree

struct LocateCase {
  const char* name;
  std::initializer_list<uint16_t> fields;
  Row wanted;
  bool nocase;
  uint16_t partial;
  int expected;  // row of kRows, -1 for none
};

// Matches that are not unique are placed so that the first one is the same in every order the
// test walks (by key, by amount, by slot).
const std::vector<Row> kRows = {
    {"Banana", 20, "Yellow"},      {"banjo", 30, "Brown"},   {"Kiwi", 40, "Green"},
    {"", 50, "Grey"},              {"", 60, "Blue"},         {"ABCDEFGHIJK", 70, "Short"},
    {"ABCDEFGHIJKL", 80, "Full"},  {"Kiwi", 90, ""},         {"Lime", 10, "Green"},
    {"Plum", 100, "Purple"},
};
constexpr int kDeletedRow = 9;

const LocateCase kLocateCases[] = {
    {"exact", {kCode}, {"Kiwi", 0, ""}, false, 0, 2},
    {"exact miss", {kCode}, {"Kiwix", 0, ""}, false, 0, -1},
    {"a prefix of a value is no whole value", {kCode}, {"Kiw", 0, ""}, false, 0, -1},
    {"deleted record", {kCode}, {"Plum", 0, ""}, false, 0, -1},
    {"deleted record, no index", {kCode, kName}, {"Plum", 0, "Purple"}, false, 0, -1},
    {"partial", {kCode}, {"Ban", 0, ""}, false, 3, 0},
    {"partial, nothing starts so", {kCode}, {"Bx", 0, ""}, false, 2, -1},
    {"partial, case-insensitive", {kCode}, {"BAN", 0, ""}, true, 3, 0},
    {"case-insensitive", {kCode}, {"KIWI", 0, ""}, true, 0, 2},
    {"case-sensitive differs in case", {kCode}, {"KIWI", 0, ""}, false, 0, -1},
    {"two fields in index order", {kName, kCode}, {"Lime", 0, "Green"}, false, 0, 8},
    {"two fields in the other order", {kCode, kName}, {"Kiwi", 0, "Green"}, false, 0, 2},
    {"two fields, second partial", {kName, kCode}, {"Li", 0, "Green"}, false, 2, 8},
    {"null value", {kCode}, {"", 0, ""}, false, 0, 3},
    {"null and a value, index order", {kName, kCode}, {"", 0, "Blue"}, false, 0, 4},
    {"null and a value, other order", {kCode, kName}, {"Kiwi", 0, ""}, false, 0, 7},
    {"null in index order", {kName, kCode}, {"Kiwi", 0, ""}, false, 0, 7},
    {"value fills the field", {kCode}, {"ABCDEFGHIJKL", 0, ""}, false, 0, 6},
    {"shorter value is not the long one", {kCode}, {"ABCDEFGHIJK", 0, ""}, false, 0, 5},
    {"partial over the whole field", {kCode}, {"ABCDEFGHIJKL", 0, ""}, false, 12, 6},
    {"partial shorter than the values", {kCode}, {"ABCDEFGHIJK", 0, ""}, false, 11, 5},
    {"integer through a unique index", {kAmount}, {"", 40, ""}, false, 0, 2},
    {"integer miss", {kAmount}, {"", 41, ""}, false, 0, -1},
    {"no index for the pair", {kAmount, kCode}, {"Kiwi", 90, ""}, false, 0, 7},
    {"partial on a number matches it whole", {kAmount}, {"", 40, ""}, false, 2, 2},
};

TEST_F(FindTest, TheIndexSearchAndTheScanFindTheSameRecord) {
  MakeFindTable();
  std::vector<StoredRow> stored = writer_->AppendAll(kRows);
  writer_->Delete(stored[kDeletedRow]);
  auto indexed = NewCursor();  // primary index: the located fields' index serves
  auto scanning = ScanningCursor();
  auto physical = NewCursor();
  physical->SetIndexPos(kura::kNoIndexPos);  // walks every slot, the deleted one included
  for (const LocateCase& c : kLocateCases) {
    SCOPED_TRACE(c.name);
    const int32_t expected = c.expected < 0 ? 0 : stored[c.expected].id;
    for (TDataCursor* cursor : {indexed.get(), scanning.get(), physical.get()}) {
      SCOPED_TRACE(static_cast<int>(cursor->IndexPos()));
      cursor->SetToBegin();
      Located got = Locate(*cursor, c.fields, c.wanted, c.nocase, c.partial);
      EXPECT_EQ(got.found, c.expected >= 0);
      if (c.expected >= 0) {
        EXPECT_EQ(got.id, expected);
        EXPECT_EQ(got.buffer_id, expected);
        EXPECT_FALSE(cursor->IsBOF() || cursor->IsEOF());
      }
    }
  }
}

// Which way a Locate goes shows where several records match: through an index the first in that
// index's order, by the scan the first in the active order.
TEST_F(FindTest, LocateChoosesTheIndexUnlessARangeOnAnotherIndexIsSet) {
  MakeFindTable();
  // In Code order Ab1 comes first, in Amount order Ab2.
  std::vector<StoredRow> rows =
      writer_->AppendAll({{"Ab2", 5, "x"}, {"Zed", 6, "z"}, {"Ab1", 7, "y"}});
  auto cursor = NewCursor();
  cursor->SetIndexPos(kByAmountOnly);
  Located got = Locate(*cursor, {kCode}, {"Ab", 0, ""}, false, 2);
  EXPECT_EQ(got.id, rows[2].id);
  // The record number is the one of the active order.
  EXPECT_EQ(cursor->RecordNumber(), 3);
  EXPECT_EQ(cursor->IndexPos(), kByAmountOnly);

  std::vector<uint8_t> low = Image({"", 5, ""}), high = Image({"", 6, ""});
  cursor->SetRange(false, low.data(), 1, high.data(), 1);
  got = Locate(*cursor, {kCode}, {"Ab", 0, ""}, false, 2);
  EXPECT_EQ(got.id, rows[0].id);
  EXPECT_EQ(cursor->RecordNumber(), 1);
  // Ab1 lies outside the range: not found, though its index holds it.
  EXPECT_FALSE(Locate(*cursor, {kCode}, {"Ab1", 0, ""}).found);
  // A range on the searched index itself keeps the index search, limited to the range.
  EXPECT_TRUE(Locate(*cursor, {kAmount}, {"", 6, ""}).found);
  EXPECT_FALSE(Locate(*cursor, {kAmount}, {"", 7, ""}).found);
}

// ---- A miss leaves everything as it was

struct MissCase {
  const char* name;
  Row wanted;
  std::function<bool(TDataCursor&, const uint8_t*, uint8_t*)> search;
};

TEST_F(FindTest, AMissLeavesTheCursorAndTheBufferAsTheyWere) {
  MakeFindTable();
  std::vector<Row> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({Numbered("C", 100 + i), i * 10, "N"});
  std::vector<StoredRow> stored = writer_->AppendAll(rows);
  const std::vector<MissCase> misses = {
      {"locate on the active index",
       {"C999", 0, ""},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Locate(1, FieldList({kCode}), w, false, 0, out);
       }},
      {"locate through another index",
       {"", 0, "Q"},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Locate(1, FieldList({kName}), w, false, 0, out);
       }},
      {"locate by a partial key",
       {"C2", 0, ""},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Locate(1, FieldList({kCode}), w, false, 2, out);
       }},
      {"locate by the scan",
       {"C100", 0, "Q"},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Locate(2, FieldList({kCode, kName}), w, false, 0, out);
       }},
      {"exact find",
       {"C150", 0, "N"},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Find(false, w, 0, false, 0, out);
       }},
      {"exact find by a prefix",
       {"C9", 0, "N"},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.Find(false, w, 0, false, 2, out);
       }},
      {"exact find of a record image",
       {"C777", 0, "N"},
       [](TDataCursor& c, const uint8_t* w, uint8_t* out) {
         return c.ExactFind(w, out);
       }},
  };
  struct Start {
    const char* name;
    std::function<void(TDataCursor&)> go;
  };
  const std::vector<Start> starts = {
      {"on a record", [](TDataCursor& c) { c.SetToRecordNumber(17); }},
      {"before the first", [](TDataCursor& c) { c.SetToBegin(); }},
      {"after the last", [](TDataCursor& c) { c.SetToEnd(); }},
  };
  for (const MissCase& miss : misses) {
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(miss.name) + ", " + start.name);
      auto cursor = NewCursor();
      cursor->SetIndexName("ByCode");
      start.go(*cursor);
      std::vector<uint8_t> bookmark(cursor->BookmarkSize()), image = Buffer(*cursor);
      cursor->GetBookmark(bookmark.data());
      const bool bof = cursor->IsBOF(), eof = cursor->IsEOF();
      const int32_t number = cursor->RecordNumber(), slot = cursor->PhysicalRecordNumber();
      const uint16_t code = cursor->GetCurrentRecord(image.data());
      std::vector<uint8_t> out = Buffer(*cursor);

      std::vector<uint8_t> wanted = Image(miss.wanted);
      EXPECT_FALSE(miss.search(*cursor, wanted.data(), out.data()));

      EXPECT_EQ(out, Buffer(*cursor));  // untouched
      std::vector<uint8_t> bookmark_after(cursor->BookmarkSize()), image_after = Buffer(*cursor);
      cursor->GetBookmark(bookmark_after.data());
      EXPECT_EQ(bookmark_after, bookmark);
      EXPECT_EQ(cursor->IsBOF(), bof);
      EXPECT_EQ(cursor->IsEOF(), eof);
      EXPECT_EQ(cursor->RecordNumber(), number);
      EXPECT_EQ(cursor->PhysicalRecordNumber(), slot);
      EXPECT_EQ(cursor->GetCurrentRecord(image_after.data()), code);
      EXPECT_EQ(image_after, image);
      // The next move starts from where the caller was.
      std::vector<uint8_t> next = Buffer(*cursor);
      const uint16_t step = cursor->GetNextRecord(next.data());
      if (eof) {
        EXPECT_EQ(step, kura::KURA_EOF);
      } else {
        ASSERT_EQ(step, 0);
        const int expected_row = bof ? 0 : 17;  // rows are in Code order already
        EXPECT_EQ(RecordIDOf(next.data()), stored[expected_row].id);
      }
    }
  }
}

// ---- Bad arguments

TEST_F(FindTest, BadArgumentsAreRefusedBeforeAnythingIsRead) {
  MakeFindTable();
  writer_->AppendAll({{"A", 1, "a"}});
  auto cursor = NewCursor();
  std::vector<uint8_t> wanted = Image({"A", 1, "a"});
  struct BadLocate {
    const char* name;
    uint16_t count;
    TKeyFields fields;
    uint16_t partial;
    uint16_t code;
  };
  const BadLocate bad_locates[] = {
      {"no field", 0, FieldList({kCode}), 0, kura::KURA_INDEXLIMIT},
      {"more than 128 fields", 129, FieldList({kCode}), 0, kura::KURA_INDEXLIMIT},
      {"field number past the table", 1, FieldList({9}), 0, kura::KURA_OUTOFRANGE},
      {"field number 0", 2, FieldList({kCode, 0}), 0, kura::KURA_OUTOFRANGE},
      {"the record-ID pseudo-field", 1, FieldList({65535}), 0, kura::KURA_OUTOFRANGE},
      {"a BLOB field", 2, FieldList({kCode, kNote}), 0, kura::KURA_SEARCHCOLREQD},
      {"partial longer than the field", 1, FieldList({kCode}), 14, kura::KURA_OUTOFRANGE},
      {"partial longer than a number's key", 1, FieldList({kAmount}), 5, kura::KURA_OUTOFRANGE},
  };
  for (const BadLocate& bad : bad_locates) {
    SCOPED_TRACE(bad.name);
    EXPECT_EQ(EngineErrorOf([&] {
                cursor->Locate(bad.count, bad.fields, wanted.data(), false, bad.partial, nullptr);
              }),
              bad.code);
  }
  // No values at all is a miss, not an error.
  EXPECT_FALSE(cursor->Locate(1, FieldList({kCode}), nullptr, false, 0, nullptr));

  struct BadFind {
    const char* name;
    uint8_t index;
    int field_count;
    uint16_t partial;
    uint16_t code;
  };
  const BadFind bad_finds[] = {
      {"physical order has no keys", kura::kNoIndexPos, 0, 0, kura::KURA_INVALIDINDEXNAME},
      {"more fields than the key", kByNameCode, 3, 0, kura::KURA_INDEXLIMIT},
      {"negative field count", kByNameCode, -1, 0, kura::KURA_INDEXLIMIT},
      {"partial past the last key field", kByNameCode, 2, 1, kura::KURA_OUTOFRANGE},
      {"partial longer than the next field", kByNameCode, 1, 14, kura::KURA_OUTOFRANGE},
  };
  for (const BadFind& bad : bad_finds) {
    SCOPED_TRACE(bad.name);
    cursor->SetIndexPos(bad.index);
    EXPECT_EQ(EngineErrorOf([&] {
                cursor->Find(false, wanted.data(), bad.field_count, false, bad.partial, nullptr);
              }),
              bad.code);
  }
}

// ---- Find

TEST_F(FindTest, FindSearchesTheActiveIndexExactlyOrNearest) {
  MakeFindTable();
  std::vector<StoredRow> rows =
      writer_->AppendAll({{"B", 1, "b"}, {"D", 2, "d"}, {"D", 3, "dd"}, {"F", 4, "f"}});
  auto cursor = NewCursor();
  cursor->SetIndexName("ByCode");
  struct FindCase {
    const char* name;
    std::string code;
    int field_count;
    bool soft;
    uint16_t partial;
    bool found;
    int row;  // where the cursor stands; -1: where it was (the first record)
  };
  const FindCase cases[] = {
      {"exact on a non-unique index finds the first of equals", "D", 0, false, 0, true, 1},
      {"exact miss", "C", 0, false, 0, false, -1},
      {"nearest between keys", "C", 0, true, 0, false, 1},
      {"nearest on a key", "F", 0, true, 0, true, 3},
      {"nearest below every key", "A", 0, true, 0, false, 0},
      {"partial", "Fx", 0, false, 1, true, 3},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    cursor->SetToRecordNumber(1);
    std::vector<uint8_t> wanted = Image({c.code, 0, ""}), out = Buffer(*cursor);
    EXPECT_EQ(cursor->Find(false, wanted.data(), c.field_count, c.soft, c.partial, out.data()),
              c.found);
    const int row = c.row < 0 ? 0 : c.row;
    EXPECT_EQ(Current(*cursor).id, rows[row].id);
    EXPECT_FALSE(cursor->IsBOF() || cursor->IsEOF());
  }

  // Nearest above every key: on the last record, and the next read reports the end.
  std::vector<uint8_t> above = Image({"Z", 0, ""}), out = Buffer(*cursor);
  EXPECT_FALSE(cursor->Find(false, above.data(), 0, true, 0, out.data()));
  EXPECT_EQ(RecordIDOf(out.data()), rows[3].id);
  EXPECT_FALSE(cursor->IsBOF() || cursor->IsEOF());
  EXPECT_EQ(cursor->RecordNumber(), 4);
  EXPECT_EQ(cursor->GetNextRecord(out.data()), kura::KURA_EOF);

  // A whole key given as bytes.
  std::vector<uint8_t> key(cursor->KeySize());
  std::vector<uint8_t> image = Image({"D", 0, ""});
  cursor->SetIndexName("ByAmountOnly");
  image = Image({"", 3, ""});
  cursor->GetKeyValues(image.data(), key.data());
  EXPECT_TRUE(cursor->Find(true, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(Current(*cursor).id, rows[2].id);
}

// ---- What the search takes as found

// An index entry whose record no longer holds the entry's values (a slot freed, or rewritten,
// behind the index's back) is never the answer: the record itself is read and checked.
TEST_F(FindTest, AnEntryWhoseRecordNoLongerMatchesIsNotTheAnswer) {
  MakeFindTable();
  std::vector<StoredRow> rows = writer_->AppendAll(
      {{"Same", 1, "a"}, {"Same", 2, "b"}, {"Twin", 3, "c"}, {"Twin", 4, "d"}});
  {
    kura::TDataFile* file = writer_->file();
    static_cast<void>(writer_->table()->WriteLockTable());
    kura::TRecord* slot = nullptr;
    // The first "Same" now holds other values, the first "Twin" slot is free.
    ASSERT_EQ(file->GetRecord(rows[0].slot, &slot), kura::TReadResult::Done);
    std::vector<uint8_t> changed = writer_->RecordOf({"Else", 1, "a"}, rows[0].id);
    slot->CopyBuffer(changed.data());
    slot->SetOriginalNumber(0);
    file->PutRecord(slot);
    ASSERT_EQ(file->GetRecord(rows[2].slot, &slot), kura::TReadResult::Done);
    kura::FreeRecordSlot(file, slot, false);
    file->PutRecord(slot);
    writer_->table()->FlushBuffers({.ForceDataHeader = true});
    writer_->table()->WriteUnlockTable();
  }
  for (uint8_t active : {kura::kPrimaryIndexPos, kByAmountOnly, kByCode}) {
    SCOPED_TRACE(static_cast<int>(active));
    auto cursor = NewCursor();
    cursor->SetIndexPos(active);
    Located got = Locate(*cursor, {kCode}, {"Same", 0, ""});
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.id, rows[1].id);
    got = Locate(*cursor, {kCode}, {"Twin", 0, ""});
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.id, rows[3].id);
  }
}

// ---- Other primitives

TEST_F(FindTest, IndexMatchingAndIndexChange) {
  MakeFindTable();
  writer_->AppendAll({{"A", 1, "a"}, {"B", 2, "b"}});
  auto cursor = NewCursor();
  struct AvailableCase {
    const char* name;
    std::initializer_list<uint16_t> fields;
    bool nocase;
    int position;  // -1 none
  };
  const AvailableCase cases[] = {
      {"leading field", {kCode}, false, kByCode},
      {"case-insensitive string", {kCode}, true, kByCodeNoCase},
      {"leading fields in order", {kName, kCode}, false, kByNameCode},
      {"second key field alone", {kCode, kName}, false, -1},
      {"number, case is no matter", {kAmount}, true, kByAmountOnly},
      {"more fields than any index", {kAmount, kCode}, false, -1},
  };
  for (const AvailableCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t position = 200;
    EXPECT_EQ(cursor->IndexAvailableForFields(static_cast<uint16_t>(c.fields.size()),
                                              FieldList(c.fields), c.nocase, false, &position),
              c.position >= 0);
    if (c.position >= 0) {
      EXPECT_EQ(position, c.position);
    }
  }

  // The smallest index starting with the field; the current record stays current.
  cursor->SetToRecordNumber(2);
  const int32_t id = Current(*cursor).id;
  EXPECT_TRUE(cursor->ChangeToIndexForFields(kCode, true, false));
  EXPECT_EQ(cursor->IndexPos(), kByCodeNoCase);
  EXPECT_EQ(Current(*cursor).id, id);
  EXPECT_TRUE(cursor->ChangeToIndexForFields(kCode, false, true));
  EXPECT_EQ(cursor->IndexPos(), kByCode);
  EXPECT_FALSE(cursor->ChangeToIndexForFields(kNote, false, true));
  EXPECT_EQ(cursor->IndexPos(), kByCode);

  std::vector<uint8_t> key(cursor->KeySize()), image = Image({"B", 0, ""});
  cursor->GetKeyValues(image.data(), key.data());
  EXPECT_TRUE(cursor->CompareCurrentRecordToKey(key.data(), 2));  // flag and "B"
  EXPECT_FALSE(cursor->CompareCurrentRecordToKey(key.data(), 0));  // the ID differs

  cursor->SetCurrentRecord(1);
  std::vector<uint8_t> out = Buffer(*cursor);
  ASSERT_EQ(cursor->GetCurrentRecord(out.data()), 0);
  EXPECT_EQ(RowOf(*writer_->file(), out.data()).code, "A");
  EXPECT_TRUE(cursor->CompareFind(image.data(), 0) == false);  // whole key: the ID differs
  EXPECT_TRUE(cursor->ExactFind(image.data(), out.data()));
  EXPECT_EQ(RowOf(*writer_->file(), out.data()).code, "B");
}

// ---- Collation

// With a locale, keys sort by its collation, where letter case counts only after the letters of
// the whole text: keys that start with the wanted letters in the wanted case need not follow
// each other in the index. A prefix search over keys spread across many pages still finds the
// first of them in index order, and finds one whenever the scan does.
TEST_F(FindTest, PrefixSearchesWithALocaleFindTheFirstMatch) {
  constexpr int32_t kGerman = 1031;
  MakeFindTable(kGerman, 1024);
  std::mt19937 random(7);
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i) {
    std::string code;
    for (int k = 0; k < 4; ++k) code += "aAbBoO"[random() % 6];
    rows.push_back({code, i, "n"});
  }
  writer_->AppendAll(rows);
  auto indexed = NewCursor();
  auto walker = NewCursor();
  auto scanning = ScanningCursor();
  for (const std::string& prefix :
       std::vector<std::string>{"a", "A", "ab", "aB", "bO", "Oo", "aba", "BBb", "ob", "x"}) {
    for (bool nocase : {false, true}) {
      SCOPED_TRACE(prefix + (nocase ? " nocase" : ""));
      const uint16_t p = static_cast<uint16_t>(prefix.size());
      const auto starts = [&](const uint8_t* record) {
        const std::string code = RowOf(*writer_->file(), record).code;
        return kura::CompareLocaleStrings(kGerman, prefix, code, nocase, p) == 0;
      };
      // The first match in the searched index's order, by walking it.
      walker->SetIndexPos(nocase ? kByCodeNoCase : kByCode);
      walker->SetToBegin();
      std::vector<uint8_t> record = Buffer(*walker);
      int32_t first = 0;
      while (walker->GetNextRecord(record.data()) == 0) {
        if (starts(record.data())) {
          first = RecordIDOf(record.data());
          break;
        }
      }
      Located by_index = Locate(*indexed, {kCode}, {prefix, 0, ""}, nocase, p);
      Located by_scan = Locate(*scanning, {kCode}, {prefix, 0, ""}, nocase, p);
      EXPECT_EQ(by_index.found, first != 0);
      EXPECT_EQ(by_scan.found, first != 0);
      if (first != 0) {
        EXPECT_EQ(by_index.id, first);
      }
    }
  }
}

// ---- Changes while searching

// Random appends and deletes; after each, Locate by an index and by the scan (in an index order
// and in physical order, where freed slots are reused) answers as a model of the table says.
TEST_F(FindTest, LocateFollowsAppendsAndDeletesAsTheModelSays) {
  MakeFindTable(0, 1024);
  const unsigned seed = 20240611;
  SCOPED_TRACE(Numbered("seed ", seed));
  std::mt19937 random(seed);
  std::vector<StoredRow> live;
  int next_amount = 1;
  auto indexed = NewCursor();
  auto scanning = ScanningCursor();  // amounts grow with the IDs: ID order
  auto physical = NewCursor();
  physical->SetIndexPos(kura::kNoIndexPos);
  auto code_of = [&] { return Numbered("K", random() % 40); };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(Numbered("step ", step));
    if (live.empty() || random() % 3 != 0) {
      live.push_back(writer_->Append({code_of(), next_amount++, "n"}));
    } else {
      size_t victim = random() % live.size();
      writer_->Delete(live[victim]);
      live.erase(live.begin() + static_cast<long>(victim));
    }
    const std::string code = code_of();
    const bool partial = random() % 2 == 0;
    const std::string wanted = partial ? code.substr(0, 2) : code;
    const uint16_t p = partial ? 2 : 0;
    // Through Code's index: the least code, then the least ID. By the scan in ID order: the
    // least ID. In physical order (whole codes only): the least slot.
    const StoredRow* by_key = nullptr;
    const StoredRow* by_id = nullptr;
    const StoredRow* by_slot = nullptr;
    for (const StoredRow& r : live) {
      if (r.row.code == code && (by_slot == nullptr || r.slot < by_slot->slot)) by_slot = &r;
      if (partial ? r.row.code.compare(0, 2, wanted) != 0 : r.row.code != wanted) continue;
      if (by_key == nullptr ||
          std::tie(r.row.code, r.id) < std::tie(by_key->row.code, by_key->id)) {
        by_key = &r;
      }
      if (by_id == nullptr || r.id < by_id->id) by_id = &r;
    }
    Located got = Locate(*indexed, {kCode}, {wanted, 0, ""}, false, p);
    ASSERT_EQ(got.found, by_key != nullptr);
    if (by_key != nullptr) {
      ASSERT_EQ(got.id, by_key->id);
    }
    got = Locate(*scanning, {kCode}, {wanted, 0, ""}, false, p);
    ASSERT_EQ(got.found, by_id != nullptr);
    if (by_id != nullptr) {
      ASSERT_EQ(got.id, by_id->id);
    }
    // No index starts with Code then Name: the walk over the slots.
    got = Locate(*physical, {kCode, kName}, {code, 0, "n"});
    ASSERT_EQ(got.found, by_slot != nullptr);
    if (by_slot != nullptr) {
      ASSERT_EQ(got.id, by_slot->id);
    }
    const StoredRow& any = live[random() % live.size()];
    got = Locate(*indexed, {kAmount}, {"", any.row.amount, ""});
    ASSERT_TRUE(got.found);
    ASSERT_EQ(got.id, any.id);
  }
}

// Another program appends and deletes records while this one locates: records nobody touches
// are always found with their own values, and whatever is found holds the values asked for.
// Another program appends 300 records coded T0..T49 and deletes every third one as it goes,
// after it says through the signal that it has the table open. Arguments: directory, signal.
int WriteAndDeleteMeanwhile(const std::vector<std::string>& arguments) {
  Signal started(arguments.at(1));
  kura::TDataEngine engine;
  engine.Initialize("kura.lck");
  kura::TDataSession* session = engine.StartDataSession("Other");
  CursorTableWriter writer(session->OpenDataDirectory("db", arguments.at(0), false), kCursorTable);
  started.Send();
  std::vector<StoredRow> mine;
  for (int i = 0; i < 300; ++i) {
    mine.push_back(writer.Append({Numbered("T", i % 50), 10000 + i, "temp"}));
    if (i % 3 == 2) {
      writer.Delete(mine.front());
      mine.erase(mine.begin());
    }
  }
  return 0;
}
const ChildMain kWriteAndDeleteMeanwhile("FindTest.WriteAndDeleteMeanwhile",
                                         WriteAndDeleteMeanwhile);

TEST_F(FindTest, LocateWhileAnotherProgramWrites) {
  MakeFindTable(0, 1024);
  std::vector<Row> stable;
  for (int i = 0; i < 200; ++i) stable.push_back({Numbered("S", i), i + 1, "stable"});
  std::vector<StoredRow> stored = writer_->AppendAll(stable);
  Signal started;
  ChildProcess child(kWriteAndDeleteMeanwhile, {dir_.engine(), started.Ends()});
  ASSERT_EQ(started.Wait(), '!');
  auto indexed = NewCursor();
  auto scanning = ScanningCursor();
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const int i = static_cast<int>(random() % stable.size());
    for (TDataCursor* cursor : {indexed.get(), scanning.get()}) {
      Located got = Locate(*cursor, {kCode}, {stable[i].code, 0, ""});
      ASSERT_TRUE(got.found) << "round " << round;
      ASSERT_EQ(got.id, stored[i].id);
      const std::string temp = Numbered("T", random() % 50);
      std::vector<uint8_t> wanted = Image({temp, 0, ""}), out = Buffer(*cursor);
      if (cursor->Locate(1, FieldList({kCode}), wanted.data(), false, 0, out.data())) {
        ASSERT_EQ(RowOf(*writer_->file(), out.data()).code, temp);
        ASSERT_EQ(Current(*cursor).id, RecordIDOf(out.data()));
      }
    }
  }
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace kura_test

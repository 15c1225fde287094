// Scans over damaged indexes: whatever the damage, a scan in index order ends, either with every
// record or with KURA_INDEXCORRUPT; it never loops and never returns a shorter list as if whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/table/scoped_read_lock.h"
#include "engine/format/index_page.h"
#include "tests/support/cursor_fixture.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace {

using namespace kura_test;
using Levels = std::vector<std::vector<PageSnapshot>>;
using PageChange = std::function<void(kura::TPage*)>;

struct ScanDamage {
  const char* name;
  // Pages of "bycodename" to change, chosen from its levels (root first, leaves last).
  std::function<std::vector<std::pair<int32_t, PageChange>>(const Levels&)> pages;
};

const PageChange kNoChange = [](kura::TPage*) {};

// Rewrites one key of a page.
void EditKey(kura::TPage* page, int slot, const std::function<void(std::vector<uint8_t>&)>& edit) {
  std::vector<uint8_t> key(page->GetKey(slot), page->GetKey(slot) + page->KeySize());
  edit(key);
  page->UpdateKey(key.data(), slot);
}

// The leaf in the middle of the chain.
const PageSnapshot& MiddleLeaf(const Levels& l) { return l.back()[l.back().size() / 2]; }

const ScanDamage kDamages[] = {
    {"FirstKeyByteOfAMiddleLeafFlipped",
     [](const Levels& l) {
       return std::vector<std::pair<int32_t, PageChange>>{
           {MiddleLeaf(l).number, [](kura::TPage* p) { EditKey(p, 1, [](auto& k) { k[0] ^= 0xE0; }); }}};
     }},
    {"FirstKeyOfAMiddleLeafLowered",
     [](const Levels& l) {
       return std::vector<std::pair<int32_t, PageChange>>{
           {MiddleLeaf(l).number, [](kura::TPage* p) { EditKey(p, 1, [](auto& k) { k[1] = 0x20; }); }}};
     }},
    {"LastKeyOfAMiddleLeafRaised",
     [](const Levels& l) {
       return std::vector<std::pair<int32_t, PageChange>>{
           {MiddleLeaf(l).number, [](kura::TPage* p) {
              EditKey(p, p->NumberOfKeys(), [](auto& k) { k[1] = 0x7E; });
            }}};
     }},
    {"SecondKeyOfAMiddleLeafRaised",
     [](const Levels& l) {
       return std::vector<std::pair<int32_t, PageChange>>{
           {MiddleLeaf(l).number, [](kura::TPage* p) { EditKey(p, 2, [](auto& k) { k[1] ^= 0x40; }); }}};
     }},
    {"TwoKeysOfAMiddleLeafSwapped",
     [](const Levels& l) {
       return std::vector<std::pair<int32_t, PageChange>>{
           {MiddleLeaf(l).number, [](kura::TPage* p) {
              std::vector<uint8_t> first(p->GetKey(1), p->GetKey(1) + p->KeySize());
              std::vector<uint8_t> third(p->GetKey(3), p->GetKey(3) + p->KeySize());
              p->UpdateKey(third.data(), 1);
              p->UpdateKey(first.data(), 3);
            }}};
     }},
    {"LastLeafLinkedBackToTheFirst",
     [](const Levels& l) {
       const PageSnapshot& first = l.back().front();
       const PageSnapshot& last = l.back().back();
       const int32_t first_number = first.number, last_number = last.number;
       return std::vector<std::pair<int32_t, PageChange>>{
           {last_number, [=](kura::TPage* p) { p->SetRightNumber(first_number); }},
           {first_number, [=](kura::TPage* p) { p->SetLeftNumber(last_number); }}};
     }},
    {"MiddleLeafLinkedBackToItsLeftNeighbour",
     [](const Levels& l) {
       const size_t middle = l.back().size() / 2;
       const int32_t left = l.back()[middle - 1].number, here = l.back()[middle].number;
       return std::vector<std::pair<int32_t, PageChange>>{
           {here, [=](kura::TPage* p) { p->SetRightNumber(left); }},
           {left, [=](kura::TPage* p) { p->SetLeftNumber(here); }}};
     }},
    {"InternalKeyRaisedPastItsChild",
     [](const Levels& l) {
       const PageSnapshot& internal = l[l.size() - 2][0];
       return std::vector<std::pair<int32_t, PageChange>>{
           {internal.number, [](kura::TPage* p) {
             EditKey(p, p->NumberOfKeys(), [](auto& k) { k[1] ^= 0x7F; });
           }}};
     }},
};

class DataCursorDamageTest : public CursorFixture {
 protected:
  void MakeRows() {
    MakeTable({1024, kura::icNone, false});
    std::vector<Row> rows;
    for (int i = 0; i < 1000; ++i) {
      char code[16], name[16];
      std::snprintf(code, sizeof code, "C%04d", (i * 7919) % 1000);
      std::snprintf(name, sizeof name, "n%03d", i % 37);
      rows.push_back({code, i, name});
    }
    rows_ = writer_->AppendAll(rows);
  }

  void Damage(const ScanDamage& damage) {
    kura::TDataTable* table = writer_->table();
    Levels levels;
    {
      TreeReadLock lock(table);
      levels = SnapshotTree(table, kByCodeName);
    }
    ASSERT_GE(levels.size(), 2u);
    ASSERT_GE(levels.back().size(), 8u);
    static_cast<void>(table->WriteLockTable());
    for (auto& [number, change] : damage.pages(levels)) {
      kura::TPage* page = nullptr;
      ASSERT_EQ(table->GetPage(kByCodeName, number, &page), kura::TReadResult::Done);
      change(page);
      table->PutPage(page);
    }
    table->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    table->FreeBuffers();
    table->WriteUnlockTable();
  }

  std::vector<StoredRow> rows_;
};

// Scans in index order, giving up (with a failure) after far more steps than there are records.
// The IDs and the engine error that ended the scan, if any.
std::pair<std::vector<int32_t>, uint16_t> ScanInOrder(kura::TDataDirectory* directory,
                                                      uint8_t index, bool forward, size_t rows) {
  std::vector<int32_t> ids;
  const uint16_t error = EngineErrorOf([&] {
    kura::TDataCursor cursor(directory);
    cursor.SetTableName(kCursorTable);
    cursor.SetReadOnly(true);
    cursor.OpenCursor();
    cursor.SetIndexPos(index);
    std::vector<uint8_t> record(cursor.RecordSize());
    forward ? cursor.SetToBegin() : cursor.SetToEnd();
    while ((forward ? cursor.GetNextRecord(record.data())
                    : cursor.GetPriorRecord(record.data())) == 0) {
      ids.push_back(RecordIDOf(record.data()));
      if (ids.size() > 3 * rows) {
        ADD_FAILURE() << "the scan does not end";
        return;
      }
    }
  });
  return {ids, error};
}

// Either every record in the expected order, or KURA_INDEXCORRUPT: never a shorter list.
void ExpectWholeOrCorrupt(const std::pair<std::vector<int32_t>, uint16_t>& scan,
                          std::vector<int32_t> expected, bool forward) {
  const auto& [ids, error] = scan;
  if (error != 0) {
    EXPECT_EQ(error, kura::KURA_INDEXCORRUPT);
    return;
  }
  if (!forward) std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected) << "a scan that ends without an error returns every record";
}

class DataCursorDamagedTreeTest : public DataCursorDamageTest,
                                  public testing::WithParamInterface<ScanDamage> {};

TEST_P(DataCursorDamagedTreeTest, AScanInIndexOrderEndsWithEveryRecordOrWithTheCorruptionError) {
  MakeRows();
  const std::vector<int32_t> expected = IDs(InIndexOrder(rows_, kByCodeName));
  Damage(GetParam());
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    ExpectWholeOrCorrupt(ScanInOrder(directory_, kByCodeName, forward, rows_.size()),
                         expected, forward);
  }
}

// Keys stored in byte order in a table whose locale collates otherwise (lower case among upper
// case): the tree is sound in every link and count, only not in the order the engine compares.
TEST_F(DataCursorDamageTest, KeysInAnotherOrderThanTheLocaleGivesAreReportedNotSkipped) {
  MakeTable({1024, kura::icNone, false});
  std::vector<Row> rows;
  for (int i = 0; i < 600; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%c%03d", i % 2 == 0 ? 'A' + i % 26 : 'a' + i % 26, i);
    rows.push_back({code, i, "n"});
  }
  rows_ = writer_->AppendAll(rows);
  writer_.reset();
  session_->CloseDataDirectory(directory_);
  {
    // The locale of the data header becomes English (United States).
    const std::string path = dir_.NativePath(std::string(kTable) + ".dat");
    std::string bytes = ReadNativeFile(path);
    ASSERT_GT(bytes.size(), 193u);
    bytes.replace(189, 4, std::string("\x09\x04\0\0", 4));
    WriteNativeFile(path, bytes);
  }
  directory_ = OpenDirectory();
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    auto scan = ScanInOrder(directory_, kByCodeName, forward, rows_.size());
    EXPECT_EQ(scan.second, kura::KURA_INDEXCORRUPT) << scan.first.size() << " records listed";
  }
}

// A search checks the order of each page on its way down once per state of the page; a page
// whose keys changed in the cache after a search passed it must be checked again, or a later
// search lands beside the key it wants and reports it missing.
TEST_F(DataCursorDamageTest, APageDamagedInTheCacheAfterASearchPassedItIsCheckedAgain) {
  MakeRows();
  kura::TDataTable* table = writer_->table();
  Levels levels;
  {
    TreeReadLock lock(table);
    levels = SnapshotTree(table, kByCodeName);
  }
  ASSERT_GE(levels.size(), 2u);
  const PageSnapshot& leaf = MiddleLeaf(levels);
  ASSERT_GE(leaf.numbers.size(), 3u);
  const auto row_at = [&](int32_t slot) {
    return *std::find_if(rows_.begin(), rows_.end(),
                         [&](const StoredRow& r) { return r.slot == slot; });
  };
  const StoredRow wanted = row_at(leaf.numbers[1]);

  kura::TDataCursor cursor(directory_);
  cursor.SetTableName(kCursorTable);
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
  cursor.SetIndexPos(kByCodeName);
  ASSERT_TRUE(cursor.ExactFind(Image(wanted.row).data(), nullptr));

  // The first and third keys of the leaf trade places in the cached page only.
  static_cast<void>(table->WriteLockTable());
  kura::TPage* page = nullptr;
  ASSERT_EQ(table->GetPage(kByCodeName, leaf.number, &page), kura::TReadResult::Done);
  std::vector<uint8_t> first(page->GetKey(1), page->GetKey(1) + page->KeySize());
  std::vector<uint8_t> third(page->GetKey(3), page->GetKey(3) + page->KeySize());
  page->UpdateKey(third.data(), 1);
  page->UpdateKey(first.data(), 3);
  table->PutPage(page);
  table->WriteUnlockTable();

  EXPECT_EQ(EngineErrorOf([&] { cursor.ExactFind(Image(wanted.row).data(), nullptr); }),
            kura::KURA_INDEXCORRUPT);
}

INSTANTIATE_TEST_SUITE_P(Damages, DataCursorDamagedTreeTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<ScanDamage>& info) {
                           return info.param.name;
                         });

}  // namespace

// Damaged trees: every way the upkeep can meet a broken tree ends in KURA_INDEXCORRUPT, without
// looping and without growing the file.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/error_codes.h"
#include "engine/format/index_page.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/tree_table.h"

namespace {

using namespace kura_test;
using Levels = std::vector<std::vector<PageSnapshot>>;

// Writes the prefix followed by n padded to four digits, so Coded("N", 7) gives "N0007" and, for n
// below 10000, text order follows numeric order.
std::string Coded(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}
// The codes MakeTree appends; Numbered(0) is the smallest of them, so its key sits at the far left
// of the tree.
std::string Numbered(int n) { return Coded("N", n); }

struct DamageCase {
  const char* name;
  // Changes the tree of ByCode (under the write lock, through the cache; written back after).
  std::function<void(kura::TDataTable*, const Levels&)> damage;
  // What meets the damage; `key` gives the ByCode key of a code.
  std::function<void(kura::TIndexTree&, const std::function<std::vector<uint8_t>(std::string)>& key)>
      operation;
};

// Reads one ByCode page through the cache; a failed read is recorded as a test failure and the
// page pointer is returned as it stands.
kura::TPage* Fetch(kura::TDataTable* table, int32_t number) {
  kura::TPage* page = nullptr;
  EXPECT_EQ(table->GetPage(kByCode, number, &page), kura::TReadResult::Done);
  return page;
}

// Changes one page of ByCode.
void Change(kura::TDataTable* table, int32_t number, const std::function<void(kura::TPage*)>& f) {
  // The changed page goes back with PutPage and reaches disk only with the test's later
  // FlushBuffers.
  kura::TPage* page = Fetch(table, number);
  f(page);
  table->PutPage(page);
}

using KeyFn = std::function<std::vector<uint8_t>(std::string)>;

// Each damage works on the three levels taken before it: l[0][0] is the root, l[1][0] the leftmost
// middle page, l.back().back() the rightmost leaf. Each operation is chosen so that its walk must
// reach the damaged part.
const DamageCase kCases[] = {
    {"RootOfAnInternalPageType",
     [](kura::TDataTable* t, const Levels& l) {
       Change(t, l[0][0].number, [](kura::TPage* p) { p->SetPageType(kura::ptInternal); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) { tree.KeyExists(key("").data()); }},
    {"RootNumberPastTheEndOfTheFile",
     [](kura::TDataTable* t, const Levels&) {
       // Page numbers run up to IOBlocksUsed(), so IOBlocksUsed() + 1 names a page the file does
       // not hold yet.
       t->IndexFile()->SetRootPageNumber(kByCode, t->IndexFile()->IOBlocksUsed() + 1);
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       tree.InsertIndexKey(key("A").data(), 1);
     }},
    {"ChildNumberJustPastTheEndOfTheFile",
     [](kura::TDataTable* t, const Levels& l) {
       int32_t past = t->IndexFile()->IOBlocksUsed() + 1;
       Change(t, l[0][0].number, [&](kura::TPage* p) { p->SetRecordNumber(1, past); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       tree.InsertIndexKey(key("A").data(), 1);
     }},
    {"EmptyInternalPageOnTheWayDown",
     [](kura::TDataTable* t, const Levels& l) {
       // Numbered(0) lies below the leftmost middle page, so the delete must descend through the
       // page left without keys.
       Change(t, l[1][0].number, [](kura::TPage* p) { p->ClearKeys(); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       tree.DeleteIndexKey(key(Numbered(0)).data());
     }},
    {"InternalPageThatIsItsOwnChild",
     [](kura::TDataTable* t, const Levels& l) {
       int32_t self = l[1][0].number;
       // The first child of the leftmost middle page points back at that page, so a descent
       // towards the smallest key would come back to it again and again.
       Change(t, self, [&](kura::TPage* p) { p->SetRecordNumber(1, self); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       tree.InsertIndexKey(key("A").data(), 1);
     }},
    {"ChildThatIsTheRoot",
     [](kura::TDataTable* t, const Levels& l) {
       int32_t root = l[0][0].number;
       Change(t, root, [&](kura::TPage* p) { p->SetRecordNumber(1, root); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       tree.KeyExists(key("A").data());
     }},
    {"LeafWhoseRightNeighbourIsItself",
     [](kura::TDataTable* t, const Levels& l) {
       // Codes starting with "Z" sort after every "N" code, so the inserts go to the rightmost
       // leaf, whose right link now points at itself.
       int32_t last = l.back().back().number;
       Change(t, last, [&](kura::TPage* p) { p->SetRightNumber(last); });
     },
     [](kura::TIndexTree& tree, const KeyFn& key) {
       // Ascending keys land in the last leaf until it splits.
       for (int i = 0; i < 40; ++i) tree.InsertIndexKey(key(Coded("Z", i)).data(), 1);
     }},
    {"FreePageChainHeadInUse",
     [](kura::TDataTable* t, const Levels& l) { t->IndexFile()->SetNextFreePageNumber(l[0][0].number); },
     [](kura::TIndexTree& tree, const KeyFn&) { static_cast<void>(tree.AllocatePage()); }},
};

class IndexTreeDamage : public TreeTableFixture, public testing::WithParamInterface<DamageCase> {
 protected:
  // About ten entries to a page: three levels.
  void MakeTree(const std::string& name) {
    // A 1024-byte page, no key compression, unique keys and a 93-byte key make three levels from
    // the 150 records below.
    CreateTreeTable({1024, kura::icNone, true, 93}, name);
    for (int i = 0; i < 150; ++i) Append(Numbered(i));
  }
  // Runs the case's operation on ByCode under the write lock and returns the engine error code it
  // ends in, or 0 when it ends without one.
  uint16_t RunOperation() {
    static_cast<void>(table_->WriteLockTable());
    std::unique_ptr<kura::TIndexTree> tree = keyed_->Tree(kByCode);
    const KeyFn key = [&](const std::string& code) { return keyed_->KeyOf(kByCode, Record(code, 0)); };
    uint16_t code = EngineErrorOf([&] { GetParam().operation(*tree, key); });
    table_->WriteUnlockTable();
    return code;
  }
};

TEST_P(IndexTreeDamage, EndsInIndexCorruptionWithoutGrowingTheFile) {
  // The operation itself is sound on a sound tree.
  MakeTree("Sound");
  // The same operation must succeed on a table left undamaged, so the error expected below comes
  // from the damage alone.
  ASSERT_EQ(RunOperation(), 0);

  MakeTree("Tree");
  const Levels levels = SnapshotTree(table_, kByCode);
  ASSERT_EQ(levels.size(), 3u);

  static_cast<void>(table_->WriteLockTable());
  GetParam().damage(table_, levels);
  // Both headers are forced out so that damage to the root number or the free-chain head is
  // written as well as damage to pages.
  table_->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  // Only what is on disk counts from here.
  table_->FreeBuffers();
  table_->WriteUnlockTable();

  // The file size before the operation; the operation may add at most one page before it stops on
  // the damage.
  const int32_t pages = table_->IndexFile()->IOBlocksUsed();
  EXPECT_EQ(RunOperation(), kura::KURA_INDEXCORRUPT);
  EXPECT_LE(table_->IndexFile()->IOBlocksUsed(), pages + 1);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Trees, IndexTreeDamage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return info.param.name;
                         });

}  // namespace

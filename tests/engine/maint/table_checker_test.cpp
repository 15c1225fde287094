// The table checker on a sound table (nothing to report) and on tables damaged by code in each
// way it checks: it must name the place of the damage, and it must end on every damage.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/io/text_index_words.h"
#include "engine/format/bcd.h"
#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/format/index_key.h"
#include "engine/format/index_page.h"
#include "engine/format/text_index_splitter.h"
#include "engine/format/record.h"
#include "engine/maint/table_checker.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/tree_table.h"

namespace {

using namespace kura_test;
using Levels = std::vector<std::vector<PageSnapshot>>;

// Pads the number to four digits after the prefix, so Coded("C", 7) is "C0007". The 16-byte buffer
// holds a short prefix plus the digits.
std::string Coded(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

// Codes that hardly compress: a number and letters that change from code to code.
std::string LongCode(int n) {
  std::string code = Coded("C", n);
  // Appends 80 letters that depend on n and k. For n = 1 the first two letters are 'P' ((7919) %
  // 26 = 15) and 'U' (7950 % 26 = 20). Codes therefore differ early and share few runs, which
  // keeps the compressed leaves large.
  for (int k = 0; k < 80; ++k) code += static_cast<char>('A' + (n * 7919 + k * 31) % 26);
  return code;
}

// Joins every problem as "place: message" lines, so a failing expectation prints all that the
// checker found.
std::string Problems(const kura::TTableCheckResult& result) {
  std::ostringstream text;
  for (const kura::TTableProblem& p : result.Problems) text << p.Place << ": " << p.Message << "\n";
  return text.str();
}

// Fixture for the damage cases. MakeTable builds the sound table, and the helpers change it either
// through the engine under the write lock or by rewriting its files on disk.
class TableCheckerTest : public TreeTableFixture {
 public:
  // A three-level ByCode tree with compressed leaves, deleted slots on the free-slot chain and
  // freed pages on the free-page chain.
  void MakeTable() {
    CreateTreeTable({1024, kura::icFull, true, 93});
    // Slot numbers are kept in append order; LiveSlot(i) is reported as record i + 1.
    for (int i = 0; i < 200; ++i) slots_.push_back(Append(LongCode(i)));
    // Deletes the records of slots 100 to 129, leaving 170 of the 200 live, the count the
    // RecordCount damage case names. The deleted slots go on the free-slot chain, and the
    // shrinking leaves free pages.
    for (int i = 100; i < 130; ++i) keyed_->Delete(slots_[static_cast<size_t>(i)]);
    // The snapshot is taken before any damage, so cases can name pages by level: levels_[0] holds
    // the root and the last level holds the leaves.
    levels_ = SnapshotTree(table_, kByCode);
  }

  // Runs `body` under the table write lock and writes back what it changed.
  void Locked(const std::function<void()>& body) {
    static_cast<void>(table_->WriteLockTable());
    body();
    // Forces both headers out as well, so that damage written only to a header (record count,
    // free-slot head, root entries) reaches the files that CheckTable reads.
    table_->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    table_->WriteUnlockTable();
  }

  // Fetches the page of the ByCode index by number, lets the case change it, and puts it back
  // inside one locked section.
  void ChangePage(int32_t number, const std::function<void(kura::TPage*)>& change) {
    Locked([&] {
      kura::TPage* page = nullptr;
      EXPECT_EQ(table_->GetPage(kByCode, number, &page), kura::TReadResult::Done);
      change(page);
      table_->PutPage(page);
    });
  }

  // Does the same as ChangePage for a record slot.
  void ChangeRecord(int32_t slot, const std::function<void(kura::TRecord*)>& change) {
    Locked([&] {
      kura::TRecord* record = nullptr;
      EXPECT_EQ(table_->GetRecord(slot, &record), kura::TReadResult::Done);
      change(record);
      table_->PutRecord(record);
    });
  }

  // Rewrites bytes of a file of the table on disk.
  void PatchFile(const std::string& extension, int64_t offset, const std::string& bytes) {
    std::string path = dir_.NativePath("Tree" + extension);
    std::string content = ReadNativeFile(path);
    // Overwrites bytes.size() bytes at the offset, so the file keeps its length.
    content.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    WriteNativeFile(path, content);
  }
  void ResizeFile(const std::string& extension, int64_t change) {
    std::string path = dir_.NativePath("Tree" + extension);
    std::string content = ReadNativeFile(path);
    // Pads the file with zero bytes or cuts it, by the signed change.
    content.resize(static_cast<size_t>(static_cast<int64_t>(content.size()) + change), '\0');
    WriteNativeFile(path, content);
  }
  // Page 1 begins at byte 25088, and each further page is 1024 bytes on, so page 3 begins at
  // 27136.
  static int64_t PageOffset(int32_t number) { return 25088 + int64_t{number - 1} * 1024; }

  // Opens the table again without the header checks of an ordinary open, as the tool does.
  void ReopenUnchecked() {
    // The KeyedTable wrapping table_ is dropped before the table closes, so it never refers to a
    // closed table.
    keyed_.reset();
    CloseTable(directory_, table_);
    table_ = directory_->OpenDataTable("Tree", "");
    keyed_ = std::make_unique<KeyedTable>(table_);
  }

  kura::TDataTable* table() const { return table_; }
  KeyedTable& keyed() const { return *keyed_; }
  std::vector<uint8_t> MakeRecord(const std::string& code) const { return Record(code, 0); }

  const PageSnapshot& Root() const { return levels_[0][0]; }
  const std::vector<PageSnapshot>& Leaves() const { return levels_.back(); }
  int32_t LiveSlot(int i) const { return slots_[static_cast<size_t>(i)]; }
  // slots_[110] lies inside the deleted range, and is reported as record 111.
  int32_t DeletedSlot() const { return slots_[110]; }

  std::vector<int32_t> slots_;
  Levels levels_;
};

TEST_F(TableCheckerTest, FindsNothingInASoundTable) {
  MakeTable();
  // Three levels, so cases can damage a root, an internal level and leaves separately.
  ASSERT_EQ(levels_.size(), 3u);
  // The deletions must have freed pages, or the free-page chain cases would have nothing to
  // damage.
  ASSERT_FALSE(FreePageChain(table_).empty());
  kura::TTableCheckResult result = CheckTable(table_);
  EXPECT_TRUE(result.Clean()) << Problems(result);
}

// One way of damaging the table. place and message are substrings that a single reported problem
// must both contain.
struct Damage {
  const char* name;
  std::function<void(TableCheckerTest&)> apply;
  const char* place;    // a part of the place reported
  const char* message;  // a part of what is said about it
};

const Damage kDamages[] = {
    {"RecordCountOffByOne",
     [](TableCheckerTest& t) {
       // The header claims one record more than the 170 live ones.
       t.Locked([&] { t.table()->DataFile()->SetRecordCount(t.table()->DataFile()->RecordCount() + 1); });
     },
     "data header", "RecordCount is 171 but 170 records are live"},
    {"FreeSlotChainHeadIsLive",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->DataFile()->SetNextFreeRecord(t.LiveSlot(3)); }); },
     "record 4", "on the free-slot chain but not deleted"},
    {"FreeSlotChainCycle",
     [](TableCheckerTest& t) {
       // The deleted record's next-free link points to itself, closing the chain into a one-record
       // cycle.
       t.ChangeRecord(t.DeletedSlot(), [&](kura::TRecord* r) { r->SetNextFreeNumber(r->Number()); });
     },
     "record 111", "the free-slot chain returns to record 111 (a cycle)"},
    {"DeletedSlotsOffTheChain",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->DataFile()->SetNextFreeRecord(0); }); },
     "record 101", "deleted but not on the free-slot chain"},
    {"UnknownRecordStatus",
     [](TableCheckerTest& t) { t.ChangeRecord(t.LiveSlot(7), [](kura::TRecord* r) { r->SetStatus(7); }); },
     "record 8", "has the status 7"},
    {"EntryOfADeletedRecord",
     [](TableCheckerTest& t) {
       t.ChangeRecord(t.LiveSlot(7), [&](kura::TRecord* r) {
         // Frees record 8's slot and lowers the count to match, but leaves its ByCode key in
         // place, so only the stale index entry is wrong.
         kura::FreeRecordSlot(t.table()->DataFile(), r, false);
         t.table()->DataFile()->DecRecordCount();
       });
     },
     "index 'ByCode', page", "refers to record 8, which is not live"},
    {"RecordChangedBehindTheIndex",
     [](TableCheckerTest& t) {
       t.ChangeRecord(t.LiveSlot(9), [&](kura::TRecord* r) {
         // Copies the record's first 25 bytes over the new image, so the record keeps its leading
         // bytes while its code changes behind the index.
         std::vector<uint8_t> image = t.MakeRecord("CHANGED");
         std::memcpy(image.data(), r->Data(), 25);
         r->CopyBuffer(image.data());
       });
     },
     "index 'ByCode', page", "is not the key of record 10"},
    {"RecordMissingFromAnIndex",
     [](TableCheckerTest& t) {
       t.Locked([&] {
         // Deletes record 12's ByCode key while the record stays live.
         std::vector<uint8_t> key = t.keyed().KeyOf(kByCode, t.keyed().Read(t.LiveSlot(11)));
         t.keyed().Tree(kByCode)->DeleteIndexKey(key.data());
       });
     },
     "record 12", "has no key in the index 'ByCode'"},
    {"RootOfAnInternalPageType",
     [](TableCheckerTest& t) { t.ChangePage(t.Root().number, [](kura::TPage* p) { p->SetPageType(kura::ptInternal); }); },
     "index 'ByCode', page", "has type 1 as the root"},
    {"LowerKeyCountOffByOne",
     [](TableCheckerTest& t) { t.ChangePage(t.Root().number, [](kura::TPage* p) { p->IncLowerKeyCount(1); }); },
     "entry 1", "its lower key count is"},
    {"LeftLinkCut",
     [](TableCheckerTest& t) { t.ChangePage(t.Leaves()[1].number, [](kura::TPage* p) { p->SetLeftNumber(0); }); },
     "index 'ByCode', page", "its LeftNumber is 0 but the page before it on level 3"},
    {"RightLinkAtTheEndOfALevel",
     [](TableCheckerTest& t) {
       int32_t first = t.Leaves().front().number;
       t.ChangePage(t.Leaves().back().number, [&](kura::TPage* p) { p->SetRightNumber(first); });
     },
     "index 'ByCode', page", "at the end of level 3"},
    {"InternalKeyNotTheFirstKeyBelow",
     [](TableCheckerTest& t) {
       // The second key of the second page on level 2 is written into root entry 2. That entry
       // should carry the first key of the page below it, so the two now differ.
       std::vector<uint8_t> key = t.levels_[1][1].keys[1];
       t.ChangePage(t.Root().number, [&](kura::TPage* p) { p->UpdateKey(key.data(), 2); });
     },
     "index 'ByCode', page", "differs from its entry in index 'ByCode'"},
    {"KeysOutOfOrder",
     [](TableCheckerTest& t) {
       const PageSnapshot& leaf = t.Leaves()[2];
       t.ChangePage(leaf.number, [&](kura::TPage* p) {
         // Swaps the first two keys of the third leaf, so its second key sorts below its first.
         p->UpdateKey(leaf.keys[1].data(), 1);
         p->UpdateKey(leaf.keys[0].data(), 2);
       });
     },
     "entry 2", "its key is not above the key before it"},
    {"CompressedSizeWrong",
     [](TableCheckerTest& t) {
       std::string size(2, '\0');
       // CompressedSize is the 16-bit value at byte 11 of the page; the patch writes one more than
       // the snapshot recorded.
       kura::PutU16(reinterpret_cast<uint8_t*>(size.data()), t.Leaves()[0].compressed_size + 1);
       t.PatchFile(".idx", t.PageOffset(t.Leaves()[0].number) + 11, size);
     },
     "index 'ByCode', page", "its CompressedSize is"},
    {"PageBytesThatCannotBeAPage",
     [](TableCheckerTest& t) { t.PatchFile(".idx", t.PageOffset(t.Leaves()[0].number) + 1, "\xff\xff"); },
     "index 'ByCode', page", "is not a valid page of this index"},
    {"ChildReachedTwice",
     [](TableCheckerTest& t) {
       int32_t first = t.Root().numbers[0];
       // Root entry 2 now leads to the same child as entry 1, so that child is reached twice.
       t.ChangePage(t.Root().number, [&](kura::TPage* p) { p->SetRecordNumber(2, first); });
     },
     "entry 2", "which is reached already from index 'ByCode'"},
    {"ChildOutsideTheFile",
     [](TableCheckerTest& t) {
       // One page number past the last page in use lies outside the index file.
       int32_t past = t.table()->IndexFile()->IOBlocksUsed() + 1;
       t.ChangePage(t.Root().number, [&](kura::TPage* p) { p->SetRecordNumber(1, past); });
     },
     "entry 1", "outside the index file"},
    {"EmptyInternalPage",
     [](TableCheckerTest& t) { t.ChangePage(t.levels_[1][1].number, [](kura::TPage* p) { p->ClearKeys(); }); },
     "index 'ByCode', page", "holds no entries"},
    {"LeavesOnTwoLevels",
     [](TableCheckerTest& t) {
       int32_t leaf = t.Leaves()[0].number;
       // Root entry 1 now leads straight to a leaf, so that branch's leaves sit on level 2 while
       // the first leaf found is on level 3.
       t.ChangePage(t.Root().number, [&](kura::TPage* p) { p->SetRecordNumber(1, leaf); });
     },
     "index 'ByCode', page", "is a leaf on level 3 but the first leaf is on level 2"},
    {"TreeDeeperThan64Levels",
     [](TableCheckerTest& t) {
       t.Locked([&] {
         // A chain of single-entry pages on top of the root.
         std::unique_ptr<kura::TIndexTree> tree = t.keyed().Tree(kByCode);
         // Stacks 64 new root-typed pages on the old root, each holding one entry for the page
         // below with the root's first key and full key count. Setting the top page as the root
         // makes the tree 67 levels deep.
         int32_t below = t.Root().number;
         for (int i = 0; i < 64; ++i) {
           kura::TPage* page = tree->AllocatePage();
           page->SetPageType(kura::ptRoot);
           int slot = 0;
           page->InsertKey(t.Root().keys[0].data(), &slot);
           page->SetRecordNumber(slot, below);
           page->SetLowerKeyCount(slot, static_cast<int32_t>(t.Root().Total()));
           below = page->Number();
           t.table()->PutPage(page);
         }
         t.table()->IndexFile()->SetRootPageNumber(kByCode, below);
       });
     },
     "index 'ByCode', page", "deeper than an index may be"},
    {"FreePageChainCycle",
     [](TableCheckerTest& t) {
       int32_t head = t.table()->IndexFile()->Header().NextFreePage;
       // The first free page's right link points to itself, so walking the free-page chain returns
       // to its head.
       t.ChangePage(head, [&](kura::TPage* p) { p->SetRightNumber(head); });
     },
     "page", "the free-page chain returns to page"},
    {"FreePageChainIntoATree",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->IndexFile()->SetNextFreePageNumber(t.Leaves()[4].number); }); },
     "page", "is on the free-page chain but belongs to index 'ByCode'"},
    {"PagesLost",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->IndexFile()->SetNextFreePageNumber(0); }); },
     "page", "is in no index and not on the free-page chain"},
    {"IndexFileLongerThanItsPages",
     [](TableCheckerTest& t) { t.ResizeFile(".idx", 1024); },
     "index header", "NextEndingPage is"},
    {"DataFileShorterThanItsSlots",
     [](TableCheckerTest& t) { t.ResizeFile(".dat", -int64_t{t.table()->DataFile()->RecordLength()}); },
     "data header", "NextEndingRecord is 201 but the file holds 199 record slots"},
    {"FieldDefinitionsDamaged",
     [](TableCheckerTest& t) {
       // The second field takes the first one's name.
       t.PatchFile(".dat", 512 + 768 + 2, std::string("\x04" "Code", 5));
       // The table is reopened because the open table still holds the field definitions read
       // before the patch.
       t.ReopenUnchecked();
     },
     "data header", "corrupt"},
    {"FieldNameLengthByteBeyond60",
     [](TableCheckerTest& t) {
       // The length byte becomes 251, over the 60 the name can hold.
       t.PatchFile(".dat", 512 + 768 + 2, "\xfb");
       t.ReopenUnchecked();
     },
     "field definition 2 '", "the length byte of FieldName exceeds its capacity"},
    {"RootEntryOfAnUnusedSlot",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->IndexFile()->SetRootPageNumber(12, 4); }); },
     "index header", "the root entry of unused slot 12 is 4, not 0"},
    {"ParameterRootEntryOfAnUnusedSlot",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->IndexFile()->SetDataRootPageNumber(30, 1); }); },
     "index header", "the parameter root entry of unused slot 30 is 1, not 0"},
    {"ParameterRootOfAnOrdinaryIndex",
     [](TableCheckerTest& t) { t.Locked([&] { t.table()->IndexFile()->SetDataRootPageNumber(kByCode, 3); }); },
     "index header", "only the text index has parameters"},
    {"KeySizeDisagreesWithTheKeyFields",
     [](TableCheckerTest& t) {
       // Writes key size 32 as a little-endian 16-bit value into the ByCode index definition, then
       // reopens without the checks that would refuse it.
       t.PatchFile(".idx", 512 + 768 * kByCode + 61, std::string("\x20\x00", 2));
       t.ReopenUnchecked();
     },
     "index 'ByCode'", "its key size is 32 but its key fields make"},
};

class TableCheckerDamage : public TableCheckerTest, public testing::WithParamInterface<Damage> {};

TEST_P(TableCheckerDamage, ReportsThePlace) {
  MakeTable();
  // The table must first check clean, so every problem reported afterwards comes from the damage.
  ASSERT_TRUE(CheckTable(table_).Clean());
  GetParam().apply(*this);
  kura::TTableCheckResult result = CheckTable(table_);
  EXPECT_FALSE(result.Clean());
  bool found = false;
  for (const kura::TTableProblem& p : result.Problems) {
    // Place and message must match within the same problem, not in two different ones.
    found = found || (p.Place.find(GetParam().place) != std::string::npos &&
                      p.Message.find(GetParam().message) != std::string::npos);
  }
  EXPECT_TRUE(found) << Problems(result);
}

// Each instance is named after its Damage, so a failing case shows which damage it was.
INSTANTIATE_TEST_SUITE_P(Damages, TableCheckerDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

}  // namespace

// The text index: entries of live records, with their record ID, for the words of a
// text-indexed string field, and every such word with its entry.
class TextIndexCheck : public SessionFixture {
 protected:
  // Builds a table whose string field "Note" has a text index. Its keys are inserted by hand from
  // the words SplitTextIndexWords gives, each paired with the record's ID.
  void SetUp() override {
    kura::TTableDescription d;
    d.Fields = {MakeField("Note", kura::dtString, 0, 60), MakeField("Num", kura::dtInteger)};
    d.TextIndexFields = {"Note"};
    d.IndexPageSize = 1024;
    kura::CreateTable(&engine_, dir_.engine(), "Text", d);
    directory_ = OpenDirectory();
    table_ = OpenTable(directory_, "Text");
    keyed_ = std::make_unique<KeyedTable>(table_);
    const kura::TIndexDefinition& text = *table_->IndexFile()->GetIndexDefinition(kura::kTextIndexPos);
    // The key layout of the text index must build with code 0 before the index tree can be
    // described from it.
    ASSERT_EQ(kura::TIndexKeyLayout::Build(text, kura::kTextIndexPos, table_->DataFile()->RecordFormat(),
                                           &layout_).code,
              0);
    index_ = kura::IndexTreeIndexOf(kura::kTextIndexPos, text.IndexName, layout_);
    for (const char* note : {"the cat, the CAT and dogs", "red fish", "blue fish two"}) {
      RecordBuilder b(table_->DataFile()->FieldDefinitions(), table_->DataFile()->RecordLength());
      b.SetText(1, note);
      int32_t slot = keyed_->Append(b.bytes());
      for (const std::string& word : kura::SplitTextIndexWords(note, kura::DefaultTextIndexParams(), 0)) {
        // The keys are inserted one by one, so the cases can later take out, add or change single
        // keys.
        Insert(WordKey(word, IdOf(slot)), slot);
      }
    }
  }

  int32_t IdOf(int32_t slot) {
    std::vector<uint8_t> image = keyed_->Read(slot);
    // The record ID is the 32-bit value at kRecordIDOffset of the record image; the text keys
    // carry it.
    return kura::GetI32(image.data() + kura::kRecordIDOffset);
  }
  static std::vector<uint8_t> WordKey(const std::string& word, int32_t id) {
    std::vector<uint8_t> key(kura::kTextIndexKeySize, 0);
    kura::BuildTextIndexKey(1, word, id, 0, key.data());
    return key;
  }
  kura::TIndexTree Tree() {
    // Each call makes a fresh tree over the same parents_, counters_ and level_ members, which
    // these trees use as working state.
    return kura::TIndexTree(table_, index_, {&parents_, &counters_, &level_});
  }
  void Insert(const std::vector<uint8_t>& key, int32_t slot) {
    // Follows the same lock, change, flush and unlock order as the other fixture's Locked.
    static_cast<void>(table_->WriteLockTable());
    Tree().InsertIndexKey(key.data(), slot);
    table_->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    table_->WriteUnlockTable();
  }
  void Remove(const std::vector<uint8_t>& key) {
    static_cast<void>(table_->WriteLockTable());
    Tree().DeleteIndexKey(key.data());
    table_->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    table_->WriteUnlockTable();
  }

  kura::TDataDirectory* directory_ = nullptr;
  kura::TDataTable* table_ = nullptr;
  std::unique_ptr<KeyedTable> keyed_;
  kura::TIndexKeyLayout layout_;
  kura::TIndexTreeIndex index_;
  kura::TIndexLevels parents_{}, counters_{};
  uint8_t level_ = 0;
};

TEST_F(TextIndexCheck, WantsExactlyTheWordsOfEveryRecord) {
  kura::TTableCheckResult sound = CheckTable(table_);
  ASSERT_TRUE(sound.Clean()) << Problems(sound);

  struct Case {
    const char* what;
    std::function<void()> damage;
    std::function<void()> repair;
    const char* message;
  };
  // Record 2 holds "red fish". Its words are keyed with this ID, so RED is one of its keys.
  const int32_t id = IdOf(2);
  const std::vector<Case> cases = {
      {"a word without its key", [&] { Remove(WordKey("RED", id)); },
       [&] { Insert(WordKey("RED", id), 2); }, "the word 'RED' of the record with ID 2 has no key"},
      {"a key of a word the record does not have", [&] { Insert(WordKey("GREEN", id), 2); },
       [&] { Remove(WordKey("GREEN", id)); }, "the word 'GREEN' is not a word of field 1 of record 2"},
      {"a key with another record's ID", [&] { Insert(WordKey("RED", id + 5), 2); },
       [&] { Remove(WordKey("RED", id + 5)); }, "its record ID is not the ID of record 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    kura::TTableCheckResult result = CheckTable(table_);
    bool found = false;
    for (const kura::TTableProblem& p : result.Problems) {
      found = found || p.Message.find(c.message) != std::string::npos;
    }
    EXPECT_TRUE(found) << Problems(result);
    // Each repair puts back the one key its damage changed, and the clean check proves this before
    // the next case begins.
    c.repair();
    EXPECT_TRUE(CheckTable(table_).Clean());
  }
}

// Record values that no index reads: every live record's fields, one damaged byte at a time.
class RecordValueCheck : public SessionFixture {
 protected:
  // The enumerators are the 1-based field positions, in the order the table's fields are declared.
  enum Field { kCode = 1, kPrice, kPaid, kQty, kMemo, kFixed };

  void SetUp() override {
    kura::TTableDescription d;
    d.Fields = {MakeField("Code", kura::dtString, 0, 10), MakeField("Price", kura::dtBCD),
                MakeField("Paid", kura::dtBoolean), MakeField("Qty", kura::dtInteger),
                MakeField("Memo", kura::dtBlob, kura::fsMemo),
                MakeField("Fixed", kura::dtString, kura::fsFixed, 6)};
    d.Fields[kPrice - 1].Decimals = 2;
    kura::CreateTable(&engine_, dir_.engine(), "Values", d);
    // The BLOB file needs its two blocks before the records refer to them.
    GrowBlobFile(2);
    directory_ = OpenDirectory();
    table_ = OpenTable(directory_, "Values");
    KeyedTable keyed(table_);
    const std::vector<kura::TFieldDefinition>& fields = table_->DataFile()->FieldDefinitions();
    const uint16_t length = table_->DataFile()->RecordLength();

    // Record 1: every field set; the code fills its field to the terminator.
    std::vector<uint8_t> price(kura::kBcdSize);
    ASSERT_TRUE(kura::EncodeBcd(-1234500, 2, price.data()));  // -123.45
    RecordBuilder one(fields, length);
    one.SetText(kCode, "ABCDEFGHIJ").SetBytes(kPrice, price).Set(kPaid, uint16_t{1});
    one.Set(kQty, int32_t{7}).SetText(kFixed, "ab  ");
    std::vector<uint8_t> image = one.bytes();
    // Flag 1, block 2, signature 11: the signature is the 9 plus block number that GrowBlobFile
    // gives block 2.
    SetBlob(&image, kMemo, 1, 2, 11);
    keyed.Append(image);
    // Record 2: all null but the code; the BLOB field keeps its reference when null.
    RecordBuilder two(fields, length);
    two.SetText(kCode, "AB");
    image = two.bytes();
    // Flag 0 marks Memo null, while block 1 and signature 10 still match that block.
    SetBlob(&image, kMemo, 0, 1, 10);
    keyed.Append(image);
    // Record 3: no BLOB, a zero price, false.
    std::vector<uint8_t> zero(kura::kBcdSize);
    ASSERT_TRUE(kura::EncodeBcd(0, 2, zero.data()));
    RecordBuilder three(fields, length);
    three.SetText(kCode, "X").SetBytes(kPrice, zero).Set(kPaid, uint16_t{0});
    // Record 3's Memo field is left all zero.
    keyed.Append(three.bytes());
  }

  // The BLOB file with `blocks` blocks, each the first block of an empty value whose
  // signature is 9 + its number (records 2 and 1 refer to blocks 1 and 2).
  void GrowBlobFile(int32_t blocks) {
    std::string path = dir_.NativePath("Values.blb");
    std::string content = ReadNativeFile(path);
    kura::TBlobHeader header = kura::TBlobHeader::Decode(reinterpret_cast<const uint8_t*>(content.data()));
    // The header then counts blocks + 1 as its next ending block, so 2 blocks gives 3.
    header.NextEndingBlock = blocks + 1;
    header.Encode(reinterpret_cast<uint8_t*>(content.data()));
    // Sizes the file to the header plus 512 bytes per block, cutting or padding with zeros.
    content.resize(kura::kBlobHeaderSize + 512u * static_cast<size_t>(blocks), '\0');
    for (int32_t n = 1; n <= blocks; ++n) {
      kura::TBlockHeader block;
      block.Signature = 9 + n;
      block.Encode(reinterpret_cast<uint8_t*>(content.data()) + kura::kBlobHeaderSize + 512u * (n - 1));
    }
    WriteNativeFile(path, content);
  }

  const kura::TFieldDefinition& FieldAt(int field) const {
    return table_->DataFile()->FieldDefinitions()[static_cast<size_t>(field - 1)];
  }
  void SetBlob(std::vector<uint8_t>* image, int field, uint8_t flag, int32_t block, int32_t signature) {
    // A BLOB field holds a flag byte, then the 32-bit block number at +1 and the signature at +5.
    uint8_t* at = image->data() + FieldAt(field).Offset;
    at[0] = flag;
    kura::PutI32(at + 1, block);
    kura::PutI32(at + 5, signature);
  }
  // File offset of a value byte of a record (`byte` -1 is the null flag).
  int64_t ValueOffset(int32_t slot, int field, int byte) const {
    const kura::TDataFile& data = *table_->DataFile();
    // Adds the data header, the (slot - 1) earlier records and the field offset, plus 1 to step
    // over the null flag. For slot 2 and byte -1 this lands on the flag itself, at HeaderSize +
    // RecordLength + Offset.
    return data.HeaderSize() + int64_t{slot - 1} * data.RecordLength() + FieldAt(field).Offset + 1 + byte;
  }

  std::string DataPath() const { return dir_.NativePath("Values.dat"); }

  kura::TDataDirectory* directory_ = nullptr;
  kura::TDataTable* table_ = nullptr;
};

TEST_F(RecordValueCheck, ReportsEachDamagedValueWithItsRecordAndField) {
  kura::TTableCheckResult sound = CheckTable(table_);
  ASSERT_TRUE(sound.Clean()) << Problems(sound);

  struct Case {
    int32_t slot;
    Field field;
    int byte;  // in the value; -1 the null flag
    uint8_t value;
    const char* place;
    const char* message;
  };
  // Each case changes one byte. For example, {3, kPaid, 1, 1} sets the high byte of the 16-bit
  // boolean, reading 256. {3, kMemo, 3, 0x80} sets the top byte of a zero block number, reading
  // -2147483648.
  const Case cases[] = {
      {1, kPrice, 17, 0x5A, "record 1, field 'Price'", "its BCD digits are not decimal"},
      {3, kPrice, 2, 0xF0, "record 3, field 'Price'", "its BCD digits are not decimal"},
      {1, kPrice, 0, 31, "record 1, field 'Price'", "its BCD precision byte is 31, not 32"},
      {1, kPrice, 25, 1, "record 1, field 'Price'", "bytes 18..33 of its BCD value are not zero"},
      {2, kCode, 4, 'x', "record 2, field 'Code'", "bytes after the terminating zero byte"},
      {1, kCode, 10, 'K', "record 1, field 'Code'", "its text has no terminating zero byte"},
      {1, kFixed, 6, ' ', "record 1, field 'Fixed'", "bytes after the terminating zero byte"},
      {1, kQty, -1, 2, "record 1, field 'Qty'", "its null flag is 2, neither 0 (null) nor 1"},
      {2, kMemo, -1, 255, "record 2, field 'Memo'", "its null flag is 255"},
      {1, kPaid, 0, 2, "record 1, field 'Paid'", "its boolean value is 2, neither 0 nor 1"},
      {3, kPaid, 1, 1, "record 3, field 'Paid'", "its boolean value is 256"},
      {2, kQty, 2, 5, "record 2, field 'Qty'", "it is null but its value bytes are not zero"},
      {2, kPrice, 0, 32, "record 2, field 'Price'", "it is null but its value bytes are not zero"},
      {1, kMemo, 0, 3, "record 1, field 'Memo'", "its BLOB reference is block 3 but the BLOB file has 2 blocks"},
      {2, kMemo, 0, 9, "record 2, field 'Memo'", "its BLOB reference is block 9"},
      {3, kMemo, 3, 0x80, "record 3, field 'Memo'", "its BLOB reference is block -2147483648"},
  };
  const std::string good = ReadNativeFile(DataPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.place) + ": " + c.message);
    // Each case starts again from the sound file, so only one byte differs at a time.
    std::string damaged = good;
    damaged[static_cast<size_t>(ValueOffset(c.slot, c.field, c.byte))] = static_cast<char>(c.value);
    WriteNativeFile(DataPath(), damaged);
    kura::TTableCheckResult result = CheckTable(table_);
    // Exactly one problem is expected, so each check names just the damaged value.
    ASSERT_EQ(result.ProblemCount, 1u) << Problems(result);
    EXPECT_EQ(result.Problems[0].Place, c.place);
    EXPECT_NE(result.Problems[0].Message.find(c.message), std::string::npos) << Problems(result);
  }
  // Writes the sound file back, and the clean check that follows confirms it.
  WriteNativeFile(DataPath(), good);
  EXPECT_TRUE(CheckTable(table_).Clean());
}

// A table with BLOB fields opens its BLOB file with the others: without it the table does not
// open (and so is never checked half).
TEST_F(RecordValueCheck, WithoutItsBlobFileTheTableDoesNotOpen) {
  CloseTable(directory_, table_);
  // The BLOB file is removed while the table is closed.
  ASSERT_EQ(std::remove(dir_.NativePath("Values.blb").c_str()), 0);
  // Opening the table fails with the engine's "no such file" error instead of opening it without
  // its BLOB file.
  EXPECT_EQ(EngineErrorOf([&] { OpenTable(directory_, "Values"); }), kura::KURA_OSENOENT);
}

// Appending, modifying and deleting records through a cursor: against an in-memory model with
// the table checker after every step, and the faults a write must never cause.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/io/error_codes.h"
#include "engine/format/index_file.h"
#include "engine/format/record.h"
#include "engine/io/lock_file.h"
#include "tests/support/child_process.h"
#include "tests/support/ledger_table.h"
#include "tests/support/temp_dir.h"

namespace kura_test {
namespace {

using kura::TDataCursor;

// Appends the decimal number to the prefix; for example, "c" and 12 give "c12".
std::string Numbered(const char* prefix, int i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}


// The other programs of the cross-process tests, as child mains (they use the ledger's helpers).
// The first argument is the directory.
struct OtherPrograms : LedgerFixture {
  // Locks a record, says so through the first signal and lets go at the second: slot, signals.
  static int HoldRecordLock(const std::vector<std::string>& arguments) {
    // The arguments are the directory, the slot number and the two signal ends.
    Signal ready(arguments.at(2)), done(arguments.at(3));
    SeparateTable other(arguments.at(0), kTable);
    // The result of the record lock is not needed; the table read lock is given back so that only
    // the record lock is held while the child waits.
    static_cast<void>(other.table->LockRecord(std::stoi(arguments.at(1))));
    other.table->ReadUnlockTable();
    ready.Send();
    // Exits with 0 only when the second signal carries '!'.
    return done.Wait() == '!' ? 0 : 1;
  }
  // Appends records coded PREFIX0..PREFIX<count-1>: prefix, count.
  static int AppendNumbered(const std::vector<std::string>& arguments) {
    kura::TDataEngine engine;
    engine.Initialize("kura.lck");
    kura::TDataSession* session = engine.StartDataSession("Other");
    // The retries and the wait are set before the directory opens; the appends below must succeed
    // while the other processes hold locks.
    session->SetLockRetries(255);
    session->SetLockWait(1);
    TDataCursor c(session->OpenDataDirectory("db", arguments.at(0), false));
    c.SetTableName(kTable);
    c.OpenCursor();
    const int count = std::stoi(arguments.at(2));
    for (int i = 0; i < count; ++i) {
      // Each record gets the code PREFIXi, the name "word" and the amount i.
      std::vector<uint8_t> image = Image(c, {Numbered(arguments.at(1).c_str(), i), "word", i});
      c.AppendRecord(image.data());
    }
    return 0;
  }
  // Scans the table 20 times; 3 when an ID comes doubled or out of order.
  static int ScanInOrder(const std::vector<std::string>& arguments) {
    kura::TDataEngine engine;
    engine.Initialize("kura.lck");
    kura::TDataSession* session = engine.StartDataSession("Reader");
    session->SetLockRetries(255);
    session->SetLockWait(1);
    TDataCursor c(session->OpenDataDirectory("db", arguments.at(0), false));
    c.SetTableName(kTable);
    c.OpenCursor();
    std::vector<uint8_t> image(c.RecordSize());
    for (int pass = 0; pass < 20; ++pass) {
      c.SetToBegin();
      // IDs start at 1, so 0 lets the first record pass.
      int32_t last = 0;
      while (c.GetNextRecord(image.data()) == 0) {
        if (IDOf(image.data()) <= last) return 3;  // doubled or out of order
        last = IDOf(image.data());
      }
    }
    return 0;
  }
};
// Registered under these names so that a ChildProcess can run each one in a separate process.
const ChildMain kHoldRecordLock("WriteTest.HoldRecordLock", OtherPrograms::HoldRecordLock);
const ChildMain kAppendNumbered("WriteTest.AppendNumbered", OtherPrograms::AppendNumbered);
const ChildMain kScanInOrder("WriteTest.ScanInOrder", OtherPrograms::ScanInOrder);

class WriteTest : public LedgerFixture {
 protected:
  // The bytes of the table's files on disk.
  std::string Disk() {
    return ReadNativeFile(dir_.NativePath(std::string(kTable) + ".dat")) + "|" +
           ReadNativeFile(dir_.NativePath(std::string(kTable) + ".idx"));
  }
  // A table with no lock object, or with one that has no lock states, holds no table locks.
  bool HoldsTableLocks(TDataCursor& c) {
    kura::TDataTableLocks* locks = c.DataTable()->DataTableLocks();
    return locks != nullptr && !locks->LockStates().Empty();
  }
  // Whether another program could take the table write lock right now.
  bool OtherCanWriteLock() {
    SeparateTable other(dir_.engine(), kTable);
    return EngineErrorOf([&] {
             static_cast<void>(other.table->WriteLockTable());
             other.table->WriteUnlockTable();
           }) == 0;
  }
  // Sets the header's counters as if the table had handed out that many IDs and values.
  void SetCounters(int32_t last_id, int32_t last_auto_inc) {
    kura::TDataTable* table = cursor_->DataTable();
    static_cast<void>(table->WriteLockTable());
    table->DataFile()->SetLastRecordID(last_id);
    table->DataFile()->SetLastAutoIncID(last_auto_inc);
    table->FlushBuffers({.ForceDataHeader = true});
    table->WriteUnlockTable();
  }
  // The IDs come in the order that Scan returns the records.
  std::vector<int32_t> IDs() {
    std::vector<int32_t> ids;
    for (const auto& [id, row] : Scan()) ids.push_back(id);
    return ids;
  }
};

// ---- Slots and counters

TEST_F(WriteTest, AppendToAnEmptyTableUsesSlotOneAndStandsOnTheRecord) {
  MakeLedger();
  // The first append into an empty table gets slot 1, and the cursor stands on that record.
  EXPECT_EQ(Append({"a", "apple", 1}), 1);
  EXPECT_EQ(cursor_->RecordNumber(), 1);
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);
  std::vector<uint8_t> image(cursor_->RecordSize());
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data()), 0);
  EXPECT_EQ(RowOf(*cursor_, image.data()), (LedgerRow{"a", "apple", 1}));
  EXPECT_EQ(IDOf(image.data()), 1);
  // The stored record has zero in bytes 1 to 4, though an appended buffer gets its slot written
  // there.
  EXPECT_EQ(kura::GetI32(image.data() + 1), 0) << "bytes 1..4 of a live record";
}

TEST_F(WriteTest, DeletedSlotsAreReusedInReverseOrderOfDeletion) {
  MakeLedger();
  // Slots 1 to 5 hold the codes c1 to c5.
  for (int i = 1; i <= 5; ++i) Append({Numbered("c", i), "", i});
  std::vector<uint8_t> image;
  // Deleting 2, then 4, then 5 leaves the free chain as 5, 4, 2, the last deleted first.
  for (int32_t id : {2, 4, 5}) {
    ASSERT_TRUE(GoToID(id, &image));
    cursor_->DeleteRecord(image.data());
    ASSERT_TRUE(Checked());
  }
  // The appends take 5, 4 and 2 in turn; the fourth finds the chain empty and takes slot 6.
  EXPECT_EQ(Append({"n1", "", 0}), 5);
  EXPECT_EQ(Append({"n2", "", 0}), 4);
  EXPECT_EQ(Append({"n3", "", 0}), 2);
  EXPECT_EQ(Append({"n4", "", 0}), 6) << "an empty chain grows the file";
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, DeletingEveryRecordEmptiesEveryIndex) {
  MakeLedger();
  for (int i = 1; i <= 30; ++i) Append({Numbered("c", i), Numbered("word", i), i});
  std::vector<uint8_t> image(cursor_->RecordSize());
  cursor_->SetToBegin();
  // Reads the first record, so the loop starts on a current record.
  ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
  // Each delete moves the cursor on to the next record.
  while (cursor_->GetCurrentRecord(image.data()) == 0) cursor_->DeleteRecord(image.data());
  EXPECT_EQ(cursor_->TotalRecordCount(), 0);
  const kura::TIndexFile& index = *cursor_->DataTable()->IndexFile();
  // Every index root named here is zero once no record is live.
  for (uint8_t pos : {0, 1, 2, 3, 31}) EXPECT_EQ(index.Header().DataRootPages[pos], 0) << int(pos);
  // Slots 1 to 30 stay in the file, so the next slot at the end is still 31.
  EXPECT_EQ(cursor_->DataTable()->DataFile()->NextEndingRecord(), 31) << "the file does not shrink";
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, CountersThatWrappedSkipValuesLiveRecordsHold) {
  MakeLedger({.serial = true});
  for (int i = 1; i <= 3; ++i) Append({Numbered("c", i), "", i});  // IDs and serials 1..3
  // Both counters stand one below the largest int32 value, so the next append gets 2147483647 for
  // both.
  SetCounters(2147483646, 2147483646);
  Append({"d1", "", 0});
  Append({"d2", "", 0});  // both counters wrap to 1, which record 1 holds
  Append({"d3", "", 0});
  // Traced: d1 gets 2147483647, d2 skips the held 1, 2 and 3 and gets 4, and d3 gets 5; the scan
  // lists 2147483647 last.
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3, 4, 5, 2147483647}));
  std::vector<int32_t> serials;
  for (const auto& [id, row] : Scan()) serials.push_back(row.serial);
  EXPECT_EQ(serials, (std::vector<int32_t>{1, 2, 3, 4, 5, 2147483647}));
  // The counters end at the last value handed out, 5, not at the maximum before the wrap.
  EXPECT_EQ(cursor_->DataTable()->DataFile()->LastRecordID(), 5);
  EXPECT_EQ(cursor_->DataTable()->DataFile()->LastAutoIncID(), 5);
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, TheCallersStatusByteAndSlotBytesAreNotStored) {
  MakeLedger();
  std::vector<uint8_t> image = Image(*cursor_, {"a", "", 1});
  // The caller marks its buffer deleted and puts 77 in the slot bytes; the append stores a live
  // record anyway.
  image[0] = kura::kRecordDeleted;
  kura::PutI32(image.data() + 1, 77);
  cursor_->AppendRecord(image.data());
  EXPECT_EQ(kura::GetI32(image.data() + 1), 1) << "the caller learns the slot";
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(Checked());
}

// ---- All or nothing

TEST_F(WriteTest, AKeyViolationOnTheSecondUniqueIndexChangesNothing) {
  // With a serial field the table has a second unique index; the first append takes serial 10.
  MakeLedger({.serial = true});
  Append({"a", "apple", 1, 10});
  const std::string before = Disk();
  const int32_t last_id = cursor_->DataTable()->DataFile()->LastRecordID();
  // The same serial 10 with a new code: the second unique index refuses it.
  EXPECT_EQ(EngineErrorOf([&] { Append({"b", "pear", 2, 10}); }), kura::KURA_KEYVIOL);
  // Neither file changed, no ID was spent, and every lock was given back.
  EXPECT_TRUE(Disk() == before);
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);
  EXPECT_EQ(cursor_->DataTable()->DataFile()->LastRecordID(), last_id);
  EXPECT_FALSE(HoldsTableLocks(*cursor_));
  EXPECT_TRUE(cursor_->DataTable()->RecordLocks().Count() == 0);
  // With serial 11 the append gets ID 2, so the refused append used no ID.
  Append({"b", "pear", 2, 11});
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, AnIndexFileThatCannotGrowLeavesTheTableAsItWas) {
  // Long code keys on small pages: the code index needs a new page every few records, long
  // after the data slot, the counters and the primary key have changed in the cache.
  MakeLedger({.page_size = 1024, .code_length = 200});
  // Three records with short codes come first, before the size limit is set.
  for (int i = 0; i < 3; ++i) Append({Numbered("first", i), "w", 1});
  // From here on, the index file may not grow past its present size.
  engine_.SetMaximumFileSize(cursor_->DataTable()->IndexFile()->GetFileSize());
  int appended = 3;
  uint16_t code = 0;
  std::string before;
  while (code == 0 && appended < 50) {
    // Taken before each try, so after the loop it holds the files as they were before the failing
    // append.
    before = Disk();
    code = EngineErrorOf([&] { Append({std::string(150, 'k') + std::to_string(appended), "w", 1}); });
    if (code == 0) ++appended;
  }
  ASSERT_EQ(code, kura::KURA_TABLEFULL);
  // At least one append fitted in the free index space before the limit was hit.
  ASSERT_GT(appended, 3);
  // The failing append left both files byte for byte as before.
  EXPECT_TRUE(Disk() == before);
  EXPECT_EQ(cursor_->TotalRecordCount(), appended);
  EXPECT_FALSE(HoldsTableLocks(*cursor_));
  EXPECT_TRUE(Checked());
  // Lifting the limit lets the same table take the next append.
  engine_.SetMaximumFileSize(4000000000);
  Append({"retry", "w", 1});
  EXPECT_EQ(cursor_->TotalRecordCount(), appended + 1);
  EXPECT_EQ(static_cast<int>(IDs().size()), appended + 1);
  EXPECT_TRUE(Checked());
}

struct ChainCase {
  const char* name;
  int32_t next;  // the head's next link; 0 keeps it and makes the head live instead
};

class BrokenChainTest : public WriteTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(BrokenChainTest, IsRefusedBeforeAnythingChanges) {
  MakeLedger();
  for (int i = 1; i <= 3; ++i) Append({Numbered("c", i), "", i});
  std::vector<uint8_t> image;
  // Deleting ID 2 makes slot 2 the only deleted slot, and so the head of the free chain.
  ASSERT_TRUE(GoToID(2, &image));
  cursor_->DeleteRecord(image.data());
  {
    kura::TDataTable* table = cursor_->DataTable();
    // The slot is edited through the table directly, under its write lock, and flushed so that the
    // snapshot below includes the damage.
    static_cast<void>(table->WriteLockTable());
    kura::TRecord* slot = nullptr;
    ASSERT_EQ(table->GetRecord(2, &slot), kura::TReadResult::Done);
    // A next link of 99 points past the end, 2 points back at the slot itself, and 1 points at a
    // live slot; 0 marks the head live instead.
    if (GetParam().next != 0) {
      slot->SetNextFreeNumber(GetParam().next);
    } else {
      slot->SetStatus(kura::kRecordLive);
    }
    table->PutRecord(slot);
    table->FlushBuffers();
    table->WriteUnlockTable();
  }
  const std::string before = Disk();
  // The next append reads the broken head and must refuse before it touches either file or keeps a
  // lock.
  EXPECT_EQ(EngineErrorOf([&] { Append({"x", "", 0}); }), kura::KURA_FILECORRUPT);
  EXPECT_TRUE(Disk() == before);
  EXPECT_FALSE(HoldsTableLocks(*cursor_));
}

INSTANTIATE_TEST_SUITE_P(
    Links, BrokenChainTest,
    testing::Values(ChainCase{"PastTheEnd", 99}, ChainCase{"ToItself", 2},
                    ChainCase{"ToALiveSlot", 1}, ChainCase{"HeadNotDeleted", 0}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

TEST_F(WriteTest, AnExclusiveCursorUndoesAFailedAppendToo) {
  MakeLedger({.page_size = 1024, .code_length = 200});
  // The shared cursor is dropped so that the exclusive open meets no other user.
  cursor_.reset();
  auto exclusive = NewCursor(nullptr, true);
  for (int i = 0; i < 3; ++i) Append({Numbered("first", i), "w", 1}, exclusive.get());
  // The exclusive cursor's appends stay in its cache until the next operation writes them.
  engine_.SetMaximumFileSize(exclusive->DataTable()->IndexFile()->GetFileSize());
  int appended = 3;
  uint16_t code = 0;
  while (code == 0 && appended < 50) {
    code = EngineErrorOf([&] { Append({std::string(150, 'k') + std::to_string(appended), "w", 1}, exclusive.get()); });
    if (code == 0) ++appended;
  }
  ASSERT_EQ(code, kura::KURA_TABLEFULL);
  engine_.SetMaximumFileSize(4000000000);
  // After the limit is lifted, the cursor counts only the appends that succeeded.
  EXPECT_EQ(exclusive->TotalRecordCount(), appended);
  Append({"last", "w", 1}, exclusive.get());
  // After the exclusive cursor closes, a fresh shared cursor must find on disk the successful
  // appends plus the last one.
  exclusive.reset();
  cursor_ = NewCursor();
  EXPECT_EQ(static_cast<int>(IDs().size()), appended + 1);
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, CancelGivesBackTheLockOfAPostThatKeptIt) {
  MakeLedger();
  Append({"a", "", 1});
  std::vector<uint8_t> image;
  ASSERT_TRUE(GoToID(1, &image));
  // Reading with the lock flag begins an edit that locks the record.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  // UnlockIt set to false keeps the record lock after the post.
  cursor_->ModifyRecord(image.data(), {.UnlockIt = false});
  EXPECT_EQ(cursor_->DataTable()->RecordLocks().Count(), 1u);
  // CancelRecord gives back the lock that the post kept.
  cursor_->CancelRecord();
  EXPECT_EQ(cursor_->DataTable()->RecordLocks().Count(), 0u);
}

// A set null flag without an open handle names a value that is nowhere to be read.
TEST_F(WriteTest, ABlobValueWithoutAHandleIsRefusedBeforeAnythingChanges) {
  kura::TTableDescription t;
  // A string code and a memo blob field.
  t.Fields = {MakeField("Code", kura::dtString, 0, 8), MakeField("Memo", kura::dtBlob, kura::fsMemo)};
  kura::CreateTable(&engine_, dir_.engine(), kTable, t);
  directory_ = OpenDirectory();
  cursor_ = NewCursor();
  std::vector<uint8_t> image(cursor_->RecordSize(), 0);
  // Sets the byte at the memo field's offset to 1, while every other byte stays zero.
  image[cursor_->FieldDefinition(2)->Offset] = 1;
  EXPECT_EQ(EngineErrorOf([&] { cursor_->AppendRecord(image.data()); }),
            kura::KURA_INVALIDBLOBHANDLE);
  // The refused append stored nothing.
  EXPECT_EQ(cursor_->TotalRecordCount(), 0);
  // Once the byte is cleared, the same image appends.
  image[cursor_->FieldDefinition(2)->Offset] = 0;
  cursor_->AppendRecord(image.data());
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);
}

// ---- The right record

struct TwinCase {
  const char* name;
  kura::TLockProtocol protocol;
  bool modify;
};

class TwinTest : public WriteTest, public testing::WithParamInterface<TwinCase> {};

TEST_P(TwinTest, AnEditOfADeletedRecordNeverLandsOnItsTwin) {
  const TwinCase& c = GetParam();
  // A non-unique code and a text index let two records hold exactly the same keys and words.
  MakeLedger({.unique_code = false, .text_index = true});
  session_->SetLockProtocol(c.protocol);
  Append({"same", "twin words", 5});
  Append({"same", "twin words", 5});
  std::vector<uint8_t> image;
  ASSERT_TRUE(GoToID(1, &image));
  // Only the optimistic modify begins an edit here, by reading with the lock flag.
  if (c.modify && c.protocol == kura::lpOptimistic) {
    ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  }
  {
    // Another program deletes record 1 and appends its twin into the freed slot.
    SeparateTable other(dir_.engine(), kTable);
    TDataCursor writer(other.directory);
    writer.SetTableName(kTable);
    writer.OpenCursor();
    std::vector<uint8_t> theirs(writer.RecordSize());
    writer.SetToBegin();
    ASSERT_EQ(writer.GetNextRecord(theirs.data()), 0);
    // Deletes record 1, the first in the scan.
    writer.DeleteRecord(theirs.data());
    std::vector<uint8_t> twin = Image(writer, {"same", "twin words", 5});
    writer.AppendRecord(twin.data());
    ASSERT_EQ(kura::GetI32(twin.data() + 1), 1) << "the twin took the slot";
  }
  // The edit targets record 1, which is now gone, while its slot holds the twin with ID 3.
  SetRow(*cursor_, {"same", "changed", 6}, &image);
  const uint16_t code = EngineErrorOf([&] {
    c.modify ? cursor_->ModifyRecord(image.data()) : cursor_->DeleteRecord(image.data());
  });
  if (c.modify && c.protocol == kura::lpPessimistic) {
    // No edit began: there is nothing to modify.
    EXPECT_EQ(code, kura::KURA_NOCURRREC);
  } else {
    EXPECT_EQ(code, kura::KURA_KEYORRECDELETED);
  }
  // Ends any edit left open before the checks.
  cursor_->CancelRecord();
  // Record 2 and the twin, ID 3, are untouched.
  std::vector<std::pair<int32_t, LedgerRow>> expected = {{2, {"same", "twin words", 5}},
                                                         {3, {"same", "twin words", 5}}};
  EXPECT_EQ(Scan(), expected);
  EXPECT_FALSE(HoldsTableLocks(*cursor_));
  EXPECT_EQ(cursor_->DataTable()->RecordLocks().Count(), 0u);
  EXPECT_TRUE(Checked());
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, TwinTest,
    testing::Values(TwinCase{"OptimisticModify", kura::lpOptimistic, true},
                    TwinCase{"OptimisticDelete", kura::lpOptimistic, false},
                    TwinCase{"PessimisticDelete", kura::lpPessimistic, false}),
    [](const testing::TestParamInfo<TwinCase>& info) { return info.param.name; });

TEST_F(WriteTest, APessimisticEditHoldsTheRecordAgainstAnotherProgram) {
  MakeLedger();
  Append({"a", "apple", 1});
  std::vector<uint8_t> image;
  ASSERT_TRUE(GoToID(1, &image));
  // Reading with the lock flag locks the record for the edit.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  {
    SeparateTable other(dir_.engine(), kTable);
    TDataCursor writer(other.directory);
    writer.SetTableName(kTable);
    writer.OpenCursor();
    std::vector<uint8_t> theirs(writer.RecordSize());
    writer.SetToBegin();
    ASSERT_EQ(writer.GetNextRecord(theirs.data()), 0);
    // The other program cannot delete a record that this cursor holds locked.
    EXPECT_EQ(EngineErrorOf([&] { writer.DeleteRecord(theirs.data()); }), kura::KURA_RECLOCKFAILED);
  }
  SetRow(*cursor_, {"a", "apple pie", 2}, &image);
  cursor_->ModifyRecord(image.data());
  EXPECT_EQ(cursor_->DataTable()->RecordLocks().Count(), 0u) << "the post ends the edit";
  EXPECT_EQ(Scan(), (std::vector<std::pair<int32_t, LedgerRow>>{{1, {"a", "apple pie", 2}}}));
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, AFailedPostCanBeCorrectedAndPostedAgain) {
  MakeLedger();
  Append({"a", "", 1});
  Append({"b", "", 2});
  std::vector<uint8_t> image;
  ASSERT_TRUE(GoToID(2, &image));
  // Begins the edit of record 2.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  // Code "a" already belongs to record 1, so the post fails with a key violation.
  SetRow(*cursor_, {"a", "", 2}, &image);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->ModifyRecord(image.data()); }), kura::KURA_KEYVIOL);
  // The edit stays open after the failed post, so a corrected image posts without reading the
  // record again.
  SetRow(*cursor_, {"c", "", 2}, &image);
  cursor_->ModifyRecord(image.data());
  EXPECT_EQ(Scan(), (std::vector<std::pair<int32_t, LedgerRow>>{{1, {"a", "", 1}}, {2, {"c", "", 2}}}));
  EXPECT_EQ(cursor_->DataTable()->RecordLocks().Count(), 0u);
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, DeleteOffARecordRaisesBeforeLocking) {
  MakeLedger();
  Append({"a", "", 1});
  // The buffer is filled with 0xAA to show that the failed delete zeroes it.
  std::vector<uint8_t> image(cursor_->RecordSize(), 0xAA);
  for (bool at_end : {false, true}) {
    // Before the first record or after the last, no record is current.
    at_end ? cursor_->SetToEnd() : cursor_->SetToBegin();
    EXPECT_EQ(EngineErrorOf([&] { cursor_->DeleteRecord(image.data()); }), kura::KURA_NOCURRREC);
    EXPECT_EQ(image, std::vector<uint8_t>(cursor_->RecordSize(), 0));
    EXPECT_FALSE(HoldsTableLocks(*cursor_));
  }
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);
}

TEST_F(WriteTest, AModifyThatChangesNoKeyTouchesNoIndexPage) {
  // With no name index, only the text index depends on the name.
  MakeLedger({.name_index = false});
  for (int i = 0; i < 5; ++i) Append({Numbered("c", i), "same words", i});
  std::vector<uint8_t> image;
  // ID 4 holds code "c3" and amount 3, so only the name changes.
  ASSERT_TRUE(GoToID(4, &image));
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  const std::string index_before = ReadNativeFile(dir_.NativePath(std::string(kTable) + ".idx"));
  // "SAME Words" gives the same text-index words; nothing else that an index holds changes.
  SetRow(*cursor_, {"c3", "SAME Words", 3}, &image);
  cursor_->ModifyRecord(image.data());
  // The index file is byte for byte as before.
  EXPECT_TRUE(ReadNativeFile(dir_.NativePath(std::string(kTable) + ".idx")) == index_before);
  EXPECT_EQ(Scan()[3].second.name, "SAME Words");
  EXPECT_TRUE(Checked());
}

// ---- Hooks

TEST_F(WriteTest, TheErrorHookFailsAbortsOrRetries) {
  MakeLedger();
  Append({"a", "", 1});
  struct Case {
    const char* name;
    kura::TDataEngine::TErrorResponse first;
    uint16_t expected;
    int records;
  };
  // Fail raises the key violation, abort ends with no error code, and retry runs the append again;
  // no case stores a second record.
  for (const Case& c : {Case{"fail", kura::TDataEngine::erFail, kura::KURA_KEYVIOL, 1},
                        Case{"abort", kura::TDataEngine::erAbort, 0, 1},
                        Case{"retry", kura::TDataEngine::erRetry, 0, 2}}) {
    SCOPED_TRACE(c.name);
    int calls = 0, triggers = 0;
    // Code "a" clashes with the stored record, so every append here violates the key.
    LedgerRow row{"a", "", 9};
    // Type 0 is the before-insert trigger; its record number is -1 because no slot is known yet.
    engine_.SetTriggerHook([&](int type, auto*, auto*, auto*, int32_t number, auto*, auto*) {
      if (type == 0) {
        ++triggers;
        EXPECT_EQ(number, -1);
      }
    });
    engine_.SetErrorHook([&](int type, auto*, auto*, auto*, int32_t, auto*, std::exception_ptr) {
      EXPECT_EQ(type, 0);
      ++calls;
      row.code = "fixed";  // what a retry would correct
      // The first call answers with the case's response, and any later call with fail.
      return calls == 1 ? c.first : kura::TDataEngine::erFail;
    });
    // The image is built from row before any hook runs, so the hook's change never reaches the
    // buffer.
    std::vector<uint8_t> image = Image(*cursor_, row);
    const uint16_t code = EngineErrorOf([&] {
      cursor_->AppendRecord(image.data());
    });
    if (c.first == kura::TDataEngine::erRetry) {
      // The retry runs again from the before-insert trigger on, with the same buffer: it
      // fails the same way and the hook answers fail the second time.
      EXPECT_EQ(code, kura::KURA_KEYVIOL);
      EXPECT_EQ(triggers, 2);
      EXPECT_EQ(calls, 2);
    } else {
      EXPECT_EQ(code, c.expected);
      EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(cursor_->TotalRecordCount(), 1);
    EXPECT_FALSE(HoldsTableLocks(*cursor_));
  }
  engine_.SetErrorHook(nullptr);
  engine_.SetTriggerHook(nullptr);
}

TEST_F(WriteTest, ARetryAfterALockTimeoutStoresOneRecord) {
  MakeLedger();
  Append({"a", "", 1});
  int calls = 0;
  // Another program holds the table write lock, so the append's own write lock times out.
  std::unique_ptr<SeparateTable> other = std::make_unique<SeparateTable>(dir_.engine(), kTable);
  static_cast<void>(other->table->WriteLockTable());
  // The hook releases the other program's lock and asks for a retry, which then succeeds.
  engine_.SetErrorHook([&](int, auto*, auto*, auto*, int32_t, auto*, std::exception_ptr) {
    ++calls;
    other.reset();  // the other program finishes its change
    return kura::TDataEngine::erRetry;
  });
  Append({"b", "", 2});
  engine_.SetErrorHook(nullptr);
  // One error, one retry and exactly one record added: IDs 1 and 2.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(Checked());
}

TEST_F(WriteTest, TriggersSeeTheRecordsBeforeAndAfter) {
  MakeLedger();
  std::vector<std::pair<int, int32_t>> seen;
  // Records each trigger type with its record number.
  engine_.SetTriggerHook([&](int type, auto*, auto*, auto*, int32_t number, auto*, auto*) {
    seen.emplace_back(type, number);
  });
  Append({"a", "", 1});
  std::vector<uint8_t> image;
  ASSERT_TRUE(GoToID(1, &image));
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  cursor_->ModifyRecord(image.data());
  ASSERT_TRUE(GoToID(1, &image));
  cursor_->DeleteRecord(image.data());
  engine_.SetTriggerHook(nullptr);
  // The types come in pairs around each write: 0 and 1 for the append, 2 and 3 for the modify, 4
  // and 5 for the delete; only type 0 runs before a slot is known, with -1.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int32_t>>{{0, -1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
}

// ---- Locks across processes

TEST_F(WriteTest, ARecordLockTimeoutReleasesTheTableWriteLock) {
  MakeLedger();
  Append({"a", "", 1});
  const std::string before = Disk();
  Signal ready, done;
  // Slot 2 is the one the next append takes.
  ChildProcess child(kHoldRecordLock, {dir_.engine(), "2", ready.Ends(), done.Ends()});
  // Waits until the child holds the lock.
  ASSERT_EQ(ready.Wait(), '!');
  // The append reaches slot 2, fails to lock it, and must give back the table write lock as well.
  EXPECT_EQ(EngineErrorOf([&] { Append({"b", "", 2}); }), kura::KURA_RECLOCKFAILED);
  EXPECT_FALSE(HoldsTableLocks(*cursor_));
  EXPECT_TRUE(OtherCanWriteLock());
  EXPECT_TRUE(Disk() == before);
  // The child lets go and exits; the same append then succeeds.
  done.Send();
  EXPECT_EQ(child.Wait(), 0);
  Append({"b", "", 2});
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2}));
}

TEST_F(WriteTest, TwoProcessesAppendingAndOneScanningLoseNothing) {
  // Codes need not be unique, so the check below counts them instead.
  MakeLedger({.unique_code = false});
  // The test's own cursor is closed while the three processes run.
  cursor_.reset();
  constexpr int kEach = 60;
  ChildProcess a(kAppendNumbered, {dir_.engine(), "a", std::to_string(kEach)});
  ChildProcess b(kAppendNumbered, {dir_.engine(), "b", std::to_string(kEach)});
  // The reader scans while both appenders write, and exits with 3 on any doubled or misordered ID.
  ChildProcess reader(kScanInOrder, {dir_.engine()});
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(reader.Wait(), 0);
  cursor_ = NewCursor();
  std::map<std::string, int> codes;
  for (const auto& [id, row] : Scan()) ++codes[row.code];
  // 120 distinct codes, each stored once.
  EXPECT_EQ(codes.size(), 2u * kEach);
  for (const auto& [code, count] : codes) EXPECT_EQ(count, 1) << code;
  // The last ID is 120, so no append was lost or numbered twice.
  EXPECT_EQ(IDs().back(), 2 * kEach);
  EXPECT_TRUE(Checked());
}

// ---- Model-based workloads

struct WorkloadCase {
  const char* name;
  LedgerShape shape;
  uint32_t seed;
};

class WorkloadTest : public LedgerFixture, public testing::WithParamInterface<WorkloadCase> {};

// Uppercases byte by byte, so codes compare as a case-insensitive index compares them.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(WorkloadTest, MatchesTheModelAndStaysConsistent) {
  const WorkloadCase& c = GetParam();
  // Each case uses its own seed, so a failure replays the same steps.
  SCOPED_TRACE(testing::Message() << "seed " << c.seed);
  MakeLedger(c.shape);
  std::mt19937 random(c.seed);
  // Gives a number from 0 to n-1.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  static const char* const kWords[] = {"apple", "Pear", "plum", "the", "fig", "APPLE", "kiwi"};
  const auto random_row = [&] {
    LedgerRow row;
    // One code in eight is empty; the rest are a letter from "abcAB" and a number from 0 to 39,
    // for example "B17".
    row.code = pick(8) == 0 ? "" : std::string(1, static_cast<char>("abcAB"[pick(5)])) + std::to_string(pick(40));
    // Zero to three words, joined by spaces.
    for (int w = pick(4); w > 0; --w) row.name += std::string(row.name.empty() ? "" : " ") + kWords[pick(7)];
    // An amount from -5 to 14.
    row.amount = pick(20) - 5;
    return row;
  };
  const auto code_key = [&](const std::string& code) {
    return c.shape.case_insensitive_code ? Upper(code) : code;
  };
  // Maps each record ID to the row that the table should hold for it.
  std::map<int32_t, LedgerRow> model;  // by record ID
  // IDs rise by one with each successful append.
  int32_t next_id = 1;
  // Only unique codes can clash; except_id leaves out the record being modified, and appends pass
  // 0, which no record holds.
  const auto clashes = [&](const LedgerRow& row, int32_t except_id) {
    if (!c.shape.unique_code) return false;
    for (const auto& [id, other] : model) {
      if (id != except_id && code_key(other.code) == code_key(row.code)) return true;
    }
    return false;
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    // An empty model forces an append; otherwise append, modify and delete are equally likely.
    const int op = model.empty() ? 0 : pick(3);
    if (op == 0) {
      LedgerRow row = random_row();
      const bool clash = clashes(row, 0);
      uint16_t code = EngineErrorOf([&] { Append(row); });
      if (clash) {
        ASSERT_EQ(code, kura::KURA_KEYVIOL);
      } else {
        ASSERT_EQ(code, 0);
        if (c.shape.serial) {
          // The counter gives each record the next serial.
          std::vector<uint8_t> stored(cursor_->RecordSize());
          ASSERT_EQ(cursor_->GetCurrentRecord(stored.data()), 0);
          row.serial = RowOf(*cursor_, stored.data()).serial;
          // A refused append spends no value, so the serial always equals the next ID.
          ASSERT_EQ(row.serial, next_id);
        }
        model[next_id++] = row;
      }
    } else {
      auto it = model.begin();
      // Picks a random live record.
      std::advance(it, pick(static_cast<int>(model.size())));
      const int32_t id = it->first;
      std::vector<uint8_t> image;
      ASSERT_TRUE(GoToID(id, &image));
      if (op == 1) {
        ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
        LedgerRow row = it->second;
        // Each part changes half of the time.
        if (pick(2) == 0) row.code = random_row().code;  // a key change, or none
        if (pick(2) == 0) row.name = random_row().name;
        row.amount = pick(20);
        // 1000 plus the step is above any serial that an append gives in 300 steps and differs
        // from step to step, so it never clashes.
        if (c.shape.serial && pick(3) == 0) row.serial = 1000 + step;  // a unique-key change
        SetRow(*cursor_, row, &image);
        const bool clash = clashes(row, id);
        uint16_t code = EngineErrorOf([&] { cursor_->ModifyRecord(image.data()); });
        if (clash) {
          ASSERT_EQ(code, kura::KURA_KEYVIOL);
          // Ends the edit that the failed post left open.
          cursor_->CancelRecord();
        } else {
          ASSERT_EQ(code, 0);
          it->second = row;
        }
      } else {
        ASSERT_EQ(cursor_->GetCurrentRecord(image.data()), 0);
        cursor_->DeleteRecord(image.data());
        model.erase(it);
      }
    }
    // After every step the checker must pass and a full scan must match the model record for
    // record.
    ASSERT_TRUE(Checked());
    std::vector<std::pair<int32_t, LedgerRow>> expected(model.begin(), model.end());
    ASSERT_EQ(Scan(), expected);
    ASSERT_EQ(cursor_->TotalRecordCount(), static_cast<int32_t>(model.size()));
  }
}

// Fixed seeds make each shape replay the same steps.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WorkloadTest,
    testing::Values(WorkloadCase{"UniqueCode", {}, 11},
                    WorkloadCase{"CaseInsensitiveCode", {.case_insensitive_code = true}, 12},
                    WorkloadCase{"NonUniqueCode", {.unique_code = false}, 13},
                    WorkloadCase{"LargePagesWithSerial", {.serial = true, .page_size = 4096}, 14},
                    WorkloadCase{"LongCodesSmallPages", {.code_length = 200}, 15}),
    [](const testing::TestParamInfo<WorkloadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kura_test

/*
 * Exercises the lock file that coordinates processes sharing a data directory: a four-byte update
 * counter followed by the encoded list of registered table names, where each table's ID is its
 * position in the list plus one. TDataDirectoryLocks opens or creates that file, registers tables
 * through AddDataTable and hands out TDataTableLocks, whose read, write and transaction locks are
 * byte ranges at the offsets given by lock_regions. Tests start helper child processes that report
 * back through Signal, and they use HeldElsewhere to have a fresh child probe which regions are
 * still held. Damaged, read-only and unwritable cases check the read-only fallback, while an empty
 * file is rebuilt.
 */
#include "engine/io/lock_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/engine_file.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_file_list.h"
#include "engine/io/lock_regions.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "tests/support/child_process.h"
#include "tests/support/lock_probe.h"
#include "tests/support/process_identity.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using kura::TDataDirectoryLocks;
using kura::TDataEngine;
using kura::TDataTableLocks;
using kura::TLockRegion;
using kura_test::ChildProcess;
using kura_test::ProbeRange;
using kura_test::Signal;
using kura_test::TempDir;

// Builds the exact bytes expected on disk: the counter written by PutI32 into the first four
// bytes, then EncodeLockFileList's output appended unchanged, so tests compare whole files rather
// than single fields.
std::string LockFileBytes(const std::vector<std::string>& names, int32_t counter) {
  std::vector<uint8_t> list = kura::EncodeLockFileList(names);
  std::string bytes(4, '\0');
  kura::PutI32(reinterpret_cast<uint8_t*>(bytes.data()), counter);
  bytes.append(list.begin(), list.end());
  return bytes;
}

ProbeRange Probe(const TLockRegion& r) { return {r.offset, r.length}; }

class LockFileTest : public testing::Test {
 protected:
  // Fast retries are set on the fixture's engine before any test opens locks, so refused requests
  // fail quickly; the engines that children build do not get this call.
  LockFileTest() {
    engine_.Initialize("kura.lck");
    kura_test::UseFastLockRetries(engine_);
  }

  // Engine paths use a backslash separator, so the directory handed to TDataDirectoryLocks ends in
  // one.
  std::string Directory() const { return dir_.engine() + "\\"; }
  std::string LockPath() const { return dir_.EnginePath("kura.lck"); }
  std::string LockNative() const { return dir_.NativePath("kura.lck"); }
  // Open is called before returning, so every caller gets a directory whose list has already been
  // read or created.
  std::unique_ptr<TDataDirectoryLocks> OpenLocks(TDataEngine& engine) const {
    auto locks = std::make_unique<TDataDirectoryLocks>(&engine, Directory(), false);
    locks->Open();
    return locks;
  }
  std::unique_ptr<TDataDirectoryLocks> OpenLocks() { return OpenLocks(engine_); }
  // The probe runs in a child process, so each bool tells whether the region is locked as another
  // process sees it.
  std::vector<bool> HeldElsewhere(const std::vector<TLockRegion>& regions) const {
    std::vector<ProbeRange> ranges;
    for (const TLockRegion& r : regions) ranges.push_back(Probe(r));
    return kura_test::ProbeLocksFromChild(LockPath(), ranges);
  }

  TempDir dir_;
  TDataEngine engine_;
};

TEST_F(LockFileTest, MissingLockFileIsCreatedListingTheTablesInDirectoryOrder) {
  for (const char* name : {"kamoku.dat", "SORAMI.DAT", "kubun.dat", "notes.txt"}) {
    kura_test::WriteNativeFile(dir_.NativePath(name), "x");
  }
  // A directory whose name matches *.dat must not be listed as a table.
  ASSERT_TRUE(platform::MakeDirectory(dir_.EnginePath("folder.dat")));
  std::vector<platform::DirectoryEntry> entries;
  // The expected order is the order FindFiles returns, with directories dropped and extensions
  // removed; notes.txt fails the pattern, which leaves three names.
  ASSERT_TRUE(platform::FindFiles(dir_.EnginePath("*.dat"), &entries));
  std::vector<std::string> expected;
  for (const auto& entry : entries) {
    if (!entry.is_directory) expected.push_back(platform::ChangeFileExt(entry.name, ""));
  }
  ASSERT_EQ(expected.size(), 3u);

  auto locks = OpenLocks();
  EXPECT_FALSE(locks->ReadOnly());
  // A newly created file starts with counter 1.
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), LockFileBytes(expected, 1));
  ASSERT_EQ(locks->TableCount(), 3u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(locks->TableLocks(i)->TableName(), expected[i]);
    // IDs are list positions plus one, so the first name gets 1.
    EXPECT_EQ(locks->TableLocks(i)->TableID(), static_cast<int32_t>(i + 1));
  }
  // A second opener reads the list without rewriting it.
  auto again = OpenLocks();
  EXPECT_EQ(again->UpdateCount(), 1);
  // Lookup ignores case, and both openers return the same index for the same table.
  EXPECT_EQ(again->FindDataTable("sorami"), locks->FindDataTable("SORAMI"));
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), LockFileBytes(expected, 1));
}

TEST_F(LockFileTest, TablesRegisteredByAnotherProcessKeepTheirIDs) {
  auto locks = OpenLocks();
  ASSERT_EQ(locks->TableCount(), 0u);
  Signal registered;
  // The child registers Alpha while the parent's list is already loaded; it exits 0 only if Alpha
  // gets ID 1 and the counter has moved from 1 to 2.
  ChildProcess child([&] {
    TDataEngine engine;
    engine.Initialize("kura.lck");
    auto other = OpenLocks(engine);
    TDataTableLocks* a = other->AddDataTable("Alpha");
    registered.Send();
    return a->TableID() == 1 && other->UpdateCount() == 2 ? 0 : 1;
  });
  // Wait yields '!' when the other side sent; any other value is treated as a child that failed
  // first.
  ASSERT_EQ(registered.Wait(), '!');
  ASSERT_EQ(child.Wait(), 0);

  // The parent still has the old list; registering its own table teaches it the new entry.
  EXPECT_EQ(locks->FindDataTable("Alpha"), -1);
  // Registering rereads the list before appending, so Beta lands after Alpha with ID 2 and the
  // counter becomes 3.
  TDataTableLocks* beta = locks->AddDataTable("Beta");
  EXPECT_EQ(beta->TableID(), 2);
  EXPECT_EQ(locks->FindDataTable("ALPHA"), 0);
  EXPECT_EQ(locks->UpdateCount(), 3);
  // A name already in the file returns its existing ID without another write, which is why the
  // file still holds counter 3.
  EXPECT_EQ(locks->AddDataTable("alpha")->TableID(), 1);
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), LockFileBytes({"Alpha", "Beta"}, 3));
  // Registration gives the lock-file write lock back.
  EXPECT_EQ(HeldElsewhere({kura::LockFileWriteRegion(engine_)}), std::vector<bool>{false});
}

TEST_F(LockFileTest, UpdateCounterWrapsToOne) {
  // 0x7FFFFFFF is the largest int32_t, so the next registration cannot add one, and the counter is
  // written as 1 instead.
  kura_test::WriteNativeFile(LockNative(), LockFileBytes({"A"}, 0x7FFFFFFF));
  auto locks = OpenLocks();
  EXPECT_EQ(locks->AddDataTable("B")->TableID(), 2);
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), LockFileBytes({"A", "B"}, 1));
}

// A list whose counter was left at 0 is still read: the known entries must never be lost by
// the next registration.
TEST_F(LockFileTest, ListWithCounterZeroIsReadAndKept) {
  kura_test::WriteNativeFile(LockNative(), LockFileBytes({"A", "B"}, 0));
  auto locks = OpenLocks();
  // Counter 0 does not mark an empty list: B is found at index 1, C gets ID 3, and the counter
  // moves to 1.
  EXPECT_EQ(locks->FindDataTable("b"), 1);
  EXPECT_EQ(locks->AddDataTable("C")->TableID(), 3);
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), LockFileBytes({"A", "B", "C"}, 1));
}

TEST_F(LockFileTest, RegisteringTable4097RaisesDatabaseFull) {
  std::vector<std::string> names;
  // T1 through T4096 fill every ID the list allows.
  for (int i = 1; i <= 4096; ++i) names.push_back(std::string("T").append(std::to_string(i)));
  std::string bytes = LockFileBytes(names, 7);
  kura_test::WriteNativeFile(LockNative(), bytes);
  auto locks = OpenLocks();
  ASSERT_EQ(locks->TableCount(), 4096u);
  // The refused name is not added: the count stays 4096, the file keeps the same bytes, and the
  // lock-file write lock is released on this error path too.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { locks->AddDataTable("T4097"); }), kura::KURA_DATABASEFULL);
  EXPECT_EQ(locks->TableCount(), 4096u);
  // An existing name still resolves when the list is full, matched without case.
  EXPECT_EQ(locks->AddDataTable("t4096")->TableID(), 4096);
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), bytes);
  EXPECT_EQ(HeldElsewhere({kura::LockFileWriteRegion(engine_)}), std::vector<bool>{false});
}

// One damaged lock-file image, with the label used as the test's parameter name.
struct DamagedCase {
  const char* name;
  std::string bytes;
};

// Four bytes as PutI32 writes them, used to assemble damaged images field by field.
std::string Int32Bytes(int32_t v) {
  std::string s(4, '\0');
  kura::PutI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

class DamagedLockFileTest : public LockFileTest,
                            public testing::WithParamInterface<DamagedCase> {};

// A lock file whose list cannot be read leaves the directory read-only (no locking, nothing
// written) after a bounded number of attempts; it never crashes, hangs or allocates wildly.
TEST_P(DamagedLockFileTest, OpensReadOnlyWithoutTouchingTheFile) {
  kura_test::WriteNativeFile(LockNative(), GetParam().bytes);
  uint64_t start = platform::TickCount();
  auto locks = OpenLocks();
  // The elapsed ticks are bounded by 10000, so a damaged size must not keep the open retrying or
  // reading indefinitely.
  EXPECT_LT(platform::TickCount() - start, 10000u);
  EXPECT_TRUE(locks->ReadOnly());
  // In read-only mode lock requests still report success, so callers carry on without real locks.
  TDataTableLocks* table = locks->AddDataTable("A");
  EXPECT_TRUE(table->WriteLock(true));
  table->WriteUnlock(true);
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), GetParam().bytes);
}

// Apart from the two-byte counter, each case has a full counter followed by a bad list-size field:
// missing, 2, 0x7FFFFFFF, 100 with only "\3abc" after it, or 7 with a name whose length byte
// (octal \12, ten) exceeds the two bytes present. The last case pairs counter -5 with size 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLockFileTest,
    testing::Values(
        DamagedCase{"ShortCounter", std::string("\1\0", 2)},
        DamagedCase{"NoListSize", Int32Bytes(3)},
        DamagedCase{"ListSizeBelowFour", Int32Bytes(3) + Int32Bytes(2)},
        DamagedCase{"ImpossibleListSize", Int32Bytes(3) + Int32Bytes(0x7FFFFFFF)},
        DamagedCase{"ListPastTheEnd", Int32Bytes(3) + Int32Bytes(100) + "\3abc"},
        DamagedCase{"NameLongerThanItsBytes", Int32Bytes(3) + Int32Bytes(7) + "\12ab"},
        DamagedCase{"NegativeCounter", Int32Bytes(-5) + Int32Bytes(4)}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// An empty lock file is what a program leaves when it dies between creating the file and
// writing its list: it is filled as a missing one is, and the directory stays writable.
TEST_F(LockFileTest, EmptyLockFileLeftByACrashIsMadeAgain) {
  for (const char* name : {"kamoku.dat", "SORAMI.DAT"}) {
    kura_test::WriteNativeFile(dir_.NativePath(name), "x");
  }
  // An empty file is filled as a missing one would be: kamoku and SORAMI are registered, and the
  // directory stays writable.
  kura_test::WriteNativeFile(LockNative(), "");
  auto locks = OpenLocks();
  EXPECT_FALSE(locks->ReadOnly());
  EXPECT_EQ(locks->TableCount(), 2u);
  const std::string bytes = kura_test::ReadNativeFile(LockNative());
  ASSERT_GE(bytes.size(), 8u);
  TDataTableLocks* table = locks->AddDataTable("A");
  EXPECT_TRUE(table->WriteLock(true));
  table->WriteUnlock(true);
  // Adding A grows the file by two bytes, one length byte and one name byte, matching the list
  // format decoded at the end of this file.
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()).size(), bytes.size() + 2)
      << "the new table is registered in the file";
}

// Two readers of one table hold different bytes of its read region; a writer waits while
// either holds its byte and gets the region once both are gone.
TEST_F(LockFileTest, WriterWaitsForEveryReader) {
  // T is registered first, so every process below sees it with ID 1.
  OpenLocks()->AddDataTable("T");
  struct Reader {
    Signal locked, release;
    std::string slot_file;
  };
  Reader readers[2];
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 2; ++i) {
    Reader& r = readers[i];
    r.slot_file = dir_.NativePath("slot" + std::to_string(i));
    // Each reader child reports which read slot it took through a file, since Signal only carries
    // the notice itself.
    children.push_back(std::make_unique<ChildProcess>([&] {
      TDataEngine engine;
      engine.Initialize("kura.lck");
      auto locks = OpenLocks(engine);
      TDataTableLocks* t = locks->AddDataTable("T");
      if (!t->ReadLock()) return 1;
      kura_test::WriteNativeFile(r.slot_file, std::to_string(t->ReadLockSlot()));
      r.locked.Send();
      if (r.release.Wait() != '!') return 2;
      t->ReadUnlock();
      return 0;
    }));
  }
  // A patient writer (another process) gets the lock only after both readers released. It
  // starts here, before the test waits for anything, and tries when told to.
  Signal writer_go, writer_locked;
  ChildProcess writer([&] {
    if (writer_go.Wait() != '!') return 2;
    TDataEngine engine;
    engine.Initialize("kura.lck");
    // 5000 retries with a wait time of 2 give this writer room to outlast both readers, unlike the
    // fixture's fast retries.
    engine.SetWriteLockRetries(5000);
    engine.SetWriteLockWaitTime(2);
    auto w = OpenLocks(engine);
    TDataTableLocks* t = w->AddDataTable("T");
    // WriteLock(true) also takes the transaction byte; the child exits 0 only if that lock was
    // newly taken.
    bool took_trans = t->WriteLock(true);
    writer_locked.Send();
    return took_trans ? 0 : 1;
  });
  ASSERT_EQ(readers[0].locked.Wait(), '!');
  ASSERT_EQ(readers[1].locked.Wait(), '!');
  int slot0 = std::stoi(kura_test::ReadNativeFile(readers[0].slot_file));
  int slot1 = std::stoi(kura_test::ReadNativeFile(readers[1].slot_file));
  EXPECT_NE(slot0, slot1);
  auto slot_region = [&](int slot) {
    return kura::TableReadSlot(engine_, 1, static_cast<uint16_t>(slot));
  };
  // Picks a slot that neither reader holds: slots run from 1 to 65534, and slot % 65534 + 1 is the
  // next one, with 65534 wrapping to 1. For slot0 = 65534 and slot1 = 1, the slot after slot0 is
  // taken, so the slot after slot1, which is 2, is probed.
  TLockRegion free_byte = slot_region(slot0 % 65534 + 1 == slot1 ? slot1 % 65534 + 1
                                                                  : slot0 % 65534 + 1);
  EXPECT_EQ(HeldElsewhere({slot_region(slot0), slot_region(slot1), free_byte}),
            (std::vector<bool>{true, true, false}));

  // A writer with few retries gives up with KURA_WRITELOCK and leaves nothing held.
  auto locks = OpenLocks();
  TDataTableLocks* table = locks->AddDataTable("T");
  // The fixture's fast retries make this fail while the readers hold their bytes, and no part of
  // the request, the transaction byte included, stays held afterwards.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { table->WriteLock(true); }), kura::KURA_WRITELOCK);
  EXPECT_TRUE(table->LockStates().Empty());
  EXPECT_EQ(HeldElsewhere({kura::TableTransByte(engine_, 1)}), std::vector<bool>{false});

  // The patient writer tries now.
  writer_go.Send();
  // A zero result means nothing was received yet: the writer still waits while either reader holds
  // its slot.
  EXPECT_EQ(writer_locked.Wait(300), 0);
  readers[0].release.Send();
  EXPECT_EQ(children[0]->Wait(), 0);
  EXPECT_EQ(writer_locked.Wait(300), 0);
  readers[1].release.Send();
  EXPECT_EQ(children[1]->Wait(), 0);
  EXPECT_EQ(writer_locked.Wait(), '!');
  EXPECT_EQ(writer.Wait(), 0);
}

// Sessions of one process share the lock file's OS handle: they exclude each other exactly as
// two processes do.
TEST_F(LockFileTest, TwoDirectoryObjectsOfOneProcessConflict) {
  // a2 is refused every kind of lock while a1 holds the write lock, and each refusal leaves a2
  // with no state.
  auto first = OpenLocks();
  auto second = OpenLocks();
  TDataTableLocks* a1 = first->AddDataTable("A");
  TDataTableLocks* a2 = second->AddDataTable("A");
  ASSERT_EQ(a1->TableID(), a2->TableID());

  EXPECT_TRUE(a1->WriteLock(true));
  EXPECT_EQ(kura_test::EngineErrorOf([&] { a2->ReadLock(); }), kura::KURA_READLOCK);
  EXPECT_EQ(kura_test::EngineErrorOf([&] { a2->WriteLock(false); }), kura::KURA_WRITELOCK);
  EXPECT_EQ(kura_test::EngineErrorOf([&] { a2->TransLock(); }), kura::KURA_TRANSLOCK);
  EXPECT_TRUE(a2->LockStates().Empty());
  a1->WriteUnlock(true);
  EXPECT_TRUE(a1->LockStates().Empty());
  EXPECT_TRUE(a2->ReadLock());

  // A directory transaction covers every table's transaction byte; its transaction-write
  // region covers every table's write region.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { first->TransWriteLockDataDirectory(); }), kura::KURA_TRANSLOCK);
  a2->ReadUnlock();
  // Taking the directory transaction also marks a1 as transaction-locked.
  first->TransLockDataDirectory();
  EXPECT_TRUE(a1->LockStates().Contains(kura::lsTransLocked));
  EXPECT_EQ(kura_test::EngineErrorOf([&] { a2->TransLock(); }), kura::KURA_TRANSLOCK);
  first->TransWriteLockDataDirectory();
  EXPECT_TRUE(a1->LockStates().Contains(kura::lsWriteLocked));
  EXPECT_EQ(kura_test::EngineErrorOf([&] { a2->ReadLock(); }), kura::KURA_READLOCK);
  // The probe confirms that both directory regions are held at the OS level, not only recorded in
  // the states.
  EXPECT_EQ(HeldElsewhere({kura::DirectoryTransRegion(engine_),
                           kura::DirectoryTransWriteRegion(engine_)}),
            (std::vector<bool>{true, true}));
  // Unlocking in reverse order clears a1's states and frees A for a2.
  first->TransWriteUnlockDataDirectory();
  first->TransUnlockDataDirectory();
  EXPECT_TRUE(a1->LockStates().Empty());
  EXPECT_TRUE(a2->WriteLock(true));
  a2->WriteUnlock(true);
}

TEST_F(LockFileTest, LockStatesMakeRepeatedRequestsNoOps) {
  auto locks = OpenLocks();
  TDataTableLocks* t = locks->AddDataTable("A");
  TLockRegion trans = kura::TableTransByte(engine_, 1);
  TLockRegion write = kura::TableWriteRegion(engine_, 1);

  EXPECT_TRUE(t->TransLock());
  // A repeated request returns false rather than raising an error.
  EXPECT_FALSE(t->TransLock());
  EXPECT_FALSE(t->ReadLock());  // never while another state is set
  // The transaction byte is already held: the write lock takes only the region and reports
  // nothing new.
  EXPECT_FALSE(t->WriteLock(true));
  EXPECT_FALSE(t->WriteLock(true));
  EXPECT_EQ(HeldElsewhere({trans, write}), (std::vector<bool>{true, true}));
  // WriteUnlock(false) gives back the write region but keeps the transaction byte.
  t->WriteUnlock(false);
  EXPECT_EQ(t->LockStates(), kura::TLockStates(1u << kura::lsTransLocked));
  EXPECT_EQ(HeldElsewhere({trans, write}), (std::vector<bool>{true, false}));
  t->TransUnlock();
  EXPECT_TRUE(t->ReadLock());
  EXPECT_FALSE(t->ReadLock());
  // A read lock is not upgraded: its own byte lies inside the write region.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { t->WriteLock(false); }), kura::KURA_WRITELOCK);
  EXPECT_EQ(t->LockStates(), kura::TLockStates(1u << kura::lsReadLocked));
  t->ReadUnlock();
  EXPECT_EQ(HeldElsewhere({trans, write}), (std::vector<bool>{false, false}));
}

// A write lock refused after its transaction byte was held before the call keeps that byte:
// the failed request leaves the states as they were.
TEST_F(LockFileTest, FailedWriteLockKeepsATransactionByteHeldBefore) {
  auto holder = OpenLocks();
  auto locks = OpenLocks();
  TDataTableLocks* held = holder->AddDataTable("A");
  TDataTableLocks* t = locks->AddDataTable("A");
  // t holds A's transaction byte before it asks for the write region, which held will own by then.
  ASSERT_TRUE(t->TransLock());
  // Without the transaction byte the result reports nothing new, though the region is held.
  ASSERT_FALSE(held->WriteLock(false));
  ASSERT_TRUE(held->LockStates().Contains(kura::lsWriteLocked));
  EXPECT_EQ(kura_test::EngineErrorOf([&] { t->WriteLock(true); }), kura::KURA_WRITELOCK);
  EXPECT_EQ(t->LockStates(), kura::TLockStates(1u << kura::lsTransLocked));
  // Another process still sees t's transaction byte as held.
  EXPECT_EQ(HeldElsewhere({kura::TableTransByte(engine_, 1)}), std::vector<bool>{true});
}

TEST_F(LockFileTest, KilledHolderReleasesItsLocks) {
  OpenLocks()->AddDataTable("A");
  Signal locked;
  ChildProcess child([&] {
    TDataEngine engine;
    engine.Initialize("kura.lck");
    auto locks = OpenLocks(engine);
    // The child holds A's write region and the directory transaction, then sleeps, so only Kill
    // ends it while the locks are held.
    locks->AddDataTable("A")->WriteLock(false);
    locks->TransLockDataDirectory();
    locked.Send();
    platform::SleepMilliseconds(60000);
    return 0;
  });
  ASSERT_EQ(locked.Wait(), '!');
  auto locks = OpenLocks();
  TDataTableLocks* t = locks->AddDataTable("A");
  EXPECT_EQ(kura_test::EngineErrorOf([&] { t->WriteLock(true); }), kura::KURA_WRITELOCK);
  // Killing the child ends its process, and the OS drops that process's file locks, so the same
  // request then succeeds.
  child.Kill();
  EXPECT_TRUE(t->WriteLock(true));
  t->WriteUnlock(true);
  auto next = OpenLocks();
  // The list is still readable after the kill, and B gets ID 2.
  EXPECT_EQ(next->AddDataTable("B")->TableID(), 2);
  next->TransLockDataDirectory();
}

TEST_F(LockFileTest, ReadOnlyLockFileDisablesLockFileLocking) {
  OpenLocks()->AddDataTable("A");
  std::string bytes = kura_test::ReadNativeFile(LockNative());
  // The file is made read-only after A was registered, so its list can still be read but the file
  // cannot be locked or written.
  ASSERT_TRUE(platform::SetReadOnlyAttribute(LockPath(), true));
  auto locks = OpenLocks();
  ASSERT_TRUE(locks->ReadOnly());
  TDataTableLocks* a = locks->AddDataTable("A");
  TDataTableLocks* b = locks->AddDataTable("B");
  // Every request reports success, yet the probe finds none of the regions held and the file keeps
  // its bytes.
  EXPECT_TRUE(a->WriteLock(true));
  EXPECT_TRUE(b->ReadLock());
  locks->TransLockDataDirectory();
  locks->TransWriteLockDataDirectory();
  EXPECT_EQ(HeldElsewhere({kura::TableWriteRegion(engine_, 1), kura::TableTransByte(engine_, 1),
                           kura::DirectoryTransRegion(engine_),
                           kura::DirectoryTransWriteRegion(engine_)}),
            (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(kura_test::ReadNativeFile(LockNative()), bytes);
}

// A directory the user may not write: no lock file can be made, and the directory works
// without locks. Runs as an unprivileged user, since root may write anywhere.
TEST_F(LockFileTest, UnwritableDirectoryWorksWithoutALockFile) {
  // Only root can switch user, so runs without root skip this test.
  if (!kura_test::RunningAsRoot()) GTEST_SKIP() << "needs root to switch to uid 65534";
  kura_test::WriteNativeFile(dir_.NativePath("a.dat"), "x");
  // Mode 0755 leaves the directory writable only by its owner, root, so uid 65534 cannot create
  // the lock file there.
  ASSERT_TRUE(kura_test::SetNativeMode(dir_.native(), 0755));
  ChildProcess child([&] {
    // Exit code 100 marks a failed switch, so the parent skips the test rather than failing it.
    if (!kura_test::DropToNobody()) return 100;
    TDataEngine engine;
    engine.Initialize("kura.lck");
    auto locks = OpenLocks(engine);
    if (!locks->ReadOnly()) return 1;
    TDataTableLocks* a = locks->AddDataTable("a");
    // The child needs WriteLock(true) to succeed and a following TransLock to return false.
    if (!a->WriteLock(true) || a->TransLock()) return 2;
    a->WriteUnlock(true);
    return kura_test::NativeFileExists(LockNative()) ? 3 : 0;
  });
  int status = child.Wait();
  if (status == 100) GTEST_SKIP() << "cannot switch to uid 65534";
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(kura_test::NativeFileExists(LockNative()));
}

TEST(LockFileListTest, DecodeRefusesListsThatAreNotWhole) {
  std::vector<std::string> names;
  // Each entry is one length byte followed by that many bytes, so the 0 makes an empty name.
  const std::vector<uint8_t> whole = {2, 'a', 'b', 0, 3, 'x', 'y', 'z'};
  ASSERT_TRUE(kura::DecodeLockFileList(whole.data(), whole.size(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "", "xyz"}));
  // Every other cut ends inside an entry, and a partial list is refused.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    if (cut == 3 || cut == 4) continue;  // ends exactly after an entry
    EXPECT_FALSE(kura::DecodeLockFileList(whole.data(), cut, &names)) << cut;
  }
  // 4097 zero bytes are 4097 empty names, one more than allowed, while 4096 of them decode.
  std::vector<uint8_t> too_many(4097, 0);
  EXPECT_FALSE(kura::DecodeLockFileList(too_many.data(), too_many.size(), &names));
  EXPECT_TRUE(kura::DecodeLockFileList(too_many.data(), 4096, &names));
  EXPECT_EQ(names.size(), 4096u);
}

}  // namespace

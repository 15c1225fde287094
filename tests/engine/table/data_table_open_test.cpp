/*
 * Tests how tables are opened: the error each kind of damaged file gives, how a session shares its
 * table and directory objects, exclusive and read-only opens, tables kept open after their last
 * close, and the in-memory directory. Patch, Truncate and I32 damage files on disk between
 * creating and opening a table. OpenOrderTest applies each OpenCase's damage and then expects
 * either its error with no table object, open file or lock left behind, or a working table. Lock
 * probes run from a child process, so they report what another program would find locked rather
 * than what this process holds.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_file.h"
#include "engine/io/lock_regions.h"
#include "engine/format/data_file.h"
#include "engine/format/data_header.h"
#include "engine/format/index_file.h"
#include "engine/format/index_header.h"
#include "engine/format/index_page.h"
#include "engine/format/record.h"
#include "platform/file_system.h"
#include "tests/support/child_process.h"
#include "tests/support/lock_probe.h"
#include "tests/support/session_fixture.h"

namespace {

using kura::TDataDirectory;
using kura::TDataTable;
using kura_test::EngineErrorOf;
using kura_test::SessionFixture;
using kura_test::TempDir;

// Overwrites bytes of a native file in place.
void Patch(const std::string& native, size_t offset, const std::string& bytes) {
  // The whole file is read, changed in memory and written back, so its size never changes; the
  // assertion stops a patch that would run past the end.
  std::string contents = kura_test::ReadNativeFile(native);
  ASSERT_LE(offset + bytes.size(), contents.size());
  contents.replace(offset, bytes.size(), bytes);
  kura_test::WriteNativeFile(native, contents);
}

// Keeps only the first size bytes; a size beyond the end leaves the file whole, because substr
// stops at the end.
void Truncate(const std::string& native, size_t size) {
  kura_test::WriteNativeFile(native, kura_test::ReadNativeFile(native).substr(0, size));
}

// Returns the four bytes PutI32 writes for v, ready to be patched over a 32-bit header field.
std::string I32(int32_t v) {
  std::string s(4, '\0');
  kura::PutI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// One damage scenario: what to do to the files and the error the open must give; missing_index is
// checked only when the open succeeds.
struct OpenCase {
  const char* name;
  std::function<void(const TempDir&)> damage;
  uint16_t error;  // 0: the table opens
  bool missing_index = false;
};

const std::string kData = "T.dat";
const std::string kIndex = "T.idx";

// Each case damages one spot of one file; the index cases expect the data file to pass every
// check.
std::vector<OpenCase> OpenCases() {
  namespace d = kura::data_header_offsets;
  namespace i = kura::index_header_offsets;
  auto data = [](const TempDir& dir) { return dir.NativePath(kData); };
  auto index = [](const TempDir& dir) { return dir.NativePath(kIndex); };
  return {
      {"Intact", [](const TempDir&) {}, 0},
      {"NoDataFile", [=](const TempDir& dir) { platform::RemoveFile(dir.EnginePath(kData)); },
       kura::KURA_OSENOENT},
      {"ShortDataHeader", [=](const TempDir& dir) { Truncate(data(dir), 100); },
       kura::KURA_READERR},
      {"OldDataVersion", [=](const TempDir& dir) { Patch(data(dir), d::kVersionNum, "\5"); },
       kura::KURA_OLDVERSION},
      {"NewerDataVersion", [=](const TempDir& dir) { Patch(data(dir), d::kVersionNum, "\7"); },
       kura::KURA_BADSIGNATURE},
      {"ForeignDataSignature",
       [=](const TempDir& dir) { Patch(data(dir), d::kFileSignature, std::string(16, 'S')); },
       kura::KURA_BADSIGNATURE},
      {"TooManyFields", [=](const TempDir& dir) { Patch(data(dir), d::kFieldCount, "\x01\x04"); },
       kura::KURA_HEADERCORRUPT},
      {"EncryptedWithoutPassword",
       [=](const TempDir& dir) {
         // Sets the encrypted flag and overwrites the 16 bytes after it; the session holds no
         // password, so the open is refused.
         Patch(data(dir), d::kEncrypted, "\1" + std::string(16, 'P'));
       },
       kura::KURA_NOTSUFFTABLERIGHTS},
      // Found only by the header checks made under the table read lock.
      {"UnknownLocale",
       [=](const TempDir& dir) { Patch(data(dir), d::kLocaleID, I32(0x7FFF0000)); },
       kura::KURA_CANNOTLOADLDDRV},
      {"NoIndexFile", [=](const TempDir& dir) { platform::RemoveFile(dir.EnginePath(kIndex)); },
       0, true},
      {"ShortIndexFile", [=](const TempDir& dir) { Truncate(index(dir), 100); }, 0, true},
      {"OldIndexVersion", [=](const TempDir& dir) { Patch(index(dir), i::kVersionNum, "\4"); },
       kura::KURA_OLDVERSION},
      {"ForeignIndexSignature",
       [=](const TempDir& dir) { Patch(index(dir), i::kFileSignature, std::string(16, 'S')); },
       kura::KURA_BADSIGNATURE},
      {"IndexFreeChainOutsideTheFile",
       [=](const TempDir& dir) { Patch(index(dir), i::kNextFreePage, I32(999)); },
       kura::KURA_HEADERCORRUPT},
  };
}

class OpenOrderTest : public SessionFixture, public testing::WithParamInterface<OpenCase> {};

// Every check of the open, file by file; a failed open leaves no table object, no open file
// and no lock behind.
TEST_P(OpenOrderTest, OpensOrFailsWithTheFirstCheckThatFails) {
  const OpenCase& c = GetParam();
  CreateTable("T");
  TDataDirectory* directory = OpenDirectory();
  // The damage comes after the directory is open and before the table open, so only the table's
  // own checks meet it.
  c.damage(dir_);
  TDataTable* table = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { table = OpenTable(directory, "T"); }), c.error);
  if (c.error != 0) {
    EXPECT_EQ(directory->DataTableCount(), 0u);
    for (const std::string& path : {DataPath("T"), IndexPath("T")}) {
      // After a failed open, each remaining file must open exclusively, which works only if the
      // failed open closed its handles.
      if (!engine_.FileExists(path, false)) continue;
      kura::TBaseFile* file = nullptr;
      bool marked = false, read_only = false;
      // A handle above 0 means the exclusive open worked, and that handle is closed again at once.
      int32_t handle = engine_.OpenFile(path, false, &file, &marked, &read_only, {.Exclusive = true});
      EXPECT_GT(handle, 0) << path << " is still open";
      if (handle > 0) engine_.CloseFile(file, false, handle);
    }
  } else {
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsOpen());
    // NoIndexFile and ShortIndexFile still open, with MissingIndex set, and afterwards an index
    // file at least a header long exists with the current version.
    EXPECT_EQ(table->MissingIndex(), c.missing_index);
    EXPECT_EQ(table->IndexFile()->Header().VersionNum, kura::kIndexFileVersion);
    EXPECT_GE(kura_test::ReadNativeFile(dir_.NativePath(kIndex)).size(),
              static_cast<size_t>(kura::kIndexFileHeaderSize));
    EXPECT_NE(table->DataTableLocks(), nullptr);
  }
  // The open's read lock is given back in every case.
  EXPECT_EQ(kura_test::ProbeLocksFromChild(LockPath(), {{kura::TableWriteRegion(engine_, 1).offset,
                                                         kura::TableWriteRegion(engine_, 1).length}}),
            std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenOrderTest, testing::ValuesIn(OpenCases()),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return info.param.name;
                         });

class SharedTableTest : public SessionFixture {};

// "KAMOKU.dat" reaches the same object as "Kamoku", so table names match regardless of case and of
// the .dat extension.
TEST_F(SharedTableTest, CursorsOfASessionShareOneTableObject) {
  CreateTable("Kamoku");
  TDataDirectory* directory = OpenDirectory();
  TDataTable* first = OpenTable(directory, "Kamoku");
  TDataTable* second = OpenTable(directory, "KAMOKU.dat");
  EXPECT_EQ(first, second);
  // Each open adds one to both counts; the first table of the directory gets ID 1.
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(first->ClientUseCount(), 2);
  EXPECT_EQ(first->TableID(), 1);
  // The first close only drops a use: the object stays registered and open until the second close
  // removes it, and a third close of the stale pointer fails with KURA_OSENOENT.
  CloseTable(directory, first);
  EXPECT_EQ(directory->FindDataTable("kamoku"), first);
  EXPECT_TRUE(first->IsOpen());
  CloseTable(directory, second);
  EXPECT_EQ(directory->DataTableCount(), 0u);
  EXPECT_EQ(EngineErrorOf([&] { CloseTable(directory, first); }), kura::KURA_OSENOENT);
}

// One pair of opens: whether each is exclusive and whether the second goes through another
// session.
struct ExclusiveCase {
  const char* name;
  bool first_exclusive;
  bool second_exclusive;
  bool second_in_other_session;
};

class ExclusiveOpenTest : public SessionFixture,
                          public testing::WithParamInterface<ExclusiveCase> {};

// Exclusive opens conflict with every other open, inside the session (KURA_OSEACCES from the
// directory) and across sessions (KURA_OSEACCES from the share modes of the files).
TEST_P(ExclusiveOpenTest, ConflictingOpenIsRefusedWithAccessDenied) {
  const ExclusiveCase& c = GetParam();
  CreateTable("T");
  TDataTable* first = OpenTable(OpenDirectory(), "T", c.first_exclusive);
  // Inside one session the second open reaches the table already held; across sessions it meets
  // the share modes of the files.
  TDataDirectory* other = OpenDirectory(c.second_in_other_session ? NewSession() : session_);
  EXPECT_EQ(EngineErrorOf([&] { OpenTable(other, "T", c.second_exclusive); }),
            kura::KURA_OSEACCES);
  // The refused open neither adds a use nor closes the first table.
  EXPECT_EQ(first->UseCount(), 1);
  EXPECT_TRUE(first->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusiveOpenTest,
    testing::Values(ExclusiveCase{"SharedThenExclusive", false, true, false},
                    ExclusiveCase{"ExclusiveThenShared", true, false, false},
                    ExclusiveCase{"ExclusiveThenExclusive", true, true, false},
                    ExclusiveCase{"OtherSessionShared", true, false, true},
                    ExclusiveCase{"OtherSessionExclusive", false, true, true}),
    [](const testing::TestParamInfo<ExclusiveCase>& info) { return info.param.name; });

class ReadOnlyFileTest : public SessionFixture, public testing::WithParamInterface<const char*> {};

// A table with the read-only attribute on any of its files opens read-only, takes no lock-file
// lock and is not registered in the lock file.
TEST_P(ReadOnlyFileTest, MarkedTableOpensReadOnlyWithoutRegistering) {
  TDataDirectory* directory = OpenDirectory();  // the lock file exists before the table
  CreateTable("T");
  // Snapshot of the lock file, to show that the read-only open writes nothing to it.
  std::string lock_file = kura_test::ReadNativeFile(dir_.NativePath("kura.lck"));
  // The parameter is the file name, so only one of the two files carries the attribute in each
  // case.
  ASSERT_TRUE(platform::SetReadOnlyAttribute(dir_.EnginePath(GetParam()), true));
  TDataTable* table = OpenTable(directory, "T");
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_TRUE(table->MarkedReadOnly());
  EXPECT_EQ(table->DataTableLocks(), nullptr);
  // -1 means the lock file has no entry for the table.
  EXPECT_EQ(directory->Locks()->FindDataTable("T"), -1);
  EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("kura.lck")), lock_file);
  // Lock calls do nothing on such a table; semaphores still work.
  EXPECT_EQ(table->ReadLockTable(), kura::TTableChange::Unchanged);
  EXPECT_EQ(table->LockRecord(1), kura::TTableChange::Unchanged);
  EXPECT_FALSE(table->CheckForRecordLock(1));
  EXPECT_TRUE(table->LockSemaphore(3));
  // false means nothing was written, even with both headers forced.
  EXPECT_FALSE(table->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true}));
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFileTest, testing::Values("T.dat", "T.idx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Drops the leading "T." so the cases are named dat and idx.
                           return std::string(info.param).substr(2);
                         });

// With KeepTablesOpen the last close keeps the files and caches but gives every lock back; a
// reopen reads nothing, and the next lock still notices what others changed meanwhile.
TEST_F(SharedTableTest, KeptTableReleasesItsLocksAndReadsNothingWhenReopened) {
  CreateTable("T");
  // The true argument opens the directory with tables kept open after their last close.
  TDataDirectory* directory = OpenDirectory(nullptr, true);
  TDataTable* table = OpenTable(directory, "T");
  kura_test::AppendAmount(table, 5);
  static_cast<void>(table->LockRecord(1));
  table->ReadUnlockTable();
  ASSERT_TRUE(table->CheckForRecordLock(1));
  // The last close keeps the object registered and its files open, but gives back the record lock
  // both in memory and on disk.
  CloseTable(directory, table);
  ASSERT_EQ(directory->FindDataTable("T"), table);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_FALSE(table->CheckForRecordLock(1));
  EXPECT_TRUE(table->DataTableLocks()->LockStates().Empty());
  EXPECT_EQ(kura_test::ProbeLocksFromChild(DataPath("T"), {{kura::RecordLockByte(engine_, 1).offset, 1}}),
            std::vector<bool>{false});

  // Another program appends a record while the table sits closed but kept.
  kura_test::ChildProcess writer(kura_test::kWriteAsAnotherProgram,
                                 {dir_.engine(), "T", "append:6"});
  ASSERT_EQ(writer.Wait(), 0);

  // The reopen returns the same object and reads nothing, so the count is still 1; the read lock
  // then finds the change, reloads and reports Changed.
  EXPECT_EQ(OpenTable(directory, "T"), table);
  EXPECT_EQ(table->DataFile()->RecordCount(), 1);
  EXPECT_EQ(table->ReadLockTable(), kura::TTableChange::Changed);
  EXPECT_EQ(table->DataFile()->RecordCount(), 2);
  table->ReadUnlockTable();
}

// A table opened read-only may not write: a missing index file is not made anew, the records
// stay readable, and the table still takes part in the locking.
TEST_F(SharedTableTest, ReadOnlyOpenLeavesAMissingIndexMissing) {
  CreateTable("T");
  ASSERT_TRUE(platform::RemoveFile(IndexPath("T")));
  TDataDirectory* directory = OpenDirectory();
  // Read-only is set before the open, so the open may not create the missing index file.
  directory->SetTablesReadOnly(true);
  TDataTable* table = OpenTable(directory, "T");
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->MarkedReadOnly());
  EXPECT_TRUE(table->MissingIndex());
  // The table opens with its index file closed and none created on disk.
  EXPECT_FALSE(table->IndexFile()->IsOpen());
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("T.idx")));
  // It is still registered in the lock file, so it gets ID 1 and its read lock is recorded.
  EXPECT_EQ(table->TableID(), 1);
  EXPECT_EQ(table->ReadLockTable(), kura::TTableChange::Unchanged);
  EXPECT_TRUE(table->DataTableLocks()->LockStates().Contains(kura::lsReadLocked));
  table->ReadUnlockTable();
}

// Private buffers for a cursor: sized like the table's blocks, never part of a cache.
TEST_F(SharedTableTest, PrivateBuffersStayOutOfTheCaches) {
  CreateTable("T");
  TDataTable* table = OpenTable(OpenDirectory(), "T");
  // Both buffers are owned by the caller and sized from the file definitions; buffer counts of 0
  // show neither entered a cache.
  std::unique_ptr<kura::TRecord> record = table->CreateRecord();
  std::unique_ptr<kura::TPage> page = table->CreatePage(0);
  EXPECT_EQ(record->Size(), table->DataFile()->RecordLength());
  EXPECT_EQ(page->KeySize(), table->IndexFile()->GetIndexDefinition(0)->KeySize);
  EXPECT_EQ(table->DataFile()->BufferCount(), 0);
  EXPECT_EQ(table->IndexFile()->BufferCount(), 0);
}

// The in-memory directory keeps its lock file in the engine's memory registry; its sessions
// lock against each other as disk directories do.
TEST_F(SharedTableTest, InMemoryDirectoryLocksInMemory) {
  // Both sessions open with an empty path; the table IDs below show they share one lock registry,
  // which lives in the engine and not on disk.
  TDataDirectory* first = session_->OpenDataDirectory("memory", "", false);
  TDataDirectory* second = NewSession()->OpenDataDirectory("Memory", "", false);
  ASSERT_TRUE(first->InMemory());
  EXPECT_FALSE(first->ReadOnly());
  EXPECT_TRUE(engine_.FileExists("kura.lck", true));
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("kura.lck")));
  // Adding "a" in the second session gives the ID of "A": the two sessions share one lock file and
  // table names match regardless of case.
  kura::TDataTableLocks* a = first->Locks()->AddDataTable("A");
  EXPECT_EQ(second->Locks()->AddDataTable("a")->TableID(), a->TableID());
  // A write lock held through one session makes the other session's read lock fail with
  // KURA_READLOCK.
  EXPECT_TRUE(a->WriteLock(true));
  EXPECT_EQ(EngineErrorOf([&] { second->Locks()->TableLocks(0)->ReadLock(); }),
            kura::KURA_READLOCK);
  a->WriteUnlock(true);
}

TEST_F(SharedTableTest, DirectoryObjectsAreSharedPerPathInASession) {
  TDataDirectory* first = session_->OpenDataDirectory("db", dir_.engine(), false);
  // Leading spaces and a trailing backslash are normalised away, so this path reaches the first
  // object and raises its use count to 2.
  TDataDirectory* second = session_->OpenDataDirectory("other", "  " + dir_.engine() + "\\ ", false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  // Directory keeps a trailing backslash, while the proper name comes without one.
  EXPECT_EQ(first->Directory(), dir_.engine() + "\\");
  EXPECT_EQ(first->GetProperDataDirectoryName(), dir_.engine());
  // With the fourth argument true the same path gets its own object.
  TDataDirectory* named = session_->OpenDataDirectory("other", dir_.engine(), false, true);
  EXPECT_NE(named, first);
  // Another session gets its own object for the same path.
  EXPECT_NE(NewSession()->OpenDataDirectory("db", dir_.engine(), false), first);
  // Each close drops one use: the first leaves two directory objects, and the second removes the
  // shared one, leaving only the named one.
  session_->CloseDataDirectory(first);
  EXPECT_EQ(session_->DataDirectoryCount(), 2u);
  session_->CloseDataDirectory(first);
  EXPECT_EQ(session_->DataDirectoryCount(), 1u);
}

}  // namespace

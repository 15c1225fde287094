/*
 * Tests OsFile, the file handle of the platform layer, for the Windows semantics it must give on
 * every host: byte-range locks, share modes, open errors, read-only files, and I/O through the
 * pointer or at given offsets. Each OsFileTest starts with an empty table.dat, reached through the
 * engine path for OsFile and through the native path for the kura_test helpers. Lock, share-mode
 * and read-share cases are tables fed to parameterised suites. The share suites run every case
 * twice, once with the holding handle in this process and once in a child run by ChildProcess.
 * There, Signal messages make the parent probe only while the child holds the file, and let the
 * child go only after the probe.
 */
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FileAccess;
using platform::FileShare;
using platform::OsFile;
using platform::SeekOrigin;

constexpr int64_t kTop = INT64_MAX;  // 0x7FFFFFFFFFFFFFFF, the large-file lock byte

// Opens an existing file for reading and writing, sharing both, unless told otherwise. The share
// comes before the access here, the reverse of OpenExisting's order.
std::unique_ptr<OsFile> Open(const std::string& path, FileShare share = FileShare::kReadWrite,
                             FileAccess access = FileAccess::kReadWrite) {
  return OsFile::OpenExisting(path, access, share);
}

class OsFileTest : public testing::Test {
 protected:
  // Creates the empty table.dat that every test opens. dir_ must stay declared before path_ and
  // native_, because their initializers call it.
  void SetUp() override {
    kura_test::WriteNativeFile(native_, "");
  }
  kura_test::TempDir dir_;
  std::string path_ = dir_.EnginePath("table.dat");
  std::string native_ = dir_.NativePath("table.dat");
};

// ---------------------------------------------------------------------------------------------
// Byte-range locks within one process: every step runs on handle 0 or 1 of the same file.

struct LockStep {
  // Which of the scenario's two handles the step uses, 0 or 1.
  int handle;
  bool lock;  // false: unlock
  int64_t offset;
  // The step covers bytes offset through offset + length - 1. An unlock matches only on offset, as
  // UnlockByFirstByte shows.
  int64_t length;
  int expected_error;  // kErrorSuccess when the step must succeed
};

struct LockScenario {
  const char* name;
  std::vector<LockStep> steps;
};

class LockScenarios : public OsFileTest, public testing::WithParamInterface<LockScenario> {};

TEST_P(LockScenarios, FollowTheWindowsRules) {
  // Two handles on one file in one process. The scenarios rely on locks belonging to a handle
  // rather than to the process, so handle 1 conflicts with handle 0 as another process would.
  std::unique_ptr<OsFile> handles[2] = {Open(path_), Open(path_)};
  ASSERT_TRUE(handles[0] && handles[1]);
  int index = 0;
  for (const LockStep& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    // The error is cleared before each step, so a code left by an earlier step cannot satisfy the
    // check of a later failing one.
    platform::SetLastOsError(platform::kErrorSuccess);
    OsFile& file = *handles[step.handle];
    const bool ok = step.lock ? file.LockRange(step.offset, step.length)
                              : file.UnlockRange(step.offset, step.length);
    EXPECT_EQ(ok, step.expected_error == platform::kErrorSuccess);
    if (!ok) {
      EXPECT_EQ(platform::LastOsError(), step.expected_error);
    }
  }
  EXPECT_EQ(handles[0]->Size(), 0);  // locks never touch the file
}

constexpr int kOk = platform::kErrorSuccess;
// A lock fails with this code when any byte of it overlaps a range already held, by the other
// handle or by the same one, as SameHandleRefusesOverlap shows.
constexpr int kViolation = platform::kErrorLockViolation;
// An unlock fails with this code unless its offset is the first byte of a range held through that
// same handle. In UnlockByFirstByte, 105 lies inside 100..109 but is not its first byte, and
// handle 1 never held the range.
constexpr int kNotLocked = platform::kErrorNotLocked;
// Returned for a zero or negative length, a negative offset, or a range whose last byte would lie
// beyond kTop. For example, kTop with length 2 would end at kTop + 1, while 0 with length kTop
// ends at kTop - 1 and kTop with length 1 ends on kTop itself.
constexpr int kInvalid = platform::kErrorInvalidParameter;

// In TwoHandlesConflict, handle 0 holds bytes 100..109, so handle 1 is refused at 105..114, at 100
// and at 91..100, but gets 110..119 and 90..99, which only touch it. In TopOfTheLargeFileProfile,
// 65535 bytes from kTop - 65535 end on kTop - 1, the byte handle 0 holds, while 65534 stop one
// short. Handle 1's unlock with length 0 still frees its range.
INSTANTIATE_TEST_SUITE_P(
    OneProcess, LockScenarios,
    testing::Values(
        LockScenario{"TwoHandlesConflict",
                     {{0, true, 100, 10, kOk},
                      {1, true, 105, 10, kViolation},
                      {1, true, 100, 1, kViolation},
                      {1, true, 91, 10, kViolation},
                      {1, true, 110, 10, kOk},
                      {0, true, 119, 1, kViolation},
                      {1, true, 90, 10, kOk}}},
        LockScenario{"SameHandleRefusesOverlap",
                     {{0, true, 100, 10, kOk},
                      {0, true, 100, 10, kViolation},
                      {0, true, 105, 10, kViolation},
                      {0, true, 109, 1, kViolation},
                      {0, true, 50, 51, kViolation},
                      {0, true, 0, 1000, kViolation},
                      {0, true, 110, 5, kOk},
                      {0, true, 90, 10, kOk}}},
        LockScenario{"UnlockByFirstByte",
                     {{0, true, 100, 10, kOk},
                      {0, false, 105, 1, kNotLocked},
                      {1, false, 100, 10, kNotLocked},  // not locked through that handle
                      {0, false, 100, 1, kOk},          // the length is not compared
                      {1, true, 100, 10, kOk},
                      {0, false, 100, 10, kNotLocked}}},
        // The OS merges adjacent ranges of one handle; releasing one must keep the other.
        LockScenario{"AdjacentRangesOfOneHandleStaySeparate",
                     {{0, true, 0, 10, kOk},
                      {0, true, 10, 10, kOk},
                      {0, false, 0, 10, kOk},
                      {1, true, 10, 1, kViolation},
                      {1, true, 0, 10, kOk},
                      {0, false, 10, 10, kOk},
                      {1, true, 10, 10, kOk}}},
        LockScenario{"TopOfTheLargeFileProfile",
                     {{0, true, kTop - 1, 1, kOk},
                      {0, true, kTop - 65535, 65535, kViolation},  // ends at kTop - 1
                      {1, true, kTop - 65535, 65535, kViolation},
                      {1, true, kTop - 65535, 65534, kOk},
                      {1, true, kTop, 1, kOk},
                      {0, true, 0xFFFFFFFF, 1, kOk},
                      {0, false, kTop - 1, 1, kOk},
                      {0, true, kTop - 65535, 65535, kViolation},
                      {1, false, kTop - 65535, 0, kOk},
                      {0, true, kTop - 65535, 65535, kOk}}},
        LockScenario{"InvalidRanges",
                     {{0, true, 0, 0, kInvalid},
                      {0, true, 10, -1, kInvalid},
                      {0, true, -1, 2, kInvalid},
                      {0, true, kTop, 2, kInvalid},
                      {0, true, kTop - 1, 3, kInvalid},
                      {0, true, 0, kTop, kOk},
                      {1, true, kTop, 1, kOk}}}),
    [](const testing::TestParamInfo<LockScenario>& info) { return info.param.name; });

TEST_F(OsFileTest, ClosingAHandleReleasesItsLocksAndShareMode) {
  // The first handle shares nothing and also locks a byte, so both its share mode and its lock
  // must go away when it is closed.
  auto first = Open(path_, FileShare::kNone);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->LockRange(kTop - 1, 1));
  EXPECT_FALSE(Open(path_));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorSharingViolation);
  first.reset();
  // The new exclusive open and its lock on the same byte succeed only if closing the first handle
  // dropped both.
  auto second = Open(path_, FileShare::kNone);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->LockRange(kTop - 1, 1));
}

// ---------------------------------------------------------------------------------------------
// Byte-range locks between processes.

TEST_F(OsFileTest, LocksConflictWithAnotherProcessAndDieWithIt) {
  // The two signals carry single characters. The child sends L once it holds its three ranges,
  // waits for U before releasing the table region, and sends R when that is done.
  kura_test::Signal to_child, to_parent;
  kura_test::ChildProcess child([&] {
    auto file = Open(path_);
    if (!file) return 1;
    if (!file->LockRange(kTop - 1, 1)) return 2;                // record 1 of the large profile
    if (!file->LockRange(kTop - 65535, 65534)) return 3;        // ends just below it
    if (!file->LockRange(0xFFFEF000 - 65535, 65535)) return 4;  // a table write region
    to_parent.Send('L');
    if (to_child.Wait() != 'U') return 5;
    // Length 0 still releases the whole 65535-byte range, because an unlock is matched by its
    // first byte alone.
    if (!file->UnlockRange(0xFFFEF000 - 65535, 0)) return 6;
    to_parent.Send('R');
    to_child.Wait(60000);  // hold the rest until killed
    return 0;
  });
  ASSERT_EQ(to_parent.Wait(), 'L');
  auto file = Open(path_);
  ASSERT_TRUE(file);
  // The child holds kTop - 1, the range kTop - 65535..kTop - 2, and 0xFFFEF000 - 65535..0xFFFEF000
  // - 1. The probes just outside these ranges, at kTop - 65536, kTop, 0xFFFEF000 and 0, must be
  // free; each probe inside one must be refused.
  const struct {
    int64_t offset;
    int64_t length;
    bool free;
  } probes[] = {
      {kTop - 1, 1, false},         {kTop - 65535, 65535, false}, {kTop - 2, 1, false},
      {kTop - 65535, 1, false},     {kTop - 65536, 1, true},      {kTop, 1, true},
      {0xFFFEF000 - 1, 1, false},   {0xFFFEF000, 1, true},        {0, 1, true},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.offset);
    // A free probe is released at once, so later probes and the final checks see only the child's
    // locks.
    const bool locked = file->LockRange(probe.offset, probe.length);
    EXPECT_EQ(locked, probe.free);
    if (locked) {
      EXPECT_TRUE(file->UnlockRange(probe.offset, probe.length));
    } else {
      EXPECT_EQ(platform::LastOsError(), platform::kErrorLockViolation);
    }
  }
  to_child.Send('U');
  ASSERT_EQ(to_parent.Wait(), 'R');
  // After R the table region is free to this process, while the child's lock at kTop - 1 still
  // holds.
  EXPECT_TRUE(file->LockRange(0xFFFEF000 - 65535, 65535));
  EXPECT_FALSE(file->LockRange(kTop - 1, 1));
  child.Kill();  // as a crash would end it
  // The child's remaining locks end with its process, so both ranges at the top can now be taken
  // here.
  EXPECT_TRUE(file->LockRange(kTop - 1, 1));
  EXPECT_TRUE(file->LockRange(kTop - 65535, 65534));
  EXPECT_EQ(file->Size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Share modes, with the holder in this process or in another one.

enum class Opener { kOpenReadWrite, kOpenRead, kCreateAlways };

// held is the share mode of a first read-write handle. opener and requested describe the second
// open, and succeeds says whether that open must work.
struct ShareCase {
  const char* name;
  FileShare held;
  Opener opener;
  FileShare requested;
  bool succeeds;
};

struct ShareParam {
  // other_process puts the holding handle in a child process instead of this one.
  ShareCase c;
  bool other_process;
};

class ShareModes : public OsFileTest, public testing::WithParamInterface<ShareParam> {};

// Maps an Opener to its OsFile call. The final return is reached only by a value outside the enum.
std::unique_ptr<OsFile> OpenAs(const std::string& path, Opener opener, FileShare share) {
  switch (opener) {
    case Opener::kOpenReadWrite:
      return OsFile::OpenExisting(path, FileAccess::kReadWrite, share);
    case Opener::kOpenRead:
      return OsFile::OpenExisting(path, FileAccess::kRead, share);
    case Opener::kCreateAlways:
      return OsFile::CreateAlways(path, FileAccess::kReadWrite, share);
  }
  return nullptr;
}

TEST_P(ShareModes, ConflictOrCoexist) {
  const ShareCase& c = GetParam().c;
  // The file gets contents first, so afterwards its length tells a create-always that truncated it
  // from one that was refused.
  kura_test::WriteNativeFile(native_, "lock file contents");
  std::unique_ptr<OsFile> local_holder;
  std::unique_ptr<kura_test::ChildProcess> child;
  kura_test::Signal ready, done;
  if (GetParam().other_process) {
    // The child holds the file until done arrives. The parent opens only after ready, so the
    // holder is in place before the second open.
    child = std::make_unique<kura_test::ChildProcess>([&] {
      auto holder = Open(path_, c.held);
      if (!holder) return 1;
      ready.Send();
      done.Wait();
      return 0;
    });
    ASSERT_EQ(ready.Wait(), '!');
  } else {
    local_holder = Open(path_, c.held);
    ASSERT_TRUE(local_holder);
  }
  auto opened = OpenAs(path_, c.opener, c.requested);
  EXPECT_EQ(opened != nullptr, c.succeeds);
  if (!opened) {
    EXPECT_EQ(platform::LastOsError(), platform::kErrorSharingViolation);
  }
  // Whether the open truncated the file is recorded before the handles are closed, since opened is
  // null after the reset.
  const bool truncated = opened && c.opener == Opener::kCreateAlways;
  // Every handle is closed before the contents are read: an exclusive one keeps other readers out.
  opened.reset();
  local_holder.reset();
  if (child) {
    // done lets the child close its holder and exit. Exit code 1 means the child's own open
    // failed.
    done.Send();
    EXPECT_EQ(child->Wait(), 0);
  }
  // A create-always that fails leaves the holder's contents as they were.
  EXPECT_EQ(kura_test::ReadNativeFile(native_), truncated ? "" : "lock file contents");
}

// A kNone holder refuses every second open, including read-only and create-always. A kReadWrite
// holder admits shared opens of either kind, but refuses any second open that asks for kNone.
const ShareCase kShareCases[] = {
    {"ExclusiveRefusesShared", FileShare::kNone, Opener::kOpenReadWrite, FileShare::kReadWrite, false},
    {"ExclusiveRefusesExclusive", FileShare::kNone, Opener::kOpenReadWrite, FileShare::kNone, false},
    {"ExclusiveRefusesReaders", FileShare::kNone, Opener::kOpenRead, FileShare::kReadWrite, false},
    {"ExclusiveRefusesCreate", FileShare::kNone, Opener::kCreateAlways, FileShare::kReadWrite, false},
    {"SharedCoexist", FileShare::kReadWrite, Opener::kOpenReadWrite, FileShare::kReadWrite, true},
    {"SharedReaderCoexists", FileShare::kReadWrite, Opener::kOpenRead, FileShare::kReadWrite, true},
    {"SharedRefusesExclusive", FileShare::kReadWrite, Opener::kOpenReadWrite, FileShare::kNone, false},
    {"SharedRefusesExclusiveCreate", FileShare::kReadWrite, Opener::kCreateAlways, FileShare::kNone, false},
    {"SharedAllowsSharedCreate", FileShare::kReadWrite, Opener::kCreateAlways, FileShare::kReadWrite, true},
};

// Each share case runs once with the holder here and once in a child, making eighteen instances.
std::vector<ShareParam> AllShareParams() {
  std::vector<ShareParam> params;
  for (bool other_process : {false, true}) {
    for (const ShareCase& c : kShareCases) params.push_back({c, other_process});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Holders, ShareModes, testing::ValuesIn(AllShareParams()),
                         [](const testing::TestParamInfo<ShareParam>& info) {
                           // Each instance name joins the holder's side and the case name, so
                           // every name is unique.
                           return std::string(info.param.other_process ? "OtherProcess_"
                                                                       : "SameProcess_") +
                                  info.param.c.name;
                         });

// ---------------------------------------------------------------------------------------------
// Reading while refusing writers (FileShare::kRead), against holders that use this layer and
// holders that open the file the plain POSIX way, as any other program does.

enum class Holder { kPosixWriter, kPosixReader, kSharedWriter, kSharedReader, kExclusive, kReadShare };

struct ReadShareCase {
  const char* name;
  Holder holder;
  // Whether a kRead open for reading must succeed while the holder has the file.
  bool opens;
};

struct ReadShareParam {
  ReadShareCase c;
  bool other_process;
};

class ReadShare : public OsFileTest, public testing::WithParamInterface<ReadShareParam> {};

// Opens the file as `holder`; true when it is held. The holder's handles live in *fd or *file.
bool Hold(Holder holder, const std::string& path, const std::string& native, int* fd,
          std::unique_ptr<OsFile>* file) {
  // The POSIX holders call open() with no share mode at all. On Windows they cannot be made, so
  // they report failure, and the case table leaves them out there.
  switch (holder) {
#ifndef _WIN32
    case Holder::kPosixWriter:
      *fd = open(native.c_str(), O_WRONLY);
      return *fd >= 0;
    case Holder::kPosixReader:
      *fd = open(native.c_str(), O_RDONLY);
      return *fd >= 0;
#else
    case Holder::kPosixWriter:
    case Holder::kPosixReader:
      (void)native;
      (void)fd;
      return false;
#endif
    case Holder::kSharedWriter:
      *file = OsFile::OpenExisting(path, FileAccess::kReadWrite, FileShare::kReadWrite);
      break;
    case Holder::kSharedReader:
      *file = OsFile::OpenExisting(path, FileAccess::kRead, FileShare::kReadWrite);
      break;
    case Holder::kExclusive:
      *file = OsFile::OpenExisting(path, FileAccess::kRead, FileShare::kNone);
      break;
    case Holder::kReadShare:
      *file = OsFile::OpenExisting(path, FileAccess::kRead, FileShare::kRead);
      break;
  }
  // Reached only by the OsFile holders; the POSIX cases return earlier.
  return *file != nullptr;
}

TEST_P(ReadShare, RefusesWritersAndExclusiveHolders) {
  const ReadShareCase& c = GetParam().c;
  int fd = -1;
  std::unique_ptr<OsFile> file;
  std::unique_ptr<kura_test::ChildProcess> child;
  kura_test::Signal ready, done;
  if (GetParam().other_process) {
    child = std::make_unique<kura_test::ChildProcess>([&] {
      if (!Hold(c.holder, path_, native_, &fd, &file)) return 1;
      ready.Send();
      done.Wait();
      return 0;
    });
    ASSERT_EQ(ready.Wait(), '!');
  } else {
    ASSERT_TRUE(Hold(c.holder, path_, native_, &fd, &file));
  }
  // Cleared so that a refused open must set the sharing-violation code itself.
  platform::SetLastOsError(platform::kErrorSuccess);
  // A read-only open that refuses other writers. It must fail against any holder with write access
  // or no sharing, including a plain POSIX writer that asked for no share mode, and must coexist
  // with every reader.
  auto reader = OsFile::OpenExisting(path_, FileAccess::kRead, FileShare::kRead);
  EXPECT_EQ(reader != nullptr, c.opens);
  if (!reader) {
    EXPECT_EQ(platform::LastOsError(), platform::kErrorSharingViolation);
  }
  if (child) {
    done.Send();
    EXPECT_EQ(child->Wait(), 0);
  }
#ifndef _WIN32
  // A POSIX holder's descriptor has no OsFile to close it, so it is closed here.
  if (fd >= 0) close(fd);
#endif
}

// Writers and exclusive holders must refuse the kRead open, while readers and other kRead holders
// coexist with it.
const ReadShareCase kReadShareCases[] = {
#ifndef _WIN32
    // Programs that open the file without share modes, as POSIX programs do.
    {"PlainWriterRefuses", Holder::kPosixWriter, false},
    {"PlainReaderCoexists", Holder::kPosixReader, true},
#endif
    {"SharedWriterRefuses", Holder::kSharedWriter, false},
    {"SharedReaderCoexists", Holder::kSharedReader, true},
    {"ExclusiveRefuses", Holder::kExclusive, false},
    {"ReadShareCoexists", Holder::kReadShare, true},
};

std::vector<ReadShareParam> AllReadShareParams() {
  std::vector<ReadShareParam> params;
  for (bool other_process : {false, true}) {
    for (const ReadShareCase& c : kReadShareCases) params.push_back({c, other_process});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Holders, ReadShare, testing::ValuesIn(AllReadShareParams()),
                         [](const testing::TestParamInfo<ReadShareParam>& info) {
                           return std::string(info.param.other_process ? "OtherProcess_"
                                                                       : "SameProcess_") +
                                  info.param.c.name;
                         });

TEST_F(OsFileTest, ReadShareHoldsOffExclusiveOpensAndIsForReadingOnly) {
  auto reader = OsFile::OpenExisting(path_, FileAccess::kRead, FileShare::kRead);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->share(), FileShare::kRead);
  // A kRead holder refuses a later open that shares nothing, but admits a reader that shares
  // reading and writing.
  EXPECT_FALSE(OsFile::OpenExisting(path_, FileAccess::kReadWrite, FileShare::kNone));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorSharingViolation);
  EXPECT_TRUE(OsFile::OpenExisting(path_, FileAccess::kRead, FileShare::kReadWrite));
  reader.reset();

  // kRead is only allowed with read access, so pairing it with read-write fails with invalid
  // parameter, whether the file is opened or created.
  EXPECT_FALSE(OsFile::OpenExisting(path_, FileAccess::kReadWrite, FileShare::kRead));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kRead));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorInvalidParameter);
}

// ---------------------------------------------------------------------------------------------
// Attributes and open failures.

TEST_F(OsFileTest, ReadOnlyAttributeRefusesWritingEvenToRoot) {
  // The file gets contents so that the refused opens can be shown to leave them untouched.
  kura_test::WriteNativeFile(native_, "keep");
  ASSERT_TRUE(platform::SetReadOnlyAttribute(path_, true));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(native_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // the attribute is the absence of every write bit
#endif
  platform::FileAttributes attributes;
  ASSERT_TRUE(platform::QueryFileAttributes(path_, &attributes));
  EXPECT_TRUE(attributes.read_only);

  // Both writing opens must fail with access denied and leave the contents, whoever runs the test,
  // because the write bits are gone.
  EXPECT_FALSE(Open(path_));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAccessDenied);
  EXPECT_FALSE(OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kReadWrite));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAccessDenied);
  EXPECT_EQ(kura_test::ReadNativeFile(native_), "keep");

  auto reader = Open(path_, FileShare::kReadWrite, FileAccess::kRead);
  ASSERT_TRUE(reader);
  char buffer[8] = {};
  // The 8-byte buffer receives the 4 bytes of "keep", the whole file.
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 4);
  // A write through a read-only handle returns -1 and sets access denied; cutting the file with
  // SetEndOfFile is refused too.
  EXPECT_EQ(reader->Write("x", 1), -1);
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAccessDenied);
  EXPECT_FALSE(reader->SetEndOfFile());
  // Locks work through a read-only handle too.
  EXPECT_TRUE(reader->LockRange(kTop - 1, 1));
  reader.reset();

  // Clearing the attribute lets a read-write open succeed again.
  ASSERT_TRUE(platform::SetReadOnlyAttribute(path_, false));
  EXPECT_TRUE(Open(path_));
}

TEST_F(OsFileTest, OpenFailuresCarryTheWindowsErrors) {
  ASSERT_TRUE(platform::MakeDirectory(dir_.EnginePath("folder")));
  // A missing final name gives file-not-found. A missing parent gives path-not-found, and so does
  // table.dat\x.dat, since table.dat is a file. Opening a folder as a file gives access denied for
  // every opener.
  const struct {
    std::string path;
    Opener opener;
    int error;
  } cases[] = {
      {dir_.EnginePath("missing.dat"), Opener::kOpenReadWrite, platform::kErrorFileNotFound},
      {dir_.EnginePath("missing.dat"), Opener::kOpenRead, platform::kErrorFileNotFound},
      {dir_.EnginePath("nofolder\\x.dat"), Opener::kOpenRead, platform::kErrorPathNotFound},
      {dir_.EnginePath("nofolder\\x.dat"), Opener::kCreateAlways, platform::kErrorPathNotFound},
      {dir_.EnginePath("table.dat\\x.dat"), Opener::kOpenRead, platform::kErrorPathNotFound},
      {dir_.EnginePath("folder"), Opener::kOpenRead, platform::kErrorAccessDenied},
      {dir_.EnginePath("folder"), Opener::kOpenReadWrite, platform::kErrorAccessDenied},
      {dir_.EnginePath("folder"), Opener::kCreateAlways, platform::kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so each case must set its own error code.
    platform::SetLastOsError(platform::kErrorSuccess);
    EXPECT_FALSE(OpenAs(c.path, c.opener, FileShare::kReadWrite));
    EXPECT_EQ(platform::LastOsError(), c.error);
  }
}

TEST_F(OsFileTest, FindsANameThatDiffersInCaseOnly) {
  kura_test::WriteNativeFile(dir_.NativePath("Kura.LCK"), "abc");
  // The lowercase engine name must find Kura.LCK on disk.
  auto file = Open(dir_.EnginePath("kura.lck"));
  ASSERT_TRUE(file);
  char buffer[4] = {};
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  file.reset();
  // Create-always reuses the existing entry instead of adding a second one.
  file = OsFile::CreateAlways(dir_.EnginePath("KURA.lck"), FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_TRUE(file);
  file.reset();
  // The entry keeps its original case and is now empty, so create-always truncated the file it
  // found rather than adding a second entry.
  EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("Kura.LCK")), "");
  EXPECT_EQ(kura_test::NamesIn(dir_.native()), (std::set<std::string>{"Kura.LCK", "table.dat"}));
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, positioning.

TEST_F(OsFileTest, SequentialTransfersMoveTheFilePointer) {
  auto file = OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("hello world", 11), 11);
  // Seek returns the new position, so seeking 0 from the current position reads the pointer
  // without moving it.
  EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 11);
  // Five back from the end of 11 bytes is position 6, where "world" starts.
  EXPECT_EQ(file->Seek(-5, SeekOrigin::kEnd), 6);
  char buffer[16] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 5);  // shortened at the end
  EXPECT_EQ(std::string(buffer), "world");
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
  // Seeking past the end is allowed, and a read there returns 0 bytes.
  EXPECT_EQ(file->Seek(100, SeekOrigin::kBegin), 100);
  EXPECT_EQ(file->Read(buffer, 1), 0);  // past the end
  // A seek to a negative position fails with -1 and invalid parameter.
  EXPECT_EQ(file->Seek(-1, SeekOrigin::kBegin), -1);
  EXPECT_EQ(platform::LastOsError(), platform::kErrorInvalidParameter);
  // A negative count is refused with -1.
  EXPECT_EQ(file->Read(buffer, -1), -1);
  // Positioned transfers leave the pointer alone.
  EXPECT_EQ(file->Seek(2, SeekOrigin::kBegin), 2);
  // The pointer sits at 2 while these transfers use offset 0. "J" replaces the "h" of hello, and
  // the pointer must still read 2 afterwards.
  EXPECT_EQ(file->WriteAt(0, "J", 1), 1);
  EXPECT_EQ(file->ReadAt(0, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "Jello");
  EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 2);
  EXPECT_TRUE(file->Flush());
}

TEST_F(OsFileTest, PositionedIoPastFourGigabytesOnASparseFile) {
  auto file = OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_TRUE(file);
  // 5 << 30 is 5368709120, so far is 5368721465, well beyond 32 bits.
  const int64_t far = (int64_t{5} << 30) + 12345;  // past 2^32
  ASSERT_EQ(file->WriteAt(far, "tail", 4), 4);
  // A write at far grows the file to far + 4, and the skipped bytes before it read back as zeros.
  EXPECT_EQ(file->Size(), far + 4);
  EXPECT_EQ(file->Seek(0, SeekOrigin::kEnd), far + 4);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(far, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  EXPECT_EQ(file->ReadAt(far - 4, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
  // The same through the file pointer, at an offset whose low 32 bits are small.
  EXPECT_EQ(file->Seek(int64_t{1} << 32, SeekOrigin::kBegin), int64_t{1} << 32);
  EXPECT_EQ(file->Write("mid", 3), 3);
  // If the high 32 bits of the offset were lost, the write and this read would land at offset 0
  // instead.
  EXPECT_EQ(file->ReadAt(int64_t{1} << 32, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "mid");
  // Bytes near the start are still zero, so the write at 2^32 did not spill into the low offsets.
  EXPECT_EQ(file->ReadAt(3, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));
}

TEST_F(OsFileTest, SetEndOfFileCutsAndExtendsAtThePointer) {
  auto file = OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Write(std::string(100, 'x').data(), 100), 100);
  ASSERT_EQ(file->Seek(40, SeekOrigin::kBegin), 40);
  // SetEndOfFile cuts the file at the pointer, here 40, leaving 40 bytes.
  ASSERT_TRUE(file->SetEndOfFile());
  EXPECT_EQ(file->Size(), 40);
  ASSERT_EQ(file->Seek(1000, SeekOrigin::kBegin), 1000);
  // With the pointer past the end, the same call extends the file to 1000 bytes.
  ASSERT_TRUE(file->SetEndOfFile());
  EXPECT_EQ(file->Size(), 1000);
  char buffer[2] = {};
  // Bytes 39 and 40 straddle the cut: 39 is the last x kept, and 40 lies in the extension.
  EXPECT_EQ(file->ReadAt(39, buffer, 2), 2);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(buffer[1], '\0');  // the cut bytes do not come back
  EXPECT_TRUE(file->Flush());
  file.reset();
  // The native size confirms that the extension reached the file on disk once the handle was
  // closed.
  EXPECT_EQ(kura_test::ReadNativeFile(native_).size(), 1000u);
}

TEST_F(OsFileTest, CreateAlwaysTruncatesAnUnheldFile) {
  // An unheld file with contents is emptied, and the new handle reports the access, share mode and
  // engine path it was opened with.
  kura_test::WriteNativeFile(native_, "old contents");
  auto file = OsFile::CreateAlways(path_, FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->access(), FileAccess::kReadWrite);
  EXPECT_EQ(file->share(), FileShare::kNone);
  EXPECT_EQ(file->path(), path_);
}

}  // namespace

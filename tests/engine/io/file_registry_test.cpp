/*
 * Tests the engine's registry of open files, covering disk files and in-memory files chosen by the
 * boolean memory argument. The fixture wraps OpenFile, CreateFile and CloseFile: a positive handle
 * means success and a negative engine code means refusal. Opening a name that is already
 * registered returns the same TBaseFile object with the next handle number and a higher use count.
 * The last close frees a disk entry, while a memory file stays until DeleteFile. The tests also
 * cover name matching, exclusive and read-only opens, temporary files, rename and delete, name
 * listing, temp names, and range locks between engines and processes.
 */
#include "engine/io/file_registry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/base_file.h"
#include "engine/io/data_engine.h"
#include "engine/io/error_codes.h"
#include "engine/io/physical_file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/threads.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using kura::TBaseFile;
using kura::TDataEngine;
using kura_test::TempDir;

// These name the memory argument at call sites: false is a disk file, true is an in-memory one.
constexpr bool kDisk = false;
constexpr bool kMemory = true;

// An open through the registry with its results.
struct Opened {
  int32_t handle = 0;
  TBaseFile* file = nullptr;
  bool marked_read_only = false;
  bool read_only = false;
};

class FileRegistryTest : public testing::Test {
 protected:
  Opened Open(const std::string& name, bool memory = kDisk, bool exclusive = false,
              bool read_only = false, bool temporary = false) {
    return OpenWith(engine_, name, memory, exclusive, read_only, temporary);
  }
  static Opened OpenWith(TDataEngine& engine, const std::string& name, bool memory,
                         bool exclusive = false, bool read_only = false, bool temporary = false) {
    Opened o;
    // read_only is passed in as the request and read back as what was granted, so it is set before
    // the call.
    o.read_only = read_only;
    o.handle = engine.OpenFile(name, memory, &o.file, &o.marked_read_only, &o.read_only,
                               {.Exclusive = exclusive, .Temporary = temporary});
    return o;
  }
  Opened Create(const std::string& name, bool memory = kDisk, bool temporary = false) {
    Opened o;
    // Created files are never read-only here, and the last argument is always passed as false.
    o.handle = engine_.CreateFile(name, memory, &o.file, temporary, false);
    return o;
  }
  void Close(const Opened& o, bool memory = kDisk) {
    // CloseFile returns 0 on success; a negative value is an engine code.
    ASSERT_EQ(engine_.CloseFile(o.file, memory, o.handle), 0);
  }
  // A disk file with content, made outside the engine.
  std::string MakeFile(const std::string& name, const std::string& bytes = "content") {
    kura_test::WriteNativeFile(dir_.NativePath(name), bytes);
    return dir_.EnginePath(name);
  }
  std::string ReadAll(const Opened& o) {
    // Reads up to 1000 bytes from offset 0 with origin 0. A negative read count yields an empty
    // string, so a failed read fails the comparison instead of resizing to garbage.
    std::string bytes(1000, '\0');
    o.file->Seek(o.handle, 0, 0);
    int32_t n = o.file->Read(o.handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    bytes.resize(n < 0 ? 0 : n);
    return bytes;
  }

  TempDir dir_;
  TDataEngine engine_;
};

TEST_F(FileRegistryTest, ASecondOpenSharesTheObjectAndItsOSHandle) {
  std::string path = MakeFile("t.dat");
  Opened first = Open(path);
  ASSERT_GT(first.handle, 0);
  Opened second = Open(path);
  ASSERT_GT(second.handle, 0);
  EXPECT_EQ(second.file, first.file);
  // Handle numbers count up per object: the second open of the same file gets first + 1.
  EXPECT_EQ(second.handle, first.handle + 1);
  EXPECT_EQ(first.file->UseCount(), 2);
  auto* physical = dynamic_cast<kura::TPhysicalFile*>(first.file);
  ASSERT_NE(physical, nullptr);
  // The shared OS handle was opened for reading and writing.
  EXPECT_EQ(physical->PhysicalHandle()->access(), platform::FileAccess::kReadWrite);

  Close(first);
  EXPECT_EQ(ReadAll(second), "content") << "the OS handle stays open for the other handle";
  Close(second);
  int32_t index;
  EXPECT_FALSE(engine_.FindFile(path, kDisk, &index)) << "the last close frees the object";
  // After the object is freed, closing its old handle again reports KURA_OSENOENT.
  EXPECT_EQ(engine_.CloseFile(second.file, kDisk, second.handle), -kura::KURA_OSENOENT);
}

// Positioned transfers behave as a seek followed by the transfer, on both kinds of file; the
// disk kind leaves the shared OS file pointer where it was.
TEST_F(FileRegistryTest, PositionedTransfersActAtTheirOffset) {
  for (bool memory : {kDisk, kMemory}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    Opened o = Create(dir_.EnginePath(memory ? "m.dat" : "d.dat"), memory);
    ASSERT_GT(o.handle, 0);
    TBaseFile& f = *o.file;
    // Trace: "abcdef" followed by "XY" at 3 gives "abcXYf". Reading 3 bytes at 2 gives "cXY", and
    // 8 bytes at 4 stop at the end after 2 bytes, "Yf".
    ASSERT_EQ(f.WriteAt(o.handle, 0, "abcdef", 6), 6);
    ASSERT_EQ(f.WriteAt(o.handle, 3, "XY", 2), 2);
    char got[8] = {};
    EXPECT_EQ(f.ReadAt(o.handle, 2, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "cXY");
    EXPECT_EQ(f.ReadAt(o.handle, 4, got, 8), 2) << "shortened at the end";
    EXPECT_EQ(std::string(got, 2), "Yf");
    EXPECT_EQ(f.ReadAt(o.handle, 6, got, 1), 0) << "at the end";
    // A negative offset is refused with -1 for both reads and writes.
    EXPECT_EQ(f.ReadAt(o.handle, -1, got, 1), -1);
    EXPECT_EQ(f.WriteAt(o.handle, -1, "z", 1), -1);
    if (!memory) {
      // Seek with origin 0 moves to 1, and origin 1 with offset 0 reports the current position, so
      // 388 can see whether WriteAt moved it.
      ASSERT_EQ(f.Seek(o.handle, 1, 0), 1);
      ASSERT_EQ(f.WriteAt(o.handle, 8, "gh", 2), 2);
      EXPECT_EQ(f.Seek(o.handle, 0, 1), 1) << "the OS file pointer did not move";
    } else {
      ASSERT_EQ(f.WriteAt(o.handle, 8, "gh", 2), 2);
    }
    // Writing "gh" at 8 leaves bytes 6 and 7 unwritten, and they read as zeros.
    EXPECT_EQ(ReadAll(o), std::string("abcXYf\0\0gh", 10)) << "a gap past the end reads as zeros";
    EXPECT_EQ(f.WriteAt(o.handle, 4, nullptr, 0), 0) << "a write of nothing cuts the file there";
    EXPECT_EQ(ReadAll(o), "abcX");
    Close(o, memory);
  }
}

// Names are the same registered file whatever their letter case or surrounding blanks.
TEST_F(FileRegistryTest, NamesDifferingInCaseOrBlanksAreOneFile) {
  std::string path = MakeFile("Kamoku.dat");
  Opened first = Open(path);
  ASSERT_GT(first.handle, 0);
  // The aliases add leading and trailing spaces, or a leading tab, around the same path.
  std::string blanks = "  ";
  blanks += path;
  blanks += ' ';
  std::string tab = "\t";
  tab += dir_.EnginePath("kamoku.dat");
  for (const std::string& alias : {dir_.EnginePath("KAMOKU.DAT"), blanks, tab}) {
    Opened other = Open(alias);
    EXPECT_EQ(other.file, first.file) << '"' << alias << '"';
    Close(other);
  }
  Close(first);

  // In memory, where nothing else could join them.
  Opened memory = Create("\\memory\\Table.dat", kMemory);
  ASSERT_GT(memory.handle, 0);
  Close(memory, kMemory);
  // The memory entry outlived its close, so this open finds it by a differently cased and
  // blank-prefixed name.
  Opened alias = Open(" \\MEMORY\\table.DAT", kMemory);
  EXPECT_EQ(alias.file, memory.file);
  Close(alias, kMemory);
  // Different characters stay different files, also where a collation might call them equal.
  Opened wide = Create("\\memory\\\x82\x73\x82\x81\x82\x82\x82\x8c\x82\x85.dat", kMemory);
  ASSERT_GT(wide.handle, 0);
  // The new name must get an object of its own, not the one registered for Table.dat.
  EXPECT_NE(wide.file, memory.file);
  Close(wide, kMemory);
}

TEST_F(FileRegistryTest, ExclusiveConflictsAreRefusedWithoutTouchingTheDisk) {
  std::string path = MakeFile("t.dat");
  Opened shared = Open(path);
  ASSERT_GT(shared.handle, 0);
#ifndef _WIN32
  // Gone from the disk: only the registry can answer now. (Windows keeps a file that is open
  // from being deleted, so there the disk would refuse too; the check below still holds.)
  std::filesystem::remove(dir_.NativePath("t.dat"));
#endif
  // Both an exclusive open and a create of a name that is already open are refused with
  // KURA_OSEACCES.
  EXPECT_EQ(Open(path, kDisk, /*exclusive=*/true).handle, -kura::KURA_OSEACCES);
  EXPECT_EQ(Create(path).handle, -kura::KURA_OSEACCES);
  Close(shared);

  std::string other = MakeFile("u.dat");
  Opened exclusive = Open(other, kDisk, /*exclusive=*/true);
  ASSERT_GT(exclusive.handle, 0);
  // The reverse also holds: while the file is held exclusively, a plain open is refused.
  EXPECT_EQ(Open(other).handle, -kura::KURA_OSEACCES);
  Close(exclusive);

  // A file just created is exclusive until its creator closes it.
  Opened created = Create(dir_.EnginePath("new.dat"));
  ASSERT_GT(created.handle, 0);
  EXPECT_TRUE(created.file->Exclusive());
  EXPECT_EQ(Open(dir_.EnginePath("new.dat")).handle, -kura::KURA_OSEACCES);
  Close(created);
  // After the creator closes it, the same name opens normally.
  Opened reopened = Open(dir_.EnginePath("new.dat"));
  EXPECT_GT(reopened.handle, 0);
  Close(reopened);
}

TEST_F(FileRegistryTest, MissingFilesAndFoldersAreReportedAsMissing) {
  EXPECT_EQ(Open(dir_.EnginePath("none.dat")).handle, -kura::KURA_OSENOENT);
  EXPECT_EQ(Open(dir_.EnginePath("no\\such\\folder.dat")).handle, -kura::KURA_OSENOENT);
  // A memory name that was never created reports KURA_OSENOENT, the same as a missing disk file.
  EXPECT_EQ(Open("\\memory\\none.dat", kMemory).handle, -kura::KURA_OSENOENT);
  EXPECT_EQ(Create(dir_.EnginePath("no\\folder.dat")).handle, -kura::KURA_OSENOENT);
  // A null file pointer is reported as missing rather than dereferenced.
  EXPECT_EQ(engine_.CloseFile(nullptr, kDisk, 1), -kura::KURA_OSENOENT);
}

TEST_F(FileRegistryTest, TheReadOnlyAttributeGivesAMarkedReadOnlyHandle) {
  std::string path = MakeFile("r.dat");
  ASSERT_TRUE(platform::SetReadOnlyAttribute(path, true));
  Opened o = Open(path);
  ASSERT_GT(o.handle, 0);
  EXPECT_TRUE(o.read_only);
  EXPECT_TRUE(o.marked_read_only);
  // A write through a read-only handle returns -1, and the content is left unchanged, as ReadAll
  // shows.
  EXPECT_EQ(o.file->Write(o.handle, "x", 1), -1);
  EXPECT_EQ(ReadAll(o), "content");

  // A later caller asking for writing shares the read-only OS handle and is told so.
  Opened second = Open(path, kDisk, false, /*read_only=*/false);
  ASSERT_GT(second.handle, 0);
  EXPECT_TRUE(second.read_only);
  EXPECT_TRUE(second.marked_read_only);
  Close(second);
  Close(o);
}

TEST_F(FileRegistryTest, TemporaryFilesGoAwayWithTheirLastHandle) {
  std::string path = dir_.EnginePath("scratch.dat");
  Opened disk = Create(path, kDisk, /*temporary=*/true);
  ASSERT_GT(disk.handle, 0);
  EXPECT_EQ(disk.file->Write(disk.handle, "abc", 3), 3);
  EXPECT_TRUE(kura_test::NativeFileExists(dir_.NativePath("scratch.dat")));
  Close(disk);
  // Closing the last handle of a temporary disk file removes it from the disk.
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("scratch.dat")));

  Opened memory = Create("\\memory\\scratch.dat", kMemory, /*temporary=*/true);
  ASSERT_GT(memory.handle, 0);
  Close(memory, kMemory);
  EXPECT_FALSE(engine_.FileExists("\\memory\\scratch.dat", kMemory));
}

TEST_F(FileRegistryTest, MemoryFilesKeepTheirContentsUntilDeleted) {
  const std::string name = "\\memory\\keep.dat";
  Opened created = Create(name, kMemory);
  // The first handle of a new object is 1.
  ASSERT_EQ(created.handle, 1);
  ASSERT_EQ(created.file->Write(created.handle, "kept", 4), 4);
  Close(created, kMemory);
  EXPECT_TRUE(engine_.FileExists(name, kMemory));

  Opened again = Open(name, kMemory);
  ASSERT_GT(again.handle, 0);
  EXPECT_EQ(again.file, created.file);
  EXPECT_EQ(again.handle, 2) << "the object lived on, and so did its handle numbers";
  EXPECT_EQ(ReadAll(again), "kept");
  // A memory file cannot be deleted while a handle is open. Once it is deleted, both a second
  // delete and an open report KURA_OSENOENT.
  EXPECT_EQ(engine_.DeleteFile(name, kMemory), -kura::KURA_OSEACCES) << "deleting an open file";
  Close(again, kMemory);
  EXPECT_EQ(engine_.DeleteFile(name, kMemory), 0);
  EXPECT_FALSE(engine_.FileExists(name, kMemory));
  EXPECT_EQ(engine_.DeleteFile(name, kMemory), -kura::KURA_OSENOENT);
  EXPECT_EQ(Open(name, kMemory).handle, -kura::KURA_OSENOENT);
}

TEST_F(FileRegistryTest, RenameAndDeleteRefuseOpenFilesAndTakenNames) {
  std::string a = MakeFile("a.dat"), b = MakeFile("b.dat");
  std::string c = dir_.EnginePath("c.dat");
  Opened open_a = Open(a);
  // Rename refuses an open source, a destination that is open, and a destination that already
  // exists, all with KURA_OSEACCES.
  EXPECT_EQ(engine_.RenameFile(a, kDisk, c), -kura::KURA_OSEACCES);
  EXPECT_EQ(engine_.RenameFile(b, kDisk, a), -kura::KURA_OSEACCES) << "the new name is open";
  EXPECT_EQ(engine_.DeleteFile(a, kDisk), -kura::KURA_OSEACCES);
  Close(open_a);
  EXPECT_EQ(engine_.RenameFile(b, kDisk, a), -kura::KURA_OSEACCES) << "the new name exists";
  EXPECT_EQ(engine_.RenameFile(a, kDisk, c), 0);
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("a.dat")));
  EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("c.dat")), "content");
  EXPECT_EQ(engine_.DeleteFile(c, kDisk), 0);
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("c.dat")));
  EXPECT_EQ(engine_.DeleteFile(c, kDisk), -kura::KURA_OSENOENT);

  Opened m1 = Create("\\memory\\m1.dat", kMemory);
  Opened m2 = Create("\\memory\\m2.dat", kMemory);
  Close(m2, kMemory);
  // The same refusals apply to memory files: m1 is still open here, and later m2 exists, though it
  // is closed.
  EXPECT_EQ(engine_.RenameFile("\\memory\\m1.dat", kMemory, "\\memory\\m3.dat"),
            -kura::KURA_OSEACCES);
  Close(m1, kMemory);
  EXPECT_EQ(engine_.RenameFile("\\memory\\m1.dat", kMemory, "\\memory\\m2.dat"),
            -kura::KURA_OSEACCES);
  EXPECT_EQ(engine_.RenameFile("\\memory\\m1.dat", kMemory, "\\memory\\m0.dat"), 0);
  // The object survives its close, so the old pointer shows the new name.
  EXPECT_EQ(m1.file->FileName(), "\\memory\\m0.dat");
  int32_t index = -1;
  EXPECT_TRUE(engine_.FindFile("\\memory\\m0.dat", kMemory, &index));
  // The registry is kept sorted by name, so the renamed m0 moves ahead of m2 to index 0.
  EXPECT_EQ(index, 0) << "re-inserted at its sorted place";
  EXPECT_FALSE(engine_.FindFile("\\memory\\m1.dat", kMemory, &index));
  EXPECT_EQ(engine_.RenameFile("\\memory\\gone.dat", kMemory, "\\memory\\x.dat"),
            -kura::KURA_OSENOENT);
}

TEST_F(FileRegistryTest, FileNamesComeInEnumerationOrderFromDiskAndSortedFromMemory) {
  for (const char* name : {"b.dat", "a.dat", "c.idx", "d.DAT"}) MakeFile(name);
  std::filesystem::create_directory(dir_.NativePath("e.dat"));

  std::vector<platform::DirectoryEntry> entries;
  // The expected names come from the platform's own listing with folders skipped, since disk
  // results follow that enumeration order.
  ASSERT_TRUE(platform::FindFiles(dir_.EnginePath("*.dat"), &entries));
  std::vector<std::string> expected_names, expected_paths;
  for (const auto& e : entries) {
    if (e.is_directory) continue;
    expected_names.push_back(platform::ChangeFileExt(e.name, ""));
    expected_paths.push_back(dir_.EnginePath(e.name));
  }
  ASSERT_EQ(expected_names.size(), 3u);
  // "stale" checks that GetFileNames replaces the list rather than appending to it.
  std::vector<std::string> list = {"stale"};
  // The two flags choose whether the path and the extension are kept: false,false gives bare
  // names, true,true full paths, and false,true names with their extension.
  engine_.GetFileNames(kDisk, dir_.EnginePath("*.dat"), false, false, &list);
  EXPECT_EQ(list, expected_names);
  engine_.GetFileNames(kDisk, dir_.EnginePath("*.dat"), true, true, &list);
  EXPECT_EQ(list, expected_paths);
  engine_.GetFileNames(kDisk, dir_.EnginePath("?.idx"), false, true, &list);
  EXPECT_EQ(list, std::vector<std::string>{"c.idx"});

  for (const char* name : {"\\mem\\c.dat", "\\mem\\a.dat", "\\mem\\B.dat", "\\mem\\a.idx",
                           "\\other\\a.dat"}) {
    Opened o = Create(name, kMemory);
    ASSERT_GT(o.handle, 0) << name;
    Close(o, kMemory);
  }
  // Memory names match the pattern regardless of letter case. Results are sorted
  // case-insensitively, and a.idx and the \other folder are left out.
  engine_.GetFileNames(kMemory, "\\MEM\\*.dat", false, false, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "B", "c"}));
  engine_.GetFileNames(kMemory, "\\mem\\a.*", true, true, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"\\mem\\a.dat", "\\mem\\a.idx"}));
}

TEST_F(FileRegistryTest, TempFileNamesSkipNamesThatExist) {
  // Temp names are the first five digits of the thread id plus a counter starting at 0. A name
  // that already exists, on disk or in memory, moves the counter on.
  std::string digits = std::to_string(platform::CurrentThreadId()).substr(0, 5);
  std::string first = engine_.GetTempFileName(dir_.engine(), ".tmp", kDisk);
  EXPECT_EQ(first, dir_.engine() + "\\" + digits + "0.tmp");
  MakeFile(digits + "0.tmp");
  // A trailing backslash on the folder produces no doubled separator.
  EXPECT_EQ(engine_.GetTempFileName(dir_.engine() + "\\", ".tmp", kDisk),
            dir_.engine() + "\\" + digits + "1.tmp");

  Opened m = Create("\\mem\\" + digits + "0.tmp", kMemory);
  Close(m, kMemory);
  EXPECT_EQ(engine_.GetTempFileName("\\mem", ".tmp", kMemory), "\\mem\\" + digits + "1.tmp");
}

TEST_F(FileRegistryTest, FileExistsKnowsRegisteredNamesAndFilesButNotFolders) {
  std::string path = MakeFile("x.dat");
  EXPECT_TRUE(engine_.FileExists(path, kDisk));
  // A folder is not reported as a file.
  EXPECT_FALSE(engine_.FileExists(dir_.engine(), kDisk));
  // Disk and memory names are looked up separately: the disk file does not exist as a memory file.
  EXPECT_FALSE(engine_.FileExists(path, kMemory));
  Opened m = Create(path, kMemory);
  Close(m, kMemory);
  EXPECT_TRUE(engine_.FileExists(path, kMemory));
}

// Two engines in one process hold two OS handles, which exclude each other as two programs do;
// one OS handle refuses a range it already holds.
TEST_F(FileRegistryTest, RangeLocksOfDiskFilesConflictAcrossHandles) {
  std::string path = MakeFile("lock.dat");
  TDataEngine other_engine;
  Opened mine = Open(path);
  Opened theirs = OpenWith(other_engine, path, kDisk);
  ASSERT_GT(mine.handle, 0);
  ASSERT_GT(theirs.handle, 0);
  // Ranges around this offset reach past 2^32; for example, far - 5 with length 10 ends at far +
  // 5.
  const int64_t far = 0xFFFFFFFE;
  EXPECT_TRUE(mine.file->Lock(far, 1));
  // The same OS handle cannot lock a range it already holds.
  EXPECT_FALSE(mine.file->Lock(far, 1));
  // far - 5 with length 10 overlaps the held byte at far, but far - 5 with length 5 ends just
  // before it.
  EXPECT_FALSE(theirs.file->Lock(far - 5, 10));
  EXPECT_TRUE(theirs.file->Lock(far - 5, 5));
  EXPECT_TRUE(mine.file->Unlock(far, 1));
  // Once mine releases the byte, the other engine can take it.
  EXPECT_TRUE(theirs.file->Lock(far, 1));
  Close(mine);
  ASSERT_EQ(other_engine.CloseFile(theirs.file, kDisk, theirs.handle), 0);
}

// Another process opens the file of the first argument through an engine of its own: 0 when it
// got a handle, 1 when the open was refused as a sharing conflict, 2 for any other answer.
int OpenInAnotherProcess(const std::vector<std::string>& arguments) {
  TDataEngine engine;
  TBaseFile* file = nullptr;
  bool marked_read_only = false, read_only = false;
  const int32_t handle =
      engine.OpenFile(arguments.at(0), kDisk, &file, &marked_read_only, &read_only, {});
  if (handle > 0) return 0;
  return handle == -kura::KURA_OSEACCES ? 1 : 2;
}
// Registers the function under this name so that a ChildProcess started with it runs
// OpenInAnotherProcess and exits with its result.
const kura_test::ChildMain kOpenInAnotherProcess("FileRegistryTest.OpenInAnotherProcess",
                                                 OpenInAnotherProcess);

TEST_F(FileRegistryTest, AnotherProcessCannotOpenAFileHeldExclusively) {
  std::string path = MakeFile("shared.dat");
  Opened held = Open(path, kDisk, /*exclusive=*/true);
  ASSERT_GT(held.handle, 0);
  kura_test::ChildProcess child(kOpenInAnotherProcess, {path});
  // The exclusive hold refuses the child's open as a sharing conflict (exit 1); after the close
  // the child's open succeeds (exit 0).
  EXPECT_EQ(child.Wait(), 1);
  Close(held);
  kura_test::ChildProcess after(kOpenInAnotherProcess, {path});
  EXPECT_EQ(after.Wait(), 0);
}

}  // namespace

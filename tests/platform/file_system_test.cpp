/*
 * Checks the platform file-system layer against Windows behaviour on a real temporary folder:
 * attribute queries, removal, renaming, folder creation, wildcard matching, directory listings and
 * path expansion. Fixture tests first create entries through the native path with the kura_test
 * helpers. They then drive the platform functions through the engine path of the same entry,
 * usually in another letter case, so case-insensitive lookup is exercised on every host. Each
 * expected failure is checked through LastOsError straight after the failing call. The Folders
 * tests are compiled per platform because the expected drive and root forms differ.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "platform/os_error.h"
#include "platform/os_file.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FileAccess;
using platform::FileShare;
using platform::OsFile;

// Gives every test a fresh TempDir. Engine names an entry in the backslash form the platform
// functions take, and Native names the same entry as a host path for the kura_test helpers.
class FileSystemTest : public testing::Test {
 protected:
  std::string Engine(const std::string& name) const { return dir_.EnginePath(name); }
  std::string Native(const std::string& name) const { return dir_.NativePath(name); }
  kura_test::TempDir dir_;
};

TEST_F(FileSystemTest, AttributesAndExistence) {
  // The file is created as Data.Dat and then queried as data.dat and DATA.DAT, so each later
  // lookup depends on the name being matched without regard to case.
  kura_test::WriteNativeFile(Native("Data.Dat"), "12345");
  ASSERT_TRUE(platform::MakeDirectory(Engine("Sub")));
  platform::FileAttributes attributes;
  ASSERT_TRUE(platform::QueryFileAttributes(Engine("data.dat"), &attributes));
  EXPECT_FALSE(attributes.is_directory);
  EXPECT_FALSE(attributes.read_only);
  // Five is the length of "12345", the file's contents.
  EXPECT_EQ(attributes.size, 5);
  ASSERT_TRUE(platform::QueryFileAttributes(Engine("SUB"), &attributes));
  EXPECT_TRUE(attributes.is_directory);

  EXPECT_TRUE(platform::FileExists(Engine("DATA.DAT")));
  EXPECT_FALSE(platform::FileExists(Engine("sub")));  // a folder is not a file
  EXPECT_TRUE(platform::DirectoryExists(Engine("sub")));
  EXPECT_FALSE(platform::DirectoryExists(Engine("data.dat")));
  EXPECT_FALSE(platform::FileExists(Engine("other.dat")));

  // A missing final name and a missing folder on the way give different errors, so callers can
  // tell the two cases apart.
  EXPECT_FALSE(platform::QueryFileAttributes(Engine("other.dat"), &attributes));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorFileNotFound);
  EXPECT_FALSE(platform::QueryFileAttributes(Engine("none\\other.dat"), &attributes));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorPathNotFound);
}

TEST_F(FileSystemTest, RemoveFileRefusesWhatWindowsRefuses) {
  kura_test::WriteNativeFile(Native("ro.dat"), "x");
  kura_test::WriteNativeFile(Native("open.dat"), "x");
  kura_test::WriteNativeFile(Native("plain.dat"), "x");
  ASSERT_TRUE(platform::SetReadOnlyAttribute(Engine("ro.dat"), true));
  ASSERT_TRUE(platform::MakeDirectory(Engine("folder")));
  // The holder shares reading and writing, yet removing the file must still fail with a sharing
  // violation while it stays open.
  auto holder = OsFile::OpenExisting(Engine("open.dat"), FileAccess::kRead, FileShare::kReadWrite);
  ASSERT_TRUE(holder);

  const struct {
    const char* name;
    int error;
  } refused[] = {
      {"ro.dat", platform::kErrorAccessDenied},
      {"folder", platform::kErrorAccessDenied},
      {"open.dat", platform::kErrorSharingViolation},
      {"missing.dat", platform::kErrorFileNotFound},
  };
  // Every refused removal must leave its entry in place; missing.dat is exempt because it never
  // existed.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::RemoveFile(Engine(c.name)));
    EXPECT_EQ(platform::LastOsError(), c.error);
    EXPECT_TRUE(std::string(c.name) == "missing.dat" || kura_test::NativeFileExists(Native(c.name)));
  }
  EXPECT_TRUE(platform::RemoveFile(Engine("PLAIN.dat")));
  EXPECT_FALSE(kura_test::NativeFileExists(Native("plain.dat")));
  // Once the handle is closed the same file can be removed, so the earlier refusal came from the
  // open handle alone.
  holder.reset();
  EXPECT_TRUE(platform::RemoveFile(Engine("open.dat")));
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingName) {
  kura_test::WriteNativeFile(Native("a.dat"), "A");
  kura_test::WriteNativeFile(Native("b.dat"), "B");
  EXPECT_FALSE(platform::RenameFile(Engine("a.dat"), Engine("b.dat")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAlreadyExists);
  // A target that differs only in case counts as an existing name, so the rename fails and both
  // files keep their contents.
  EXPECT_FALSE(platform::RenameFile(Engine("a.dat"), Engine("B.DAT")));  // same name to Windows
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAlreadyExists);
  EXPECT_EQ(kura_test::ReadNativeFile(Native("a.dat")), "A");
  EXPECT_EQ(kura_test::ReadNativeFile(Native("b.dat")), "B");

  EXPECT_FALSE(platform::RenameFile(Engine("none.dat"), Engine("c.dat")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorFileNotFound);

  // A rename to a free name moves the contents and leaves no entry under the old name.
  ASSERT_TRUE(platform::RenameFile(Engine("a.dat"), Engine("c.dat")));
  EXPECT_FALSE(kura_test::NativeFileExists(Native("a.dat")));
  EXPECT_EQ(kura_test::ReadNativeFile(Native("c.dat")), "A");

  // A change of letter case only is a rename of the file onto itself.
  ASSERT_TRUE(platform::RenameFile(Engine("c.dat"), Engine("C.DAT")));
  EXPECT_EQ(kura_test::ReadNativeFile(Native("C.DAT")), "A");
  // Only two entries remain, so the case change renamed the entry in place rather than adding a
  // second one.
  EXPECT_EQ(kura_test::NamesIn(dir_.native()), (std::set<std::string>{"C.DAT", "b.dat"}));

  // An open handle blocks renaming just as it blocks removal, with a sharing violation rather than
  // access denied.
  auto holder = OsFile::OpenExisting(Engine("b.dat"), FileAccess::kRead, FileShare::kReadWrite);
  ASSERT_TRUE(holder);
  EXPECT_FALSE(platform::RenameFile(Engine("b.dat"), Engine("d.dat")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorSharingViolation);
}

TEST_F(FileSystemTest, DirectoriesAreMadeAndRemoved) {
  EXPECT_TRUE(platform::MakeDirectory(Engine("one")));
  // Creating a folder that already exists under another case fails instead of making a second one.
  EXPECT_FALSE(platform::MakeDirectory(Engine("ONE")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAlreadyExists);
  // Only the last level is created, so a missing parent fails with path-not-found.
  EXPECT_FALSE(platform::MakeDirectory(Engine("none\\two")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorPathNotFound);

  kura_test::WriteNativeFile(Native("one/file"), "");
  // A folder that still holds a file is refused; after the file is removed, the same folder can be
  // removed under a third spelling.
  EXPECT_FALSE(platform::RemoveEmptyDirectory(Engine("one")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorDirNotEmpty);
  ASSERT_TRUE(platform::RemoveFile(Engine("one\\file")));
  EXPECT_TRUE(platform::RemoveEmptyDirectory(Engine("One")));
  EXPECT_FALSE(platform::DirectoryExists(Engine("one")));
}

TEST_F(FileSystemTest, ForceDirectoriesCreatesEveryMissingLevel) {
  ASSERT_TRUE(platform::MakeDirectory(Engine("Documents")));
  // The existing level is found without regard to case; the rest is created below it.
  ASSERT_TRUE(platform::ForceDirectories(Engine("documents\\SoramiV8\\Table\\")));
  EXPECT_TRUE(kura_test::NativeFileExists(Native("Documents/SoramiV8/Table")));
  // The top level still holds only Documents, so the lowercase documents was matched to it rather
  // than created beside it.
  EXPECT_EQ(kura_test::NamesIn(dir_.native()), std::set<std::string>{"Documents"});
  EXPECT_TRUE(platform::ForceDirectories(Engine("Documents\\SoramiV8\\Table")));  // exists: fine
  // Doubled backslashes between the levels are treated as one separator, and both levels are still
  // created.
  EXPECT_TRUE(platform::ForceDirectories(dir_.engine() + "\\\\x\\\\y"));          // repeated separators
  EXPECT_TRUE(kura_test::NativeFileExists(Native("x/y")));

  kura_test::WriteNativeFile(Native("plain"), "");
  // A plain file standing where a level must go makes the whole call fail with already-exists.
  EXPECT_FALSE(platform::ForceDirectories(Engine("plain\\a\\b")));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorAlreadyExists);
  // An empty path is refused.
  EXPECT_FALSE(platform::ForceDirectories(""));
}

TEST_F(FileSystemTest, ForceDirectoriesHandlesDoubleByteNames) {
  // The scoped code page makes the lookups double-byte for this test only, so a trail byte can
  // equal the separator byte.
  kura_test::ScopedCodePage page(932);
  const std::string so = "\x83\x5C";  // trail byte 0x5C must not split the name
  ASSERT_TRUE(platform::ForceDirectories(Engine(so + "\\" + so)));
  // The native side shows exactly two nested levels, so only the separator between the names was
  // taken as a split.
  EXPECT_TRUE(kura_test::NativeFileExists(Native("ソ/ソ")));
  EXPECT_TRUE(platform::DirectoryExists(Engine(so)));
}

// ---------------------------------------------------------------------------------------------
// Directory listings.

struct MaskCase {
  const char* mask;
  const char* name;
  // Whether the name must match the mask.
  bool matches;
};

TEST(MatchesMask, FollowsTheWindowsWildcardRules) {
  // The table sets out the rules. Case is ignored. A mask ending in a period matches only names
  // without an extension. "*.*" also matches names with no period at all. "?" matches one
  // character, or nothing when it stands before a period or at the end. An empty mask matches
  // nothing.
  const MaskCase cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "noextension", true},
      {"*.*", ".hidden", true},
      {"*.dat", "table.dat", true},
      {"*.dat", "TABLE.DAT", true},
      {"*.DAT", "x.dat", true},
      {"*.dat", "table.data", false},
      {"*.dat", "table.dat.bak", false},
      {"*.dat", "a.b.dat", true},
      {"*.dat", "dat", false},
      {"t*", "table.dat", true},
      {"t*", "xt", false},
      {"*e*", "table", true},
      {"t?ble.dat", "table.dat", true},
      {"t?ble.dat", "tble.dat", false},
      {"a?b", "a.b", false},        // "?" never matches the period
      {"ab?.dat", "ab.dat", true},  // ... but matches nothing in front of it
      {"ab??", "ab", true},         // ... and at the end
      {"ab?", "abcd", false},
      {"*.", "noextension", true},
      {"*.", "with.ext", false},
      {"name.*", "name", true},
      {"name.*", "name.txt", true},
      {"name.*", "names.txt", false},
      {"kura.lck", "KURA.LCK", true},
      {"kura.lck", "kura.lck2", false},
      {"", "x", false},
      {"*.d*", "a.dat.x", true},
      {"**.*t", "a.dat", true},
  };
  for (const MaskCase& c : cases) {
    // MatchesMask takes the name first and the mask second, the reverse of the table's field
    // order.
    EXPECT_EQ(platform::MatchesMask(c.name, c.mask), c.matches) << c.mask << " / " << c.name;
  }
}

TEST(MatchesMask, IsDoubleByteAwareAndCostsNoBacktracking) {
  kura_test::ScopedCodePage page(932);
  EXPECT_TRUE(platform::MatchesMask("\x83\x5C.dat", "?.dat"));  // one character, two bytes
  EXPECT_TRUE(platform::MatchesMask("\x82\x81", "\x82\x60"));   // full-width a and A
  // With 200 stars and a final b against 4000 letters, a matcher that retried every split at every
  // star would take far too long, so the false result is also a check on the method.
  const std::string long_name(4000, 'a');
  EXPECT_FALSE(platform::MatchesMask(long_name, std::string(200, '*') + "b"));
}

// The folder's names in the order the system lists them.
std::vector<std::string> NativeOrder(const std::string& folder) {
  // Lists the folder as the host enumerates it, with no sorting, to give the reference order for
  // the FindFiles checks.
  std::vector<std::string> names;
  // The path goes in as a u8string so its bytes are read as UTF-8, and each name comes back as
  // UTF-8 bytes the same way.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::u8string(folder.begin(), folder.end()))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  return names;
}

TEST_F(FileSystemTest, FindFilesListsInEnumerationOrder) {
  // Each file's contents are its own name, so each file's size must equal the length of its name,
  // as the listing checks below.
  const char* files[] = {"SORAMI.dat", "SORAMI.idx", "KAMOKU.DAT", "kubun.dat", "kura.lck", "note"};
  for (const char* name : files) kura_test::WriteNativeFile(Native(name), name);
  ASSERT_TRUE(platform::MakeDirectory(Engine("sub.dat")));
  // sub.dat is a folder and note is read-only, so the listing must report both flags, and *.dat
  // must include the folder as well.
  ASSERT_TRUE(platform::SetReadOnlyAttribute(Engine("note"), true));

  const struct {
    const char* mask;
    std::set<std::string> expected;
  } cases[] = {
      {"*.dat", {"SORAMI.dat", "KAMOKU.DAT", "kubun.dat", "sub.dat"}},
      {"*.*", {"SORAMI.dat", "SORAMI.idx", "KAMOKU.DAT", "kubun.dat", "kura.lck", "note", "sub.dat"}},
      {"SORAMI.*", {"SORAMI.dat", "SORAMI.idx"}},
      {"k?????.dat", {"KAMOKU.DAT", "kubun.dat"}},
      {"*.", {"note"}},
      {"*.blb", {}},
  };
  // Each expected set is rearranged into the host's own order, so FindFiles must return names in
  // enumeration order, neither sorted nor grouped.
  const std::vector<std::string> order = NativeOrder(dir_.native());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::FindFiles(Engine(c.mask), &entries));
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    std::vector<std::string> expected_order;
    for (const auto& name : order) {
      if (c.expected.count(name)) expected_order.push_back(name);
    }
    EXPECT_EQ(names, expected_order);
  }

  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::FindFiles(Engine("*"), &entries));
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.is_directory, entry.name == "sub.dat");
    EXPECT_EQ(entry.read_only, entry.name == "note");
    if (!entry.is_directory) {
      EXPECT_EQ(entry.size, static_cast<int64_t>(entry.name.size()));
    }
  }
  // The listing from the * search is still in entries, so a failed search must clear the vector as
  // well as report path-not-found.
  EXPECT_FALSE(platform::FindFiles(Engine("missing\\*.dat"), &entries));
  EXPECT_EQ(platform::LastOsError(), platform::kErrorPathNotFound);
  EXPECT_TRUE(entries.empty());
}

TEST_F(FileSystemTest, FindFilesGivesAnsiNames) {
  // The file is created with a host-encoded name but must be listed in the active code page's
  // bytes. The upper-case .DAT mask still matches its lowercase extension.
  kura_test::ScopedCodePage page(932);
  kura_test::WriteNativeFile(Native("ソラミ.dat"), "");
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.engine() + "\\*.DAT", &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "\x83\x5C\x83\x89\x83\x7E.dat");
}

// ---------------------------------------------------------------------------------------------
// Folders of the process.

#ifdef _WIN32

TEST(Folders, TempFolderEndsInTheSeparator) {
  // TMP is set without a trailing separator, and TempFolder must add one.
  kura_test::ScopedEnv tmp("TMP", "C:\\kura\\temp");
  EXPECT_EQ(platform::TempFolder(), "C:\\kura\\temp\\");
}

TEST(Folders, ExpandFileNameResolvesAgainstTheCurrentFolder) {
  // The current folder is a drive path without a trailing separator, since the cases below append
  // "\\x.dat" to it directly.
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd.substr(1, 2), ":\\");
  const std::string drive = cwd.substr(0, 2);
  // The cases show the rules. "." and ".." are resolved, and a trailing separator is kept. Forward
  // slashes become backslashes. A rooted path without a drive takes the current drive. ".." never
  // climbs above the root. An empty path stays empty.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"x.dat", cwd + "\\x.dat"},
      {".\\a\\..\\b\\", cwd + "\\b\\"},
      {"C:\\db\\.\\t\\..\\u", "C:\\db\\u"},
      {"C:/db/t", "C:\\db\\t"},
      {"\\db", drive + "\\db"},
      {"C:\\..\\..", "C:\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExpandFileName(c.path), c.expected) << c.path;
}

#else

TEST(Folders, TempFolderEndsInTheSeparator) {
  {
    // Host paths come back in engine form, with backslashes in place of slashes and the trailing
    // separator kept.
    kura_test::ScopedEnv tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(platform::TempFolder(), "\\var\\tmp\\");
  }
  // With no TMPDIR value, TempFolder falls back to the root tmp folder.
  kura_test::ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(platform::TempFolder(), "\\tmp\\");
}

TEST(Folders, ExpandFileNameResolvesAgainstTheCurrentFolder) {
  // On POSIX hosts the current folder is given in engine form, so it starts with a backslash.
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd[0], '\\');
  // Forward slashes and doubled separators in the input become single backslashes, and ".." stops
  // at the root.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"x.dat", cwd + "\\x.dat"},
      {".\\a\\..\\b\\", cwd + "\\b\\"},
      {"\\db\\.\\t\\..\\u", "\\db\\u"},
      {"/db//t", "\\db\\t"},
      {"\\..\\..", "\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExpandFileName(c.path), c.expected) << c.path;
}

#endif

}  // namespace

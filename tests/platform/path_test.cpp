/*
 * Checks the path helpers under code page 932, where a double-byte character's trail byte can
 * equal the backslash byte, so every helper has to step over whole characters rather than single
 * bytes. ToNativePath and FromNativePath convert between engine paths (code-page text with
 * backslash separators) and native paths. IsPathDelimiterAt tests one byte offset. The Extract,
 * Include/Exclude and ChangeFileExt helpers split and rebuild engine paths. ScopedCodePage fixes
 * the code page for the scope of each test.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_code_page.h"

namespace {

using kura_test::ScopedCodePage;

// "ソ" in code page 932: its trail byte is the path separator's byte.
const std::string kSo = "\x83\x5C";

// A native path written with "/", in the system's own separators.
std::string Native(std::string path) {
#ifdef _WIN32
  // Only Windows rewrites the expected path to backslashes; elsewhere the '/' form is already
  // native.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

TEST(NativePath, ConvertsTextBeforeSeparators) {
  ScopedCodePage page(932);
  // Text is converted before separators are mapped, so the 0x5C trail byte of kSo stays inside its
  // character instead of splitting the name in two.
  EXPECT_EQ(platform::ToNativePath("\\tmp\\" + kSo + "\\a.dat"), Native("/tmp/ソ/a.dat"));
  EXPECT_EQ(platform::ToNativePath("\\tmp/" + kSo), Native("/tmp/ソ"));
  // A doubled separator stays doubled; nothing is collapsed.
  EXPECT_EQ(platform::ToNativePath("rel\\\\x"), Native("rel//x"));
  EXPECT_EQ(platform::FromNativePath("/tmp/ソ/a.dat"), "\\tmp\\" + kSo + "\\a.dat");
  EXPECT_EQ(platform::FromNativePath("/home/表"), "\\home\\\x95\x5C");
  // Converting to engine form and back returns the original native path, multi-character names
  // included.
  EXPECT_EQ(platform::ToNativePath(platform::FromNativePath("/x/ソラミ/y")), Native("/x/ソラミ/y"));
}

TEST(NativePath, UnmappableNativeNamesBecomeQuestionMarks) {
  ScopedCodePage page(932);
  // The native-to-code-page direction is lossy but does not fail: a character the code page cannot
  // represent becomes one '?'.
  EXPECT_EQ(platform::FromNativePath("/tmp/caf\xC3\xA9"), "\\tmp\\caf?");
}

TEST(PathDelimiter, IgnoresTrailBytes) {
  ScopedCodePage page(932);
  // Byte offsets of s: 0 'a', 1 backslash, 2 and 3 kSo, 4 '/', so its length is 5.
  const std::string s = "a\\" + kSo + "/";
  EXPECT_FALSE(platform::IsPathDelimiterAt(s, 0));
  EXPECT_TRUE(platform::IsPathDelimiterAt(s, 1));
  EXPECT_FALSE(platform::IsPathDelimiterAt(s, 3));  // trail byte of ソ
  EXPECT_TRUE(platform::IsPathDelimiterAt(s, 4));
  // An offset equal to the length gives false rather than reading past the end.
  EXPECT_FALSE(platform::IsPathDelimiterAt(s, 5));
}

struct PathPartsCase {
  std::string path;
  std::string with_delimiter;
  std::string without_delimiter;
  std::string file_path;
  std::string file_name;
  std::string extension;
};

TEST(PathParts, AreDoubleByteAware) {
  ScopedCodePage page(932);
  // Exclude strips every trailing delimiter, '/' or backslash, and Include then appends one
  // backslash ("d/sub//" gives "d/sub" and "d/sub\"). A dot before the last delimiter is no
  // extension ("a.b\c"), and only the last dot counts ("x.tar.gz" gives ".gz").
  const PathPartsCase cases[] = {
      {"\\db\\" + kSo, "\\db\\" + kSo + "\\", "\\db\\" + kSo, "\\db\\", kSo, ""},
      {"\\db\\" + kSo + "\\", "\\db\\" + kSo + "\\", "\\db\\" + kSo, "\\db\\" + kSo + "\\", "", ""},
      {"\\db\\t.dat", "\\db\\t.dat\\", "\\db\\t.dat", "\\db\\", "t.dat", ".dat"},
      {"d/sub//", "d/sub\\", "d/sub", "d/sub//", "", ""},
      {"a.b\\c", "a.b\\c\\", "a.b\\c", "a.b\\", "c", ""},
      {"x.tar.gz", "x.tar.gz\\", "x.tar.gz", "", "x.tar.gz", ".gz"},
      {kSo + ".txt", kSo + ".txt\\", kSo + ".txt", "", kSo + ".txt", ".txt"},
      {"\\", "\\", "", "\\", "", ""},
      {"", "\\", "", "", "", ""},
  };
  for (const PathPartsCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter(c.path), c.with_delimiter);
    EXPECT_EQ(platform::ExcludeTrailingPathDelimiter(c.path), c.without_delimiter);
    EXPECT_EQ(platform::ExtractFilePath(c.path), c.file_path);
    EXPECT_EQ(platform::ExtractFileName(c.path), c.file_name);
    EXPECT_EQ(platform::ExtractFileExt(c.path), c.extension);
  }
}

TEST(PathParts, ChangeFileExtReplacesOrAppends) {
  ScopedCodePage page(932);
  // Only an extension in the last name is replaced; a dot in a folder name is not one, so ".idx"
  // is appended, and an empty extension removes it.
  EXPECT_EQ(platform::ChangeFileExt("\\db\\t.dat", ".idx"), "\\db\\t.idx");
  EXPECT_EQ(platform::ChangeFileExt("\\db.x\\t", ".idx"), "\\db.x\\t.idx");
  EXPECT_EQ(platform::ChangeFileExt("\\db\\" + kSo, ".blb"), "\\db\\" + kSo + ".blb");
  EXPECT_EQ(platform::ChangeFileExt("t.dat", ""), "t");
}

}  // namespace

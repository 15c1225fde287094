#include "app/import/text_line_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/import/import_errors.h"
#include "platform/os_error.h"
#include "tests/app_import/import_fixture.h"
#include "tests/support/child_process.h"

namespace {

using import_test::ImportFileTest;
using sorami::EImportFileError;
using sorami::TTextLine;
using sorami::TTextLineReader;

std::vector<std::string> ReadAll(TTextLineReader& reader) {
  std::vector<std::string> lines;
  const int64_t before = reader.LineNumber();
  TTextLine line;
  while (reader.ReadLine(&line)) {
    EXPECT_EQ(line.number, before + static_cast<int64_t>(lines.size()) + 1);
    EXPECT_FALSE(line.too_long);
    lines.push_back(line.bytes);
  }
  return lines;
}

// The open's failure as the Windows error number it carries (0 when it opened).
int OpenError(const std::string& path) {
  try {
    TTextLineReader reader(path);
    return 0;
  } catch (const EImportFileError& e) {
    return e.os_error();
  }
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class LineBreaks : public ImportFileTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineBreaks, SplitTheFileIntoLines) {
  const LineCase& c = GetParam();
  TTextLineReader reader(WriteFile(c.bytes));
  EXPECT_EQ(ReadAll(reader), c.lines);
  TTextLine line;
  EXPECT_FALSE(reader.ReadLine(&line)) << "the end stays the end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreaks,
    testing::Values(
        LineCase{"EmptyFile", "", {}},
        LineCase{"LineFeeds", "a\nb\n", {"a", "b"}},
        LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"NoFinalBreak", "a\r\nb", {"a", "b"}},
        LineCase{"FinalEmptyLine", "a\r\n\r\n", {"a", ""}},
        LineCase{"OnlyABreak", "\r\n", {""}},
        LineCase{"LoneCrIsDropped", "a\rb\r\nc\r", {"ab", "c"}},
        LineCase{"LoneCrAloneIsAnEmptyLine", "\r", {""}},
        LineCase{"CrCrLf", "a\r\r\nb", {"a", "b"}},
        LineCase{"CtrlZEndsTheFile", std::string("a\r\nb\x1A" "c\r\nd\r\n"), {"a", "b"}},
        LineCase{"CtrlZAfterTheLastBreak", std::string("a\r\n\x1A\r\n"), {"a"}},
        LineCase{"CtrlZAfterAnEmptyLine", std::string("a\r\n\r\n\x1A"), {"a", ""}},
        LineCase{"CtrlZFirst", std::string("\x1A" "a\r\n"), {}},
        // 0x5C and 0x7C trail bytes of double-byte characters are text, whatever ASCII says.
        LineCase{"DoubleByteText", "\x83\x5C\x95\x5C,\x83\x7C\r\n", {"\x83\x5C\x95\x5C,\x83\x7C"}},
        LineCase{"ZeroBytesAreText", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST_F(ImportFileTest, LinesAcrossBlockBoundariesAndProgress) {
  // Lines of 99 bytes plus CR LF: breaks fall in every position relative to the blocks.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string text = std::to_string(i);
    text.resize(99, static_cast<char>('a' + i % 26));
    expected.push_back(text);
    bytes += text + "\r\n";
  }
  TTextLineReader reader(WriteFile(bytes));
  EXPECT_EQ(reader.FileSize(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(reader.BytesRead(), 0);
  TTextLine line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(reader.BytesRead(), 101) << "the bytes of the lines returned, breaks included";
  std::vector<std::string> rest = ReadAll(reader);
  ASSERT_EQ(rest.size(), expected.size() - 1);
  EXPECT_EQ(rest.back(), expected.back());
  EXPECT_EQ(reader.BytesRead(), reader.FileSize());
  EXPECT_EQ(reader.LineNumber(), 3000);

  reader.Rewind();
  EXPECT_EQ(reader.BytesRead(), 0);
  EXPECT_EQ(reader.LineNumber(), 0);
  EXPECT_EQ(ReadAll(reader), expected);
}

TEST_F(ImportFileTest, AVeryLongLineIsCutAndReadPast) {
  // One line far longer than a line may be, with CRs inside that do not count, then a line.
  std::string bytes(TTextLineReader::kMaxLineBytes + 3 * TTextLineReader::kBlockSize + 17, 'x');
  bytes[10] = '\r';
  bytes += "\r\nnext\r\n";
  TTextLineReader reader(WriteFile(bytes));
  TTextLine line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_TRUE(line.too_long);
  EXPECT_EQ(line.bytes.size(), TTextLineReader::kMaxLineBytes);
  EXPECT_EQ(line.bytes.find('\r'), std::string::npos);
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_FALSE(line.too_long);
  EXPECT_EQ(line.bytes, "next");
  EXPECT_EQ(line.number, 2);

  // Exactly the limit is not too long.
  TTextLineReader exact(WriteFile(std::string(TTextLineReader::kMaxLineBytes, 'y') + "\r\n", "exact.csv"));
  ASSERT_TRUE(exact.ReadLine(&line));
  EXPECT_FALSE(line.too_long);
  EXPECT_EQ(line.bytes.size(), TTextLineReader::kMaxLineBytes);
}

TEST_F(ImportFileTest, OpenFailuresCarryTheirErrors) {
  EXPECT_EQ(OpenError(dir_.NativePath("missing.csv")), platform::kErrorFileNotFound);
  EXPECT_EQ(OpenError(dir_.NativePath("no/such/folder.csv")), platform::kErrorPathNotFound);
  EXPECT_EQ(OpenError(dir_.native()), platform::kErrorAccessDenied) << "a folder is no file";
  // A name the code page cannot hold must not open the file whose name has "?" instead.
  // (Windows allows no "?" in a file name, so there no such file can stand in the way.)
#ifndef _WIN32
  WriteFile("a\r\n", "caf?.csv");
#endif
  EXPECT_EQ(OpenError(dir_.NativePath("caf\xC3\xA9.csv")), platform::kErrorInvalidName);

  try {
    TTextLineReader reader(dir_.NativePath("missing.csv"));
    FAIL() << "opened a missing file";
  } catch (const EImportFileError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("入出力エラー 2: ", 0), 0u) << message;
    EXPECT_NE(message.find("missing.csv"), std::string::npos) << message;
  }
}

// A program that holds the export open for writing, in a process of its own. It opens the file
// the plain C library way, as any editor or exporting program would, without this system's
// layer. Arguments: path, the signal it sends once the file is open, the one that ends it.
int HoldOpenForWriting(const std::vector<std::string>& arguments) {
  kura_test::Signal ready(arguments.at(1)), release(arguments.at(2));
  const int fd = open(arguments.at(0).c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return 1;
  ready.Send();
  release.Wait();
  close(fd);
  return 0;
}
const kura_test::ChildMain kHoldOpenForWriting("ImportFileTest.HoldOpenForWriting",
                                               HoldOpenForWriting);

// Another program reads the first byte of the file (first argument): 0 when it is 'a'.
int ReadFirstByte(const std::vector<std::string>& arguments) {
  const int fd = open(arguments.at(0).c_str(), O_RDONLY);
  char byte = 0;
  const bool ok = fd >= 0 && read(fd, &byte, 1) == 1 && byte == 'a';
  if (fd >= 0) close(fd);
  return ok ? 0 : 1;
}
const kura_test::ChildMain kReadFirstByte("ImportFileTest.ReadFirstByte", ReadFirstByte);

class ForeignWriter {
 public:
  explicit ForeignWriter(const std::string& path)
      : child_(kHoldOpenForWriting, {path, ready_.Ends(), release_.Ends()}) {
    EXPECT_EQ(ready_.Wait(), '!');
  }
  // Closes the file and ends the process.
  int Release() {
    release_.Send();
    return child_.Wait();
  }

 private:
  kura_test::Signal ready_, release_;
  kura_test::ChildProcess child_;
};

TEST_F(ImportFileTest, AFileHeldOpenForWritingByAnotherProgramDoesNotOpen) {
  const std::string path = WriteFile("a\r\n");
  {
    ForeignWriter writer(path);
    try {
      TTextLineReader reader(path);
      FAIL() << "opened a file that another program is writing";
    } catch (const EImportFileError& e) {
      EXPECT_EQ(e.os_error(), platform::kErrorSharingViolation);
      EXPECT_NE(std::string(e.what()).find("別のプロセスが使用中です"), std::string::npos);
    }
    EXPECT_EQ(writer.Release(), 0);
  }
  // Once the writer is gone the file opens, and other readers are welcome meanwhile.
  TTextLineReader reader(path);
  kura_test::ChildProcess other_reader(kReadFirstByte, {path});
  EXPECT_EQ(other_reader.Wait(), 0);
  EXPECT_EQ(OpenError(path), 0) << "a second reader of this process";
  EXPECT_EQ(ReadAll(reader), std::vector<std::string>{"a"});
}

}  // namespace

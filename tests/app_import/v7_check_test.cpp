#include "app/import/v7_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/import/import_errors.h"
#include "tests/app_import/import_fixture.h"
#include "tests/support/child_process.h"

namespace {

using import_test::ImportFileTest;
using import_test::JapaneseReading;
using import_test::Sjis;
using sorami::CheckV7File;
using sorami::TV7CheckObserver;
using sorami::TV7CheckOutcome;
using sorami::TV7CheckReport;
using sorami::TV7EntryReader;
using sorami::TV7Line;
using sorami::TV7Notice;
using sorami::TV7NoticeKind;

// Expected message for a line with fewer than eight columns and for empty lines at the end of the
// file; a case's nullptr message stands for this text.
constexpr char kWarning[] = "ソラミのデータではありません。\r\n正しいファイルを指定してください。";
// Eight columns with the receipts column empty and 500 in the payments column; the valid entry
// most cases start with.
constexpr char kGood1[] = "2024/04/01,101,現金,食費,昼食,,500,0";
// The quoted description holds a comma, so this line stays at eight columns only because the
// quotes keep that comma inside one column.
constexpr char kGood2[] = "2024/04/02,102,普通預金,給与,\"4月分, 給与\",250000,,0";

struct CheckCase {
  const char* name;
  std::string utf8;  // the file, stored in code page 932, then the raw bytes of `tail`
  TV7CheckOutcome outcome;
  // Number of lines the check reports to observer.entry; those lines must be numbered 1, 2, ... in
  // order.
  int64_t entry_lines;
  int64_t failing_line;        // kFailed
  const char* message;         // kFailed: nullptr for the eight-column warning
  int64_t empty_lines_at_end;  // kEmptyLinesAtEnd
  // Appended after the conversion, so bytes such as the Ctrl-Z byte 0x1A reach the file unchanged.
  std::string tail = "";
};

// Ends every line, the last included, with `end`: Lines({kGood1, ""}) gives kGood1, CRLF, CRLF,
// which is one empty line at the end of the file.
std::string Lines(std::initializer_list<std::string> lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

class CheckCases : public ImportFileTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCases, FindTheLineTheImportStopsAt) {
  const CheckCase& c = GetParam();
  // The UTF-8 text is converted to code page 932 before the raw tail is appended, and the reader
  // parses with JapaneseReading.
  TV7EntryReader reader(WriteFile(Sjis(c.utf8) + c.tail), JapaneseReading());
  std::vector<int64_t> entry_numbers;
  TV7CheckObserver observer;
  observer.entry = [&](const TV7Line& line) { entry_numbers.push_back(line.number); };
  const TV7CheckReport report = CheckV7File(reader, observer);
  EXPECT_EQ(report.outcome, c.outcome);
  EXPECT_EQ(report.entry_lines, c.entry_lines);
  // In every case the entry lines are the file's first lines, so the i-th reported entry must be
  // line i + 1; a wrong count ends the test here.
  ASSERT_EQ(entry_numbers.size(), static_cast<size_t>(c.entry_lines));
  for (size_t i = 0; i < entry_numbers.size(); ++i) EXPECT_EQ(entry_numbers[i], int64_t(i) + 1);
  switch (c.outcome) {
    case TV7CheckOutcome::kComplete:
      EXPECT_EQ(report.message, "");
      break;
    // Empty lines at the end do not fail the check, but they still give the eight-column warning
    // as message.
    case TV7CheckOutcome::kEmptyLinesAtEnd:
      EXPECT_EQ(report.message, kWarning);
      EXPECT_EQ(report.empty_lines_at_end, c.empty_lines_at_end);
      break;
    case TV7CheckOutcome::kFailed:
      EXPECT_EQ(report.failing_line, c.failing_line);
      // A nullptr message in the case means the eight-column warning.
      EXPECT_EQ(report.message, c.message != nullptr ? c.message : kWarning);
      break;
  }
}

// Empty lines are accepted only when nothing but empty or blank lines follows them:
// FinalEmptyAndBlankLines reports 3 (empty, a blank and a tab, empty). An empty line with any
// other line after it fails at the first empty line, so EmptyLineInTheMiddle fails at 2, not 3. A
// bad line before empty lines fails at its own number. A Ctrl-Z byte ends the file, so the garbage
// after it in CtrlZHidesTheRest is never read. Each test is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCases,
    testing::Values(
        CheckCase{"EmptyFile", "", TV7CheckOutcome::kComplete, 0, 0, nullptr, 0},
        CheckCase{"TwoLines", Lines({kGood1, kGood2}), TV7CheckOutcome::kComplete, 2, 0, nullptr, 0},
        CheckCase{"NoFinalBreak", Lines({kGood1}) + kGood2, TV7CheckOutcome::kComplete, 2, 0, nullptr, 0},
        CheckCase{"LineFeedsOnly", Lines({kGood1, kGood2}, "\n"), TV7CheckOutcome::kComplete, 2, 0, nullptr, 0},
        CheckCase{"FinalEmptyLine", Lines({kGood1, kGood2, ""}), TV7CheckOutcome::kEmptyLinesAtEnd, 2, 0,
                  nullptr, 1},
        CheckCase{"FinalEmptyAndBlankLines", Lines({kGood1, "", " \t", ""}),
                  TV7CheckOutcome::kEmptyLinesAtEnd, 1, 0, nullptr, 3},
        CheckCase{"OnlyAnEmptyLine", "\r\n", TV7CheckOutcome::kEmptyLinesAtEnd, 0, 0, nullptr, 1},
        CheckCase{"EmptyLineThenCtrlZ", Lines({kGood1, ""}), TV7CheckOutcome::kEmptyLinesAtEnd, 1, 0, nullptr,
                  1, "\x1A"},
        CheckCase{"CtrlZHidesTheRest", Lines({kGood1}), TV7CheckOutcome::kComplete, 1, 0, nullptr, 0,
                  "\x1Agarbage\r\n"},
        CheckCase{"EmptyLineInTheMiddle", Lines({kGood1, "", "", kGood2}), TV7CheckOutcome::kFailed, 1, 2,
                  nullptr, 0},
        CheckCase{"EmptyLinesBeforeABadLine", Lines({kGood1, "", "bad"}), TV7CheckOutcome::kFailed, 1, 2,
                  nullptr, 0},
        CheckCase{"SevenColumns", Lines({kGood1, kGood2, "2024/04/03,101,現金,食費,夕食,,800"}),
                  TV7CheckOutcome::kFailed, 2, 3, nullptr, 0},
        CheckCase{"BadDate", Lines({kGood1, "2024/02/30,101,現金,食費,夕食,,800,0", kGood2}),
                  TV7CheckOutcome::kFailed, 1, 2, "''2024/02/30'' は日付ではありません", 0},
        CheckCase{"BadAmount", Lines({"2024/04/01,101,現金,食費,夕食,,8OO,0", kGood2}),
                  TV7CheckOutcome::kFailed, 0, 1, "''8OO'' は整数ではありません", 0},
        CheckCase{"BadLineBeforeEmptyLines", Lines({kGood1, "x", ""}), TV7CheckOutcome::kFailed, 1, 2,
                  nullptr, 0}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Notices reach the observer tagged with their line, in file order, for every line up to and
// including the one that fails, and nothing after it is read.
TEST_F(ImportFileTest, NoticesComeWithTheirLinesUpToTheFailingLine) {
  const std::string bytes = Sjis(Lines({kGood1, "2024/04/01,10001,現金,食費,昼食,,500,0"})) +
                            "2024/04/01,101,\xA0,x,y,1,,0\r\n" +     // line 3: undecodable
                            "2024/04/01,101,\xA0,x,y\r\n" +          // line 4: fails
                            Sjis("2024/04/01,99999,現金,食費,昼食,,500,0\r\n");  // never read
  TV7EntryReader reader(WriteFile(bytes), JapaneseReading());
  std::vector<std::pair<int64_t, TV7NoticeKind>> notices;
  TV7CheckObserver observer;
  observer.notice = [&](const TV7Notice& n) { notices.emplace_back(n.line, n.kind); };
  const TV7CheckReport report = CheckV7File(reader, observer);
  EXPECT_EQ(report.outcome, TV7CheckOutcome::kFailed);
  EXPECT_EQ(report.failing_line, 4);
  const std::vector<std::pair<int64_t, TV7NoticeKind>> expected = {
      {2, TV7NoticeKind::kCut},
      {3, TV7NoticeKind::kUndecodableBytes},
      {3, TV7NoticeKind::kNotInCodePage},
      {4, TV7NoticeKind::kUndecodableBytes},
  };
  EXPECT_EQ(notices, expected);
  EXPECT_EQ(report.cut_texts, 1);
  EXPECT_EQ(report.undecodable_lines, 2);
  EXPECT_EQ(report.not_in_code_page_texts, 1);
  EXPECT_TRUE(report.HasNotices());
}

TEST_F(ImportFileTest, ProgressRisesToTheWholeFileAndTheReaderStartsAgain) {
  std::string text;
  // Twenty thousand lines make the file large enough that the test can demand at least two
  // progress calls.
  for (int i = 0; i < 20000; ++i) text += std::string(kGood1) + "\r\n";
  const std::string bytes = Sjis(text);
  TV7EntryReader reader(WriteFile(bytes), JapaneseReading());
  TV7Line line;
  ASSERT_TRUE(reader.Next(&line));  // a check starts at the first line wherever the reader is
  std::vector<std::pair<int64_t, int64_t>> progress;
  TV7CheckObserver observer;
  observer.progress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
  const TV7CheckReport report = CheckV7File(reader, observer);
  EXPECT_EQ(report.outcome, TV7CheckOutcome::kComplete);
  EXPECT_EQ(report.entry_lines, 20000);
  ASSERT_GE(progress.size(), 2u);
  const auto size = static_cast<int64_t>(bytes.size());
  // Each report after the first has more bytes done than the one before and the file's byte size
  // as total.
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress[i].second, size);
  }
  // The last report says the whole file has been read: done and total both equal the byte size.
  EXPECT_EQ(progress.back(), std::make_pair(size, size));
  // The import's pass reads the same reader from its first line.
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.number, 1);
}

// The sample generator writes exports that the check accepts whole.
class SampleExport : public ImportFileTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The generator is a script of the build host; a Windows program cannot start it.
    GTEST_SKIP() << "the sample generator runs on the build host only";
#endif
    ImportFileTest::SetUp();
  }
  // Runs the generator with the given options and the output path as its last argument, then
  // returns that path; a nonzero exit status fails the test with the script's error output but
  // still returns, so the caller's checks also run.
  std::string Generate(const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> arguments = options;
    arguments.push_back(dir_.NativePath(name));
    const kura_test::CommandResult result =
        kura_test::RunCommand(std::string(KURA_SOURCE_DIR) + "/scripts/make-v7-sample", arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return dir_.NativePath(name);
  }
};

TEST_F(SampleExport, PassesTheCheckWithoutNotices) {
  struct Case {
    std::vector<std::string> options;
    int64_t lines;  // 0: whatever the default gives, at least a month's worth
  };
  // One run with the generator's defaults and one with a fixed line count, seed and month range.
  const Case cases[] = {{{}, 0}, {{"--lines", "5000", "--seed", "7", "--months", "3"}, 5000}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    // index++ gives each run its own file, sample0.csv and sample1.csv.
    const std::string path = Generate(c.options, "sample" + std::to_string(index++) + ".csv");
    const std::string bytes = kura_test::ReadNativeFile(path);
    ASSERT_FALSE(bytes.empty());
    // The file ends with a CRLF, so the last line keeps its break.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_NE(bytes.find("\",,"), std::string::npos) << "a quoted description with a blank amount";
    TV7EntryReader reader(path, JapaneseReading());
    int64_t quoted_commas = 0;
    TV7CheckObserver observer;
    observer.entry = [&](const TV7Line& line) {
      if (line.entry.description.find(',') != std::string::npos) ++quoted_commas;
      // Each generated line has exactly one of receipts and payments set: the two has_value()
      // results must differ.
      EXPECT_NE(line.entry.receipts.has_value(), line.entry.payments.has_value()) << line.number;
    };
    const TV7CheckReport report = CheckV7File(reader, observer);
    // On failure the output shows the failing line number and the check's message.
    EXPECT_EQ(report.outcome, TV7CheckOutcome::kComplete) << report.failing_line << ": " << report.message;
    EXPECT_FALSE(report.HasNotices());
    EXPECT_GT(quoted_commas, 0);
    if (c.lines > 0) {
      EXPECT_EQ(report.entry_lines, c.lines);
    } else {
      // A default run must give at least 30 entry lines.
      EXPECT_GE(report.entry_lines, 30);
    }
  }
}

// The same seed must give a byte-identical file, and a different seed a different one.
TEST_F(SampleExport, IsTheSameForTheSameSeed) {
  const std::vector<std::string> options = {"--lines", "300", "--seed", "42"};
  const std::string first = kura_test::ReadNativeFile(Generate(options, "a.csv"));
  EXPECT_EQ(kura_test::ReadNativeFile(Generate(options, "b.csv")), first);
  EXPECT_NE(kura_test::ReadNativeFile(Generate({"--lines", "300", "--seed", "43"}, "c.csv")), first);
}

TEST_F(SampleExport, RefusesBadUsage) {
  // No arguments, a non-numeric line count, a zero line count, zero months and an unknown option
  // must each end with exit status 2.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--lines", "x", "out.csv"}, {"--lines", "0", "out.csv"},
        {"--months", "0", "out.csv"}, {"--unknown", "out.csv"}}) {
    const kura_test::CommandResult result =
        kura_test::RunCommand(std::string(KURA_SOURCE_DIR) + "/scripts/make-v7-sample", arguments);
    EXPECT_EQ(result.exit_status, 2) << result.err;
  }
}

}  // namespace

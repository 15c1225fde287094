/*
 * Tests the importer by writing UTF-8 text as a code page 932 file, running ImportV7File against
 * CashBookFakes tables with a RecordingObserver, and comparing the summary, the rows stored and
 * the notices. A table of small files covers columns, quoting, dates, numbers, cut texts and
 * refused lines. Further tests cover backups, check-only runs, engine failures partway through a
 * file and rows another writer adds during the import. The expectations show that the whole file
 * is checked before the backup hook runs and before any write. They also show that, for each line,
 * the entry is stored before its account and its category.
 */
#include "app/import/v7_import.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app_import/cash_book_fakes.h"
#include "tests/app_import/import_fixture.h"

namespace {

using import_test::CashBookFakes;
using import_test::ImportFileTest;
using import_test::JapaneseReading;
using import_test::Sjis;
using sorami::ImportV7File;
using sorami::TImportMessageKind;
using sorami::TImportObserver;
using sorami::TImportOptions;
using sorami::TImportOutcome;
using sorami::TImportPhase;
using sorami::TImportSummary;
using sorami::TV7Notice;
using sorami::TV7NoticeKind;

// Expected message text, with a CRLF inside it. A refused line appends a CRLF and the line number
// to it, and trailing empty lines report it alone.
constexpr char kWarning[] = "ソラミのデータではありません。\r\n正しいファイルを指定してください。";
// An eight-column line whose sixth column is empty. kEntry1 shows what it stores: the date with
// dashes, the code, the category, the memo, the empty sixth column and then 500. The account name
// goes to the accounts table instead.
const std::string kLine1 = "2024/04/01,101,現金,食費,昼食,,500,0";
// The quoted fifth column keeps its comma, so this line still has eight columns.
const std::string kLine2 = "2024/04/02,102,普通預金,給与,\"4月分, 給与\",250000,,0";
const std::string kEntry1 = "2024-04-01|101|食費|昼食||500|";
const std::string kEntry2 = "2024-04-02|102|給与|4月分, 給与|250000||";

// Records what the import tells.
class RecordingObserver : public TImportObserver {
 public:
  void Progress(TImportPhase phase, int64_t read, int64_t size) override {
    progress.push_back({phase, read, size});
  }
  // Builds text such as "2:cut コード" so that a test can compare every notice, in order, against one
  // vector.
  void Notice(const TV7Notice& notice) override {
    std::string text = std::to_string(notice.line);
    text += ":";
    text += notice.kind == TV7NoticeKind::kCut               ? "cut "
            : notice.kind == TV7NoticeKind::kNotInCodePage ? "not-in-code-page "
                                                            : "undecodable ";
    text += notice.field;
    notices.push_back(text);
  }
  struct Step {
    TImportPhase phase;
    int64_t read, size;
  };
  std::vector<Step> progress;
  std::vector<std::string> notices;
};

class ImportTest : public ImportFileTest {
 protected:
  // The file from UTF-8 text stored in code page 932; "{BAD}" becomes two bytes the code page
  // does not assign, "{EOF}" the end-of-file byte.
  std::string Export(const std::string& utf8) {
    std::string bytes = Sjis(utf8);
    // The tokens are plain ASCII, so they survive the Sjis conversion and are swapped for raw
    // bytes afterwards. The inner loop replaces every occurrence of each token.
    for (const auto& [token, raw] : {std::pair<std::string, std::string>{"{BAD}", "\x85\x40"},
                                     {"{EOF}", "\x1a"}}) {
      for (size_t at; (at = bytes.find(token)) != std::string::npos;)
        bytes.replace(at, token.size(), raw);
    }
    return WriteFile(bytes);
  }
  TImportSummary Import(const std::string& path, const TImportOptions& options = {}) {
    // Every import in a test writes to the same fakes_, so rows stored by earlier runs remain in
    // the tables.
    return ImportV7File(path, JapaneseReading(), fakes_.Tables(), observer_, options);
  }

  CashBookFakes fakes_;
  RecordingObserver observer_;
};

// One row of the table-driven test: the file text, the expected outcome and message, and the rows
// each table must hold afterwards. It also holds the number of imports and the expected counts of
// cut, not-in-code-page and undecodable texts.
struct ImportCase {
  const char* name;
  std::string file;
  TImportOutcome outcome;
  std::vector<std::string> entries, accounts, categories;
  std::string message = "";  // empty: none
  // The number of times the same file is imported. Only the summary of the last run is checked.
  int runs = 1;
  int64_t cut = 0, not_in_code_page = 0, undecodable = 0;
};

// Lets gtest print a case by its name instead of dumping every field.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAccounts12 = {"101|現金", "102|普通預金"};
const std::vector<std::string> kCategories12 = {"食費", "給与"};

// Worked examples from these cases follow. In the long-text case, a 24-byte account name is stored
// as 20 bytes and a 12-byte category as 10 bytes, and the memo drops the あ that would cross its
// limit, giving three cuts. The codes 10123 and 1012x both become 1012, so the second line finds
// that account and 別名 is never stored. $1F4 reads as 500 and X1f as 31. The two-digit years 24 and
// 74 fall in the 2000s, while 75 gives 1975.
const ImportCase kCases[] = {
    {"TwoLines", kLine1 + "\r\n" + kLine2 + "\r\n", TImportOutcome::kComplete,
     {kEntry1, kEntry2}, kAccounts12, kCategories12},
    {"SameFileTwiceDoublesEntriesOnly", kLine1 + "\r\n" + kLine2 + "\r\n",
     TImportOutcome::kComplete, {kEntry1, kEntry2, kEntry1, kEntry2}, kAccounts12,
     kCategories12, "", 2},
    {"LineFeedsAndNoFinalBreak", kLine1 + "\n" + kLine2, TImportOutcome::kComplete,
     {kEntry1, kEntry2}, kAccounts12, kCategories12},
    {"ExactlyEightColumnsWithAnEmptyLastOne", "2024/04/01,101,現金,食費,昼食,,500,",
     TImportOutcome::kComplete, {kEntry1}, {"101|現金"}, {"食費"}},
    {"SevenColumnsRefuseTheFileBeforeAnyWrite",
     kLine1 + "\r\n2024/04/02,102,普通預金,給与,x,1,2\r\n", TImportOutcome::kRefusedLine, {}, {},
     {}, std::string(kWarning) + "\r\n2 行目"},
    {"FinalEmptyLineImportsThenWarns", kLine1 + "\r\n" + kLine2 + "\r\n\r\n",
     TImportOutcome::kEmptyLinesAtEnd, {kEntry1, kEntry2}, kAccounts12, kCategories12, kWarning},
    {"EmptyLineInTheMiddleIsRefused", kLine1 + "\r\n\r\n" + kLine2 + "\r\n",
     TImportOutcome::kRefusedLine, {}, {}, {}, std::string(kWarning) + "\r\n2 行目"},
    {"QuotedCommasAndDoubledQuotes",
     "2024/04/01,101,\"現金,手許\",食費,\"He said \"\"hi\"\"\",1,,0",
     TImportOutcome::kComplete, {"2024-04-01|101|食費|He said \"hi\"|1||"}, {"101|現金,手許"},
     {"食費"}},
    {"BlanksAndTabsOutsideQuotesSeparate", " 2024/04/01 ,\t101\t, 現金 ,食費,昼　食, 1 ,,0 ",
     TImportOutcome::kComplete, {"2024-04-01|101|食費|昼　食|1||"}, {"101|現金"}, {"食費"}},
    {"UnquotedBlankShiftsColumnsIntoANumber", "2024/04/01,101,現金,食費,昼 食,,500,0",
     TImportOutcome::kRefusedLine, {}, {}, {}, "''食'' は整数ではありません\r\n1 行目"},
    {"LongTextsCutWithADoubleByteCharacterAtTheLimit",
     "2024/04/01,101,普通預金普通預金普通預金,食費食費食費,"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaあ,1,,0",
     TImportOutcome::kComplete, {"2024-04-01|101|食費食費食|aaaaaaaaaaaaaaaaaaaaaaaaaaaaa|1||"},
     {"101|普通預金普通預金普通"}, {"食費食費食"}, "", 1, 3},
    {"CodesLongerThanFourBytesMatchTheirFirstFour",
     "2024/04/01,10123,現金,食費,a,1,,0\r\n2024/04/02,1012x,別名,食費,b,2,,0",
     TImportOutcome::kComplete, {"2024-04-01|1012|食費|a|1||", "2024-04-02|1012|食費|b|2||"},
     {"1012|現金"}, {"食費"}, "", 1, 2},
    {"HexadecimalAndSignedNumbers",
     "2024/04/01,101,現金,食費,a,$1F4,-0x10,0\r\n2024/04/02,101,現金,食費,b,+7,X1f,0\r\n"
     "2024/04/03,101,現金,食費,c,-$80000000,0X7FFFFFFF,0",
     TImportOutcome::kComplete,
     {"2024-04-01|101|食費|a|500|-16|", "2024-04-02|101|食費|b|7|31|",
      "2024-04-03|101|食費|c|-2147483648|2147483647|"},
     {"101|現金"}, {"食費"}},
    {"NumbersOutsideThirtyTwoBitsAreRefused", "2024/04/01,101,現金,食費,a,2147483648,,0",
     TImportOutcome::kRefusedLine, {}, {}, {}, "''2147483648'' は整数ではありません\r\n1 行目"},
    {"DatesInEveryAcceptedForm",
     "2024/4/1,1,a,,x,,,0\r\n2024/04/02/,1,a,,x,,,0\r\n4/3,1,a,,x,,,0\r\n"
     "\" 2024 / 04 / 04 /\",1,a,,x,,,0\r\n24/4/5,1,a,,x,,,0\r\n75/1/1,1,a,,x,,,0\r\n"
     "74/1/1,1,a,,x,,,0",
     TImportOutcome::kComplete,
     {"2024-04-01|1||x|||", "2024-04-02|1||x|||", "2025-04-03|1||x|||", "2024-04-04|1||x|||",
      "2024-04-05|1||x|||", "1975-01-01|1||x|||", "2074-01-01|1||x|||"},
     {"1|a"}, {}},
    {"FebruaryTwentyNinthOfALeapYearOnly",
     "2024/02/29,101,現金,食費,a,1,,0\r\n2023/02/29,101,現金,食費,b,1,,0",
     TImportOutcome::kRefusedLine, {}, {}, {}, "''2023/02/29'' は日付ではありません\r\n2 行目"},
    {"BadBytesAreImportedAndReported", "2024/04/01,101,現金,食費,昼{BAD}食,1,,0",
     TImportOutcome::kComplete, {"2024-04-01|101|食費|昼?食|1||"}, {"101|現金"}, {"食費"}, "", 1,
     0, 1, 1},
    {"CtrlZEndsTheFile", kLine1 + "\r\n{EOF}" + kLine2 + "\r\n", TImportOutcome::kComplete,
     {kEntry1}, {"101|現金"}, {"食費"}},
};

// gtest builds a fresh fixture for each instance, so every case starts with empty fakes.
class ImportCases : public ImportTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(ImportCases, StoreWhatTheFileHolds) {
  const ImportCase& c = GetParam();
  const std::string path = Export(c.file);
  TImportSummary summary;
  // The summary keeps only the last run, while the table rows add up across all runs.
  for (int run = 0; run < c.runs; ++run) summary = Import(path);
  EXPECT_EQ(summary.outcome, c.outcome);
  EXPECT_EQ(summary.message, c.message);
  EXPECT_EQ(fakes_.EntryRows(), c.entries);
  EXPECT_EQ(fakes_.AccountRows(), c.accounts);
  EXPECT_EQ(fakes_.CategoryRows(), c.categories);
  // On success, entries_added counts one run's entries. On refusal, nothing is stored and
  // stop_line is the refused line.
  if (summary.Succeeded()) {
    EXPECT_EQ(summary.entries_added * c.runs, static_cast<int64_t>(c.entries.size()));
    EXPECT_EQ(summary.stop_line, 0);
  } else {
    EXPECT_EQ(summary.entries_added, 0);
    EXPECT_GT(summary.stop_line, 0);
  }
  EXPECT_EQ(summary.texts_cut, c.cut);
  EXPECT_EQ(summary.texts_not_in_code_page, c.not_in_code_page);
  EXPECT_EQ(summary.undecodable_lines, c.undecodable);
  // The import must leave every table in browse state, with no insert or edit still open.
  for (auto* data_set : {fakes_.entries.get(), fakes_.accounts.get(), fakes_.categories.get()})
    EXPECT_EQ(data_set->State(), kura::dsBrowse);
}

// The name generator uses each case's name, so every name in kCases must be a valid gtest test
// name.
INSTANTIATE_TEST_SUITE_P(SmallFiles, ImportCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ImportCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ImportTest, ABadLineInTheMiddleWritesNothingAndNamesItsLine) {
  int backups = 0;
  const TImportSummary summary =
      Import(Export(kLine1 + "\r\n2024/13/01,101,現金,食費,x,1,,0\r\n" + kLine2 + "\r\n"),
             {.before_first_write = [&] { ++backups; }});
  EXPECT_EQ(summary.outcome, TImportOutcome::kRefusedLine);
  EXPECT_EQ(summary.message_kind, TImportMessageKind::kErrorReport);
  EXPECT_EQ(summary.message, "''2024/13/01'' は日付ではありません\r\n2 行目");
  EXPECT_EQ(summary.stop_line, 2);
  EXPECT_EQ(summary.lines_read, 2);
  EXPECT_EQ(backups, 0);
  // Not a single Append or Locate reached the tables.
  EXPECT_EQ(fakes_.entries->store_calls + fakes_.accounts->store_calls, 0);
  EXPECT_EQ(fakes_.accounts->locates + fakes_.categories->locates, 0);
  EXPECT_TRUE(fakes_.EntryRows().empty());
}

TEST_F(ImportTest, TheEightColumnWarningIsAWarningBox) {
  const TImportSummary refused = Import(Export(kLine1 + "\r\nnot,an,entry\r\n"));
  EXPECT_EQ(refused.message_kind, TImportMessageKind::kWarning);
  const TImportSummary trailing = Import(Export(kLine1 + "\r\n\r\n\r\n"));
  EXPECT_EQ(trailing.message_kind, TImportMessageKind::kWarning);
  EXPECT_EQ(trailing.lines_read, 3);
  EXPECT_EQ(fakes_.EntryRows(), std::vector<std::string>{kEntry1});
}

// Account 101 already exists, so its stored name is kept over 現金 from the file. A quoted blank and
// an empty category add no category row and trigger no locate.
TEST_F(ImportTest, AFoundAccountKeepsItsNameAndABlankCategoryAddsNone) {
  fakes_.AddAccount("101", "手許現金");
  const TImportSummary summary =
      Import(Export("2024/04/01,101,現金,\" \",a,1,,0\r\n2024/04/02,102,預金,,b,,2,0\r\n"));
  ASSERT_TRUE(summary.Succeeded()) << summary.message;
  EXPECT_EQ(fakes_.AccountRows(), (std::vector<std::string>{"101|手許現金", "102|預金"}));
  EXPECT_TRUE(fakes_.CategoryRows().empty());
  // The blank column is still the entry's category, as the column holds it.
  EXPECT_EQ(fakes_.EntryRows(),
            (std::vector<std::string>{"2024-04-01|101| |a|1||", "2024-04-02|102||b||2|"}));
  EXPECT_EQ(summary.accounts_added, 1);
  EXPECT_EQ(summary.categories_added, 0);
  EXPECT_EQ(fakes_.categories->locates, 0);
}

// Where the engine refuses a step of line 2, what is stored, and what the message says.
struct FailureCase {
  const char* name;
  const char* table;  // "entries", "accounts", "categories"
  bool locate;        // the locate fails, else the store
  int number;         // which call fails, counted from 1
  // The number of entries the summary reports as written, which must also match the rows in the
  // table.
  int64_t entries_stored;
  // The account rows expected afterwards. Together with entries_stored, these show that on each
  // line the entry is stored first, then the account, then the category.
  std::vector<std::string> accounts;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EngineFailures : public ImportTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailures, LeaveNoPendingRecordAndSayWhatIsStored) {
  const FailureCase& c = GetParam();
  // Picks the table by name; any name other than entries or accounts selects categories.
  import_test::FakeTableDataSet* target = std::string(c.table) == "entries" ? fakes_.entries.get()
                                          : std::string(c.table) == "accounts"
                                              ? fakes_.accounts.get()
                                              : fakes_.categories.get();
  (c.locate ? target->fail_locate_number : target->fail_store_number) = c.number;

  const TImportSummary summary = Import(Export(kLine1 + "\r\n" + kLine2 + "\r\n" + kLine1));
  EXPECT_EQ(summary.outcome, TImportOutcome::kEngineError);
  EXPECT_EQ(summary.stop_line, 2);
  EXPECT_EQ(summary.entries_added, c.entries_stored);
  EXPECT_EQ(summary.message_kind, TImportMessageKind::kErrorReport);
  // The engine's own text, followed by the stop line and the number of entries written.
  EXPECT_EQ(summary.message, "Kura Engine Error # 10241 Table is locked\r\n2 行目で中断しました。"
                             "書き込まれた明細は " + std::to_string(c.entries_stored) + " 件です。");
  EXPECT_EQ(fakes_.AccountRows(), c.accounts);

  // Nothing of the failed line waits to be stored by the next Append or move.
  const size_t stored = fakes_.EntryRows().size();
  EXPECT_EQ(stored, static_cast<size_t>(c.entries_stored));
  // An Append followed by Cancel would store any record left pending, so the row counts after the
  // loop must not change.
  for (auto* data_set : {fakes_.entries.get(), fakes_.accounts.get(), fakes_.categories.get()}) {
    EXPECT_EQ(data_set->State(), kura::dsBrowse) << data_set->Name();
    data_set->Append();
    data_set->Cancel();
  }
  EXPECT_EQ(fakes_.EntryRows().size(), stored);
  EXPECT_EQ(fakes_.AccountRows(), c.accounts);
}

INSTANTIATE_TEST_SUITE_P(
    SecondLine, EngineFailures,
    testing::Values(FailureCase{"EntryPost", "entries", false, 2, 1, {"101|現金"}},
                    FailureCase{"AccountLocate", "accounts", true, 2, 2, {"101|現金"}},
                    FailureCase{"AccountPost", "accounts", false, 2, 2, {"101|現金"}},
                    FailureCase{"CategoryPost", "categories", false, 2, 2,
                                {"101|現金", "102|普通預金"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Each hook adds the key once, just before the import's first store to that table. The import then
// treats the account and category as found. Account 101 keeps the other writer's name, and only
// account 102 and category 給与 count as added.
TEST_F(ImportTest, AnAccountAnotherProgramAddedMeanwhileCountsAsFound) {
  // The other program's write lands between our Locate and our Post, once per table.
  bool account_raced = false, category_raced = false;
  fakes_.accounts->before_store = [&] {
    if (account_raced) return;
    account_raced = true;
    fakes_.AddAccount("101", "他のプログラム");
  };
  fakes_.categories->before_store = [&] {
    if (category_raced) return;
    category_raced = true;
    fakes_.kubun.AddRow({kura_test::Text(Sjis("食費"), 10)});
  };
  const TImportSummary summary = Import(Export(kLine1 + "\r\n" + kLine2 + "\r\n" + kLine1));
  ASSERT_EQ(summary.outcome, TImportOutcome::kComplete) << summary.message;
  EXPECT_EQ(fakes_.EntryRows(), (std::vector<std::string>{kEntry1, kEntry2, kEntry1}));
  EXPECT_EQ(fakes_.AccountRows(), (std::vector<std::string>{"101|他のプログラム", "102|普通預金"}));
  EXPECT_EQ(fakes_.CategoryRows(), kCategories12);
  EXPECT_EQ(summary.accounts_added, 1);
  EXPECT_EQ(summary.categories_added, 1);
  EXPECT_EQ(fakes_.accounts->State(), kura::dsBrowse);
}

TEST_F(ImportTest, AKeyViolationWithoutTheKeyFoundIsAnError) {
  // A violation of some other unique index: the account is still missing, so it is not ours to
  // pass over.
  fakes_.accounts->before_store = [] {
    // Thrown before the store, so the account row is never written and the key is still missing
    // afterwards.
    import_test::RaiseEngineError(kura::KURA_KEYVIOL, "Duplicate key found in the index");
  };
  const TImportSummary summary = Import(Export(kLine1 + "\r\n"));
  EXPECT_EQ(summary.outcome, TImportOutcome::kEngineError);
  EXPECT_EQ(summary.entries_added, 1);
  EXPECT_EQ(fakes_.accounts->State(), kura::dsBrowse);
  EXPECT_TRUE(fakes_.AccountRows().empty());
}

TEST_F(ImportTest, TextsThatWouldNotArriveWholeAreReportedWithTheirLines) {
  const TImportSummary summary =
      Import(Export(kLine1 + "\r\n2024/04/02,10234,現金,食費,昼{BAD}食,1,,0\r\n" + kLine1));
  ASSERT_TRUE(summary.Succeeded()) << summary.message;
  EXPECT_EQ(observer_.notices,
            (std::vector<std::string>{"2:undecodable ", "2:cut コード", "2:not-in-code-page 摘要"}));
}

// The same hook runs with and without check_only, so its recorded calls show when the backup
// happens.
TEST_F(ImportTest, CheckOnlyWritesNothingAndTheBackupComesBetweenCheckAndWrites) {
  const std::string path = Export(kLine1 + "\r\n" + kLine2 + "\r\n");
  std::vector<size_t> rows_at_backup;
  const TImportOptions with_backup{.before_first_write = [&] {
    rows_at_backup.push_back(fakes_.EntryRows().size());
  }};
  TImportOptions check = with_backup;
  check.check_only = true;

  const TImportSummary checked = Import(path, check);
  EXPECT_EQ(checked.outcome, TImportOutcome::kComplete);
  EXPECT_TRUE(checked.check_only);
  EXPECT_EQ(checked.lines_read, 2);
  EXPECT_EQ(checked.entries_added, 0);
  // A check-only run never calls the backup hook.
  EXPECT_TRUE(rows_at_backup.empty());
  EXPECT_TRUE(fakes_.EntryRows().empty());
  ASSERT_FALSE(observer_.progress.empty());
  EXPECT_EQ(observer_.progress.back().phase, TImportPhase::kChecking);
  // The last progress step of the check reports the whole file as read.
  EXPECT_EQ(observer_.progress.back().read, observer_.progress.back().size);

  const TImportSummary imported = Import(path, with_backup);
  EXPECT_EQ(imported.entries_added, 2);
  EXPECT_EQ(imported.accounts_added, 2);
  EXPECT_EQ(imported.categories_added, 2);
  // The backup ran exactly once, while the entries table was still empty: after the check and
  // before the first write.
  EXPECT_EQ(rows_at_backup, std::vector<size_t>{0});
  EXPECT_EQ(observer_.progress.back().phase, TImportPhase::kWriting);
  EXPECT_EQ(observer_.progress.back().read, observer_.progress.back().size);
}

TEST_F(ImportTest, ProblemsBeforeTheFirstWriteLeaveTheTablesAlone) {
  const std::string path = Export(kLine1 + "\r\n");

  // An exception thrown by the hook stops the import before any write, and its text becomes the
  // message.
  const TImportSummary backup_failed = Import(
      path, {.before_first_write = [] { throw std::runtime_error("バックアップできません"); }});
  EXPECT_EQ(backup_failed.outcome, TImportOutcome::kNotStarted);
  EXPECT_EQ(backup_failed.message, "バックアップできません");

  const TImportSummary missing = Import(dir_.NativePath("missing.csv"));
  EXPECT_EQ(missing.outcome, TImportOutcome::kFileError);
  EXPECT_EQ(missing.message_kind, TImportMessageKind::kErrorReport);
  // rfind starting at position 0 only tests for the prefix; the rest of the message is left open.
  EXPECT_EQ(missing.message.rfind("入出力エラー 2:", 0), 0u) << missing.message;

  // A table without one of the fields the import assigns.
  kura_test::VectorTable bare;
  bare.AddField("コード", kura::ftString, 4);
  kura_test::VectorDataSet bare_accounts(&bare);
  bare_accounts.Open();
  bool backed_up = false;
  const TImportSummary no_field =
      ImportV7File(path, JapaneseReading(),
                   {fakes_.entries.get(), &bare_accounts, fakes_.categories.get()}, observer_,
                   {.before_first_write = [&] { backed_up = true; }});
  EXPECT_EQ(no_field.outcome, TImportOutcome::kNotStarted);
  EXPECT_EQ(no_field.message, "Field '勘定科目' not found");
  EXPECT_FALSE(backed_up);
  EXPECT_TRUE(fakes_.EntryRows().empty());
}

}  // namespace

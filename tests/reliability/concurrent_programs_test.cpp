// Several programs on one database at once, as real processes: two imports of different exports
// that share accounts and categories, a process reading the entries in date order the whole time,
// and kura-edit changing and adding accounts. Nothing may be lost, doubled or half-written, no
// reader may see a broken order, and nobody may wait without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "platform/ansi_text.h"
#include "platform/path.h"
#include "tests/reliability/cash_book.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/common/field_text.h"

namespace kura_reliability {
namespace {

constexpr int kLinesPerFile = 3000;
// Every program must be done well within this; the engine's own lock retries are far longer,
// so a wait that does not end shows up here.
constexpr int kTimeLimitMs = 90000;

// Reads SORAMI in the order of its date index again and again until `stop_file` exists. Exit
// status: 0 every pass was in order and never saw fewer entries than the pass before, 3 a date
// out of order, 4 entries went missing, 2 an engine error (its message in `error_file`).
int ScanInDateOrder(const std::string& table_folder, const std::string& stop_file,
                    const std::string& error_file) {
  try {
    kura::TDataEngine engine;
    engine.Initialize(engine.LockFileName());
    kura::TDataSession* session = engine.StartDataSession("scanner");
    kura::TDataDirectory* directory =
        session->OpenDataDirectory("", platform::FromNativePath(table_folder), false);
    kura::TDataCursor cursor(directory);
    cursor.SetTableName("SORAMI");
    cursor.SetReadOnly(true);
    cursor.OpenCursor();
    cursor.SetIndexName(platform::Utf8ToAnsi("年月日"));
    const kura::TFieldDefinition date_field = *cursor.FieldDefinition(1);
    std::vector<uint8_t> record(cursor.RecordSize());
    int previous_count = 0;
    bool last_pass = false;
    while (!last_pass) {
      last_pass = kura_test::NativeFileExists(stop_file);
      cursor.SetToBegin();
      std::string previous;
      int count = 0;
      while (cursor.GetNextRecord(record.data()) == 0) {
        const std::string date = kura_tools::DecodeFieldValue(date_field, record.data()).text;
        if (date < previous) return 3;
        previous = date;
        ++count;
      }
      if (count < previous_count) return 4;
      previous_count = count;
    }
    cursor.CloseCursor();
    return 0;
  } catch (const std::exception& e) {
    kura_test::WriteNativeFile(error_file, e.what());
    return 2;
  }
}

// kura-edit lines for one round of account edits: a renamed account and a new one.
std::string AccountEdits(int round) {
  char code[8];
  std::snprintf(code, sizeof code, "9%03d", round);
  return "{\"op\":\"modify\",\"where\":{\"コード\":\"101\"},\"values\":{\"勘定科目\":\"現金" +
         std::to_string(round) + "\"}}\n" + "{\"op\":\"append\",\"values\":{\"コード\":\"" + code +
         "\",\"勘定科目\":\"編集" + std::to_string(round) + "\"}}\n" +
         "{\"op\":\"locate\",\"where\":{\"コード\":\"102\"}}\n";
}

size_t LineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ConcurrentProgramsTest, TwoImportsAReaderAndAnEditorShareOneDatabase) {
  TCashBook book;
  const std::string a = book.WriteExport("a.csv", ExportLines("A", kLinesPerFile, 0));
  const std::string b = book.WriteExport("b.csv", ExportLines("B", kLinesPerFile, 2));
  const std::string stop_file = book.Path("stop");
  const std::string scan_error = book.Path("scan-error");

  kura_test::ChildProcess scanner(
      [&] { return ScanInDateOrder(book.Table(), stop_file, scan_error); });
  TProgramOptions code_page = WithEnvironment({"KURA_CODEPAGE=932"});
  TProgram first(kImportProgram, {"--json", a, book.Table()}, code_page);
  TProgram second(kImportProgram, {"--json", b, book.Table()}, code_page);

  // kura-edit rounds for as long as the imports run (at least three).
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  for (; rounds < 3 || !(first.Wait(0) && second.Wait(0)); ++rounds) {
    ASSERT_LT(rounds, 1000) << "the imports do not end";
    TProgramOptions edit = code_page;
    edit.input = AccountEdits(rounds);
    const TProgramResult edited = RunProgram(kToolsDir + "/kura-edit", {book.Table(), "KAMOKU"},
                                             edit, kTimeLimitMs);
    ASSERT_TRUE(edited.status == 0 || edited.status == 1) << edited.status << edited.err;
    EXPECT_EQ(LineCount(edited.out), 3u) << "every line answered: " << edited.out << edited.err;
  }
  ASSERT_TRUE(first.Wait(kTimeLimitMs)) << "the first import did not end";
  ASSERT_TRUE(second.Wait(kTimeLimitMs)) << "the second import did not end";
  kura_test::WriteNativeFile(stop_file, "");
  const int scanned = scanner.Wait(kTimeLimitMs);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("edit_rounds", rounds);
  RecordProperty("seconds", static_cast<int>(seconds.count()));

  EXPECT_EQ(first.status(), 0) << first.Out() << first.Err();
  EXPECT_EQ(second.status(), 0) << second.Out() << second.Err();
  EXPECT_EQ(scanned, 0) << "3: out of date order, 4: entries vanished, 2: "
                        << kura_test::ReadNativeFile(scan_error);

  const TBookContents contents = book.Read();
  ASSERT_EQ(contents.error, "");
  std::map<std::string, int> entries;
  for (const std::string& d : contents.descriptions) ++entries[d];
  for (const char* prefix : {"A", "B"}) {
    for (int i = 1; i <= kLinesPerFile; ++i) {
      char description[16];
      std::snprintf(description, sizeof description, "%s-%04d", prefix, i);
      EXPECT_EQ(entries[description], 1) << description;
    }
  }
  EXPECT_EQ(contents.descriptions.size(), 2u * kLinesPerFile);
  const std::set<std::string> codes(contents.account_codes.begin(), contents.account_codes.end());
  EXPECT_EQ(codes.size(), contents.account_codes.size()) << "an account was added twice";
  EXPECT_EQ(codes.size(), 5u + static_cast<size_t>(rounds)) << "the five of the files and one per round";
  const std::set<std::string> categories(contents.categories.begin(), contents.categories.end());
  EXPECT_EQ(categories.size(), contents.categories.size()) << "a category was added twice";
  EXPECT_EQ(categories.size(), 6u);

  const TProgramResult checked = book.Check();
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

}  // namespace
}  // namespace kura_reliability

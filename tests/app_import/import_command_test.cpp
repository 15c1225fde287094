/*
 * Drives RunImportCommand end to end against fakes. FakeOpener stands in for the database opener:
 * it records every folder it is asked for, can refuse with a lock error or an insufficient-rights
 * error, and otherwise hands out a FakeDatabase over the shared CashBookFakes tables. FakeDatabase
 * is also its own backup source, and it records how many entry rows exist at each table hold, so a
 * test can show that the backup came before any write. The fixture writes one .dat file per table
 * so the real backup has something to copy, and Run builds a fresh context with cleared streams
 * for every call.
 */
#include "app/import/import_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "tests/app_import/cash_book_fakes.h"
#include "tests/app_import/import_fixture.h"

namespace {

using import_test::CashBookFakes;
using import_test::JapaneseReading;
using import_test::Sjis;
using sorami::RunImportCommand;
using sorami::TBackupSource;
using sorami::TImportCommandContext;
using sorami::TImportDatabase;
using sorami::TImportDatabaseOpener;
using sorami::TImportTables;
using sorami::TTableCopyHold;

// The two lines use different accounts and categories, which is why the JSON summary counts two of
// each; kLine2 quotes its text because the text holds a comma.
const std::string kLine1 = "2024/04/01,101,現金,食費,昼食,,500,0";
const std::string kLine2 = "2024/04/02,102,普通預金,給与,\"4月分, 給与\",250000,,0";

// The in-memory tables behind a database folder that holds one file per table, so that the
// backup has something to copy.
class FakeDatabase : public TImportDatabase, public TBackupSource {
 public:
  // rows_at_backup points into the opener, so the record outlives each FakeDatabase that the
  // command opens and drops.
  FakeDatabase(CashBookFakes& fakes, std::string directory, std::vector<size_t>* rows_at_backup)
      : fakes_(fakes), directory_(std::move(directory)), rows_at_backup_(rows_at_backup) {}

  TImportTables Tables() override { return fakes_.Tables(); }
  TBackupSource& BackupSource() override { return *this; }
  std::string Directory() const override { return directory_; }

  // Records the entry count before handing back one file path. Three holds all at zero show the
  // whole backup ran before the first entry was written.
  std::unique_ptr<TTableCopyHold> HoldForCopy(const std::string& table) override {
    rows_at_backup_->push_back(fakes_.EntryRows().size());
    struct Hold : TTableCopyHold {
      std::string file;
      std::vector<std::string> Files() const override { return {file}; }
    };
    auto hold = std::make_unique<Hold>();
    // The name matches a file written by SetUp, so the backup finds it and its copy can be read
    // back.
    hold->file = directory_ + "\\" + table + ".dat";
    return hold;
  }

 private:
  CashBookFakes& fakes_;
  std::string directory_;
  std::vector<size_t>* rows_at_backup_;
};

class FakeOpener : public TImportDatabaseOpener {
 public:
  FakeOpener(CashBookFakes& fakes, std::string directory)
      : fakes_(fakes), directory_(std::move(directory)) {}
  // The folder is recorded before any refusal, so tests can tell whether the command got as far as
  // opening at all.
  std::unique_ptr<TImportDatabase> Open(const std::string& directory) override {
    opened.push_back(directory);
    // The exit-status test expects this lock error to end as "not_started" with status 1 and no
    // entries.
    if (fail) import_test::RaiseEngineError(kura::KURA_LOCKED, "Table is locked");
    // An encrypted book: the session must hold the password before the tables open.
    if (!password.empty() &&
        std::find(session_passwords.begin(), session_passwords.end(), password) ==
            session_passwords.end()) {
      import_test::RaiseEngineError(kura::KURA_NOTSUFFTABLERIGHTS,
                                    "Insufficient rights to the table 'SORAMI'");
    }
    // Each open gets a new FakeDatabase over the same fakes, so rows the command adds stay visible
    // to the test after it returns.
    return std::make_unique<FakeDatabase>(fakes_, directory_, &rows_at_backup);
  }
  std::vector<std::string> opened;
  std::vector<size_t> rows_at_backup;
  bool fail = false;
  std::string password;                      // non-empty: the tables are encrypted
  std::vector<std::string> session_passwords;  // added through the command's context

 private:
  CashBookFakes& fakes_;
  std::string directory_;
};

class ImportCommandTest : public import_test::ImportFileTest {
 protected:
  // Each table file holds its own name as content, so a copy in the backup can be checked by
  // reading it back.
  void SetUp() override {
    platform::ForceDirectories(dir_.EnginePath("Table"));
    for (const char* table : {"SORAMI", "KAMOKU", "kubun"})
      kura_test::WriteNativeFile(dir_.NativePath(std::string("Table/") + table + ".dat"), table);
  }
  // Clearing both streams first means each assertion sees only this run's output. The fixed time
  // of 09:30:05 on 2024-04-01 gives the backup folder 20240401-093005 that BackupFolder expects.
  int Run(std::vector<std::string> arguments, bool terminal = false) {
    out_.str("");
    err_.str("");
    TImportCommandContext context{.opener = opener_,
                                  .out = out_,
                                  .err = err_,
                                  .err_is_terminal = terminal,
                                  .default_directory = "/default/Table",
                                  .add_password =
                                      [this](const std::string& password) {
                                        // The opener checks this list in Open. The password test
                                        // compares it with the --password values given, in the
                                        // order they were given.
                                        opener_.session_passwords.push_back(password);
                                      },
                                  .reading = JapaneseReading(),
                                  .now = {.year = 2024, .month = 4, .day = 1, .hour = 9,
                                          .minute = 30, .second = 5}};
    return RunImportCommand(arguments, context);
  }
  // Every call writes export.csv again, so a test that exports twice overwrites the earlier file.
  std::string Export(const std::string& utf8) { return WriteFile(Sjis(utf8)); }
  // A path as a JSON string holds it (Windows paths have backslashes).
  static std::string JsonText(const std::string& path) {
    std::string text;
    for (char c : path) {
      // For example, C:\t\a.csv becomes C:\\t\\a.csv.
      if (c == '\\') text += '\\';
      text += c;
    }
    return text;
  }
  // The folder the command reports, with the system's own separator.
  std::string BackupFolder() {
#ifdef _WIN32
    return dir_.NativePath("Backup\\20240401-093005");
#else
    return dir_.NativePath("Backup/20240401-093005");
#endif
  }

  // fakes_ must be declared before opener_, because opener_'s initializer binds a reference to it
  // and members are initialized in declaration order.
  CashBookFakes fakes_;
  FakeOpener opener_{fakes_, dir_.EnginePath("Table")};
  std::ostringstream out_, err_;
};

// Bad usage returns 2 and prints the usage on standard error. --help wins even after a file
// argument: it prints the usage on standard output and returns 0.
TEST_F(ImportCommandTest, BadUsageAndHelp) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{}, 2},
      {{"--json"}, 2},
      {{"--verbose", "a.csv"}, 2},
      {{"a.csv", "dir", "extra"}, 2},
      {{"--help"}, 0},
      {{"a.csv", "--help"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.arguments), c.status) << testing::PrintToString(c.arguments);
    if (c.status == 2) {
      EXPECT_NE(err_.str().find("usage: v7tov8-import"), std::string::npos);
    } else {
      EXPECT_EQ(out_.str(), sorami::kImportUsage);
    }
  }
  // None of the cases may reach the database.
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(ImportCommandTest, ExitStatusesFollowTheOutcome) {
  struct Case {
    const char* name;
    std::string file;  // empty: a file that does not exist
    std::vector<std::string> flags;
    bool open_fails;
    int status;
    const char* outcome;
    size_t entries;
  };
  const Case cases[] = {
      {"whole file", kLine1 + "\r\n" + kLine2 + "\r\n", {}, false, 0, "complete", 2},
      {"empty lines at the end", kLine1 + "\r\n\r\n", {}, false, 0, "empty_lines_at_end", 1},
      {"a refused line", kLine1 + "\r\nx,y\r\n", {}, false, 1, "refused_line", 0},
      {"no such file", "", {}, false, 1, "file_error", 0},
      {"the tables do not open", kLine1, {}, true, 1, "not_started", 0},
      {"check only", kLine1 + "\r\n" + kLine2, {"--check"}, false, 0, "complete", 0},
      {"check only, a refused line", "x\r\n", {"--check"}, false, 1, "refused_line", 0},
  };
  for (const Case& c : cases) {
    CashBookFakes fresh;
    // Only the entry rows are reset; accounts and categories added by earlier cases stay.
    std::swap(fakes_.sorami.rows, fresh.sorami.rows);
    opener_.fail = c.open_fails;
    // An empty file text selects a path that does not exist, which the command reports as
    // "file_error".
    const std::string path = c.file.empty() ? dir_.NativePath("missing.csv") : Export(c.file);
    std::vector<std::string> arguments = c.flags;
    arguments.insert(arguments.end(), {"--json", "--no-backup", path, "db"});
    EXPECT_EQ(Run(arguments), c.status) << c.name << "\n" << err_.str();
    EXPECT_NE(out_.str().find(std::string("\"outcome\":\"") + c.outcome + "\""),
              std::string::npos)
        << c.name << "\n" << out_.str();
    EXPECT_EQ(fakes_.EntryRows().size(), c.entries) << c.name;
  }
}

// Nobody is asked for a password on the command line: the tables of an encrypted book open only
// with a fitting --password, and otherwise the run ends before any write with a hint.
TEST_F(ImportCommandTest, AnEncryptedBookNeedsItsPasswordOnTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> passwords;
    int status;
    const char* hint;  // on standard error; "" when the import runs
  };
  const Case cases[] = {
      {"none", {}, 1, "give it with --password PW"},
      {"wrong case", {"kassenbuch"}, 1, "none of the passwords given opens"},
      {"right one among others", {"falsch", "Kassenbuch"}, 0, ""},
  };
  opener_.password = "Kassenbuch";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CashBookFakes fresh;
    std::swap(fakes_.sorami.rows, fresh.sorami.rows);
    // Each case starts with no password held by the session.
    opener_.session_passwords.clear();
    std::vector<std::string> arguments;
    for (const std::string& password : c.passwords) {
      arguments.insert(arguments.end(), {"--password", password});
    }
    arguments.insert(arguments.end(), {"--no-backup", Export(kLine1 + "\r\n"), "db"});
    EXPECT_EQ(Run(arguments), c.status) << err_.str();
    // The list matches even when the run fails, so every --password is added before the tables are
    // opened.
    EXPECT_EQ(opener_.session_passwords, c.passwords);
    if (c.status == 0) {
      EXPECT_EQ(fakes_.EntryRows().size(), 1u);
    } else {
      EXPECT_NE(err_.str().find(c.hint), std::string::npos) << err_.str();
      EXPECT_TRUE(fakes_.EntryRows().empty());
    }
  }
  // A --password with no value after it is a usage error, status 2.
  EXPECT_EQ(Run({"a.csv", "--password"}), 2);
  EXPECT_NE(err_.str().find("--password needs a value"), std::string::npos) << err_.str();
}

TEST_F(ImportCommandTest, JsonSummaryAndBackupBeforeTheFirstWrite) {
  const std::string path = Export(kLine1 + "\r\n" + kLine2 + "\r\n");
  // The database argument goes to the opener as given instead of the default folder.
  ASSERT_EQ(Run({"--json", path, "データ"}), 0) << err_.str();
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"データ"});
  // Three holds, each with no entries yet: the backup precedes the first write.
  EXPECT_EQ(opener_.rows_at_backup, (std::vector<size_t>{0, 0, 0}));
  EXPECT_EQ(kura_test::ReadNativeFile(BackupFolder() + "/KAMOKU.dat"), "KAMOKU");
  // The summary is a single JSON line ending in a newline, with stop_line and message null when
  // the import completes.
  EXPECT_EQ(out_.str(),
            "{\"file\":\"" + JsonText(path) + "\",\"database\":\"データ\",\"check_only\":false,"
            "\"backup\":\"" + JsonText(BackupFolder()) +
                "\",\"outcome\":\"complete\",\"complete\":true,"
            "\"lines_read\":2,\"entries_added\":2,\"accounts_added\":2,\"categories_added\":2,"
            "\"texts_cut\":0,\"texts_not_in_code_page\":0,\"undecodable_lines\":0,"
            "\"stop_line\":null,\"message\":null}\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ImportCommandTest, TextSummaryMessagesAndTheProgressLine) {
  // A refused line: its message in Japanese on standard error, the summary on standard output,
  // no backup because nothing was to be written.
  const std::string bad = Export(kLine1 + "\r\n2024/04/02,101,現金,食費,x,1万,,0\r\n");
  EXPECT_EQ(Run({bad}), 1);
  // The refused line's message comes first, then the line number on a line of its own.
  EXPECT_EQ(err_.str(), "''1万'' は整数ではありません\n2 行目\n");
  EXPECT_NE(out_.str().find("中断した行: 2\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("バックアップ: なし\n"), std::string::npos) << out_.str();
  EXPECT_FALSE(platform::DirectoryExists(dir_.EnginePath("Backup")));
  // With no folder argument, the opener receives default_directory.
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"/default/Table"});

  // On a terminal a progress line is drawn and wiped; notices are lines of their own.
  const std::string good = Export(kLine1 + "\r\n2024/04/02,10123,現金,食費,x,1,,0\r\n");
  EXPECT_EQ(Run({good}, /*terminal=*/true), 0);
  // A progress line starts with CR, so each update overwrites the last one on the terminal.
  EXPECT_NE(err_.str().find("\r確認中 100%"), std::string::npos);
  EXPECT_NE(err_.str().find("\r書き込み中 100%"), std::string::npos);
  // The code 10123 is cut to 1012 and only noted, so the run still returns 0.
  EXPECT_NE(err_.str().find("2 行目 コード: 長すぎるため切り詰めます: 10123 → 1012\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("バックアップ: " + BackupFolder() + "\n"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("追加した明細: 2\n"), std::string::npos) << out_.str();

  // Not a terminal: no progress line at all.
  EXPECT_EQ(Run({"--no-backup", good}), 0);
  EXPECT_EQ(err_.str().find('\r'), std::string::npos);
}

}  // namespace

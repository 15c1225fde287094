/*
 * Tests the read-button import in three settings, checking every message box in order through
 * TRecordingDialogs. The first calls ReadButtonImport directly on in-memory fake tables. The
 * second goes through the window's button with backup on. The third uses the data module opened on
 * real demo tables. FakeDatabase hands the import the fake tables and acts as its own backup
 * source: each hold names one .dat file per table. SetUp writes those files with the table's name
 * as their content, so a backup copy can be compared byte for byte.
 */
#include "app/read_button_import.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/form_v7tov8.h"
#include "app/termination_request.h"
#include "dataset/kura_defaults.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "tests/app/recording_dialogs.h"
#include "tests/app_import/cash_book_fakes.h"
#include "tests/app_import/import_fixture.h"
#include "tests/support/demo_tables.h"

namespace sorami_test {
namespace {

using import_test::CashBookFakes;
using import_test::Sjis;

// Each line has eight columns. kLine2 quotes a description that holds a comma, so that description
// stays one column.
const std::string kLine1 = "2024/04/01,101,現金,食費,昼食,,500,0";
const std::string kLine2 = "2024/04/02,102,普通預金,給与,\"4月分, 給与\",250000,,0";
// A fixed clock passed to every direct import call.
const platform::LocalDateTime kNow{.year = 2024, .month = 4, .day = 1, .hour = 9, .minute = 30,
                                   .second = 5};

// The fake tables, with one file per table in the database folder for the backup to copy.
class FakeDatabase : public sorami::TImportDatabase, public sorami::TBackupSource {
 public:
  FakeDatabase(CashBookFakes& fakes, std::string directory)
      : fakes_(fakes), directory_(std::move(directory)) {}
  sorami::TImportTables Tables() override { return fakes_.Tables(); }
  sorami::TBackupSource& BackupSource() override { return *this; }
  std::string Directory() const override { return directory_; }
  // The hold names a single file: the folder, a backslash, the table name and ".dat". For "SORAMI"
  // that is the SORAMI.dat written by SetUp.
  std::unique_ptr<sorami::TTableCopyHold> HoldForCopy(const std::string& table) override {
    struct Hold : sorami::TTableCopyHold {
      std::string file;
      std::vector<std::string> Files() const override { return {file}; }
    };
    auto hold = std::make_unique<Hold>();
    hold->file = directory_ + "\\" + table + ".dat";
    return hold;
  }

 private:
  CashBookFakes& fakes_;
  std::string directory_;
};

class ReadButtonTest : public import_test::ImportFileTest {
 protected:
  // Creates the Table folder and writes one file per table, each containing the table's name.
  void SetUp() override {
    platform::ForceDirectories(dir_.EnginePath("Table"));
    for (const char* table : {"SORAMI", "KAMOKU", "kubun"})
      kura_test::WriteNativeFile(dir_.NativePath(std::string("Table/") + table + ".dat"), table);
  }
  // Calls the import directly with the fake database, the fixed clock and the recording dialogs.
  // Backup stays off unless it is asked for.
  sorami::TImportSummary Press(const std::string& file, bool with_backup = false) {
    return sorami::ReadButtonImport(file, &database_, with_backup,
                                    import_test::JapaneseReading(), kNow, dialogs_);
  }

  CashBookFakes fakes_;
  // Declared after fakes_, so the reference it holds is to a constructed object.
  FakeDatabase database_{fakes_, dir_.EnginePath("Table")};
  TRecordingDialogs dialogs_;
};

TEST_F(ReadButtonTest, WhatTheUserIsShown) {
  const std::string good = WriteFile(Sjis(kLine1 + "\r\n" + kLine2 + "\r\n"), "good.csv");
  const std::string refused = WriteFile(Sjis(kLine1 + "\r\nx,y\r\n"), "refused.csv");
  const std::string trailing = WriteFile(Sjis(kLine1 + "\r\n\r\n"), "trailing.csv");
  const std::string bad_bytes =
      WriteFile(Sjis("2024/04/03,101,現金,食費,昼") + "\x85\x40" + Sjis(",1,,0"), "bytes.csv");

  // A path of blanks only shows no box at all.
  Press(" \t");
  EXPECT_TRUE(dialogs_.boxes.empty());

  Press(refused);
  EXPECT_EQ(dialogs_.boxes, (std::vector<TShownBox>{
                                {TBoxKind::kWarning,
                                 "ソラミのデータではありません。\r\n正しいファイルを指定して"
                                 "ください。\r\n2 行目"}}));
  EXPECT_TRUE(fakes_.EntryRows().empty());

  dialogs_.boxes.clear();
  // Two lines give 2 entries, plus 2 accounts and 2 categories added to empty fake tables. No
  // backup is made, because with_backup is false.
  Press(good);
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<TShownBox>{{TBoxKind::kConfirmation,
                                     "読み込みが終わりました。\r\n明細: 2 件\r\n勘定科目: 2 件追加"
                                     "\r\n区分: 2 件追加\r\nバックアップ: なし"}}));

  dialogs_.boxes.clear();
  // A blank last line adds a warning before the confirmation, and the import still finishes.
  Press(trailing);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[0].kind, TBoxKind::kWarning);
  EXPECT_EQ(dialogs_.boxes[1].kind, TBoxKind::kConfirmation);

  dialogs_.boxes.clear();
  Press(bad_bytes);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[0],
            (TShownBox{TBoxKind::kWarning,
                       "コードページで表せない文字があり、「?」として書き込まれます。\r\n"
                       "1 行目: 読めないバイトがあります\r\n1 行目 摘要: 昼\xEF\xBF\xBD"}));
  // 4 rows: 2 from good, none from refused, 1 from trailing and 1 from bad_bytes.
  EXPECT_EQ(fakes_.EntryRows().size(), 4u);

  // An engine failure: the standard report, with where it stopped.
  dialogs_.boxes.clear();
  fakes_.entries->fail_store_number = fakes_.entries->store_calls + 1;
  Press(good);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, TBoxKind::kErrorReport);
  EXPECT_NE(dialogs_.boxes[0].text.find("1 行目で中断しました。書き込まれた明細は 0 件です。"),
            std::string::npos);

  // Tables that did not open at start-up.
  dialogs_.boxes.clear();
  // With no database, only the not-open error report is shown, even though backup is asked for.
  sorami::ReadButtonImport(good, nullptr, true, import_test::JapaneseReading(), kNow, dialogs_);
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<TShownBox>{{TBoxKind::kErrorReport, sorami::kTablesNotOpenMessage}}));
}

TEST_F(ReadButtonTest, TypeAPathAndPressTheButton) {
  sorami::TFormV7toV8 form(dialogs_, 1.0);
  form.SetImportDatabase(&database_, /*with_backup=*/true);
  form.show();
  const std::string path = WriteFile(Sjis(kLine1 + "\r\n" + kLine2 + "\r\n"));
  form.FileOpenEdit1()->setText(QString::fromStdString(path));
  form.ButtonCSVRead()->click();

  EXPECT_EQ(fakes_.EntryRows().size(), 2u);
  // Accounts and categories are created from the lines' columns, in file order.
  EXPECT_EQ(fakes_.AccountRows(), (std::vector<std::string>{"101|現金", "102|普通預金"}));
  EXPECT_EQ(fakes_.CategoryRows(), (std::vector<std::string>{"食費", "給与"}));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, TBoxKind::kConfirmation);
  // The window stamps the backup with the clock.
  const std::set<std::string> backups = kura_test::NamesIn(dir_.NativePath("Backup"));
  ASSERT_EQ(backups.size(), 1u);
  // The confirmation names the folder path, and the copied SORAMI.dat holds "SORAMI", as written
  // by SetUp.
  const std::string folder = dir_.NativePath("Backup/" + *backups.begin());
  EXPECT_NE(dialogs_.boxes[0].text.find("バックアップ: " + folder), std::string::npos)
      << dialogs_.boxes[0].text;
  EXPECT_EQ(kura_test::ReadNativeFile(folder + "/SORAMI.dat"), "SORAMI");
}

// As the program puts it together: the data module opens the tables, and the read button
// imports through the data module's own table components, so that what the grids show follows.
TEST_F(ReadButtonTest, ImportsThroughTheDataModulesComponents) {
  const std::string database = dir_.NativePath("db");
  // The demo tables are created in the db folder, and the data module opens them through its first
  // argument.
  platform::ForceDirectories(dir_.EnginePath("db"));
  ASSERT_EQ(kura_test::CreateDemoTables(database), "");
  kura::TKuraDefaultComponents components;
  sorami::TTerminationRequest termination;
  sorami::TDtmSorami data_module({.dialogs = dialogs_, .termination = termination,
                                  .first_argument = database});
  ASSERT_TRUE(data_module.IsTableOpen("tblSorami"));

  sorami::TFormV7toV8 form(dialogs_, 1.0);
  form.SetImportDatabase(&data_module, /*with_backup=*/true);
  form.FileOpenEdit1()->setText(QString::fromStdString(
      WriteFile(Sjis(kLine1 + "\r\n" + kLine2 + "\r\n" + kLine1 + "\r\n"))));
  form.ButtonCSVRead()->click();

  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, TBoxKind::kConfirmation) << dialogs_.boxes[0].text;
  kura::TKuraTable& entries = data_module.tblSorami();
  EXPECT_EQ(entries.RecordCount(), 3);
  EXPECT_EQ(data_module.tblKamoku().RecordCount(), 2);
  EXPECT_EQ(data_module.TableKubun().RecordCount(), 2);
  // Every entry names its account through the lookup, fetched after the accounts were added.
  std::vector<std::string> names;
  for (entries.First(); !entries.Eof(); entries.Next())
    names.push_back(data_module.tblSorami勘定科目名().AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"現金", "普通預金", "現金"}));
  // The second cursor on the accounts sees them too.
  data_module.tblKamokuEdit().Refresh();
  EXPECT_EQ(data_module.tblKamokuEdit().RecordCount(), 2);
  const std::set<std::string> backups = kura_test::NamesIn(dir_.NativePath("Backup"));
  ASSERT_EQ(backups.size(), 1u);
  // The backup of the demo tables holds six files.
  EXPECT_EQ(kura_test::NamesIn(dir_.NativePath("Backup/" + *backups.begin())).size(), 6u);
}

}  // namespace
}  // namespace sorami_test

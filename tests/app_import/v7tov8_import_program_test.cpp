// The command-line importer as a user runs it: the program itself over real tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "dataset/kura_defaults.h"
#include "dataset/kura_table.h"
#include "platform/file_system.h"
#include "tests/app_import/import_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_tables.h"

namespace {

using import_test::Sjis;

const std::string kLine1 = "2024/04/01,101,現金,食費,昼食,,500,0";
const std::string kLine2 = "2024/04/02,102,普通預金,給与,\"4月分, 給与\",250000,,0";

class ImportProgramTest : public import_test::ImportFileTest {
 protected:
  // Each test gets a Table directory holding the demo tables, which the program imports into.
  void SetUp() override {
    platform::ForceDirectories(dir_.EnginePath("Table"));
    ASSERT_EQ(kura_test::CreateDemoTables(dir_.NativePath("Table")), "");
  }
  kura_test::CommandResult Run(std::vector<std::string> arguments) {
    // The child process runs with KURA_CODEPAGE=932 in its environment, the same code page in
    // which Sjis writes the test files.
    return kura_test::RunCommand(KURA_IMPORT_PROGRAM, arguments, {"KURA_CODEPAGE=932"});
  }
  std::string Table() { return dir_.NativePath("Table"); }
};

TEST_F(ImportProgramTest, ImportsBacksUpAndAddsAccountsOnce) {
  const std::string file = WriteFile(Sjis(kLine1 + "\r\n" + kLine2 + "\r\n"));
  const kura_test::CommandResult first = Run({"--json", file, Table()});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_NE(first.out.find("\"entries_added\":2,\"accounts_added\":2,\"categories_added\":2"),
            std::string::npos)
      << first.out;
  // The first run leaves exactly one backup folder, holding the data and index files of the three
  // tables.
  const std::set<std::string> backups = kura_test::NamesIn(dir_.NativePath("Backup"));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(kura_test::NamesIn(dir_.NativePath("Backup/" + *backups.begin())),
            (std::set<std::string>{"KAMOKU.dat", "KAMOKU.idx", "SORAMI.dat", "SORAMI.idx",
                                   "kubun.dat", "kubun.idx"}));

  // With --no-backup, the same file adds its two entries again, while both accounts and both
  // categories are now found.
  const kura_test::CommandResult second = Run({"--json", "--no-backup", file, Table()});
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second.out.find("\"entries_added\":2,\"accounts_added\":0,\"categories_added\":0"),
            std::string::npos)
      << second.out;

  // Read back through the same components the program uses.
  kura::TKuraDefaultComponents components;
  sorami::TDtmSorami database;
  database.OpenForImport(Table());
  const sorami::TImportTables tables = database.Tables();
  // Two runs give four entries, but each account and each category is stored only once.
  EXPECT_EQ(tables.entries->RecordCount(), 4);
  EXPECT_EQ(tables.accounts->RecordCount(), 2);
  EXPECT_EQ(tables.categories->RecordCount(), 2);
  tables.accounts->First();
  EXPECT_EQ(tables.accounts->FieldByName("勘定科目").AsString(), "現金");
}

TEST_F(ImportProgramTest, UsageAndCheck) {
  // No arguments gives exit status 2. Under --check, a refused line gives status 1 and writes the
  // warning and the line number to stderr, with \n as the line break.
  EXPECT_EQ(Run({}).exit_status, 2);
  const std::string file = WriteFile(Sjis(kLine1 + "\r\nbad\r\n"));
  const kura_test::CommandResult checked = Run({"--check", file});
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_NE(checked.err.find("ソラミのデータではありません。\n正しいファイルを指定してください。\n2 行目"),
            std::string::npos)
      << checked.err;
}

}  // namespace

// The data module's real tables while another program (a forked process) works on them: the
// import when a table's write lock is held past every retry, and the backup's read lock.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/import/v7_import.h"
#include "dataset/kura_defaults.h"
#include "engine/io/error_codes.h"
#include "tests/app_import/import_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_tables.h"
#include "tests/support/session_fixture.h"

namespace {

using import_test::Sjis;

// Line 1 has no category, so only line 2 reaches "kubun".
const std::string kFile = "2024/04/01,101,現金,,昼食,,500,0\r\n"
                          "2024/04/02,102,普通預金,給与,4月分,250000,,0\r\n"
                          "2024/04/03,101,現金,食費,夕食,,800,0\r\n";

struct TLockedCase {
  const char* locked_table;
  int64_t stop_line;
  int64_t entries_stored;
  int32_t accounts;
  int32_t categories;
};

// The other programs, as child mains; the first argument is the directory.

// Opens a table (second argument) and says so; takes its write lock when told and says so;
// ends when told. Arguments after the table: the signals opened, lock now, locked, finished.
int LockWhenTold(const std::vector<std::string>& arguments) {
  kura_test::Signal opened(arguments.at(2)), lock_now(arguments.at(3)), locked(arguments.at(4)),
      finished(arguments.at(5));
  kura_test::SeparateTable table(arguments.at(0), arguments.at(1));
  opened.Send();
  if (lock_now.Wait() == 0) return 1;
  static_cast<void>(table.table->WriteLockTable());
  locked.Send();
  return finished.Wait() == 0 ? 2 : 0;
}
const kura_test::ChildMain kLockWhenTold("LockedTableImportTest.LockWhenTold", LockWhenTold);

// Opens KAMOKU and says so; at each order tries the write lock and answers 'w' (got it) or 'r'
// (refused), until the order 'q'. Arguments after the directory: the signals opened, try now,
// answer.
int TryWritingWhenTold(const std::vector<std::string>& arguments) {
  kura_test::Signal opened(arguments.at(1)), try_now(arguments.at(2)), answer(arguments.at(3));
  kura_test::SeparateTable table(arguments.at(0), "KAMOKU");
  opened.Send();
  for (;;) {
    const char order = try_now.Wait();
    if (order == 0 || order == 'q') return 0;
    bool written = true;
    try {
      static_cast<void>(table.table->WriteLockTable());
      table.table->WriteUnlockTable();
    } catch (const std::exception&) {
      written = false;
    }
    answer.Send(written ? 'w' : 'r');
  }
}
const kura_test::ChildMain kTryWritingWhenTold("ImportFileTestWithTables.TryWritingWhenTold",
                                               TryWritingWhenTold);

// A folder with the three cash-book tables, empty.
class ImportFileTestWithTables : public import_test::ImportFileTest {
 protected:
  void SetUp() override { ASSERT_EQ(kura_test::CreateDemoTables(dir_.native()), ""); }
};

void PrintTo(const TLockedCase& c, std::ostream* out) { *out << c.locked_table << " locked"; }

class LockedTableImportTest : public ImportFileTestWithTables,
                              public testing::WithParamInterface<TLockedCase> {};

// The import ends with the engine's lock error, says how many entries are stored, and leaves no
// record pending that a later Append could store.
TEST_P(LockedTableImportTest, EndsWithTheLockErrorAndLeavesNothingPending) {
  const TLockedCase& c = GetParam();
  const std::string csv = WriteFile(Sjis(kFile));

  // The other program starts before this one opens anything, so that none of our open files
  // is shared with it through the fork. It opens the table, lets us open ours, and only then
  // takes the write lock: opening reads the table's header under its read lock.
  kura_test::Signal opened;
  kura_test::Signal lock_now;
  kura_test::Signal locked;
  kura_test::Signal finished;
  kura_test::ChildProcess other(kLockWhenTold, {dir_.engine(), c.locked_table, opened.Ends(),
                                                lock_now.Ends(), locked.Ends(), finished.Ends()});
  ASSERT_EQ(opened.Wait(), '!');

  kura::TKuraDefaultComponents components;
  // A few quick retries instead of the default wait of well over a minute.
  components.Session().SetLockRetryCount(2);
  components.Session().SetLockWaitTime(1);
  components.Engine().SetTableWriteLockRetryCount(2);
  components.Engine().SetTableWriteLockWaitTime(1);
  components.Engine().SetTableReadLockRetryCount(2);
  components.Engine().SetTableReadLockWaitTime(1);
  sorami::TDtmSorami data_module;
  data_module.OpenForImport(dir_.native());
  lock_now.Send();
  ASSERT_EQ(locked.Wait(), '!');
  sorami::TImportObserver quiet;
  const sorami::TImportSummary summary = sorami::ImportV7File(
      csv, import_test::JapaneseReading(), data_module.Tables(), quiet);

  EXPECT_EQ(summary.outcome, sorami::TImportOutcome::kEngineError);
  EXPECT_EQ(summary.stop_line, c.stop_line);
  EXPECT_EQ(summary.entries_added, c.entries_stored);
  EXPECT_EQ(summary.message_kind, sorami::TImportMessageKind::kErrorReport);
  EXPECT_EQ(summary.message.rfind("Kura Engine Error # ", 0), 0u) << summary.message;
  EXPECT_NE(summary.message.find(c.locked_table), std::string::npos) << summary.message;
  EXPECT_NE(summary.message.find("\r\n" + std::to_string(c.stop_line) +
                                 " 行目で中断しました。書き込まれた明細は " +
                                 std::to_string(c.entries_stored) + " 件です。"),
            std::string::npos)
      << summary.message;
  kura::TKuraTable* tables[] = {&data_module.tblSorami(), &data_module.tblKamoku(),
                                &data_module.TableKubun()};
  for (kura::TKuraTable* table : tables) EXPECT_EQ(table->State(), kura::dsBrowse) << table->Name();

  finished.Send();
  ASSERT_EQ(other.Wait(), 0);
  // With the lock gone, an Append and Cancel on every table (as the next import or a grid
  // would do) stores nothing that the failed line left behind.
  for (kura::TKuraTable* table : tables) {
    table->Append();
    table->Cancel();
  }
  EXPECT_EQ(data_module.tblSorami().RecordCount(), c.entries_stored);
  EXPECT_EQ(data_module.tblKamoku().RecordCount(), c.accounts);
  EXPECT_EQ(data_module.TableKubun().RecordCount(), c.categories);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LockedTableImportTest,
    testing::Values(
        // The first entry cannot be posted: nothing is stored.
        TLockedCase{"SORAMI", 1, 0, 0, 0},
        // Line 2's entry and account are stored; its category is not.
        TLockedCase{"kubun", 2, 2, 2, 0}),
    [](const testing::TestParamInfo<TLockedCase>& info) {
      return std::string(info.param.locked_table);
    });

// The backup copies a table's files while the data module's cursor holds the table read lock:
// another program cannot write in the middle of the copy, and can again once it is done.
TEST_F(ImportFileTestWithTables, BackupHoldsTheTableReadLockWhileItCopies) {
  kura_test::Signal opened;
  kura_test::Signal try_now;
  kura_test::Signal answer;
  kura_test::ChildProcess other(kTryWritingWhenTold,
                                {dir_.engine(), opened.Ends(), try_now.Ends(), answer.Ends()});
  ASSERT_EQ(opened.Wait(), '!');

  kura::TKuraDefaultComponents components;
  sorami::TDtmSorami data_module;
  data_module.OpenForImport(dir_.native());
  {
    const std::unique_ptr<sorami::TTableCopyHold> hold =
        data_module.BackupSource().HoldForCopy("KAMOKU");
    EXPECT_EQ(hold->Files(), (std::vector<std::string>{dir_.engine() + "\\KAMOKU.dat",
                                                       dir_.engine() + "\\KAMOKU.idx"}));
    try_now.Send();
    EXPECT_EQ(answer.Wait(), 'r');  // refused while held
  }
  try_now.Send();
  EXPECT_EQ(answer.Wait(), 'w');  // written once given back
  try_now.Send('q');
  EXPECT_EQ(other.Wait(), 0);
}

}  // namespace

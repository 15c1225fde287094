/*
 * Tests for the database component: how directory and database names are normalised and checked,
 * which settings it refuses while connected, how a temporary database gives way to a named one,
 * the order of connect and disconnect events, and how transactions behave. Each test runs on the
 * fixture's default session, engine and temporary folder (`session()`, `engine()`, `dir_`).
 * `ComponentErrorOf` turns a thrown component error into its message text, and gives an empty
 * string when the call succeeds. The last test starts a second process to read the table, so it
 * can check what other programs see of an open transaction.
 */
#include "dataset/kura_database.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/kura_session.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_table.h"
#include "tests/dataset/kura_components_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/session_fixture.h"
#include "tests/support/table_fixture.h"

namespace {

using kura::TDataTable;
using kura::TKuraDatabase;
using kura_test::ChildProcess;
using kura_test::ComponentErrorOf;
using kura_test::Signal;

class KuraDatabaseTest : public kura_test::KuraComponentsTest {
 protected:
  // Sets the name before the directory, and both before any `Open`. The default name "db" is the
  // one the connect test later expects on the engine handle.
  void PointAtFolder(TKuraDatabase& database, const std::string& name = "db") {
    database.SetDatabaseName(name);
    database.SetDirectory(dir_.engine());
  }
};

// Directories are normalised in these ways: forward slashes become backslashes, and trailing
// separators are dropped, doubled ones included. For example "C:\\data\\\\" is stored as
// "C:\\data". An empty directory stays empty.
TEST_F(KuraDatabaseTest, NamesAreNormalised) {
  struct Case {
    const char* given;
    const char* directory;
  } cases[] = {
      {"C:/data/book/", "C:\\data\\book"},
      {"C:\\data\\\\", "C:\\data"},
      {"relative/dir", "relative\\dir"},
      // In the 8-bit code page the last byte of this character is a "\"; it must stay.
      {"C:/\u5e33\u7c3f/\u8868/", "C:\\\u5e33\u7c3f\\\u8868"},
      {"", ""},
  };
  TKuraDatabase database;
  // A freshly built component is already attached to the fixture's default session, whose name is
  // "Default".
  EXPECT_EQ(database.Session(), &session());
  EXPECT_EQ(database.SessionName(), "Default");
  EXPECT_TRUE(database.KeepConnection());
  EXPECT_EQ(database.EngineVersion(), "4.30 Build 7");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    database.SetDirectory(c.given);
    EXPECT_EQ(database.Directory(), c.directory);
  }
  // Unlike the directory, the database name is stored exactly as given; the backslashes in
  // "\\memory\\" survive.
  database.SetDatabaseName("Memory");
  EXPECT_EQ(database.DatabaseName(), "Memory");
  database.SetDatabaseName("\\memory\\");
  EXPECT_EQ(database.DatabaseName(), "\\memory\\");
}

// Only a temporary database may take a path-like name; names differing only in case clash.
TEST_F(KuraDatabaseTest, NameErrors) {
  // `first` keeps "soramiv8" in the same session, so every clash case below is checked against it.
  TKuraDatabase first, second;
  first.SetDatabaseName("soramiv8");
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"C:/data", "Database name 'C:\\data' is not valid"},
      {"a\\b", "Database name 'a\\b' is not valid"},
      {"x:", "Database name 'x:' is not valid"},
      {"SORAMIV8", "Database name 'SORAMIV8' already exists"},
      // Names are compared as the engine compares them: trimmed.
      {"soramiv8 ", "Database name 'soramiv8 ' already exists"},
      {"soramiv9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting to "free" before each case lets the check below show that a refused name leaves
    // the previous name in place. For the accepted "soramiv9", only the empty error text is
    // checked.
    second.SetDatabaseName("free");
    EXPECT_EQ(ComponentErrorOf([&] { second.SetDatabaseName(c.name); }), c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(second.DatabaseName(), "free");
    }
  }
}

// Settings that name the directory change only while closed; the current value always passes.
TEST_F(KuraDatabaseTest, ChangesWhileConnected) {
  TKuraDatabase database;
  PointAtFolder(database);
  database.Open();
  const std::string folder = dir_.engine();
  // The folder with a trailing "/" normalises to the current directory, so it is no change and
  // passes. A different folder is a real change and is refused with `SDatabaseOpen`.
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDirectory(folder + "/"); }), "");
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDirectory(folder + "/sub"); }),
            kura::SDatabaseOpen);
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDatabaseName("db"); }), "");
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDatabaseName("other"); }), kura::SDatabaseOpen);
  // Setting the current session name is likewise no change and is accepted while connected.
  EXPECT_EQ(ComponentErrorOf([&] { database.SetSessionName("Default"); }), "");
  EXPECT_EQ(database.Directory(), folder);
  EXPECT_EQ(database.DatabaseName(), "db");
}

// A temporary database that no data set holds makes way for a named one of the same name; one
// that a data set holds does not.
TEST_F(KuraDatabaseTest, TemporaryDatabaseMakesWay) {
  // `OpenDatabase` creates a temporary database and holds it open, so the named component cannot
  // take the same name, even in a different case.
  TKuraDatabase* held = session().OpenDatabase("Memory");
  TKuraDatabase named;
  EXPECT_EQ(ComponentErrorOf([&] { named.SetDatabaseName("MEMORY"); }),
            "Database name 'MEMORY' already exists");
  // Closing releases the hold, but the temporary database stays registered. The lookup by "memory"
  // also shows that names are found regardless of case.
  session().CloseDatabase(held);
  ASSERT_EQ(session().FindDatabase("memory"), held);
  // Now the named component takes the name. It replaces the temporary one, so the session still
  // lists exactly one database.
  named.SetDatabaseName("MEMORY");
  EXPECT_EQ(session().FindDatabase("memory"), &named);
  EXPECT_EQ(session().Databases().size(), 1u);
}

// Connecting runs BeforeConnect first, refuses a missing name, attaches to the named session
// (clearing the name when there is none), activates it and opens the directory; disconnecting
// closes the clients last first.
TEST_F(KuraDatabaseTest, ConnectAndDisconnectOrder) {
  std::vector<std::string> log;
  // The client registers itself on construction and unregisters when asked to close. The
  // database's `DataSetCount` therefore follows the clients that are alive, and the log records
  // the order in which they are closed.
  struct Client : kura::TKuraDatabaseClient {
    Client(std::string name, TKuraDatabase* database, std::vector<std::string>* log)
        : name(std::move(name)), database(database), log(log) {
      database->RegisterClient(this);
    }
    void CloseForDatabase() override {
      log->push_back("close " + name);
      database->UnregisterClient(this);
    }
    std::string name;
    TKuraDatabase* database;
    std::vector<std::string>* log;
  };
  TKuraDatabase database;
  database.SetBeforeConnect([&](TKuraDatabase&) { log.push_back("before connect"); });
  database.SetAfterConnect([&](TKuraDatabase& d) {
    log.push_back(std::string("after connect, session active=") +
                  (d.Session()->Active() ? "yes" : "no"));
  });
  database.SetBeforeDisconnect([&](TKuraDatabase&) { log.push_back("before disconnect"); });
  database.SetAfterDisconnect([&](TKuraDatabase&) { log.push_back("after disconnect"); });

  // `BeforeConnect` runs before the name is checked, so the log holds that event even though the
  // open fails. `AfterConnect` never runs.
  EXPECT_EQ(ComponentErrorOf([&] { database.Open(); }), kura::SMissingDatabaseName);
  EXPECT_EQ(log, std::vector<std::string>{"before connect"});
  log.clear();

  // The names are given while loading, so the unknown session "Nobody" is not rejected when set.
  // The error appears at `Open`, and that failed open also clears the database name.
  database.BeginLoading();
  database.SetSessionName("Nobody");
  database.SetDatabaseName("db");
  database.Loaded();
  EXPECT_EQ(ComponentErrorOf([&] { database.Open(); }), "Session name 'Nobody' is not valid");
  EXPECT_EQ(database.DatabaseName(), "");
  EXPECT_FALSE(database.Connected());
  // The failed attempt logged "before connect" again; clearing here keeps the final log down to
  // the successful connect and disconnect.
  log.clear();

  database.SetSessionName("Default");
  PointAtFolder(database);
  database.SetKeepTablesOpen(true);
  database.Open();
  ASSERT_TRUE(database.Connected());
  // The engine handle's directory carries a trailing backslash, which `Directory()` on the
  // component does not.
  EXPECT_EQ(database.Handle()->Directory(), dir_.engine() + "\\");
  EXPECT_EQ(database.Handle()->Name(), "db");
  EXPECT_TRUE(database.Handle()->KeepTablesOpen());
  // The clients register after the connection exists. `Close` asks them to close in reverse order:
  // three, two, then one.
  Client one("one", &database, &log), two("two", &database, &log),
      three("three", &database, &log);
  EXPECT_EQ(database.DataSetCount(), 3);
  database.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "after connect, session active=yes",
                                           "before disconnect", "close three", "close two",
                                           "close one", "after disconnect"}));
  EXPECT_EQ(database.Handle(), nullptr);
  EXPECT_EQ(database.DataSetCount(), 0);
  // After disconnecting, the session's engine handle keeps no data directory open.
  EXPECT_EQ(session().GetHandle()->DataDirectoryCount(), 0u);
}

TEST_F(KuraDatabaseTest, ConnectedWhileLoadingWaitsForTheEnd) {
  TKuraDatabase database;
  database.BeginLoading();
  // While loading, `SetConnected(true)` is only remembered. The name and directory given after it
  // are in place by the time `Loaded` actually connects.
  database.SetConnected(true);
  database.SetDatabaseName("db");
  database.SetDirectory(dir_.engine());
  EXPECT_FALSE(database.Connected());
  database.Loaded();
  EXPECT_TRUE(database.Connected());
}

TEST_F(KuraDatabaseTest, TransactionErrorsAndEvents) {
  std::vector<std::string> log;
  TKuraDatabase database;
  PointAtFolder(database, "book");
  database.SetOnStartTransaction([&](TKuraDatabase&) { log.push_back("start"); });
  database.SetOnCommit([&](TKuraDatabase&) { log.push_back("commit"); });
  database.SetOnRollback([&](TKuraDatabase&) { log.push_back("rollback"); });

  // Each step pairs a label with an action, so the same actions can be run on a closed database
  // and then on an open one.
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step start{"start", [&] { database.StartTransaction(); }};
  const Step commit{"commit", [&] { database.Commit(); }};
  const Step rollback{"rollback", [&] { database.Rollback(); }};
  for (const Step& step : {start, commit, rollback}) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(ComponentErrorOf(step.run), kura::SDatabaseClosed);
  }
  database.Open();
  for (const Step& step : {commit, rollback}) {
    SCOPED_TRACE(step.name);
    // Commit and rollback without a started transaction are refused with a message that names the
    // database.
    EXPECT_EQ(ComponentErrorOf(step.run), "Database 'book' has no active transaction");
  }
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // The refused calls fire no events: the log ends up with only the two successful start/end
  // pairs.
  EXPECT_EQ(ComponentErrorOf(start.run), "Database 'book' already has an active transaction");
  database.Commit();
  EXPECT_FALSE(database.InTransaction());
  database.StartTransaction();
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "commit", "start", "rollback"}));
}

// Another process sees nothing of a transaction's change before the commit and nothing at all
// after a rollback, for a transaction on listed tables and one on the whole directory.
class KuraDatabaseTransactionTest
    : public KuraDatabaseTest,
      public testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  // Starts a separate program that reads the amount at `slot` in table T and sends it back as one
  // char through `answer`, then waits for that program to end. The amounts used (1 and 2) fit in a
  // char.
  int32_t AmountOnDisk(int32_t slot) {
    Signal answer;
    ChildProcess reader(kura_test::kSendAmountAsAnotherProgram,
                        {dir_.engine(), "T", std::to_string(slot), answer.Ends()});
    char c = answer.Wait();
    reader.Wait();
    return c;
  }
};

TEST_P(KuraDatabaseTransactionTest, VisibleToOthersOnlyAfterCommit) {
  // `listed` chooses a transaction on the table list {"t"} or, with an empty list, on the whole
  // directory. `commit` chooses how the transaction ends.
  const auto [listed, commit] = GetParam();
  kura_test::CreateSmallTable(engine().Handle(), dir_.engine(), "T");
  TKuraDatabase database;
  PointAtFolder(database);
  database.Open();
  TDataTable* table =
      database.Handle()->OpenDataTable("T", "", {.HeaderChecks = true});
  int32_t slot = kura_test::AppendAmount(table, 1);

  database.StartTransaction(listed ? std::vector<std::string>{"t"} : std::vector<std::string>{});
  kura_test::ChangeAmount(table, slot, 2);
  // While the transaction is open, the other process still reads the committed value 1, not the
  // changed 2.
  EXPECT_EQ(AmountOnDisk(slot), 1);
  if (commit) {
    database.Commit();
  } else {
    database.Rollback();
  }
  const int32_t expected = commit ? 2 : 1;
  EXPECT_EQ(AmountOnDisk(slot), expected);
  // Our own table ends in the same state as the one the other process sees: 2 after a commit, back
  // to 1 after a rollback.
  EXPECT_EQ(kura_test::ReadAmount(table, slot), expected);
  table->ReadUnlockTable();
  database.Handle()->CloseDataTable(table);
}

// The four parameter pairs get names such as "ListedCommit" and "WholeRollback".
INSTANTIATE_TEST_SUITE_P(Ends, KuraDatabaseTransactionTest,
                         testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Listed" : "Whole") +
                                  (std::get<1>(info.param) ? "Commit" : "Rollback");
                         });

}  // namespace

/*
 * Tests TKuraSession against the engine session it wraps, using the KuraComponentsTest fixture,
 * which supplies session(), engine() and the data directory dir_. The tests check several things:
 * the session activates lazily when its handle is first asked for, and its settings reach the
 * TDataSession both at activation and on later changes. They also cover the rules for fixed and
 * automatic session names, password handling, and how databases opened through a session are
 * counted, found, closed and dropped. Several tests create extra TKuraSession and TKuraDatabase
 * objects that find each other by name, so declaration order and scope decide which session a
 * database binds to.
 */
#include "dataset/kura_session.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/kura_database.h"
#include "dataset/kura_engine.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/dataset/kura_components_fixture.h"
#include "tests/support/table_fixture.h"

namespace {

using kura::TDataSession;
using kura::TKuraDatabase;
using kura::TKuraSession;
using kura_test::ComponentErrorOf;

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class KuraSessionTest : public kura_test::KuraComponentsTest {};

// The fixture's session is the default one, named "Default" with number -1. The engine-side name
// joins the two with an underscore, giving "Default_-1".
TEST_F(KuraSessionTest, DefaultSessionRunsAsDefaultMinusOne) {
  EXPECT_TRUE(session().IsDefault());
  EXPECT_EQ(session().SessionName(), "Default");
  EXPECT_EQ(session().SessionNumber(), -1);
  EXPECT_FALSE(session().Active());
  // GetHandle activates the session, and with it the engine, as a side effect, so Active flips
  // between the check above and the one below.
  TDataSession* handle = session().GetHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(session().Active());
  EXPECT_TRUE(engine().Active());
  EXPECT_EQ(handle->Name(), "Default_-1");
  EXPECT_EQ(session().EngineVersion(), "4.30 Build 7");
}

// A session built with no owner and no name starts unnamed and inactive with these defaults.
// PrivateDir is some non-empty path ending in a backslash, the same form SetPrivateDir produces in
// the settings test.
TEST_F(KuraSessionTest, Defaults) {
  TKuraSession fresh;
  EXPECT_FALSE(fresh.IsDefault());
  EXPECT_TRUE(fresh.KeepConnections());
  EXPECT_FALSE(fresh.AutoSessionName());
  EXPECT_EQ(fresh.SessionName(), "");
  EXPECT_EQ(fresh.SessionNumber(), -1);
  ASSERT_FALSE(fresh.PrivateDir().empty());
  EXPECT_EQ(fresh.PrivateDir().back(), '\\');
  EXPECT_EQ(fresh.ProgressSteps(), 20);
  EXPECT_FALSE(fresh.ForceBufferFlush());
  EXPECT_FALSE(fresh.StrictChangeDetection());
  EXPECT_EQ(fresh.LockRetryCount(), 15);
  EXPECT_EQ(fresh.LockWaitTime(), 100);
  EXPECT_EQ(fresh.LockProtocol(), kura::lpPessimistic);
  EXPECT_EQ(fresh.SessionType(), kura::stLocal);
}

// Each engine-session setting is handed over on activation and, while active, passed on at
// once; ProgressSteps above 100 is ignored.
TEST_F(KuraSessionTest, SettingsReachTheEngineSession) {
  // One row per setting: `set` applies value 1 or 2 to the session, and `engine_value` reads the
  // engine-side value back as text so every row compares the same way. value1 and value2 are the
  // readings expected after each call.
  struct Case {
    const char* name;
    std::function<void(TKuraSession&, int)> set;  // variant 1 or 2
    std::function<std::string(const TDataSession&)> engine_value;
    std::string value1, value2;
  } cases[] = {
      {"PrivateDir",
       [](TKuraSession& s, int v) { s.SetPrivateDir(v == 1 ? "C:/work/one" : "D:\\two\\"); },
       [](const TDataSession& d) { return d.PrivateDirectory(); }, "C:\\work\\one\\",
       "D:\\two\\"},
      {"StrictChangeDetection", [](TKuraSession& s, int v) { s.SetStrictChangeDetection(v == 1); },
       [](const TDataSession& d) { return std::to_string(d.StrictChangeDetection()); }, "1", "0"},
      {"ForceBufferFlush", [](TKuraSession& s, int v) { s.SetForceBufferFlush(v == 1); },
       [](const TDataSession& d) { return std::to_string(d.ForceBufferFlush()); }, "1", "0"},
      {"LockRetryCount", [](TKuraSession& s, int v) { s.SetLockRetryCount(v == 1 ? 7 : 9); },
       [](const TDataSession& d) { return std::to_string(d.LockRetries()); }, "7", "9"},
      {"LockWaitTime", [](TKuraSession& s, int v) { s.SetLockWaitTime(v == 1 ? 250 : 5); },
       [](const TDataSession& d) { return std::to_string(d.LockWait()); }, "250", "5"},
      {"LockProtocol",
       [](TKuraSession& s, int v) {
         // On the engine side lpOptimistic reads back as 1 and lpPessimistic as 0.
         s.SetLockProtocol(v == 1 ? kura::lpOptimistic : kura::lpPessimistic);
       },
       [](const TDataSession& d) { return std::to_string(d.LockProtocol()); }, "1", "0"},
      {"ProgressSteps",
       [](TKuraSession& s, int v) {
         s.SetProgressSteps(v == 1 ? 50 : 10);
         // The call with 101 must leave the value just set in place, so 50 reads back as "50" and
         // 10 as "10": an over-limit value is dropped, not clamped.
         s.SetProgressSteps(101);
       },
       [](const TDataSession& d) { return std::to_string(d.Progress()); }, "50", "10"},
  };
  // Each case gets its own named session, because an unnamed one cannot be opened.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKuraSession s;
    s.SetSessionName("Probe");
    // The first value is set before Open, so it must be handed over at activation; the second is
    // set after, so it must reach the live engine session at once.
    c.set(s, 1);
    s.Open();
    // For PrivateDir, "C:/work/one" reads back as "C:\work\one\": forward slashes become
    // backslashes and a trailing backslash is added.
    EXPECT_EQ(c.engine_value(*s.GetHandle()), c.value1);
    c.set(s, 2);
    EXPECT_EQ(c.engine_value(*s.GetHandle()), c.value2);
  }
}

// Session names are unique without regard to case, so "DEFAULT" clashes with the fixture's
// "Default" session. The failed rename keeps "Ledger", and setting the current name again raises
// nothing.
TEST_F(KuraSessionTest, SessionNameRules) {
  TKuraSession other;
  other.SetSessionName("Ledger");
  EXPECT_EQ(ComponentErrorOf([&] { other.SetSessionName("DEFAULT"); }),
            "Session name 'DEFAULT' already exists");
  EXPECT_EQ(other.SessionName(), "Ledger");
  EXPECT_EQ(ComponentErrorOf([&] { other.SetSessionName("Ledger"); }), "");

  // While the session is open, neither its name nor its automatic naming may change; after Close
  // the rename goes through.
  other.Open();
  EXPECT_EQ(ComponentErrorOf([&] { other.SetSessionName("Book"); }), kura::SSessionActive);
  EXPECT_EQ(ComponentErrorOf([&] { other.SetAutoSessionName(true); }), kura::SSessionActive);
  other.Close();
  other.SetSessionName("Book");
  EXPECT_EQ(other.SessionName(), "Book");

  // Opening a session that has no name fails with SMissingSessionName and leaves it inactive.
  TKuraSession nameless;
  EXPECT_EQ(ComponentErrorOf([&] { nameless.Open(); }), kura::SMissingSessionName);
  EXPECT_FALSE(nameless.Active());
}

// An automatically named session takes the lowest free number, runs as "Session<n>_<n>", keeps
// its name, and must be its owner's only session.
TEST_F(KuraSessionTest, AutomaticNames) {
  // Separate owners are needed because an owner may hold only one automatically named session.
  kura::TKuraComponentOwner owner1, owner2, owner3, owner4;
  // Held in a unique_ptr so it can be destroyed mid-test to give its number back.
  auto first = std::make_unique<TKuraSession>(&owner1);
  first->SetAutoSessionName(true);
  TKuraSession second(&owner2);
  second.SetAutoSessionName(true);
  // Numbers are handed out lowest free first: 1, then 2.
  EXPECT_EQ(first->SessionName(), "Session1");
  EXPECT_EQ(second.SessionName(), "Session2");
  // An automatically named session refuses a name set by hand.
  EXPECT_EQ(ComponentErrorOf([&] { second.SetSessionName("Mine"); }), kura::SActiveAutoSession);
  second.Open();
  // The engine-side name is the session name, an underscore and the number: "Session2" with number
  // 2 gives "Session2_2".
  EXPECT_EQ(second.GetHandle()->Name(), "Session2_2");

  // Merely constructing a second session on owner1, which already holds the auto-named `first`,
  // raises SDuplicateAutoSession.
  EXPECT_EQ(ComponentErrorOf([&] { TKuraSession another(&owner1); }),
            kura::SDuplicateAutoSession);

  // owner4 has two sessions, so turning automatic naming on for either is refused and the flag
  // stays off.
  TKuraSession lonely(&owner4), sibling(&owner4);
  EXPECT_EQ(ComponentErrorOf([&] { lonely.SetAutoSessionName(true); }),
            kura::SOnlyActiveAutoSession);
  EXPECT_FALSE(lonely.AutoSessionName());

  first.reset();  // gives number 1 back
  // With 1 free again, a new automatic session takes 1 even though 2 is still in use. Switching
  // automatic naming off clears the name and resets the number to -1.
  TKuraSession third(&owner3);
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "Session1");
  third.SetAutoSessionName(false);
  EXPECT_EQ(third.SessionName(), "");
  EXPECT_EQ(third.SessionNumber(), -1);
}

// Each password call on the still-inactive default session fails with SSessionNotActive instead of
// activating it, unlike GetHandle.
TEST_F(KuraSessionTest, PasswordsNeedAnActiveSession) {
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { session().AddPassword("secret"); },
           [&] { session().RemovePassword("secret"); },
           [&] { session().RemoveAllPasswords(); }}) {
    EXPECT_EQ(ComponentErrorOf(change), kura::SSessionNotActive);
  }
  // After Open the passwords land in the engine session's list. Removing "one" keeps "two", and
  // RemoveAllPasswords empties the list.
  session().Open();
  session().AddPassword("one");
  session().AddPassword("two");
  EXPECT_EQ(session().GetHandle()->PasswordCount(), 2u);
  session().RemovePassword("one");
  EXPECT_FALSE(session().GetHandle()->CheckForPassword("one"));
  EXPECT_TRUE(session().GetHandle()->CheckForPassword("two"));
  session().RemoveAllPasswords();
  EXPECT_EQ(session().GetHandle()->PasswordCount(), 0u);
}

// The engine's password request goes to OnPassword, else to the program's prompt, else is
// refused.
TEST_F(KuraSessionTest, PasswordRequests) {
  // Taking the handle activates the session. With no OnPassword handler and no program prompt, the
  // engine's request is refused.
  TDataSession* handle = session().GetHandle();
  EXPECT_FALSE(handle->AskForPassword());

  int prompts = 0;
  // SetPasswordPrompt is static, so the prompt is shared by all sessions. It adds a password
  // itself, and its true return is what AskForPassword reports.
  TKuraSession::SetPasswordPrompt([&](TKuraSession& s) {
    ++prompts;
    s.AddPassword("prompted");
    return true;
  });
  EXPECT_TRUE(handle->AskForPassword());
  EXPECT_TRUE(handle->CheckForPassword("prompted"));

  // A session's own OnPassword takes precedence over the program prompt. Its false result is
  // passed back, the password it added still counts, and `prompts` stays at 1.
  session().SetOnPassword([](TKuraSession& s) {
    s.AddPassword("handled");
    return false;
  });
  EXPECT_FALSE(handle->AskForPassword());
  EXPECT_TRUE(handle->CheckForPassword("handled"));
  EXPECT_EQ(prompts, 1);
  // Resets the shared static prompt so it does not leak into later tests.
  TKuraSession::SetPasswordPrompt(nullptr);
}

// Opening databases through the session: a named one is found without regard to case and
// counted; a path-like name gets a temporary database on that directory, which goes when the
// last user closes it only if the session does not keep connections.
TEST_F(KuraSessionTest, OpenAndCloseDatabases) {
  // A database component registers under its name. OpenDatabase matches "SORAMIV8" to "soramiv8",
  // and each open adds one to RefCount.
  TKuraDatabase named;
  named.SetDatabaseName("soramiv8");
  named.SetDirectory(dir_.engine());
  EXPECT_EQ(session().OpenDatabase("SORAMIV8"), &named);
  EXPECT_EQ(session().OpenDatabase("soramiv8"), &named);
  EXPECT_TRUE(named.Connected());
  EXPECT_EQ(named.RefCount(), 2);
  // Three closes after two opens: the count stops at 0 instead of going negative.
  session().CloseDatabase(&named);
  session().CloseDatabase(&named);
  session().CloseDatabase(&named);
  EXPECT_EQ(named.RefCount(), 0);
  EXPECT_TRUE(named.Connected());  // KeepConnection
  // Only once the database itself stops keeping its connection does the last close disconnect it.
  named.SetKeepConnection(false);
  session().CloseDatabase(session().OpenDatabase("soramiv8"));
  EXPECT_FALSE(named.Connected());

  // The session's KeepConnections is copied into a temporary database's KeepConnection and decides
  // whether it survives its last close.
  struct Case {
    bool keep_connections;
    bool left_after_close;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_connections);
    session().SetKeepConnections(c.keep_connections);
    // The trailing slash makes the name path-like, so OpenDatabase makes a temporary database on
    // that directory; its Directory has the slash removed.
    const std::string path = dir_.engine() + "/";
    TKuraDatabase* temporary = session().OpenDatabase(path);
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->Temporary());
    EXPECT_TRUE(temporary->Connected());
    EXPECT_EQ(temporary->Directory(), dir_.engine());
    EXPECT_EQ(temporary->KeepConnection(), c.keep_connections);
    // The temporary database is found by the path it was opened with, yet GetDatabaseNames lists
    // only the named component.
    EXPECT_EQ(session().FindDatabase(path), temporary);
    std::vector<std::string> names;
    session().GetDatabaseNames(&names);
    EXPECT_EQ(names, std::vector<std::string>{"soramiv8"});

    session().CloseDatabase(temporary);
    EXPECT_EQ(session().FindDatabase(path) != nullptr, c.left_after_close);
    // DropConnections frees the temporary database even when its connection was kept.
    session().DropConnections();
    EXPECT_EQ(session().FindDatabase(path), nullptr);
  }
}

// GetDatabaseNames sorts without regard to case and ignores declaration order (b, a, c), giving
// "Alpha", "beta", "gamma".
TEST_F(KuraSessionTest, DatabaseAndTableNames) {
  TKuraDatabase b, a, c;
  b.SetDatabaseName("beta");
  a.SetDatabaseName("Alpha");
  c.SetDatabaseName("gamma");
  c.SetDirectory(dir_.engine());
  std::vector<std::string> names;
  session().GetDatabaseNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  // Two tables are created in gamma's directory. GetTableNames finds the database by a differently
  // cased name; the result is sorted here because only its contents are checked.
  for (const char* table : {"Zeta", "alpha"}) {
    kura_test::CreateSmallTable(engine().Handle(), dir_.engine(), table);
  }
  session().GetTableNames("GAMMA", &names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha"}));
  EXPECT_EQ(c.RefCount(), 0);  // opened and closed around the listing
}

// Deactivation closes the session's databases, last registered first, and frees the
// temporary ones; the engine session goes back to the engine.
TEST_F(KuraSessionTest, DeactivationClosesDatabasesLastFirst) {
  // The AfterDisconnect handlers and OnShutdown all write to one log, so the order of events can
  // be compared.
  std::vector<std::string> log;
  TKuraDatabase first, second;
  for (TKuraDatabase* d : {&first, &second}) {
    d->SetDirectory(dir_.engine());
    d->SetAfterDisconnect([&](TKuraDatabase& sender) { log.push_back(sender.DatabaseName()); });
  }
  first.SetDatabaseName("first");
  second.SetDatabaseName("second");
  first.Open();
  second.Open();
  // "Memory" gives a temporary database, which Close must free as well.
  session().OpenDatabase("Memory");
  session().SetOnShutdown([&](TKuraSession&) { log.push_back("shutdown"); });

  session().Close();
  // `second` was opened after `first`, so it disconnects first, and OnShutdown runs after all
  // databases are closed.
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "shutdown"}));
  EXPECT_EQ(session().FindDatabase("Memory"), nullptr);
  // The engine is left with no data sessions once the session has given its own back.
  EXPECT_EQ(engine().Handle()->DataSessionCount(), 0u);
}

// A database whose session is destroyed first is left without one; it connects again once a
// session of its name exists.
TEST_F(KuraSessionTest, DatabaseOutlivesItsSession) {
  // Declared before the inner block so it outlives the session "Own" created inside it.
  TKuraDatabase database;
  {
    TKuraSession own;
    own.SetSessionName("Own");
    database.SetSessionName("Own");
    database.SetDatabaseName("db");
    database.SetDirectory(dir_.engine());
    database.Open();
  }
  // Destroying the session disconnected the database and cleared its session pointer. Opening
  // again fails because no session named "Own" exists any more.
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), nullptr);
  EXPECT_EQ(ComponentErrorOf([&] { database.Open(); }), "Session name 'Own' is not valid");
}

// A temporary database moved to another session stays its maker's to free; the other session
// closes it like any database of its own when it goes inactive.
TEST_F(KuraSessionTest, TemporaryDatabaseMovedToAnotherSession) {
  // The default session makes the temporary database, and CloseDatabase drops the reference, yet
  // the object stays in use below.
  TKuraDatabase* temporary = session().OpenDatabase("Memory");
  session().CloseDatabase(temporary);
  TKuraSession other;
  other.SetSessionName("Other");
  // Moving a database means closing it, renaming its session and opening it again; Open then binds
  // it to "Other".
  temporary->Close();
  temporary->SetSessionName("Other");
  temporary->Open();
  ASSERT_EQ(temporary->Session(), &other);
  // Closing "Other" disconnects the moved database but does not free it: it is still found, case
  // ignored, as "memory". Only the default session's DropConnections frees it, which also removes
  // it from "Other".
  other.Close();
  EXPECT_FALSE(temporary->Connected());
  EXPECT_EQ(other.FindDatabase("memory"), temporary);
  session().DropConnections();
  EXPECT_EQ(other.FindDatabase("memory"), nullptr);
}

// Loading defers only the Active and Connected properties as read; a connection or an open
// through the session still activates and connects what it needs.
TEST_F(KuraSessionTest, LoadingDefersOnlyTheProperties) {
  // Between BeginLoading and Loaded, setting Active is only recorded, so the session stays
  // inactive.
  session().BeginLoading();
  session().SetActive(true);
  EXPECT_FALSE(session().Active());
  TKuraDatabase one;
  one.SetDatabaseName("one");
  one.SetDirectory(dir_.engine());
  // Opening a database still activates the session it needs, loading or not.
  one.Open();
  EXPECT_TRUE(one.Connected());
  EXPECT_TRUE(session().Active());

  TKuraDatabase two;
  // `two` is itself loading, yet OpenDatabase through the session connects it.
  two.BeginLoading();
  two.SetDatabaseName("two");
  two.SetDirectory(dir_.engine());
  EXPECT_EQ(session().OpenDatabase("two"), &two);
  EXPECT_TRUE(two.Connected());
  std::vector<std::string> names;
  // No tables were created in this test, so the listing comes back empty.
  session().GetTableNames("two", &names);
  EXPECT_TRUE(names.empty());
  two.Loaded();
  // Loaded applies the recorded Active, which is already true.
  session().Loaded();
  EXPECT_TRUE(session().Active());
}

}  // namespace

/*
 * Tests for the engine component, its single shared engine instance and the hooks it exposes. A
 * table of setting cases, each holding a getter and setter pair turned into text through the
 * `Text` overloads, drives generic checks of defaults, changes, the engine-object mirror and
 * refusal while active; clamping and normalisation have their own cases. Further tests cover the
 * single engine instance shared by every `TKuraEngine`, the one-time default components, the order
 * of session activation and shutdown, and session lookup. Fixtures that open a database and a
 * cursor on a small table then exercise the record triggers, the insert-error responses, the
 * compression and text-index hooks and the custom functions. Hooks are installed on the shared
 * engine with lambdas that capture test locals, so each test clears its hooks again.
 */
#include "dataset/kura_engine.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/kura_database.h"
#include "dataset/kura_defaults.h"
#include "dataset/kura_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/index_definition.h"
#include "engine/format/index_file.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/maint/table_checker.h"
#include "engine/maint/table_creator.h"
#include "tests/dataset/kura_components_fixture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using kura::TDataEngine;
using kura::TKuraEngine;
using kura_test::ComponentErrorOf;

// `Text` turns any setting value into a string so one `SettingCase` can compare values of every
// type. Integer types go through `std::to_string`, so a `uint8_t` such as 100 reads as "100", not
// as a character.
std::string Text(const std::string& v) { return v; }
std::string Text(bool v) { return v ? "true" : "false"; }
std::string Text(kura::TEngineType v) { return v == kura::etServer ? "etServer" : "etClient"; }
template <typename T>
std::string Text(T v) {
  return std::to_string(v);
}

// One engine setting: its default, a value other than the default, where the engine object
// keeps it (null when it does not), and whether it may change only while inactive.
struct SettingCase {
  std::string name;
  std::string default_value;
  // Reads the component's current value, already converted to text.
  std::function<std::string(const TKuraEngine&)> get;
  std::function<void(TKuraEngine&)> set_default;
  std::function<void(TKuraEngine&)> set_changed;
  std::string changed_value;
  // Left empty for settings the engine object does not carry, which skips the mirror check.
  std::function<std::string(const TDataEngine&)> engine_value;
  bool only_inactive;
};

// Builds a case from member-function pointers. `Arg` is separate from `T` so that setters taking a
// reference, such as `const std::string&`, still fit. The default and changed values are captured
// by value, so the lambdas outlive the call. A null `engine_value` leaves the field empty.
template <typename T, typename Arg>
SettingCase Setting(const char* name, T (TKuraEngine::*get)() const,
                    void (TKuraEngine::*set)(Arg), T default_value, T changed_value,
                    std::function<T(const TDataEngine&)> engine_value, bool only_inactive = true) {
  SettingCase c;
  c.name = name;
  c.default_value = Text(default_value);
  c.get = [get](const TKuraEngine& e) { return Text((e.*get)()); };
  c.set_default = [set, default_value](TKuraEngine& e) { (e.*set)(default_value); };
  c.set_changed = [set, changed_value](TKuraEngine& e) { (e.*set)(changed_value); };
  c.changed_value = Text(changed_value);
  if (engine_value) {
    c.engine_value = [engine_value](const TDataEngine& e) { return Text(engine_value(e)); };
  }
  c.only_inactive = only_inactive;
  return c;
}

std::vector<SettingCase> SettingCases() {
  using E = TKuraEngine;
  using D = const TDataEngine&;
  using S = std::string;
  // Every changed value lies inside its setting's accepted range, so it is stored unclamped. For
  // example 9000 ≥ 8192, 17 ≥ 16, 40000 ≥ 32768 and 33 ≥ 32, against the minimums shown by the
  // clamp test. `FilterRecordCounts` is the only case that may change while active, and it, like
  // `LockFileName`, has no engine-object value.
  return {
      Setting<kura::TEngineType>("EngineType", &E::EngineType, &E::SetEngineType, kura::etClient,
                                 kura::etServer, [](D d) {
                                   return d.IsServer() ? kura::etServer : kura::etClient;
                                 }),
      Setting<S>("EngineSignature", &E::EngineSignature, &E::SetEngineSignature, "", "Ledger",
                 [](D d) { return d.Signature(); }),
      Setting<bool>("LargeFileSupport", &E::LargeFileSupport, &E::SetLargeFileSupport, false,
                    true, [](D d) { return d.LargeFileSupport(); }),
      Setting<bool>("FilterRecordCounts", &E::FilterRecordCounts, &E::SetFilterRecordCounts, true,
                    false, nullptr, /*only_inactive=*/false),
      Setting<S>("LockFileName", &E::LockFileName, &E::SetLockFileName, "kura.lck", "other.lck",
                 nullptr),
      Setting<int32_t>("MaxTableDataBufferSize", &E::MaxTableDataBufferSize,
                       &E::SetMaxTableDataBufferSize, 32768, 9000,
                       [](D d) { return d.MaxDataBufferSize(); }),
      Setting<int32_t>("MaxTableDataBufferCount", &E::MaxTableDataBufferCount,
                       &E::SetMaxTableDataBufferCount, 8192, 17,
                       [](D d) { return d.MaxDataBufferCount(); }),
      Setting<int32_t>("MaxTableIndexBufferSize", &E::MaxTableIndexBufferSize,
                       &E::SetMaxTableIndexBufferSize, 65536, 40000,
                       [](D d) { return d.MaxIndexBufferSize(); }),
      Setting<int32_t>("MaxTableIndexBufferCount", &E::MaxTableIndexBufferCount,
                       &E::SetMaxTableIndexBufferCount, 8192, 9,
                       [](D d) { return d.MaxIndexBufferCount(); }),
      Setting<int32_t>("MaxTableBlobBufferSize", &E::MaxTableBlobBufferSize,
                       &E::SetMaxTableBlobBufferSize, 32768, 8193,
                       [](D d) { return d.MaxBlobBufferSize(); }),
      Setting<int32_t>("MaxTableBlobBufferCount", &E::MaxTableBlobBufferCount,
                       &E::SetMaxTableBlobBufferCount, 8192, 33,
                       [](D d) { return d.MaxBlobBufferCount(); }),
      Setting<S>("TableDataExtension", &E::TableDataExtension, &E::SetTableDataExtension, ".dat",
                 ".kd", [](D d) { return d.DataExtension(); }),
      Setting<S>("TableIndexExtension", &E::TableIndexExtension, &E::SetTableIndexExtension,
                 ".idx", ".ki", [](D d) { return d.IndexExtension(); }),
      Setting<S>("TableBlobExtension", &E::TableBlobExtension, &E::SetTableBlobExtension, ".blb",
                 ".kb", [](D d) { return d.BlobExtension(); }),
      Setting<S>("TableDataBackupExtension", &E::TableDataBackupExtension,
                 &E::SetTableDataBackupExtension, ".dbk", ".x1",
                 [](D d) { return d.DataBackupExtension(); }),
      Setting<S>("TableIndexBackupExtension", &E::TableIndexBackupExtension,
                 &E::SetTableIndexBackupExtension, ".ibk", ".x2",
                 [](D d) { return d.IndexBackupExtension(); }),
      Setting<S>("TableBlobBackupExtension", &E::TableBlobBackupExtension,
                 &E::SetTableBlobBackupExtension, ".bbk", ".x3",
                 [](D d) { return d.BlobBackupExtension(); }),
      Setting<S>("TableDataUpgradeExtension", &E::TableDataUpgradeExtension,
                 &E::SetTableDataUpgradeExtension, ".dup", ".x4",
                 [](D d) { return d.DataUpgradeExtension(); }),
      Setting<S>("TableIndexUpgradeExtension", &E::TableIndexUpgradeExtension,
                 &E::SetTableIndexUpgradeExtension, ".iup", ".x5",
                 [](D d) { return d.IndexUpgradeExtension(); }),
      Setting<S>("TableBlobUpgradeExtension", &E::TableBlobUpgradeExtension,
                 &E::SetTableBlobUpgradeExtension, ".bup", ".x6",
                 [](D d) { return d.BlobUpgradeExtension(); }),
      Setting<S>("TableDataTempExtension", &E::TableDataTempExtension,
                 &E::SetTableDataTempExtension, ".dat", ".x7",
                 [](D d) { return d.DataTempExtension(); }),
      Setting<S>("TableIndexTempExtension", &E::TableIndexTempExtension,
                 &E::SetTableIndexTempExtension, ".idx", ".x8",
                 [](D d) { return d.IndexTempExtension(); }),
      Setting<S>("TableBlobTempExtension", &E::TableBlobTempExtension,
                 &E::SetTableBlobTempExtension, ".blb", ".x9",
                 [](D d) { return d.BlobTempExtension(); }),
      Setting<bool>("CreateTempTablesInDatabase", &E::CreateTempTablesInDatabase,
                    &E::SetCreateTempTablesInDatabase, false, true,
                    [](D d) { return d.TempTablesInDataDirectory(); }),
      Setting<uint8_t>("TableFilterIndexThreshhold", &E::TableFilterIndexThreshhold,
                       &E::SetTableFilterIndexThreshhold, 1, 100,
                       [](D d) { return d.FilterIndexThreshhold(); }),
      Setting<uint16_t>("TableReadLockWaitTime", &E::TableReadLockWaitTime,
                        &E::SetTableReadLockWaitTime, 3, 7,
                        [](D d) { return d.ReadLockWaitTime(); }),
      Setting<uint16_t>("TableReadLockRetryCount", &E::TableReadLockRetryCount,
                        &E::SetTableReadLockRetryCount, 32768, 5,
                        [](D d) { return d.ReadLockRetries(); }),
      Setting<uint16_t>("TableWriteLockWaitTime", &E::TableWriteLockWaitTime,
                        &E::SetTableWriteLockWaitTime, 3, 7,
                        [](D d) { return d.WriteLockWaitTime(); }),
      Setting<uint16_t>("TableWriteLockRetryCount", &E::TableWriteLockRetryCount,
                        &E::SetTableWriteLockRetryCount, 32768, 5,
                        [](D d) { return d.WriteLockRetries(); }),
      Setting<uint16_t>("TableTransLockWaitTime", &E::TableTransLockWaitTime,
                        &E::SetTableTransLockWaitTime, 3, 7,
                        [](D d) { return d.TransLockWaitTime(); }),
      Setting<uint16_t>("TableTransLockRetryCount", &E::TableTransLockRetryCount,
                        &E::SetTableTransLockRetryCount, 32768, 5,
                        [](D d) { return d.TransLockRetries(); }),
      Setting<uint16_t>("TableMaxReadLockCount", &E::TableMaxReadLockCount,
                        &E::SetTableMaxReadLockCount, 100, 50,
                        [](D d) { return d.MaxReadLockCount(); }),
  };
}

// Every setting starts at its default and a change reaches the engine object at once (the lock
// file name only on activation, checked below).
TEST(KuraEngineSettingsTest, DefaultsAndChangesReachTheEngineObject) {
  // A new component per case. Because the engine instance is dropped when its last component goes,
  // every case starts again from the defaults.
  for (const SettingCase& c : SettingCases()) {
    SCOPED_TRACE(c.name);
    TKuraEngine engine;
    EXPECT_EQ(c.get(engine), c.default_value);
    c.set_changed(engine);
    EXPECT_EQ(c.get(engine), c.changed_value);
    if (c.engine_value) {
      // `Handle()` is the engine object, so a change must be visible there immediately, without
      // activating anything.
      EXPECT_EQ(c.engine_value(*engine.Handle()), c.changed_value);
    }
  }
}

// While the engine is active, setting the current value is no change and passes; a real change
// of an "only while inactive" setting is refused and leaves the value.
TEST(KuraEngineSettingsTest, ActiveEngineRefusesRealChangesOnly) {
  for (const SettingCase& c : SettingCases()) {
    SCOPED_TRACE(c.name);
    TKuraEngine engine;
    // Activation happens before any change, so each set below is judged against the defaults.
    engine.SetActive(true);
    EXPECT_EQ(ComponentErrorOf([&] { c.set_default(engine); }), "");
    EXPECT_EQ(ComponentErrorOf([&] { c.set_changed(engine); }),
              c.only_inactive ? kura::SEngineActive : "");
    // A refused change leaves the default in place; an allowed one is stored.
    EXPECT_EQ(c.get(engine), c.only_inactive ? c.default_value : c.changed_value);
    // Deactivate before the component goes, so the next case starts with an inactive instance.
    engine.SetActive(false);
  }
}

// Values are clamped or normalised before they are compared and stored.
TEST(KuraEngineSettingsTest, ClampsAndNormalisation) {
  // Minimums shown by these cases: data and blob buffer size 8192 (100 and 0 both give 8192), data
  // buffer count 16, index buffer size 32768, index buffer count 8, blob buffer count 32. A
  // threshold above 100, or a read-lock count of 0, is ignored and leaves the defaults 1 and 100.
  // Extensions get a leading dot added.
  struct Case {
    const char* name;
    std::function<void(TKuraEngine&)> set;
    std::function<std::string(const TKuraEngine&)> get;
    std::string stored;
  } cases[] = {
      {"extension without dot", [](TKuraEngine& e) { e.SetTableDataExtension("dat2"); },
       [](const TKuraEngine& e) { return e.TableDataExtension(); }, ".dat2"},
      {"blob temp extension without dot",
       [](TKuraEngine& e) { e.SetTableBlobTempExtension("tmp"); },
       [](const TKuraEngine& e) { return e.TableBlobTempExtension(); }, ".tmp"},
      {"data buffer size", [](TKuraEngine& e) { e.SetMaxTableDataBufferSize(100); },
       [](const TKuraEngine& e) { return Text(e.MaxTableDataBufferSize()); }, "8192"},
      {"data buffer count", [](TKuraEngine& e) { e.SetMaxTableDataBufferCount(-5); },
       [](const TKuraEngine& e) { return Text(e.MaxTableDataBufferCount()); }, "16"},
      {"index buffer size", [](TKuraEngine& e) { e.SetMaxTableIndexBufferSize(32767); },
       [](const TKuraEngine& e) { return Text(e.MaxTableIndexBufferSize()); }, "32768"},
      {"index buffer count", [](TKuraEngine& e) { e.SetMaxTableIndexBufferCount(2); },
       [](const TKuraEngine& e) { return Text(e.MaxTableIndexBufferCount()); }, "8"},
      {"blob buffer size", [](TKuraEngine& e) { e.SetMaxTableBlobBufferSize(0); },
       [](const TKuraEngine& e) { return Text(e.MaxTableBlobBufferSize()); }, "8192"},
      {"blob buffer count", [](TKuraEngine& e) { e.SetMaxTableBlobBufferCount(31); },
       [](const TKuraEngine& e) { return Text(e.MaxTableBlobBufferCount()); }, "32"},
      {"threshold above 100 ignored",
       [](TKuraEngine& e) { e.SetTableFilterIndexThreshhold(101); },
       [](const TKuraEngine& e) { return Text(e.TableFilterIndexThreshhold()); }, "1"},
      {"read lock count 0 ignored", [](TKuraEngine& e) { e.SetTableMaxReadLockCount(0); },
       [](const TKuraEngine& e) { return Text(e.TableMaxReadLockCount()); }, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKuraEngine engine;
    c.set(engine);
    EXPECT_EQ(c.get(engine), c.stored);
  }
}

// A clamped or normalised value equal to the current one is no change, so an active engine
// accepts it.
TEST(KuraEngineSettingsTest, ActiveEngineComparesAfterNormalising) {
  TKuraEngine engine;
  // The default index buffer size is 65536. Lowering it to 32768 first makes the clamped value of
  // 1, which is 32768, equal to the current one.
  engine.SetMaxTableIndexBufferSize(32768);
  engine.SetActive(true);
  // "dat" becomes ".dat", 1 clamps to 32768, 200 and 0 are ignored. Each call leaves the value it
  // had, so the active engine raises no error.
  EXPECT_EQ(ComponentErrorOf([&] { engine.SetTableDataExtension("dat"); }), "");
  EXPECT_EQ(ComponentErrorOf([&] { engine.SetMaxTableIndexBufferSize(1); }), "");
  EXPECT_EQ(ComponentErrorOf([&] { engine.SetTableFilterIndexThreshhold(200); }), "");
  EXPECT_EQ(ComponentErrorOf([&] { engine.SetTableMaxReadLockCount(0); }), "");
  engine.SetActive(false);
}

// Every engine component is a front for one instance, which lives until the last holder goes.
TEST(KuraEngineInstanceTest, ComponentsShareOneInstanceUntilTheLastGoes) {
  {
    TKuraEngine first;
    TKuraEngine second;
    // Both components front the same engine object, so a setting or activation made through one is
    // seen through the other, and by `GetDataEngine`.
    EXPECT_EQ(first.Handle(), second.Handle());
    first.SetMaxTableDataBufferCount(100);
    EXPECT_EQ(second.MaxTableDataBufferCount(), 100);
    second.SetActive(true);
    EXPECT_TRUE(first.Active());
    EXPECT_EQ(kura::GetDataEngine(), first.Handle());
  }
  // Once the last component is gone, neither the instance nor the global engine is left. A new
  // component builds a fresh instance, inactive and at its defaults.
  EXPECT_EQ(kura::TKuraEngineInstance::Current(), nullptr);
  EXPECT_EQ(kura::GetDataEngine(), nullptr);
  TKuraEngine fresh;
  EXPECT_EQ(fresh.MaxTableDataBufferCount(), 8192);
  EXPECT_FALSE(fresh.Active());
  EXPECT_EQ(fresh.EngineVersion(), "4.30 Build 7");
}

// A value given while loading is applied when loading ends.
TEST(KuraEngineInstanceTest, ActiveWhileLoadingWaitsForTheEnd) {
  TKuraEngine engine;
  // While loading, `SetActive(true)` is only remembered and is applied by `Loaded`.
  engine.BeginLoading();
  engine.SetActive(true);
  EXPECT_FALSE(engine.Active());
  engine.Loaded();
  EXPECT_TRUE(engine.Active());
  engine.SetActive(false);
}

// The default components must be the first session's owner and exist once: otherwise the
// session named "Default" would not be the default one.
TEST(KuraDefaultComponentsTest, OneScopeBeforeAnyOtherSession) {
  {
    kura::TKuraDefaultComponents defaults;
    // The defaults register themselves as current and own the default session, which
    // `FindSession("")` returns.
    EXPECT_EQ(kura::TKuraDefaultComponents::Current(), &defaults);
    EXPECT_TRUE(defaults.Session().IsDefault());
    EXPECT_EQ(defaults.Engine().FindSession(""), &defaults.Session());
    // A second defaults object throws `std::logic_error` and adds no session: the count stays 1.
    EXPECT_THROW(kura::TKuraDefaultComponents again, std::logic_error);
    EXPECT_EQ(defaults.Engine().SessionCount(), 1);
  }
  EXPECT_EQ(kura::TKuraDefaultComponents::Current(), nullptr);
  // Once any other session exists, creating the defaults is refused as well.
  kura::TKuraSession early;
  EXPECT_THROW(kura::TKuraDefaultComponents late, std::logic_error);
}

class KuraEngineSessionsTest : public kura_test::KuraComponentsTest {};

// Activation calls OnStartup before the engine object is initialised; deactivation closes the
// sessions, last registered first, resets the engine object and then calls OnShutdown.
TEST_F(KuraEngineSessionsTest, ActivationAndDeactivationOrder) {
  std::vector<std::string> log;
  // The startup hook reports whether the engine object is initialised when it runs. The expected
  // "no" shows that it runs before initialisation.
  engine().SetOnStartup([&] {
    log.push_back(std::string("startup, initialised=") +
                  (engine().Handle()->Initialized() ? "yes" : "no"));
  });
  engine().SetOnShutdown([&] {
    log.push_back("shutdown, sessions left=" + Text(engine().Handle()->DataSessionCount()));
  });
  kura::TKuraSession second;
  second.SetSessionName("Second");
  kura::TKuraSession third;
  third.SetSessionName("Third");
  for (kura::TKuraSession* s : {&session(), &second, &third}) {
    s->SetOnShutdown([&](kura::TKuraSession& sender) { log.push_back(sender.SessionName()); });
  }
  // Activating one session activates the engine and the default session too, which makes three
  // data sessions.
  third.SetActive(true);  // activates the engine and, first, the default session
  second.SetActive(true);
  EXPECT_TRUE(engine().Active());
  EXPECT_TRUE(session().Active());
  EXPECT_EQ(engine().Handle()->DataSessionCount(), 3u);

  // Deactivating the engine shuts the sessions down in reverse order of registration: Third,
  // Second, Default. Only then does the engine's shutdown hook run, and it sees no sessions left.
  engine().SetActive(false);
  EXPECT_EQ(log, (std::vector<std::string>{"startup, initialised=no", "Third", "Second",
                                           "Default", "shutdown, sessions left=0"}));
  EXPECT_FALSE(third.Active());
  EXPECT_FALSE(engine().Active());
}

// The lock file name reaches the engine on activation; once a database is open, a different
// name is refused and the same name is not.
TEST_F(KuraEngineSessionsTest, LockFileNameIsHandedOverOnActivation) {
  // Set while inactive. Opening the database activates the engine, and the lock file is created in
  // the database folder under this name instead of the default "kura.lck".
  engine().SetLockFileName("other.lck");
  kura::TKuraDatabase database;
  database.SetDatabaseName("db");
  database.SetDirectory(dir_.engine());
  database.Open();
  EXPECT_TRUE(kura_test::NativeFileExists(dir_.NativePath("other.lck")));
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("kura.lck")));
  // The engine is active now, so a different name is refused and the current one is accepted.
  EXPECT_EQ(ComponentErrorOf([&] { engine().SetLockFileName("kura.lck"); }),
            kura::SEngineActive);
  EXPECT_EQ(ComponentErrorOf([&] { engine().SetLockFileName("other.lck"); }), "");
}

TEST_F(KuraEngineSessionsTest, FindOpenAndListSessions) {
  kura::TKuraSession named;
  named.SetSessionName("Ledger");
  struct Case {
    std::string name;
    kura::TKuraSession* found;
  } cases[] = {{"", &session()},          {"Default", &session()}, {"LEDGER", &named},
               {"ledger", &named},        {"Other", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine().FindSession(c.name), c.found);
  }

  // `OpenSession` creates and activates a session for an unknown name. For a known name, in any
  // case, it returns the existing session and activates it.
  kura::TKuraSession* opened = engine().OpenSession("Extra");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->Active());
  EXPECT_EQ(engine().OpenSession("EXTRA"), opened);
  EXPECT_EQ(engine().OpenSession("ledger"), &named);
  EXPECT_TRUE(named.Active());
  EXPECT_EQ(engine().SessionCount(), 3);
  std::vector<std::string> names;
  engine().GetSessionNames(&names);
  // Names are listed in the order the sessions were registered.
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Ledger", "Extra"}));

  // Unlike `FindSession`, `SessionByName` throws for an unknown name.
  EXPECT_EQ(ComponentErrorOf([&] { kura::TKuraEngineInstance::Current()->SessionByName("x"); }),
            "Session name 'x' is not valid");
}

// ---- Record hooks

// A database with one small table and a cursor on it, for the engine's record hooks.
class KuraEngineHooksTest : public kura_test::KuraComponentsTest {
 protected:
  // Creates table T with the engine object, opens database "book" on the folder and opens a cursor
  // on T.
  KuraEngineHooksTest() {
    kura_test::CreateSmallTable(engine().Handle(), dir_.engine(), "T");
    database_.SetDatabaseName("book");
    database_.SetDirectory(dir_.engine());
    database_.Open();
    cursor_ = std::make_unique<kura::TDataCursor>(database_.Handle());
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
  }
  // The cursor is closed here, in the destructor body, before the `database_` member is destroyed.
  ~KuraEngineHooksTest() override { cursor_.reset(); }

  // A zero-filled buffer sized to one record of the cursor's table.
  std::vector<uint8_t> BlankImage() const { return std::vector<uint8_t>(cursor_->RecordSize()); }
  // Rewinds and reads the first record into `image`; true when the read returns 0.
  bool ToFirstRecord(std::vector<uint8_t>* image) {
    cursor_->SetToBegin();
    return cursor_->GetNextRecord(image->data()) == 0;
  }

  kura::TKuraDatabase database_;
  std::unique_ptr<kura::TDataCursor> cursor_;
};

// Inserting, editing and deleting a record fire the before and after triggers of each in turn,
// naming the session and database components the cursor runs in.
TEST_F(KuraEngineHooksTest, TriggersFireAroundEachWrite) {
  std::vector<std::string> log;
  // Makes a trigger that checks the session, database and cursor it is given and logs its label
  // with the record number. The before-insert trigger sees -1 because the record has no number
  // yet; every later event sees record 1.
  const auto record = [&](const char* name) {
    return [&log, name, this](kura::TKuraSession* s, kura::TKuraDatabase* d,
                              kura::TDataCursor* c, int32_t number, const uint8_t* new_record,
                              const uint8_t*) {
      EXPECT_EQ(s, &session());
      EXPECT_EQ(d, &database_);
      EXPECT_EQ(c, cursor_.get());
      EXPECT_NE(new_record, nullptr);
      log.push_back(std::string(name) + " " + std::to_string(number));
    };
  };
  engine().SetBeforeInsertTrigger(record("before insert"));
  engine().SetAfterInsertTrigger(record("after insert"));
  engine().SetBeforeUpdateTrigger(record("before update"));
  engine().SetAfterUpdateTrigger(record("after update"));
  engine().SetBeforeDeleteTrigger(record("before delete"));
  engine().SetAfterDeleteTrigger(record("after delete"));

  std::vector<uint8_t> image = BlankImage();
  cursor_->AppendRecord(image.data());
  ASSERT_TRUE(ToFirstRecord(&image));
  // Reads with a lock before modifying the record.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), /*LockIt=*/true), 0);
  cursor_->ModifyRecord(image.data());
  ASSERT_TRUE(ToFirstRecord(&image));
  cursor_->DeleteRecord(image.data());
  EXPECT_EQ(log, (std::vector<std::string>{"before insert -1", "after insert 1",
                                           "before update 1", "after update 1",
                                           "before delete 1", "after delete 1"}));
}

// An insert that fails (here: another program holds the table write lock) asks OnInsertError:
// fail raises the error, abort ends without one and without a record, retry runs the insert
// again from the before-insert trigger on.
TEST_F(KuraEngineHooksTest, InsertErrorFailsAbortsOrRetries) {
  // `records` is the number of records the case adds, and `before_triggers` is how often the
  // before-insert trigger should run.
  struct Case {
    const char* name;
    kura::TKuraEngine::TErrorResponse response;
    bool raises;
    int records;
    int before_triggers;
  } cases[] = {
      {"fail", kura::TDataEngine::erFail, true, 0, 1},
      {"abort", kura::TDataEngine::erAbort, false, 0, 1},
      {"retry", kura::TDataEngine::erRetry, false, 1, 2},
  };
  // Records accumulate across cases on the same table: fail and abort add none, retry adds one, so
  // the total reaches 1.
  int expected_records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `SeparateTable` opens T on its own, as another program would. Its write lock makes the
    // cursor's append fail.
    auto other = std::make_unique<kura_test::SeparateTable>(dir_.engine(), "T");
    static_cast<void>(other->table->WriteLockTable());
    int before_triggers = 0, asked = 0;
    engine().SetBeforeInsertTrigger([&](auto*, auto*, auto*, int32_t, auto*, auto*) {
      ++before_triggers;
    });
    engine().SetOnInsertError([&](kura::TKuraSession* s, kura::TKuraDatabase* d, auto*, int32_t,
                                  auto*, std::exception_ptr error) {
      ++asked;
      EXPECT_EQ(s, &session());
      EXPECT_EQ(d, &database_);
      EXPECT_NE(kura::TDataEngine::ConvertExceptionToCode(error), kura::KURA_OSUNKNOWN);
      // Dropping the other table releases its lock, so a retry succeeds and runs the before-insert
      // trigger a second time.
      other.reset();  // the other program ends its change
      return c.response;
    });
    std::vector<uint8_t> image = BlankImage();
    // `EngineErrorOf` gives a non-zero engine error code when the call raised one. Only "fail"
    // should raise.
    EXPECT_EQ(kura_test::EngineErrorOf([&] { cursor_->AppendRecord(image.data()); }) != 0,
              c.raises);
    expected_records += c.records;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(before_triggers, c.before_triggers);
    EXPECT_EQ(cursor_->TotalRecordCount(), expected_records);
  }
  // The installed hooks capture this test's locals by reference, so they are cleared before those
  // locals go.
  engine().SetOnInsertError(nullptr);
  engine().SetBeforeInsertTrigger(nullptr);
}

// Without a handler an error is raised; a throwing before-trigger ends the operation with its
// error, untouched by the error hook.
TEST_F(KuraEngineHooksTest, UnhandledAndTriggerErrors) {
  int asked = 0;
  // This hook would abort the insert, but it must never be asked: the trigger's exception ends the
  // append first.
  engine().SetOnInsertError([&](auto*, auto*, auto*, int32_t, auto*, std::exception_ptr) {
    ++asked;
    return kura::TDataEngine::erAbort;
  });
  engine().SetBeforeInsertTrigger([](auto*, auto*, auto*, int32_t, auto*, auto*) {
    throw std::runtime_error("refused by the program");
  });
  std::vector<uint8_t> image = BlankImage();
  // The trigger's own `runtime_error` reaches the caller unchanged, and no record is written.
  EXPECT_THROW(cursor_->AppendRecord(image.data()), std::runtime_error);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(cursor_->TotalRecordCount(), 0);

  engine().SetBeforeInsertTrigger(nullptr);
  engine().SetOnInsertError(nullptr);
  // With both hooks cleared, the lock conflict raises an engine error.
  kura_test::SeparateTable other(dir_.engine(), "T");
  static_cast<void>(other.table->WriteLockTable());
  EXPECT_NE(kura_test::EngineErrorOf([&] { cursor_->AppendRecord(image.data()); }), 0);
  // The lock is released before `other` goes out of scope.
  other.table->WriteUnlockTable();
}

// ---- Compression, text-index and custom-function hooks

// A table with a compressed, text-indexed memo, opened through the components.
class KuraEngineValueHooksTest : public kura_test::KuraComponentsTest {
 protected:
  // Code is an 8-character string and Memo a memo blob with compression 3 and a text index; the
  // blob calls below refer to Memo as field 2. The table is created with the engine object and
  // then opened through the database component.
  KuraEngineValueHooksTest() {
    kura::TTableDescription d;
    d.Fields = {kura_test::MakeField("Code", kura::dtString, 0, 8),
                kura_test::MakeField("Memo", kura::dtBlob, kura::fsMemo)};
    d.Fields[1].Compression = 3;
    d.TextIndexFields = {"Memo"};
    kura::CreateTable(engine().Handle(), dir_.engine(), "N", d);
    database_.SetDatabaseName("book");
    database_.SetDirectory(dir_.engine());
    database_.Open();
    cursor_ = std::make_unique<kura::TDataCursor>(database_.Handle());
    cursor_->SetTableName("N");
    cursor_->OpenCursor();
  }
  // Clears every value hook, because each test installs lambdas that capture its own locals on the
  // shared engine.
  ~KuraEngineValueHooksTest() override {
    cursor_.reset();
    engine().SetOnCompress(nullptr);
    engine().SetOnDecompress(nullptr);
    engine().SetOnTextIndexFilter(nullptr);
    engine().SetOnTextIndexTokenFilter(nullptr);
    engine().SetOnGetCustomFunctions(nullptr);
    engine().SetOnCustomFunction(nullptr);
  }

  // Opens Memo read-write on a zeroed record, writes the text at offset 0, appends the record and
  // then frees the blob buffers.
  void AppendMemo(const std::string& memo) {
    std::vector<uint8_t> image(cursor_->RecordSize(), 0);
    int32_t size = 0;
    cursor_->OpenBlob(2, image.data(), kura::bmReadWrite, false, false, &size);
    cursor_->PutBlob(2, image.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                     static_cast<int32_t>(memo.size()));
    cursor_->AppendRecord(image.data());
    cursor_->FreeAllBlobs(true);
  }
  // Reads the current record, opens Memo read-only to learn its size, then reads that many bytes
  // into the string.
  std::string CurrentMemo() {
    std::vector<uint8_t> image(cursor_->RecordSize(), 0);
    EXPECT_EQ(cursor_->GetCurrentRecord(image.data()), 0);
    int32_t size = 0;
    cursor_->OpenBlob(2, image.data(), kura::bmReadOnly, false, false, &size);
    std::string memo(static_cast<size_t>(size), '\0');
    int32_t got = 0;
    cursor_->GetBlob(2, image.data(), 0, reinterpret_cast<uint8_t*>(memo.data()), size, &got);
    cursor_->FreeBlob(2, image.data());
    return memo;
  }

  kura::TKuraDatabase database_;
  std::unique_ptr<kura::TDataCursor> cursor_;
};

// The compression events replace zlib for compressed memos; a throwing handler fails the write
// with the engine's compression error and stores nothing.
TEST_F(KuraEngineValueHooksTest, CompressionEventsReplaceZlib) {
  std::vector<int> levels;
  // The handler's format is the raw bytes plus one trailing 0x5A, which the decompress handler
  // checks for and strips. The level it receives is the field's compression of 3.
  engine().SetOnCompress([&](const uint8_t* in, size_t n, int level, std::vector<uint8_t>* out) {
    levels.push_back(level);
    out->assign(in, in + n);
    out->push_back(0x5A);  // a marker this handler's own format carries
  });
  engine().SetOnDecompress([](const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
    if (n == 0 || in[n - 1] != 0x5A) throw std::runtime_error("not mine");
    out->assign(in, in + n - 1);
  });
  AppendMemo("stored my way");
  EXPECT_EQ(levels, std::vector<int>{3});
  EXPECT_EQ(CurrentMemo(), "stored my way");

  engine().SetOnCompress([](const uint8_t*, size_t, int, std::vector<uint8_t>*) {
    throw std::runtime_error("disk quota");
  });
  // A throwing compress handler makes the append fail with `KURA_COMPRESS`, and the record count
  // stays 1.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { AppendMemo("refused"); }), kura::KURA_COMPRESS);
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);

  // Back to zlib: the value written by the handler no longer inflates.
  engine().SetOnCompress(nullptr);
  engine().SetOnDecompress(nullptr);
  // Reading the handler-written memo with zlib fails with `KURA_UNCOMPRESS`.
  EXPECT_EQ(kura_test::EngineErrorOf([&] { CurrentMemo(); }), kura::KURA_UNCOMPRESS);
}

// The text-index events see the memo's text and each word, in UTF-8, and decide what is indexed.
TEST_F(KuraEngineValueHooksTest, TextIndexEventsFilterTheMemosWords) {
  std::vector<std::string> texts, tokens;
  // The text filter appends " extra", so the token filter also sees "extra". Returning false for
  // "skip" keeps that word out of the index.
  engine().SetOnTextIndexFilter([&](const std::string& table, const std::string& field,
                                    const std::string& text) {
    EXPECT_EQ(table, "N");
    EXPECT_EQ(field, "Memo");
    texts.push_back(text);
    return text + " extra";
  });
  engine().SetOnTextIndexTokenFilter([&](const std::string&, const std::string&,
                                         const std::string& token) {
    tokens.push_back(token);
    return token != "skip";
  });
  AppendMemo("keep skip");
  EXPECT_EQ(texts, std::vector<std::string>{"keep skip"});
  EXPECT_EQ(tokens, (std::vector<std::string>{"keep", "skip", "extra"}));
  // The words that went in: found by the index's own check of the table.
  EXPECT_TRUE(kura::CheckTable(cursor_->DataTable()).Clean());
  const kura::TIndexFile& index = *cursor_->DataTable()->IndexFile();
  // A non-zero root page for the text index shows that entries were written to it.
  EXPECT_NE(index.GetRootPageNumber(kura::kTextIndexPos), 0);
}

TEST_F(KuraEngineValueHooksTest, CustomFunctionEventsListAndAnswer) {
  kura::TDataEngine& handle = *engine().Handle();
  // Without a handler no custom functions load.
  handle.LoadFunctionDefinitions();
  EXPECT_EQ(handle.FunctionCount(), 0);
  engine().SetOnGetCustomFunctions([] {
    return std::vector<kura::TKuraEngine::TCustomFunction>{{"Twice", "Text"}, {"Nothing", ""}};
  });
  engine().SetOnCustomFunction([](const std::string& name, const std::vector<std::string>& args,
                                  std::string* result) {
    if (name != "Twice" || args.size() != 1) return false;
    *result = args[0] + args[0];
    return true;
  });
  // Loading again with the handler gives both listed functions. Position 1 is "Twice" with
  // parameters "Text", so positions count from 1 and position 3 is beyond the list.
  handle.LoadFunctionDefinitions();
  ASSERT_EQ(handle.FunctionCount(), 2);
  EXPECT_EQ(handle.GetFunctionDefinitionByPos(1)->Parameters, "Text");
  EXPECT_EQ(handle.GetFunctionDefinitionByPos(3), nullptr);
  // Definitions are found by name regardless of case.
  ASSERT_NE(handle.GetFunctionDefinitionByName("TWICE"), nullptr);
  kura::AnsiString result;
  // The call goes to the handler, which doubles its one argument: "ab" gives "abab". A false
  // return from the handler, as for "Nothing" and "Unlisted", makes `CustomFunction` return false.
  EXPECT_TRUE(handle.CustomFunction("twice", {"ab"}, &result));
  EXPECT_EQ(result, "abab");
  EXPECT_FALSE(handle.CustomFunction("Nothing", {}, &result));
  EXPECT_FALSE(handle.CustomFunction("Unlisted", {"x"}, &result));
}

}  // namespace

/*
 * Tests TKuraTable over two cash-book tables that the fixture creates on disk for each test:
 * KAMOKU holds accounts keyed by a unique 4-byte code, and SORAMI holds dated entries with a
 * secondary index on the date. Each table reaches the files through a database component named
 * "db" that the fixture registers on the same directory. Record locks are checked from child
 * processes started through the two ChildMain entry points registered here, which report back by
 * exit status or by signals. The tests cover type mapping, opening and failing opens, editing and
 * locks, Locate and lookups, keys and ranges, bookmarks, and window reads.
 */
#include "dataset/kura_table.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/data_set_errors.h"
#include "dataset/field_factory.h"
#include "engine/io/error_codes.h"
#include "engine/maint/table_creator.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "tests/dataset/kura_components_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/data_file_builder.h"
#include "tests/support/session_fixture.h"
#include "tests/support/table_fixture.h"

namespace {

using kura::TFieldValue;
using kura::TKuraTable;
using kura_test::ChildProcess;
using kura_test::ComponentErrorOf;
using kura_test::EngineErrorOf;
using kura_test::MakeField;
using kura_test::Signal;

// The text of any database error `body` raises (engine errors included); "" when none.
std::string ErrorOf(const std::function<void()>& body) {
  // Only EDatabaseError is caught; any other exception passes through and fails the test.
  try {
    body();
  } catch (const kura::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// Field and index names given to the engine, and several expected error texts, are in ANSI form,
// so UTF-8 literals pass through this first.
std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

// Another program tries to lock a record: directory, table, slot. 0 when it got the lock, 1
// when it was refused, 2 for any other answer.
int LockRecordInAnotherProgram(const std::vector<std::string>& arguments) {
  // SeparateTable opens the table on its own inside the child process, so its lock request
  // competes with the parent's.
  kura_test::SeparateTable other(arguments.at(0), arguments.at(1));
  const int32_t slot = std::stoi(arguments.at(2));
  // Only the engine error code matters; the lock's own return value is discarded.
  const uint16_t code = EngineErrorOf([&] { static_cast<void>(other.table->LockRecord(slot)); });
  // Exit status 1 is kept for KURA_RECLOCKFAILED, so the parent can tell a refused lock from any
  // other failure.
  return code == 0 ? 0 : code == kura::KURA_RECLOCKFAILED ? 1 : 2;
}
// Registered under a fixed name so the parent can start this function in a child process.
const kura_test::ChildMain kLockRecordInAnotherProgram("KuraTableTest.LockRecordInAnotherProgram",
                                                       LockRecordInAnotherProgram);

// Another program holds a record lock until told: directory, table, slot, the signal it sends
// once it holds the lock, the signal that lets it go.
int HoldRecordLock(const std::vector<std::string>& arguments) {
  // Both signals are built from the ends passed on the command line, before the table is opened.
  Signal locked(arguments.at(3)), done(arguments.at(4));
  kura_test::SeparateTable other(arguments.at(0), arguments.at(1));
  // The result is ignored; the parent checks the lock by seeing its own Edit fail.
  static_cast<void>(other.table->LockRecord(std::stoi(arguments.at(2))));
  locked.Send();
  // Waits while holding the lock, and exits 0 only when the release signal is the '!' byte.
  return done.Wait() == '!' ? 0 : 1;
}
const kura_test::ChildMain kHoldRecordLock("KuraTableTest.HoldRecordLock", HoldRecordLock);

// The accounts table (code of 4 bytes, unique) and the entries table (date, code, amount) of the
// cash book, in a database "db".
class KuraTableTest : public kura_test::KuraComponentsTest {
 protected:
  // Builds both tables with the engine's table creator before each test, passing field and index
  // names through Ansi.
  KuraTableTest() {
    kura::TTableDescription accounts;
    accounts.Fields = {MakeField(Ansi("コード").c_str(), kura::dtString, 0, 4),
                       MakeField(Ansi("勘定科目").c_str(), kura::dtString, 0, 20)};
    // An empty primary index description is made first and then given its single key field, the
    // code.
    accounts.PrimaryIndex = kura::TIndexDescription{};
    accounts.PrimaryIndex->FieldNames = {Ansi("コード")};
    kura::CreateTable(engine().Handle(), dir_.engine(), "KAMOKU", accounts);

    kura::TTableDescription entries;
    entries.Fields = {MakeField(Ansi("年月日").c_str(), kura::dtDate),
                      MakeField(Ansi("コード").c_str(), kura::dtString, 0, 4),
                      MakeField(Ansi("入金").c_str(), kura::dtFloat)};
    // The date field is Required, which RequiredFieldIsCheckedAtPost relies on.
    entries.Fields[0].Required = true;
    kura::TIndexDescription by_date;
    by_date.Name = Ansi("年月日");
    by_date.FieldNames = {Ansi("年月日")};
    // The date index appears second in SORAMI's IndexDefs once the table is opened.
    entries.SecondaryIndexes = {by_date};
    kura::CreateTable(engine().Handle(), dir_.engine(), "SORAMI", entries);

    // The database component registers as "db" on the test directory; tables reach it through
    // SetDatabaseName("db").
    database_ = std::make_unique<kura::TKuraDatabase>();
    database_->SetDatabaseName("db");
    database_->SetDirectory(dir_.engine());
  }

  // Tables are returned unopened, bound only by names, so each test chooses when and how to open.
  std::unique_ptr<TKuraTable> NewTable(const std::string& name) {
    auto table = std::make_unique<TKuraTable>();
    table->SetDatabaseName("db");
    table->SetTableName(name);
    return table;
  }

  // Appends and posts one account, leaving the new record current, which the lock tests use to
  // read its slot.
  void AddAccount(TKuraTable& kamoku, const char* code, const char* name) {
    kamoku.Append();
    kamoku.FieldByName("コード").SetAsString(code);
    kamoku.FieldByName("勘定科目").SetAsString(name);
    kamoku.Post();
  }

  // Whether another process can lock the record in slot `slot` of `table` now.
  bool OtherCanLockRecord(const std::string& table, int32_t slot) {
    // Runs the child to completion. Any status other than 0 or 1 fails the test and counts as not
    // lockable.
    ChildProcess child(kLockRecordInAnotherProgram, {dir_.engine(), table, std::to_string(slot)});
    const int status = child.Wait();
    EXPECT_TRUE(status == 0 || status == 1) << status;
    return status == 0;
  }

  std::unique_ptr<kura::TKuraDatabase> database_;
};

// ---- field definitions

TEST(DataSetFieldTypeTest, EngineTypesMapToDataSetTypes) {
  // Each row gives engine type, subtype, length and decimals in, and whether a data-set type
  // exists, which one and its size out. Size carries the length for strings and bytes and the
  // decimals for BCD; the other types report 0.
  struct Case {
    uint8_t type, sub_type;
    uint16_t length;
    uint8_t decimals;
    bool mapped;
    kura::TFieldType expected;
    uint32_t size;
  } cases[] = {
      {kura::dtString, 0, 12, 0, true, kura::ftString, 12},
      {kura::dtString, kura::fsFixed, 5, 0, true, kura::ftFixedChar, 5},
      {kura::dtString, kura::fsWide, 6, 0, true, kura::ftWideString, 6},
      {kura::dtString, kura::fsGuid, 38, 0, true, kura::ftGuid, 38},
      {kura::dtDate, 0, 0, 0, true, kura::ftDate, 0},
      {kura::dtBlob, kura::fsMemo, 0, 0, true, kura::ftMemo, 0},
      {kura::dtBlob, kura::fsWideMemo, 0, 0, true, kura::ftMemo, 0},
      {kura::dtBlob, kura::fsGraphic, 0, 0, true, kura::ftGraphic, 0},
      {kura::dtBlob, 7, 0, 0, true, kura::ftBlob, 0},
      {kura::dtBoolean, 0, 0, 0, true, kura::ftBoolean, 0},
      {kura::dtSmallInt, 0, 0, 0, true, kura::ftSmallint, 0},
      {kura::dtInteger, kura::fsAutoInc, 0, 0, true, kura::ftAutoInc, 0},
      {kura::dtFloat, kura::fsCurrency, 0, 0, true, kura::ftCurrency, 0},
      {kura::dtBCD, 0, 0, 4, true, kura::ftBCD, 4},
      {kura::dtBytes, 0, 9, 0, true, kura::ftBytes, 9},
      {kura::dtTimeStamp, 0, 0, 0, true, kura::ftDateTime, 0},
      {kura::dtWord, 0, 0, 0, true, kura::ftWord, 0},
      {13, 0, 0, 0, true, kura::ftInteger, 0},
      {19, 0, 0, 0, true, kura::ftLargeint, 0},
      {23, 0, 0, 0, true, kura::ftDataSet, 0},
      {0, 0, 0, 0, false, kura::ftUnknown, 0},
      {14, 0, 0, 0, false, kura::ftUnknown, 0},
      {24, 0, 0, 0, false, kura::ftUnknown, 0},
  };
  for (const Case& c : cases) {
    // The trace joins type and subtype into one number, type times 1000 plus subtype.
    SCOPED_TRACE(static_cast<int>(c.type) * 1000 + c.sub_type);
    kura::TFieldDefinition d = MakeField("F", c.type, c.sub_type, c.length);
    d.Decimals = c.decimals;
    kura::TFieldType type = kura::ftUnknown;
    // Size starts at 99 so a mapping that forgot to write it would show up.
    uint32_t size = 99;
    EXPECT_EQ(kura::DataSetFieldType(d, &type, &size), c.mapped);
    // Unmapped types are checked only by the return value.
    if (c.mapped) {
      EXPECT_EQ(type, c.expected);
      EXPECT_EQ(size, c.size);
    }
  }
}

// Opening reads definitions from the engine: three fields, the Required flag on the date, the
// 4-byte code, and two index definitions with the date index second.
TEST_F(KuraTableTest, OpensWithDefinitionsFromTheEngine) {
  auto sorami = NewTable("SORAMI");
  sorami->Open();
  ASSERT_EQ(sorami->FieldDefs().size(), 3u);
  EXPECT_EQ(sorami->FieldDefs()[0].Name, "年月日");
  EXPECT_TRUE(sorami->FieldDefs()[0].Required);
  EXPECT_EQ(sorami->FieldDefs()[1].DataType, kura::ftString);
  EXPECT_EQ(sorami->FieldDefs()[1].Size, 4u);
  EXPECT_EQ(sorami->Fields().size(), 3u);
  EXPECT_EQ(sorami->IndexDefs().size(), 2u);
  EXPECT_EQ(sorami->IndexDefs()[1].Name, "年月日");
  EXPECT_EQ(sorami->IndexDefs()[1].Fields, "年月日");
  EXPECT_EQ(sorami->EngineVersion(), "4.30 Build 7");
  EXPECT_TRUE(sorami->IsEmpty());
  // dbfOpened is the only flag while open; Close clears it and drops the fields.
  EXPECT_EQ(sorami->DBFlags(), 1u << kura::dbfOpened);
  sorami->Close();
  EXPECT_EQ(sorami->DBFlags(), 0u);
  EXPECT_TRUE(sorami->Fields().empty());
}

// A closed table answers TableFieldDefs and IndexDefs through a cursor opened and closed on the
// spot, so it stays inactive with no flags.
TEST_F(KuraTableTest, DefinitionsOfAClosedTableAreReadThroughAPassingCursor) {
  auto kamoku = NewTable("KAMOKU");
  ASSERT_EQ(kamoku->TableFieldDefs().size(), 2u);
  EXPECT_EQ(kamoku->TableFieldDefs()[1].Name, "勘定科目");
  EXPECT_EQ(kamoku->IndexDefs()[0].Fields, "コード");
  EXPECT_TRUE(kamoku->IndexDefs()[0].Unique);
  EXPECT_FALSE(kamoku->Active());
  EXPECT_EQ(kamoku->DBFlags(), 0u);
  auto unnamed = std::make_unique<TKuraTable>();
  // Without a table name there is nothing to read, so SMissingTableName is raised.
  EXPECT_EQ(ComponentErrorOf([&] { unnamed->TableFieldDefs(); }), kura::SMissingTableName);
}

// A failing open, whether from a missing name or an engine error for a missing file, must leave no
// flags, no database link and no data set registered with the database. The database stays
// connected only because it keeps its connection.
TEST_F(KuraTableTest, FailingOpensLeaveTheTableClosedAndTheDatabaseReleased) {
  auto unnamed = std::make_unique<TKuraTable>();
  unnamed->SetDatabaseName("db");
  EXPECT_EQ(ComponentErrorOf([&] { unnamed->Open(); }), kura::SMissingTableName);
  EXPECT_FALSE(unnamed->Active());
  EXPECT_EQ(unnamed->DBFlags(), 0u);

  auto missing = NewTable("NOSUCH");
  EXPECT_NE(EngineErrorOf([&] { missing->Open(); }), 0);
  EXPECT_FALSE(missing->Active());
  EXPECT_EQ(missing->DBFlags(), 0u);
  EXPECT_EQ(missing->Database(), nullptr);
  EXPECT_TRUE(database_->Connected());  // KeepConnection
  EXPECT_EQ(database_->DataSetCount(), 0);
}

TEST_F(KuraTableTest, PersistentFieldsBindByName) {
  // Persistent fields added before Open are matched to the table's fields by name and type.
  struct Case {
    const char* name;
    kura::TFieldType type;
    uint32_t size;
    bool opens;
  } cases[] = {
      {"コード", kura::ftString, 10, true},   // cut to the table's 4 bytes
      {"コード", kura::ftString, 2, true},    // shorter: opens, cuts what it is given
      {"コード", kura::ftFloat, 0, false},    // another type
      {"存在しない", kura::ftString, 4, false},  // no such field
  };
  // Each case uses a fresh table so one failed open cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + std::to_string(c.size));
    auto kamoku = NewTable("KAMOKU");
    kamoku->AddField(kura::CreateField(c.type, c.name, c.size));
    // Only whether an error occurred is compared; its text is printed on mismatch.
    const std::string error = ErrorOf([&] { kamoku->Open(); });
    EXPECT_EQ(error.empty(), c.opens) << error;
    EXPECT_EQ(kamoku->Active(), c.opens);
    EXPECT_EQ(kamoku->DBFlags(), c.opens ? 1u : 0u);
    if (!c.opens) continue;
    // A field wider than the table's is cut to 4, and a narrower one keeps its size. Setting
    // "123456" reads back as the first Size() bytes: "1234" for the wide field and "12" for the
    // 2-byte one.
    EXPECT_EQ(kamoku->Fields()[0]->Size(), std::min<uint32_t>(c.size, 4));
    kamoku->Append();
    kamoku->Fields()[0]->SetAsString("123456");
    EXPECT_EQ(kamoku->Fields()[0]->AsString(), std::string("123456").substr(0, kamoku->Fields()[0]->Size()));
    // Cancel so no record is stored and the next case starts empty.
    kamoku->Cancel();
  }
}

// A table name with a folder in front is split: the folder becomes the database name and only
// "KAMOKU" remains.
TEST_F(KuraTableTest, PathLikeTableNameGivesItsFolderToTheDatabase) {
  auto kamoku = std::make_unique<TKuraTable>();
  kamoku->SetTableName(dir_.engine() + "/KAMOKU");
  EXPECT_EQ(kamoku->TableName(), "KAMOKU");
  EXPECT_EQ(kamoku->DatabaseName(), dir_.engine());
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  EXPECT_EQ(kamoku->RecordCount(), 1);
  // While open, the table name, exclusivity and database name cannot change; each raises
  // SDataSetOpen.
  EXPECT_EQ(ErrorOf([&] { kamoku->SetTableName("X"); }), kura::SDataSetOpen);
  EXPECT_EQ(ErrorOf([&] { kamoku->SetExclusive(true); }), kura::SDataSetOpen);
  EXPECT_EQ(ErrorOf([&] { kamoku->SetDatabaseName("other"); }), kura::SDataSetOpen);
}

// Closing the database closes its open tables, even one in the middle of an insert, and the insert
// is dropped.
TEST_F(KuraTableTest, DisconnectingTheDatabaseClosesItsTables) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  kamoku->Append();
  kamoku->FieldByName("コード").SetAsString("1000");
  database_->Close();
  EXPECT_FALSE(kamoku->Active());
  EXPECT_EQ(kamoku->DBFlags(), 0u);
  EXPECT_EQ(database_->DataSetCount(), 0);
  kamoku->Open();  // the pending insert was dropped, never posted
  EXPECT_TRUE(kamoku->IsEmpty());
}

// A table whose files cannot be written opens read-only, and the table says so.
TEST_F(KuraTableTest, TableTakesOverTheCursorsReadOnlyFallback) {
  // Marks the data file read-only on disk; ReadOnly stays false until Open finds this out.
  ASSERT_TRUE(platform::SetReadOnlyAttribute(dir_.EnginePath("KAMOKU.dat"), true));
  auto kamoku = NewTable("KAMOKU");
  EXPECT_FALSE(kamoku->ReadOnly());
  kamoku->Open();
  EXPECT_TRUE(kamoku->ReadOnly());
  EXPECT_FALSE(kamoku->CanModify());
  // Append's error text is expected in ANSI form.
  EXPECT_EQ(ErrorOf([&] { kamoku->Append(); }), Ansi(kura::SDataSetReadOnly));
}

// ---- editing

TEST_F(KuraTableTest, ReadOnlyTableRefusesEditing) {
  // A table set read-only before Open refuses Append, Insert, Edit and Delete in turn, and stays
  // in browse state after each.
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  kamoku->Close();
  kamoku->SetReadOnly(true);
  kamoku->Open();
  EXPECT_FALSE(kamoku->CanModify());
  for (auto operation : {&TKuraTable::Append, &TKuraTable::Insert, &TKuraTable::Edit,
                         &TKuraTable::Delete}) {
    EXPECT_EQ(ErrorOf([&] { ((*kamoku).*operation)(); }), Ansi(kura::SDataSetReadOnly));
    EXPECT_EQ(kamoku->State(), kura::dsBrowse);
  }
  // With no edit begun, writing a field raises SNotEditing.
  EXPECT_EQ(ErrorOf([&] { kamoku->FieldByName("コード").SetAsString("2"); }), kura::SNotEditing);
}

TEST_F(KuraTableTest, AppendThenAppendPostsOnlyARecordWithAFieldSet) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  kamoku->Append();
  // The appended record has no position yet, so RecNo reports 0.
  EXPECT_EQ(kamoku->RecNo(), 0);
  kamoku->Append();  // nothing was set: the first new record is dropped
  kamoku->FieldByName("コード").SetAsString("1000");
  kamoku->Append();  // one field set: posted, with its name null
  kamoku->Cancel();
  EXPECT_EQ(kamoku->RecordCount(), 1);
  kamoku->First();
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "1000");
  EXPECT_TRUE(kamoku->FieldByName("勘定科目").IsNull());
}

// A key violation on Post leaves the insert open with the typed values, so the code can be changed
// and posted again.
TEST_F(KuraTableTest, FailingUniqueKeyKeepsInsertStateUntilCancel) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  kamoku->Append();
  kamoku->FieldByName("コード").SetAsString("1000");
  kamoku->FieldByName("勘定科目").SetAsString("重複");
  EXPECT_EQ(EngineErrorOf([&] { kamoku->Post(); }), kura::KURA_KEYVIOL);
  EXPECT_EQ(kamoku->State(), kura::dsInsert);
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "重複");
  kamoku->FieldByName("コード").SetAsString("2000");  // a later Post retries
  kamoku->Post();
  EXPECT_EQ(kamoku->RecordCount(), 2);

  kamoku->Append();
  kamoku->FieldByName("コード").SetAsString("2000");
  EXPECT_EQ(EngineErrorOf([&] { kamoku->Post(); }), kura::KURA_KEYVIOL);
  // Cancel discards the second duplicate, and the count stays at 2.
  kamoku->Cancel();
  EXPECT_EQ(kamoku->State(), kura::dsBrowse);
  EXPECT_EQ(kamoku->RecordCount(), 2);
}

// Post checks the Required date before writing and stays in insert state on failure; the expected
// text is in ANSI form.
TEST_F(KuraTableTest, RequiredFieldIsCheckedAtPost) {
  auto sorami = NewTable("SORAMI");
  sorami->Open();
  sorami->Append();
  sorami->FieldByName("コード").SetAsString("1000");
  EXPECT_EQ(ErrorOf([&] { sorami->Post(); }), platform::Utf8ToAnsi("項目 '年月日' の値が必要です"));
  EXPECT_EQ(sorami->State(), kura::dsInsert);
  sorami->FieldByName("年月日").SetAsDateTime(738000.75);  // the date part only
  // An integer set on the float field reads back as 1234.0.
  sorami->FieldByName("入金").SetAsInteger(1234);
  sorami->Post();
  EXPECT_EQ(sorami->FieldByName("入金").AsFloat(), 1234.0);
  EXPECT_EQ(sorami->FieldByName("年月日").AsDateTime(), 738000.0);
}

// Edit takes a record lock that a child process is refused, and both Post and Cancel give it up.
// The slot is the physical record number, which must be positive.
TEST_F(KuraTableTest, EditLocksTheRecordAgainstAnotherProcessUntilPostOrCancel) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  for (bool post : {true, false}) {
    SCOPED_TRACE(post ? "Post" : "Cancel");
    kamoku->Edit();
    const int32_t slot = kamoku->Handle()->PhysicalRecordNumber();
    ASSERT_GT(slot, 0);
    EXPECT_FALSE(OtherCanLockRecord("KAMOKU", slot));
    kamoku->FieldByName("勘定科目").SetAsString(post ? "預金" : "捨てる");
    post ? kamoku->Post() : kamoku->Cancel();
    EXPECT_TRUE(OtherCanLockRecord("KAMOKU", slot));
  }
  // Only the posted change remains.
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "預金");
}

// Each pass uses a new table object; the second pass finds the account stored by the first, so the
// `if` adds it only once.
TEST_F(KuraTableTest, ClosingOrDestroyingInEditStateReleasesTheLock) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "close");
    auto kamoku = NewTable("KAMOKU");
    kamoku->Open();
    if (kamoku->IsEmpty()) AddAccount(*kamoku, "1000", "現金");
    kamoku->Edit();
    kamoku->FieldByName("勘定科目").SetAsString("未保存");
    const int32_t slot = kamoku->Handle()->PhysicalRecordNumber();
    EXPECT_FALSE(OtherCanLockRecord("KAMOKU", slot));
    // Destroying or closing in edit state releases the lock and discards the unsaved name, as the
    // final read of "現金" shows.
    destroy ? kamoku.reset() : kamoku->Close();
    EXPECT_TRUE(OtherCanLockRecord("KAMOKU", slot));
  }
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "現金");
}

// The child holds the lock until it gets the release signal, and the parent waits for its '!'
// before trying Edit.
TEST_F(KuraTableTest, EditOfARecordLockedElsewhereFailsAndKeepsBrowseState) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  const int32_t slot = kamoku->Handle()->PhysicalRecordNumber();
  Signal locked, done;
  ChildProcess child(kHoldRecordLock, {dir_.engine(), "KAMOKU", std::to_string(slot),
                                       locked.Ends(), done.Ends()});
  ASSERT_EQ(locked.Wait(), '!');
  // Edit fails with the engine's lock error and stays in browse state with the stored value.
  EXPECT_EQ(EngineErrorOf([&] { kamoku->Edit(); }), kura::KURA_RECLOCKFAILED);
  EXPECT_EQ(kamoku->State(), kura::dsBrowse);
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "現金");
  // After release the child exits 0 and Edit succeeds.
  done.Send();
  EXPECT_EQ(child.Wait(), 0);
  kamoku->Edit();
  kamoku->Cancel();
}

// Delete during an insert only cancels the new record. A later Delete in browse state removes the
// current record and moves on to the next one, "2000".
TEST_F(KuraTableTest, DeleteInInsertStateOnlyCancelsTheNewRecord) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  AddAccount(*kamoku, "2000", "預金");
  kamoku->Insert();
  kamoku->FieldByName("コード").SetAsString("3000");
  kamoku->Delete();
  EXPECT_EQ(kamoku->State(), kura::dsBrowse);
  EXPECT_EQ(kamoku->RecordCount(), 2);
  kamoku->First();
  kamoku->Delete();
  EXPECT_EQ(kamoku->RecordCount(), 1);
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "2000");
}

// A copy of the current record is a new record: it gets its own ID and counter values instead of
// repeating the unique key of the record it came from.
TEST_F(KuraTableTest, CopyOnAppendStoresANewRecord) {
  // Builds a table with an auto-increment key so the copy's Id can be checked.
  kura::TTableDescription numbered;
  numbered.Fields = {MakeField("Id", kura::dtInteger, kura::fsAutoInc),
                     MakeField("Name", kura::dtString, 0, 10)};
  numbered.PrimaryIndex = kura::TIndexDescription{};
  numbered.PrimaryIndex->FieldNames = {"Id"};
  kura::CreateTable(engine().Handle(), dir_.engine(), "NUMBERED", numbered);
  auto table = NewTable("NUMBERED");
  table->Open();
  // The auto-increment key is not Required, so a record can post with it null and have the engine
  // fill it.
  EXPECT_FALSE(table->FieldDefs()[0].Required);
  table->Append();
  table->FieldByName("Name").SetAsString("first");
  table->Post();
  table->SetCopyOnAppend(true);
  table->Append();
  // With CopyOnAppend the new record takes the current record's Name but not its Id; the engine
  // then gives it 2, after 1.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "first");
  EXPECT_TRUE(table->FieldByName("Id").IsNull());
  table->Post();
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 2);
}

// ---- Locate, Lookup and lookup fields

TEST_F(KuraTableTest, LocateCutsTheKeyAndAMissKeepsTheCurrentRecord) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  AddAccount(*kamoku, "1000", "現金");
  AddAccount(*kamoku, "2000", "預金");
  kamoku->First();
  EXPECT_TRUE(kamoku->Locate("コード", {TFieldValue("20001")}));  // 5 bytes find the 4-byte code
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "預金");
  EXPECT_FALSE(kamoku->Locate("コード", {TFieldValue("9999")}));
  EXPECT_EQ(kamoku->FieldByName("勘定科目").AsString(), "預金");
  kamoku->Next();  // the cursor goes back to the active record first
  EXPECT_TRUE(kamoku->Eof());
  // PartialKey lets "現" match the start of "現金".
  EXPECT_TRUE(kamoku->Locate("勘定科目", {TFieldValue("現")}, {.PartialKey = true}));
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "1000");
  // An empty field list raises SNoLocateFields.
  EXPECT_EQ(ComponentErrorOf([&] { kamoku->Locate("", {}); }), kura::SNoLocateFields);
}

// Locate posts the pending insert before searching, and a miss does not undo the post.
TEST_F(KuraTableTest, LocatePostsAPendingInsertFirst) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  kamoku->Append();
  kamoku->FieldByName("コード").SetAsString("1000");
  EXPECT_FALSE(kamoku->Locate("コード", {TFieldValue("5000")}));
  EXPECT_EQ(kamoku->State(), kura::dsBrowse);
  EXPECT_EQ(kamoku->RecordCount(), 1);
}

// The lookup field "科目名" maps an entry's code to the account name through KAMOKU.
TEST_F(KuraTableTest, LookupFieldFollowsTheAccountsWithoutTouchingThem) {
  auto kamoku = NewTable("KAMOKU");
  auto sorami = NewTable("SORAMI");
  sorami->AddField(kura::CreateField(kura::ftDate, "年月日"));
  sorami->AddField(kura::CreateField(kura::ftString, "コード", 4));
  auto name = kura::CreateField(kura::ftString, "科目名", 20);
  name->SetFieldKind(kura::fkLookup);
  name->SetKeyFields("コード");
  name->SetLookupDataSet(kamoku.get());
  name->SetLookupKeyFields("コード");
  name->SetLookupResultField("勘定科目");
  sorami->AddField(std::move(name));

  sorami->Open();  // opens the accounts too
  ASSERT_TRUE(kamoku->Active());
  sorami->Append();
  sorami->FieldByName("年月日").SetAsDateTime(738000);
  sorami->FieldByName("コード").SetAsString("1000");
  sorami->Post();
  // No account exists yet, so the lookup gives null.
  EXPECT_TRUE(sorami->FieldByName("科目名").IsNull());

  AddAccount(*kamoku, "0500", "小口");
  AddAccount(*kamoku, "1000", "現金");
  kamoku->First();
  // A row half-typed in the accounts grid must survive every lookup.
  kamoku->Append();
  kamoku->FieldByName("コード").SetAsString("9");
  // Refresh recomputes the lookup, which must leave kamoku's pending insert and its typed code as
  // they were.
  sorami->Refresh();
  EXPECT_EQ(sorami->FieldByName("科目名").AsString(), "現金");
  EXPECT_EQ(kamoku->State(), kura::dsInsert);
  EXPECT_TRUE(kamoku->Modified());
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "9");
  // Lookup reads another record's value without moving to it or leaving insert state.
  EXPECT_EQ(kamoku->Lookup("コード", {TFieldValue("0500")}, "勘定科目"), TFieldValue("小口"));
  EXPECT_EQ(kamoku->State(), kura::dsInsert);
  kamoku->Cancel();
  // Cancel returns to the record that was current before Append, "0500" from First.
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "0500");
}

// ---- keys, ranges, bookmarks

TEST_F(KuraTableTest, KeysAndRangesOnTheActiveIndex) {
  auto kamoku = NewTable("KAMOKU");
  kamoku->Open();
  for (const char* code : {"1000", "1100", "2000", "3000"}) AddAccount(*kamoku, code, code);
  // FindKey searches the active index, here the primary on the code; a miss keeps the current
  // record.
  EXPECT_TRUE(kamoku->FindKey({TFieldValue("2000")}));
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "2000");
  EXPECT_FALSE(kamoku->FindKey({TFieldValue("2500")}));
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "2000");
  // FindNearest goes to the first key not below the value, so 2500 gives 3000. "9" sorts after
  // every code, so the cursor stays on the last record, 3000.
  kamoku->FindNearest({TFieldValue("2500")});
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "3000");
  kamoku->FindNearest({TFieldValue("9")});
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "3000");

  // Cancel in the set-key state gives back the key as it was.
  kamoku->SetKey();
  kamoku->FieldByName("コード").SetAsString("1100");
  // In set-key state only fields of the active index can be written.
  EXPECT_EQ(ComponentErrorOf([&] { kamoku->FieldByName("勘定科目").SetAsString("x"); }),
            Ansi(kura::FormatErrorText(kura::SFieldNotInIndex, "勘定科目").c_str()));
  // Post keeps the key 1100; the later Cancel throws away 3000, so GotoKey uses 1100.
  kamoku->Post();
  kamoku->SetKey();
  kamoku->FieldByName("コード").SetAsString("3000");
  kamoku->Cancel();
  EXPECT_TRUE(kamoku->GotoKey());
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "1100");

  // The range 1000 to 1999 holds 1000 and 1100, and RecordCount and Last see only those until
  // CancelRange.
  kamoku->SetRange({TFieldValue("1000")}, {TFieldValue("1999")});
  EXPECT_TRUE(kamoku->RangeInEffect());
  EXPECT_EQ(kamoku->RecordCount(), 2);
  kamoku->Last();
  EXPECT_EQ(kamoku->FieldByName("コード").AsString(), "1100");
  kamoku->CancelRange();
  EXPECT_EQ(kamoku->RecordCount(), 4);
}

TEST_F(KuraTableTest, BookmarksCompareAndChangeWithTheIndex) {
  auto sorami = NewTable("SORAMI");
  sorami->Open();
  // Entries are appended out of date order, 30, 10 and 20 days after 738000.
  for (int day : {30, 10, 20}) {
    sorami->Append();
    sorami->FieldByName("年月日").SetAsDateTime(738000 + day);
    sorami->Post();
  }
  sorami->First();
  const kura::TBookmark first = sorami->GetBookmark();
  sorami->Last();
  const kura::TBookmark last = sorami->GetBookmark();
  EXPECT_EQ(sorami->CompareBookmarks(first, last), -1);
  EXPECT_EQ(sorami->CompareBookmarks(last, first), 1);
  EXPECT_EQ(sorami->CompareBookmarks(first, first), 0);
  // An empty bookmark compares greater than any real one and equal to another empty one.
  EXPECT_EQ(sorami->CompareBookmarks({}, first), 1);
  EXPECT_EQ(sorami->CompareBookmarks(first, {}), -1);
  EXPECT_EQ(sorami->CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(sorami->BookmarkValid(first));
  sorami->GotoBookmark(first);
  EXPECT_EQ(sorami->FieldByName("年月日").AsDateTime(), 738030.0);  // primary: record order

  // Changing the index keeps the table open and moves to the first record in date order, 738010.
  sorami->SetIndexName("年月日");
  EXPECT_TRUE(sorami->Active());
  EXPECT_EQ(sorami->FieldByName("年月日").AsDateTime(), 738010.0);
  // RecNo follows the active index, so 3 is the latest date.
  sorami->SetRecNo(3);
  EXPECT_EQ(sorami->FieldByName("年月日").AsDateTime(), 738030.0);
  EXPECT_EQ(sorami->RecNo(), 3);
  // Setting index field names clears IndexName, while the order stays by date.
  sorami->SetIndexFieldNames("年月日");
  EXPECT_EQ(sorami->IndexName(), "");
  EXPECT_EQ(sorami->FieldByName("年月日").AsDateTime(), 738010.0);
}

// ---- window reads

TEST_F(KuraTableTest, WindowReadOverManyRecordsLeavesTheActiveRecordAlone) {
  constexpr int kRecords = 100000;
  {
    // Filled exclusively: the cache keeps the changes until the table closes.
    auto fill = NewTable("SORAMI");
    fill->SetExclusive(true);
    fill->Open();
    for (int i = 0; i < kRecords; ++i) {
      fill->Append();
      // Dates in reverse, so that the date order differs from the record order.
      fill->FieldByName("年月日").SetAsInteger(800000 - i);
      fill->FieldByName("入金").SetAsInteger(i);
      fill->Post();
    }
  }
  auto sorami = NewTable("SORAMI");
  sorami->SetIndexName("年月日");
  sorami->Open();
  // MoveBy(5) from the first record sets an active record whose bookmark and RecNo every window
  // read must leave unchanged.
  sorami->MoveBy(5);
  const kura::TBookmark active = sorami->GetBookmark();
  const int32_t recno = sorami->RecNo();
  struct Case {
    int32_t first;
    int32_t count;
    size_t rows;
  } cases[] = {{1, 40, 40}, {50001, 40, 40}, {99981, 40, 20}, {kRecords + 1, 40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const kura::TRecordWindow window = sorami->ReadWindow(c.first, c.count);
    ASSERT_EQ(window.Count(), c.rows);
    // In date order row 1 is the smallest date, 700001, which came from i = 99999, so its amount
    // is 100000 - 1.
    for (size_t i = 0; i < window.Count(); ++i) {
      EXPECT_EQ(window.RecordNumber(i), c.first + static_cast<int32_t>(i));
      // Within this scope the fields read from the window row instead of the active record.
      kura::TDataSet::TRowScope row(*sorami, window.Row(i));
      // Row n in date order is the record appended (kRecords - n)th from zero.
      EXPECT_EQ(sorami->FieldByName("入金").AsInteger(), kRecords - (c.first + static_cast<int32_t>(i)));
    }
    EXPECT_EQ(sorami->GetBookmark(), active);
    EXPECT_EQ(sorami->RecNo(), recno);
    EXPECT_EQ(sorami->State(), kura::dsBrowse);
  }
  // Next continues from the active record, not from the last window row read.
  sorami->Next();
  EXPECT_EQ(sorami->RecNo(), recno + 1);
  EXPECT_EQ(sorami->FieldByName("入金").AsInteger(), kRecords - (recno + 1));
}

}  // namespace

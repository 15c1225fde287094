#include "app/dtm_sorami.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/directory_name.h"
#include "app/termination_request.h"
#include "app/import/error_message.h"
#include "dataset/kura_defaults.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/field_definition.h"
#include "engine/format/index_file.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/regional_settings.h"
#include "tests/app/recording_dialogs.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/demo_tables.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace sorami_test {
namespace {

using sorami::kSettingsFolderNotCreatedMessage;
using sorami::kSoramiTableNotOpenedMessage;
using sorami::kTableFolderUnusableMessage;

// USERPROFILE points at a fresh folder for each test; the previous value comes back afterwards.
class StartupTest : public testing::Test {
 protected:
  bool FolderExists(const std::string& relative) const {
    return std::filesystem::is_directory(temp_.NativePath(relative));
  }
  void MakeFolder(const std::string& relative) const {
    ASSERT_TRUE(platform::ForceDirectories(platform::FromNativePath(temp_.NativePath(relative))));
  }
  // Creates the named cash-book tables, empty, in the folder (made when missing).
  void MakeTables(const std::string& relative, const std::set<std::string>& tables) const {
    MakeFolder(relative);
    for (const std::string& table : tables)
      ASSERT_EQ(kura_test::CreateDemoTable(temp_.NativePath(relative), table), "");
  }
  sorami::TDtmSoramiStartup Startup(const std::string& argument) {
    return {.dialogs = dialogs_, .termination = termination_, .first_argument = argument};
  }

  kura_test::TempDir temp_;
  kura_test::ScopedEnv profile_{"USERPROFILE", temp_.native().c_str()};
  kura_test::ScopedCodePage code_page_{932};
  kura::TKuraDefaultComponents components_;
  TRecordingDialogs dialogs_;
  sorami::TTerminationRequest termination_;
};

enum class TArgument {
  kNone,              // the default folder under the profile
  kExistingFolder,    // "db", made before start-up
  kCreatableFolder,   // "new/a/b", missing with its parents
  kUnderRegularFile,  // "plain/db", where "plain" is a file
  kNotInCodePage,     // "café": "é" has no code in code page 932
};

struct TStartupCase {
  const char* name;
  TArgument argument = TArgument::kNone;
  bool settings_folder_blocked = false;  // a file stands where the settings folder belongs
  std::set<std::string> tables = {};     // made in the table folder before start-up
  std::vector<TShownBox> boxes = {};
  bool termination = false;
  std::vector<std::string> open_components = {};
  std::vector<std::string> existing_folders = {};
  std::vector<std::string> missing_folders = {};
};

void PrintTo(const TStartupCase& c, std::ostream* out) { *out << c.name; }

std::string MissingTableError(const char* table) {
  return std::string("Kura Engine Error # 11010 Table or backup file '") + table +
         "' does not exist";
}

const std::set<std::string> kAllTables = {"SORAMI", "KAMOKU", "kubun"};
const TShownBox kTableFolderWarning{TBoxKind::kWarning, kTableFolderUnusableMessage};
const TShownBox kSoramiWarning{TBoxKind::kWarning, kSoramiTableNotOpenedMessage};
// Opening the entries opens the accounts first (their lookup reads them); when the accounts
// are missing both fail, and the unguarded open of the accounts ends start-up with its error.
const TShownBox kKamokuError{TBoxKind::kErrorReport, MissingTableError("KAMOKU")};
const std::vector<std::string> kAllComponents = {"tblSorami", "tblKamoku", "tblKamokuEdit",
                                                 "TableKubun"};
constexpr char kDefaultTable[] = "Documents/SoramiV8/Table";
constexpr char kSettings[] = "Documents/SoramiV8/INI";

const TStartupCase kStartupCases[] = {
    {.name = "NoArgumentMissingDefaultFolder",
     .boxes = {kSoramiWarning, kKamokuError},
     .termination = true,
     .existing_folders = {kDefaultTable, kSettings}},
    {.name = "ExistingFolderWithTables",
     .argument = TArgument::kExistingFolder,
     .tables = kAllTables,
     .open_components = kAllComponents,
     .existing_folders = {"db", kSettings},
     .missing_folders = {kDefaultTable}},
    {.name = "CreatableFolderWithoutTables",
     .argument = TArgument::kCreatableFolder,
     .boxes = {kSoramiWarning, kKamokuError},
     .termination = true,
     .existing_folders = {"new/a/b", kSettings},
     .missing_folders = {kDefaultTable}},
    {.name = "FolderUnderRegularFile",
     .argument = TArgument::kUnderRegularFile,
     .boxes = {kTableFolderWarning, kSoramiWarning, kKamokuError},
     .termination = true,
     .existing_folders = {kSettings},
     .missing_folders = {"plain/db", kDefaultTable}},
    {.name = "FolderNotInCodePage",
     .argument = TArgument::kNotInCodePage,
     .boxes = {kTableFolderWarning, kSoramiWarning, kKamokuError},
     .termination = true,
     .existing_folders = {kSettings},
     .missing_folders = {"café", "caf?", kDefaultTable}},
    {.name = "SettingsFolderCannotBeCreated",
     .settings_folder_blocked = true,
     .tables = kAllTables,
     .boxes = {{TBoxKind::kWarning, kSettingsFolderNotCreatedMessage}},
     .open_components = kAllComponents,
     .existing_folders = {kDefaultTable},
     .missing_folders = {kSettings}},
    {.name = "SoramiMissing",
     .argument = TArgument::kExistingFolder,
     .tables = {"KAMOKU", "kubun"},
     .boxes = {kSoramiWarning},
     .termination = true,
     .open_components = {"tblKamoku", "tblKamokuEdit", "TableKubun"},
     .existing_folders = {"db"}},
    // The accounts' error skips the rest of start-up: "kubun" is there but stays closed.
    {.name = "KamokuMissing",
     .argument = TArgument::kExistingFolder,
     .tables = {"SORAMI", "kubun"},
     .boxes = {kSoramiWarning, kKamokuError},
     .termination = true,
     .existing_folders = {"db"}},
    {.name = "KubunMissing",
     .argument = TArgument::kExistingFolder,
     .tables = {"SORAMI", "KAMOKU"},
     .boxes = {{TBoxKind::kErrorReport, MissingTableError("kubun")}},
     .open_components = {"tblSorami", "tblKamoku", "tblKamokuEdit"},
     .existing_folders = {"db"}},
};

class StartupCaseTest : public StartupTest, public testing::WithParamInterface<TStartupCase> {};

TEST_P(StartupCaseTest, ShowsMessagesOpensTablesAndMakesFolders) {
  const TStartupCase& c = GetParam();
  std::string argument;
  std::string expected_table_folder = temp_.NativePath(kDefaultTable);
  switch (c.argument) {
    case TArgument::kNone:
      if (!c.tables.empty()) MakeTables(kDefaultTable, c.tables);
      break;
    case TArgument::kExistingFolder:
      MakeTables("db", c.tables);
      argument = temp_.NativePath("db");
      break;
    case TArgument::kCreatableFolder:
      argument = temp_.NativePath("new/a/b");
      break;
    case TArgument::kUnderRegularFile:
      kura_test::WriteNativeFile(temp_.NativePath("plain"), "x");
      argument = temp_.NativePath("plain/db");
      break;
    case TArgument::kNotInCodePage:
      argument = temp_.NativePath("café");
      break;
  }
  if (!argument.empty()) expected_table_folder = argument;
  if (c.settings_folder_blocked) {
    MakeFolder("Documents/SoramiV8");
    kura_test::WriteNativeFile(temp_.NativePath(kSettings), "not a folder");
  }

  sorami::TDtmSorami data_module(Startup(argument));

  EXPECT_EQ(dialogs_.boxes, c.boxes);
  EXPECT_EQ(termination_.IsRequested(), c.termination);
  std::vector<std::string> open_components;
  for (const char* component :
       {"tblSorami", "tblKamoku", "tblLookKamoku", "tblKamokuEdit", "TableKubun"}) {
    if (data_module.IsTableOpen(component)) open_components.push_back(component);
  }
  EXPECT_EQ(open_components, c.open_components);
  for (const std::string& folder : c.existing_folders) EXPECT_TRUE(FolderExists(folder)) << folder;
  for (const std::string& folder : c.missing_folders) EXPECT_FALSE(FolderExists(folder)) << folder;
  // The database component names the table folder, normalised.
  const std::string expected_directory =
      sorami::NormaliseDirectoryName(platform::Utf8ToAnsi(expected_table_folder));
  EXPECT_EQ(data_module.DatabaseDirectory(), expected_directory);
  EXPECT_EQ(data_module.KuraDbSorami().DatabaseName(), "soramiv8");
  // The tables opened through the database component, which connected for them.
  if (!c.open_components.empty()) {
    EXPECT_TRUE(data_module.KuraDbSorami().Connected());
  }
  EXPECT_EQ(data_module.SettingsFolderPath(), temp_.engine() + "\\Documents\\SoramiV8\\INI");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupCaseTest, testing::ValuesIn(kStartupCases),
                         [](const testing::TestParamInfo<TStartupCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StartupTest, OpeningAgainOpensOnlyWhatIsClosed) {
  MakeTables("db", {"SORAMI", "KAMOKU"});
  sorami::TDtmSorami data_module(Startup(temp_.NativePath("db")));
  ASSERT_FALSE(data_module.IsTableOpen("TableKubun"));
  kura::TKuraTable& entries = data_module.tblSorami();
  entries.Last();
  const kura::TBookmark where = entries.GetBookmark();

  MakeTables("db", {"kubun"});
  data_module.AllTableSQLOpen();

  EXPECT_TRUE(data_module.IsTableOpen("TableKubun"));
  EXPECT_FALSE(data_module.IsTableOpen("tblLookKamoku"));
  // The open tables were left as they were, not reopened.
  EXPECT_EQ(entries.GetBookmark(), where);
}

// Written with "/" or "\", with or without trailing separators: the same database directory.
TEST_F(StartupTest, ArgumentSpellingsNameTheSameDirectory) {
  MakeTables("db", kAllTables);
  const std::string engine = platform::FromNativePath(temp_.NativePath("db"));
  const std::string spellings[] = {temp_.NativePath("db"),
                                   temp_.NativePath("db") + "/",
                                   temp_.NativePath("db") + "//",
                                   engine,
                                   engine + "\\",
                                   platform::AnsiToUtf8(engine) + "\\/"};
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    TRecordingDialogs dialogs;
    sorami::TTerminationRequest termination;
    sorami::TDtmSorami data_module(
        {.dialogs = dialogs, .termination = termination, .first_argument = spelling});
    EXPECT_EQ(data_module.DatabaseDirectory(), engine);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(termination.IsRequested());
    EXPECT_TRUE(data_module.IsTableOpen("TableKubun"));
  }
}


// ---------------------------------------------------------------- the components on real tables

struct TWantedField {
  const char* name;  // UTF-8
  uint8_t type;
  uint8_t sub_type;
  uint16_t length;
};

// Creates a table with the given fields and the automatic primary index, as another program's
// version of the schema might have it.
void CreateTableWith(const kura_test::TempDir& dir, const std::string& table,
                     const std::vector<TWantedField>& fields) {
  kura::TDataEngine engine;
  engine.Initialize(engine.LockFileName());
  kura::TTableDescription description;
  for (const TWantedField& wanted : fields) {
    kura::TFieldDefinition field;
    field.FieldName = platform::Utf8ToAnsi(wanted.name);
    field.DataType = wanted.type;
    field.SubType = wanted.sub_type;
    field.Length = wanted.length;
    description.Fields.push_back(field);
  }
  kura::CreateTable(&engine, dir.engine(), table, description);
}

// Another program's exclusive open of the table: it succeeds only when no cursor of ours holds
// the table any more.
bool OthersCanOpenExclusively(const kura_test::TempDir& dir, const std::string& table) {
  kura::TDataEngine other;
  other.Initialize(other.LockFileName());
  kura::TDataSession* session = other.StartDataSession("Other");
  kura::TDataDirectory* directory = session->OpenDataDirectory("db", dir.engine(), false);
  try {
    directory->OpenDataTable(table, "", {.Exclusive = true, .HeaderChecks = true});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

class DataModuleTablesTest : public testing::Test {
 protected:
  void MakeCashBookTables(const std::set<std::string>& tables) const {
    for (const std::string& table : tables)
      ASSERT_EQ(kura_test::CreateDemoTable(dir_.native(), table), "");
  }
  kura_test::ScopedCodePage code_page_{932};
  kura_test::TempDir dir_;
  kura::TKuraDefaultComponents components_;
};

TEST_F(DataModuleTablesTest, AccountComponentsAreCursorsOfTheirOwnOnOneSharedTable) {
  ASSERT_EQ(kura_test::CreateDemoTables(dir_.native()), "");
  {
    TRecordingDialogs dialogs;
    sorami::TTerminationRequest termination;
    sorami::TDtmSorami data_module(
        {.dialogs = dialogs, .termination = termination, .first_argument = dir_.native()});
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    kura::TDataCursor* accounts = data_module.tblKamoku().Handle();
    kura::TDataCursor* accounts_edit = data_module.tblKamokuEdit().Handle();
    ASSERT_NE(accounts, nullptr);
    ASSERT_NE(accounts_edit, nullptr);
    EXPECT_NE(accounts, accounts_edit);
    EXPECT_EQ(accounts->DataTable(), accounts_edit->DataTable());
    EXPECT_EQ(accounts->DataTable()->UseCount(), 2);
    EXPECT_EQ(data_module.tblLookKamoku().Handle(), nullptr);
    // Every open component reads in the order of the primary index.
    for (kura::TKuraTable* table : {&data_module.tblSorami(), &data_module.tblKamoku(),
                                    &data_module.tblKamokuEdit(), &data_module.TableKubun()}) {
      EXPECT_EQ(table->Handle()->IndexPos(), 0) << table->Name();
    }
    // The data sources show their data sets.
    EXPECT_EQ(data_module.dsSorami().DataSet(), &data_module.tblSorami());
    EXPECT_EQ(data_module.dsKamoku().DataSet(), &data_module.tblKamoku());
    EXPECT_EQ(data_module.DsrKubun().DataSet(), &data_module.TableKubun());
    EXPECT_EQ(data_module.dsKamokuEdit().DataSet(), &data_module.tblKamokuEdit());
    EXPECT_FALSE(OthersCanOpenExclusively(dir_, "KAMOKU"));

    // An entry still being typed when the program ends is discarded, not stored.
    data_module.tblSorami().Append();
    data_module.tblSoramiK3().SetAsString("入力中");
  }
  for (const char* table : {"SORAMI", "KAMOKU", "kubun"})
    EXPECT_TRUE(OthersCanOpenExclusively(dir_, table)) << table;
  sorami::TDtmSorami again;
  again.OpenForImport(dir_.native());
  EXPECT_EQ(again.tblSorami().RecordCount(), 0);
}

// A table of another shape fails the open with a message naming what is wrong, and is given
// back at once; further fields and shorter text fields are accepted.
TEST_F(DataModuleTablesTest, TablesOfAnotherShape) {
  kura_test::TempDir damaged;
  kura_test::WriteNativeFile(damaged.NativePath("kubun.dat"), std::string(600, '\x07'));
  const struct {
    const char* name;
    std::vector<TWantedField> fields;  // empty: the damaged file above
    const char* table;
    std::string message;  // empty: opens
  } cases[] = {
      {"missing field", {{"コード", kura::dtString, 0, 4}}, "KAMOKU",
       "Field '勘定科目' not found"},
      {"field of another type", {{"区分", kura::dtInteger, 0, 0}}, "kubun",
       "Type mismatch for field '区分'"},
      {"damaged file", {}, "kubun",
       "Kura Engine Error # 12036 The table or backup file 'kubun' is not valid"},
      {"further and shorter fields",
       {{"メモ", kura::dtInteger, 0, 0},
        {"勘定科目", kura::dtString, kura::fsFixed, 8},
        {"コード", kura::dtString, 0, 2}},
       "KAMOKU", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kura_test::TempDir own;
    const kura_test::TempDir& dir = c.fields.empty() ? damaged : own;
    if (!c.fields.empty()) CreateTableWith(dir, c.table, c.fields);
    sorami::TDtmSorami data_module;
    data_module.KuraDbSorami().SetDirectory(dir.native());
    kura::TKuraTable& table = std::string(c.table) == "kubun" ? data_module.TableKubun()
                                                              : data_module.tblKamoku();
    std::string message;
    try {
      table.Open();
    } catch (const std::exception& e) {
      message = sorami::ErrorMessageText(e);
    }
    EXPECT_EQ(message, c.message);
    if (!c.message.empty()) {
      EXPECT_FALSE(table.Active());
      if (!c.fields.empty()) {
        EXPECT_TRUE(OthersCanOpenExclusively(dir, c.table));
      }
      continue;
    }
    // Values are cut to the table's sizes, whole characters kept.
    table.Append();
    table.FieldByName("コード").SetAsString("1234");
    table.FieldByName("勘定科目").SetAsString("現金預金普通");
    table.Post();
    table.First();
    EXPECT_EQ(table.FieldByName("コード").AsString(), "12");
    EXPECT_EQ(table.FieldByName("勘定科目").AsString(), "現金預金");
  }
}

// Loaded without start-up (the command line, tests), nobody is shown the entries' failure, so it
// must reach the caller instead of vanishing behind the other tables that did open.
TEST_F(DataModuleTablesTest, WithoutStartUpAFailingEntriesTableIsTheCallersError) {
  MakeCashBookTables({"KAMOKU", "kubun"});
  sorami::TDtmSorami data_module;
  data_module.KuraDbSorami().SetDirectory(dir_.native());
  EXPECT_THROW(data_module.AllTableSQLOpen(), kura::EKuraEngineError);
  EXPECT_FALSE(data_module.IsTableOpen("tblSorami"));
  EXPECT_THROW(data_module.OpenForImport(dir_.native()), kura::EKuraEngineError);
}

TEST_F(DataModuleTablesTest, AmountsAndDatesShowAsTheGridsWantThem) {
  ASSERT_EQ(kura_test::CreateDemoTables(dir_.native()), "");
  // The texts below are those of a Japanese system's regional settings.
  struct TJapaneseSettings {
    platform::RegionalSettings saved = platform::GetRegionalSettings();
    TJapaneseSettings() { platform::SetRegionalSettings(platform::RegionalSettings()); }
    ~TJapaneseSettings() { platform::SetRegionalSettings(saved); }
  } japanese;
  sorami::TDtmSorami data_module;
  data_module.OpenForImport(dir_.native());
  kura::TKuraTable& entries = data_module.tblSorami();
  entries.Append();
  data_module.tblSoramiK().SetAsDateTime(45383);  // 2024-04-01
  data_module.tblSoramiK2().SetAsString("101");
  entries.Post();

  EXPECT_EQ(data_module.tblSoramiK().DisplayText(), "2024/04/01");
  const struct {
    double value;  // NAN: null
    const char* receipts;  // 入金 and 出金
    const char* balance;   // 残高
    const char* edit;      // all three while editing
  } cases[] = {
      {NAN, "", "", ""},
      {0, "", "0", "0"},
      {1234567.4, "1,234,567", "1,234,567", "1234567"},
      {999.5, "1,000", "1,000", "1000"},
      {-2500, "-2,500", "-2,500", "-2500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    entries.Edit();
    for (kura::TFloatField* field :
         {&data_module.tblSoramiK4(), &data_module.tblSoramiK5(), &data_module.tblSoramiK6()}) {
      if (std::isnan(c.value)) {
        field->Clear();
      } else {
        field->SetAsFloat(c.value);
      }
    }
    entries.Post();
    EXPECT_EQ(data_module.tblSoramiK4().DisplayText(), c.receipts);
    EXPECT_EQ(data_module.tblSoramiK5().DisplayText(), c.receipts);
    EXPECT_EQ(data_module.tblSoramiK6().DisplayText(), c.balance);
    for (kura::TFloatField* field :
         {&data_module.tblSoramiK4(), &data_module.tblSoramiK5(), &data_module.tblSoramiK6()}) {
      EXPECT_EQ(field->Text(), c.edit) << field->FieldName();
    }
  }
}

TEST_F(DataModuleTablesTest, AccountNameFollowsTheAccountsAtEachFetch) {
  ASSERT_EQ(kura_test::CreateDemoTables(dir_.native()), "");
  sorami::TDtmSorami data_module;
  data_module.OpenForImport(dir_.native());
  kura::TKuraTable& accounts = data_module.tblKamoku();
  kura::TKuraTable& entries = data_module.tblSorami();
  accounts.Append();
  accounts.FieldByName("コード").SetAsString("101");
  accounts.FieldByName("勘定科目").SetAsString("現金");
  accounts.Post();
  for (const char* code : {"101", "102"}) {
    entries.Append();
    data_module.tblSoramiK2().SetAsString(code);
    entries.Post();
  }
  kura::TField& name = data_module.tblSorami勘定科目名();
  entries.First();
  EXPECT_EQ(name.AsString(), "現金");
  entries.Next();
  EXPECT_TRUE(name.IsNull());  // no account "102" yet

  accounts.Append();
  accounts.FieldByName("コード").SetAsString("102");
  accounts.FieldByName("勘定科目").SetAsString("普通預金");
  accounts.Post();
  accounts.First();
  entries.Refresh();
  EXPECT_EQ(name.AsString(), "普通預金");
  // The lookups did not move the account grid's current record.
  EXPECT_EQ(accounts.FieldByName("コード").AsString(), "101");
  // Whole values, case-sensitive: a code that only begins like an account's finds none.
  entries.Edit();
  data_module.tblSoramiK2().SetAsString("10");
  EXPECT_TRUE(name.IsNull());
  entries.Cancel();
}

// The date index of an import's entries is written all over its leaves: the tables get an
// index cache that holds them, as long as the engine has not started with a setting of its own.
TEST_F(DataModuleTablesTest, TheTablesGetAnIndexCacheLargeEnoughForTheImport) {
  ASSERT_EQ(kura_test::CreateDemoTables(dir_.native()), "");
  kura::TKuraEngine& engine = components_.Engine();
  ASSERT_EQ(engine.MaxTableIndexBufferSize(), 65536);
  {
    sorami::TDtmSorami data_module;
    EXPECT_EQ(engine.MaxTableIndexBufferSize(), 2 * 1024 * 1024);
    data_module.OpenForImport(dir_.native());
    const kura::TIndexFile* index = data_module.tblSorami().Handle()->DataTable()->IndexFile();
    EXPECT_EQ(index->GetMaxBufferCount(), 2 * 1024 * 1024 / (index->BufferSize() + 64));
    // Once the engine runs its settings stay: a second data module loads without an error.
    ASSERT_TRUE(engine.Active());
    sorami::TDtmSorami second;
    EXPECT_EQ(engine.MaxTableIndexBufferSize(), 2 * 1024 * 1024);
  }
  // A larger cache chosen before is kept.
  engine.SetActive(false);
  engine.SetMaxTableIndexBufferSize(8 * 1024 * 1024);
  sorami::TDtmSorami data_module;
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 8 * 1024 * 1024);
}

TEST(NormaliseDirectoryNameTest, UsesBackslashesWithoutTrailingSeparator) {
  kura_test::ScopedCodePage code_page(932);
  const std::string hyo = "\x95\x5C";  // "表": its trail byte is the code of "\"
  const struct {
    std::string directory;
    std::string normalised;
  } cases[] = {
      {"", ""},
      {"C:\\Data", "C:\\Data"},
      {"C:/Data/Sorami/", "C:\\Data\\Sorami"},
      {"C:\\Data\\\\", "C:\\Data"},
      {"rel/dir\\/", "rel\\dir"},
      {"\\", "\\"},
      {"//", "\\"},
      {"C:\\" + hyo, "C:\\" + hyo},
      {"C:/" + hyo + "/", "C:\\" + hyo},
      {"C:\\" + hyo + "\\\\", "C:\\" + hyo},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorami::NormaliseDirectoryName(c.directory), c.normalised) << c.directory;
  }
}

}  // namespace
}  // namespace sorami_test

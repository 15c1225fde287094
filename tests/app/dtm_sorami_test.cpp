#include "app/dtm_sorami.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/directory_name.h"
#include "app/termination_request.h"
#include "dataset/kura_defaults.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/path.h"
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

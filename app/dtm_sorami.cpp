#include "app/dtm_sorami.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/directory_name.h"
#include "app/import/error_message.h"
#include "app/termination_request.h"
#include "app/user_dialogs.h"
#include "dataset/date_time_field.h"
#include "dataset/field_factory.h"
#include "dataset/kura_defaults.h"
#include "dataset/string_field.h"
#include "engine/cursor/data_cursor.h"
#include "engine/table/scoped_read_lock.h"
#include "platform/ansi_text.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace sorami {

namespace {

// The argument in the engine's 8-bit text, or nothing when the code page cannot write it: a
// path with a character the code page lacks would silently turn into another path.
bool ToAnsiExactly(const std::string& utf8, std::string* ansi) {
  *ansi = platform::Utf8ToAnsi(utf8);
  return platform::AnsiToUtf8(*ansi) == utf8;
}

struct TFieldSetting {
  const char* name;  // UTF-8
  kura::TFieldType type;
  uint32_t size;
  int display_width;
};

// Adds a data field with its component name, display width and origin ("TABLE.field", kept
// until the table's open replaces it with the engine's own).
kura::TField& AddDataField(kura::TKuraTable& table, const TFieldSetting& setting) {
  std::unique_ptr<kura::TField> field =
      kura::CreateField(setting.type, setting.name, setting.size);
  field->SetDisplayWidth(setting.display_width);
  field->SetOrigin(table.TableName() + "." + setting.name);
  return table.AddField(std::move(field));
}

// The account table's two fields; the three components over "KAMOKU" differ in display widths.
void AddAccountFields(kura::TKuraTable& table, int code_width, int name_width) {
  AddDataField(table, {"コード", kura::ftString, 4, code_width});
  AddDataField(table, {"勘定科目", kura::ftString, 20, name_width});
}

void SetTable(kura::TKuraTable& table, const char* component, const char* table_name) {
  table.SetName(component);
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(table_name);
}

// Closing must not throw out of a destructor; a table that fails to close has nothing of ours
// left to write (every post wrote its buffers back).
void CloseQuietly(kura::TDataSet& data_set) noexcept {
  try {
    data_set.Close();
  } catch (...) {
  }
}

class TCursorCopyHold : public TTableCopyHold {
 public:
  TCursorCopyHold(kura::TDataCursor* cursor, std::vector<std::string> files)
      : lock_(cursor), files_(std::move(files)) {}
  std::vector<std::string> Files() const override { return files_; }

 private:
  kura::TScopedReadLock<kura::TDataCursor> lock_;
  std::vector<std::string> files_;
};

// The index cache of each table while this program runs. An import adds each entry's date to
// the date index at the end of that date's run of keys; an export that cycles through a year
// touches a leaf per day in turn, far more than the engine's default 64 KiB (15 pages) hold, so
// nearly every line read a leaf back from the file. 2 MiB hold those leaves and the pages
// above them whatever the book's length, so memory stays flat in the file size.
constexpr int32_t kIndexCacheBytes = 2 * 1024 * 1024;

// The engine's settings only change while it is inactive: a data module loaded after the engine
// started (a second one, or one in a program that opened tables first) leaves them as they are.
void UseIndexCacheForImport() {
  kura::TKuraDefaultComponents* components = kura::TKuraDefaultComponents::Current();
  if (components == nullptr || components->Engine().Active()) return;
  if (components->Engine().MaxTableIndexBufferSize() >= kIndexCacheBytes) return;
  components->Engine().SetMaxTableIndexBufferSize(kIndexCacheBytes);
}

}  // namespace

TDtmSorami::TDtmSorami() { LoadComponents(); }

TDtmSorami::TDtmSorami(const TDtmSoramiStartup& startup)
    : dialogs_(&startup.dialogs),
      termination_(&startup.termination),
      first_argument_(startup.first_argument) {
  LoadComponents();
  // Loading a data module reports what escapes its creation handler and goes on: the program
  // runs with whatever did open.
  try {
    DataModuleCreate();
  } catch (const std::exception& e) {
    dialogs_->ShowErrorReport(ErrorMessageText(e));
  } catch (...) {
    dialogs_->ShowErrorReport("Unknown error");
  }
}

TDtmSorami::~TDtmSorami() {
  // The entries first: their lookup reads tblKamoku.
  CloseQuietly(FTblSorami);
  CloseQuietly(FTblKamokuEdit);
  CloseQuietly(FTableKubun);
  CloseQuietly(FTblLookKamoku);
  CloseQuietly(FTblKamoku);
  try {
    FKuraDbSorami.Close();
  } catch (...) {
  }
}

void TDtmSorami::LoadComponents() {
  UseIndexCacheForImport();
  FKuraDbSorami.BeginLoading();
  FKuraDbSorami.SetDatabaseName(kDatabaseName);
  FKuraDbSorami.SetSessionName(kura::kDefaultSessionName);
  FKuraDbSorami.Loaded();

  SetTable(FTblSorami, "tblSorami", kSoramiTableName);
  SetTable(FTblKamoku, "tblKamoku", kKamokuTableName);
  SetTable(FTblLookKamoku, "tblLookKamoku", kKamokuTableName);
  SetTable(FTableKubun, "TableKubun", kKubunTableName);
  SetTable(FTblKamokuEdit, "tblKamokuEdit", kKamokuTableName);

  FTblSoramiK = &AddDataField(FTblSorami, {"年月日", kura::ftDate, 0, 10});
  FTblSoramiK2 = &AddDataField(FTblSorami, {"コード", kura::ftString, 4, 6});
  FTblSoramiK2->SetAlignment(kura::taCenter);
  {
    std::unique_ptr<kura::TField> name = kura::CreateField(kura::ftString, "勘定科目名", 20);
    name->SetFieldKind(kura::fkLookup);
    name->SetDisplayWidth(20);
    name->SetKeyFields("コード");
    name->SetLookupDataSet(&FTblKamoku);
    name->SetLookupKeyFields("コード");
    name->SetLookupResultField("勘定科目");
    FTblSoramiName = &FTblSorami.AddField(std::move(name));
  }
  FTblSoramiKubun = &AddDataField(FTblSorami, {"区分", kura::ftString, 10, 10});
  FTblSoramiK3 = &AddDataField(FTblSorami, {"摘要", kura::ftString, 30, 21});
  const auto add_amount = [&](const char* name, int width,
                              const char* display_format) {
    auto& field = dynamic_cast<kura::TFloatField&>(
        AddDataField(FTblSorami, {name, kura::ftFloat, 0, width}));
    field.SetDisplayFormat(display_format);
    field.SetEditFormat("0");
    return &field;
  };
  FTblSoramiK4 = add_amount("入金", 9, "#,###");
  FTblSoramiK5 = add_amount("出金", 9, "#,###");
  FTblSoramiK6 = add_amount("残高", 10, "#,##0");
  // Explicit formats decide the text, so the flag changes nothing shown; it is kept because the
  // balance is a sum of money.
  FTblSoramiK6->SetCurrency(true);

  AddAccountFields(FTblKamoku, 5, 19);  // tblKamokuK, tblKamokuK2
  AddAccountFields(FTblLookKamoku, 4, 20);  // tblLookKamokuRh, tblLookKamokuStringField
  AddAccountFields(FTblKamokuEdit, 4, 20);  // tblKamokuEditRh, tblKamokuEditStringField
  AddDataField(FTableKubun, {"区分", kura::ftString, 10, 10});

  FDsSorami.SetDataSet(&FTblSorami);
  FDsKamoku.SetDataSet(&FTblKamoku);
  FDsrKubun.SetDataSet(&FTableKubun);
  FDsKamokuEdit.SetDataSet(&FTblKamokuEdit);
}

void TDtmSorami::DataModuleCreate() {
  if (dialogs_ == nullptr || termination_ == nullptr)
    throw std::logic_error("the data module was loaded without start-up");
  if (FKuraDbSorami.Connected()) FKuraDbSorami.Close();

  table_folder_path_ = platform::ProfileFolder() + kDefaultTableFolder;
  settings_folder_path_ = platform::ProfileFolder() + kSettingsFolder;

  if (!platform::DirectoryExists(settings_folder_path_) &&
      !platform::ForceDirectories(settings_folder_path_)) {
    dialogs_->ShowWarning(kSettingsFolderNotCreatedMessage);
  }

  if (!first_argument_.empty()) {
    std::string argument;
    const bool representable = ToAnsiExactly(first_argument_, &argument);
    if (!representable ||
        (!platform::DirectoryExists(argument) && !platform::ForceDirectories(argument))) {
      dialogs_->ShowWarning(kTableFolderUnusableMessage);
      termination_->Request();
    }
    // The argument becomes the table folder even when it could not be created: opening the
    // tables then fails with messages of its own.
    table_folder_path_ = argument;
  } else if (!platform::DirectoryExists(table_folder_path_) &&
             !platform::ForceDirectories(table_folder_path_)) {
    dialogs_->ShowWarning(kTableFolderUnusableMessage);
    termination_->Request();
  }

  FKuraDbSorami.SetDirectory(platform::AnsiToUtf8(NormaliseDirectoryName(table_folder_path_)));
  // Already closed; the first table that opens connects the database.
  FKuraDbSorami.SetConnected(false);
  AllTableSQLOpen();
}

void TDtmSorami::AllTableSQLOpen() {
  try {
    OpenTableComponent(FTblSorami);
  } catch (...) {
    // Loaded without start-up there is nobody to tell: the error is the caller's.
    if (dialogs_ == nullptr || termination_ == nullptr) throw;
    dialogs_->ShowWarning(kSoramiTableNotOpenedMessage);
    termination_->Request();
  }
  OpenTableComponent(FTblKamoku);
  OpenTableComponent(FTblKamokuEdit);
  OpenTableComponent(FTableKubun);
}

void TDtmSorami::OpenForImport(const std::string& directory) {
  if (FKuraDbSorami.Connected()) FKuraDbSorami.Close();
  FKuraDbSorami.SetDirectory(directory);
  OpenTableComponent(FTblSorami);
  OpenTableComponent(FTblKamoku);
  OpenTableComponent(FTableKubun);
}

std::string TDtmSorami::DatabaseDirectory() const {
  return platform::Utf8ToAnsi(FKuraDbSorami.Directory());
}

bool TDtmSorami::IsTableOpen(const std::string& component_name) const {
  const kura::TKuraTable* table = Component(component_name);
  return table != nullptr && table->Active();
}

void TDtmSorami::OpenTableComponent(kura::TKuraTable& table) {
  // Open does nothing for an open table; opening tblSorami opens tblKamoku first.
  table.Open();
}

kura::TKuraTable* TDtmSorami::Component(const std::string& component_name) {
  return const_cast<kura::TKuraTable*>(std::as_const(*this).Component(component_name));
}

const kura::TKuraTable* TDtmSorami::Component(const std::string& component_name) const {
  for (const kura::TKuraTable* table :
       {&FTblSorami, &FTblKamoku, &FTblLookKamoku, &FTableKubun, &FTblKamokuEdit}) {
    if (table->Name() == component_name) return table;
  }
  return nullptr;
}

std::unique_ptr<TTableCopyHold> TDtmSorami::HoldForCopy(const std::string& table_name) {
  kura::TKuraTable* table = table_name == kSoramiTableName   ? &FTblSorami
                            : table_name == kKamokuTableName ? &FTblKamoku
                            : table_name == kKubunTableName  ? &FTableKubun
                                                             : nullptr;
  if (table == nullptr || table->Handle() == nullptr)
    throw std::invalid_argument("no open table " + table_name);
  // The files as the engine names them: the table name as stored, and the three extensions.
  const std::string base = platform::IncludeTrailingPathDelimiter(DatabaseDirectory()) +
                           platform::Utf8ToAnsi(table_name);
  std::vector<std::string> files;
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    std::string path = base;
    path += extension;
    if (platform::FileExists(path)) files.push_back(path);
  }
  return std::make_unique<TCursorCopyHold>(table->Handle(), std::move(files));
}

}  // namespace sorami

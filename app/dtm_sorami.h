// The data module: every data component of the cash book (the database component, five table
// components over the three tables, four data sources, the persistent fields with their display
// settings and the account-name lookup), and start-up, which chooses the database directory,
// makes sure the folders exist and opens the tables.
//
// Components (names as the window, the import and the grids know them):
//
//   KuraDbSorami   database "soramiv8" of session "Default"; Directory set at start-up
//   tblSorami      "SORAMI"  年月日 コード 勘定科目名(lookup) 区分 摘要 入金 出金 残高
//   tblKamoku      "KAMOKU"  コード 勘定科目   (the account grid, the lookup, the import)
//   tblLookKamoku  "KAMOKU"  コード 勘定科目   (never opened)
//   TableKubun     "kubun"   区分
//   tblKamokuEdit  "KAMOKU"  コード 勘定科目   (opened at start-up, otherwise left alone)
//   dsSorami -> tblSorami, dsKamoku -> tblKamoku, DsrKubun -> TableKubun,
//   dsKamokuEdit -> tblKamokuEdit
//
// No table component has an index, range, filter or master source: each reads its table in the
// order of the primary index. 勘定科目名 of tblSorami is the 勘定科目 of the tblKamoku record whose
// コード equals the entry's (whole value, case-sensitive), null when there is none; it is looked
// up at every fetch without moving tblKamoku, and opening tblSorami opens tblKamoku first.
//
// The data module needs the program's default components (dataset/kura_defaults.h): the
// database component lives in session "Default". It owns its components; they live as long as
// the data module, which closes the tables (a record still being appended is discarded) and
// disconnects the database when it goes. Accessors hand out references to components the data
// module keeps owning. Used on the user-interface thread only.
//
// For the import (read button and command line) the data module is the TImportDatabase: its
// Tables() are tblSorami, tblKamoku and TableKubun, and its backup source holds each table's
// read lock through that table component's cursor while the files are copied.
#pragma once

#include <memory>
#include <string>

#include "app/import/import_command.h"
#include "app/import/table_backup.h"
#include "dataset/data_source.h"
#include "dataset/field.h"
#include "dataset/float_field.h"
#include "dataset/kura_database.h"
#include "dataset/kura_table.h"

namespace sorami {

class TTerminationRequest;
class TUserDialogs;

// Start-up messages, exactly as the user sees them.
inline constexpr char kSettingsFolderNotCreatedMessage[] = "ディレクトリーを作成できませんでした。";
inline constexpr char kTableFolderUnusableMessage[] =
    "保存先フォルダがないか、または、作成できません。\r\n"
    "正しい保存先フォルダを指定してください。\r\n"
    "プログラムを終了します。";
inline constexpr char kSoramiTableNotOpenedMessage[] =
    "ソラミのデータテーブルが開けません。\r\nプログラムを終了します。";

// The folders under the profile folder.
inline constexpr char kDefaultTableFolder[] = "\\Documents\\SoramiV8\\Table";
inline constexpr char kSettingsFolder[] = "\\Documents\\SoramiV8\\INI";

// The database component's name, which every table component names.
inline constexpr char kDatabaseName[] = "soramiv8";

// Names of the cash-book tables, case as stored.
inline constexpr char kSoramiTableName[] = "SORAMI";
inline constexpr char kKamokuTableName[] = "KAMOKU";
inline constexpr char kKubunTableName[] = "kubun";

// What start-up talks to; borrowed, must outlive the data module.
struct TDtmSoramiStartup {
  TUserDialogs& dialogs;
  TTerminationRequest& termination;
  // The program's first command-line argument (UTF-8, empty when none).
  std::string first_argument;
};

class TDtmSorami : public TImportDatabase, private TBackupSource {
 public:
  // Loads the components only: nothing is opened, no folder is made, the database directory
  // is unset. For the command-line importer (OpenForImport) and tests.
  TDtmSorami();
  // Loads the components, then runs the creation handler. An error that escapes the handler is
  // shown through the standard error report and the data module still exists.
  explicit TDtmSorami(const TDtmSoramiStartup& startup);
  ~TDtmSorami() override;
  TDtmSorami(const TDtmSorami&) = delete;
  TDtmSorami& operator=(const TDtmSorami&) = delete;

  // The creation handler: chooses the database directory, creates missing folders and opens
  // the tables. Errors of the unguarded table opens propagate. Needs the start-up constructor.
  void DataModuleCreate();
  // Opens the table components in their fixed order; opening an open component does nothing.
  // Loaded without start-up, a failure of tblSorami propagates instead of being shown.
  void AllTableSQLOpen();
  // Exists with an empty body and is never called: the tables belong to the version 8
  // application, which creates them.
  void MakeAllTable() {}

  // Points KuraDbSorami at `directory` (UTF-8) and opens the tables the import writes to
  // (tblSorami, tblKamoku and TableKubun), without start-up's folders and messages. Throws the
  // engine's or the data set's error when one cannot be opened.
  void OpenForImport(const std::string& directory);

  // The table folder path (ANSI), as start-up left it.
  const std::string& TableFolderPath() const { return table_folder_path_; }
  // The settings folder path (ANSI); only created, never read or written.
  const std::string& SettingsFolderPath() const { return settings_folder_path_; }
  // The Directory of KuraDbSorami (ANSI, normalised).
  std::string DatabaseDirectory() const;
  // Whether the table component of that name (tblSorami, tblKamoku, tblKamokuEdit,
  // TableKubun, tblLookKamoku) is open. False for unknown names.
  bool IsTableOpen(const std::string& component_name) const;

  // ---- the components
  kura::TKuraDatabase& KuraDbSorami() { return FKuraDbSorami; }
  kura::TKuraTable& tblSorami() { return FTblSorami; }
  kura::TKuraTable& tblKamoku() { return FTblKamoku; }
  kura::TKuraTable& tblLookKamoku() { return FTblLookKamoku; }
  kura::TKuraTable& TableKubun() { return FTableKubun; }
  kura::TKuraTable& tblKamokuEdit() { return FTblKamokuEdit; }
  kura::TDataSource& dsSorami() { return FDsSorami; }
  kura::TDataSource& dsKamoku() { return FDsKamoku; }
  kura::TDataSource& DsrKubun() { return FDsrKubun; }
  kura::TDataSource& dsKamokuEdit() { return FDsKamokuEdit; }

  // The persistent fields of tblSorami, in their order.
  kura::TField& tblSoramiK() { return *FTblSoramiK; }          // 年月日
  kura::TField& tblSoramiK2() { return *FTblSoramiK2; }        // コード
  kura::TField& tblSorami勘定科目名() { return *FTblSoramiName; }  // lookup
  kura::TField& tblSoramiKubun() { return *FTblSoramiKubun; }  // 区分
  kura::TField& tblSoramiK3() { return *FTblSoramiK3; }        // 摘要
  kura::TFloatField& tblSoramiK4() { return *FTblSoramiK4; }   // 入金
  kura::TFloatField& tblSoramiK5() { return *FTblSoramiK5; }   // 出金
  kura::TFloatField& tblSoramiK6() { return *FTblSoramiK6; }   // 残高

  // ---- TImportDatabase
  TImportTables Tables() override { return {&FTblSorami, &FTblKamoku, &FTableKubun}; }
  TBackupSource& BackupSource() override { return *this; }
  // Engine path (ANSI) of the database directory.
  std::string Directory() const override { return DatabaseDirectory(); }

 private:
  std::unique_ptr<TTableCopyHold> HoldForCopy(const std::string& table_name) override;

  void LoadComponents();
  void OpenTableComponent(kura::TKuraTable& table);
  kura::TKuraTable* Component(const std::string& component_name);
  const kura::TKuraTable* Component(const std::string& component_name) const;

  TUserDialogs* dialogs_ = nullptr;
  TTerminationRequest* termination_ = nullptr;
  std::string first_argument_;

  // These two live as long as the program runs.
  std::string table_folder_path_;
  std::string settings_folder_path_;

  // Declared so that destruction runs backwards through what depends on what: the data
  // sources go before their data sets, tblSorami (whose lookup reads tblKamoku) before
  // tblKamoku, and every table before the database. The destructor closes them in that order
  // first.
  kura::TKuraDatabase FKuraDbSorami;
  kura::TKuraTable FTblKamoku;
  kura::TKuraTable FTblLookKamoku;
  kura::TKuraTable FTableKubun;
  kura::TKuraTable FTblKamokuEdit;
  kura::TKuraTable FTblSorami;
  kura::TDataSource FDsSorami;
  kura::TDataSource FDsKamoku;
  kura::TDataSource FDsrKubun;
  kura::TDataSource FDsKamokuEdit;

  // Borrowed from tblSorami, which owns its fields.
  kura::TField* FTblSoramiK = nullptr;
  kura::TField* FTblSoramiK2 = nullptr;
  kura::TField* FTblSoramiName = nullptr;
  kura::TField* FTblSoramiKubun = nullptr;
  kura::TField* FTblSoramiK3 = nullptr;
  kura::TFloatField* FTblSoramiK4 = nullptr;
  kura::TFloatField* FTblSoramiK5 = nullptr;
  kura::TFloatField* FTblSoramiK6 = nullptr;
};

// The command-line importer's database: a data module loaded without start-up and opened on
// the directory (OpenForImport).
class TDtmSoramiImportOpener : public TImportDatabaseOpener {
 public:
  std::unique_ptr<TImportDatabase> Open(const std::string& directory) override {
    auto data_module = std::make_unique<TDtmSorami>();
    data_module->OpenForImport(directory);
    return data_module;
  }
};

}  // namespace sorami

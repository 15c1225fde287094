// The cash-book database for the command-line importer: a database component on the directory
// and the three table components the import writes to, opened by the engine's own components
// (the default engine and session must exist: kura_defaults.h). Its backup source holds each
// table's read lock through the table component's cursor while the files are copied.
//
// Used on the thread that created it; closes its tables and disconnects when destroyed.
#pragma once

#include <memory>
#include <string>

#include "app/import/import_command.h"
#include "dataset/kura_database.h"
#include "dataset/kura_table.h"

namespace sorami {

// The name the database component carries, as in the window's data module.
inline constexpr char kDatabaseName[] = "soramiv8";

class TKuraImportDatabase : public TImportDatabase, private TBackupSource {
 public:
  // Opens "SORAMI", "KAMOKU" and "kubun" of `directory` (UTF-8); throws the engine's error
  // when one of them cannot be opened.
  explicit TKuraImportDatabase(const std::string& directory);
  ~TKuraImportDatabase() override;

  TImportTables Tables() override { return {&FSorami, &FKamoku, &FKubun}; }
  TBackupSource& BackupSource() override { return *this; }
  // Engine path (ANSI) of the directory.
  std::string Directory() const override;

 private:
  std::unique_ptr<TTableCopyHold> HoldForCopy(const std::string& table_name) override;

  kura::TKuraDatabase FDatabase;
  kura::TKuraTable FSorami;
  kura::TKuraTable FKamoku;
  kura::TKuraTable FKubun;
};

class TKuraImportDatabaseOpener : public TImportDatabaseOpener {
 public:
  std::unique_ptr<TImportDatabase> Open(const std::string& directory) override {
    return std::make_unique<TKuraImportDatabase>(directory);
  }
};

}  // namespace sorami

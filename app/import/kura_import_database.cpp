/*
 * Opens the three cash-book tables of one directory under one named database and hands out
 * read-locked holds on their files for backup copying. The constructor names and configures every
 * table before opening any. The destructor closes the tables in reverse order, then the database.
 * HoldForCopy maps a table name to its table, builds the file paths from Directory() and returns a
 * TCursorCopyHold that keeps the table read lock for as long as the hold lives.
 */
#include "app/import/kura_import_database.h"

#include <stdexcept>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/table/scoped_read_lock.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace sorami {

namespace {

// The read lock is taken on construction and released on destruction; Files answers the paths
// gathered when the hold was made.
class TCursorCopyHold : public TTableCopyHold {
 public:
  TCursorCopyHold(kura::TDataCursor* cursor, std::vector<std::string> files)
      : FLock(cursor), FFiles(std::move(files)) {}
  std::vector<std::string> Files() const override { return FFiles; }

 private:
  kura::TScopedReadLock<kura::TDataCursor> FLock;
  std::vector<std::string> FFiles;
};

}  // namespace

TKuraImportDatabase::TKuraImportDatabase(const std::string& directory) {
  FDatabase.SetDatabaseName(kDatabaseName);
  FDatabase.SetDirectory(directory);
  const struct {
    kura::TKuraTable* table;
    const char* component;
    const char* name;
  } tables[] = {{&FSorami, "tblSorami", "SORAMI"},
                {&FKamoku, "tblKamoku", "KAMOKU"},
                {&FKubun, "TableKubun", "kubun"}};
  for (const auto& t : tables) {
    t.table->SetName(t.component);
    t.table->SetDatabaseName(kDatabaseName);
    t.table->SetTableName(t.name);
  }
  // A failing Open throws out of the constructor, which is how Open of the opener reports an
  // unopenable table.
  for (const auto& t : tables) t.table->Open();
}

TKuraImportDatabase::~TKuraImportDatabase() {
  FKubun.Close();
  FKamoku.Close();
  FSorami.Close();
  FDatabase.Close();
}

std::string TKuraImportDatabase::Directory() const {
  // The directory is answered in the engine's ANSI form, the form the file paths below are built
  // in.
  return platform::Utf8ToAnsi(FDatabase.Directory());
}

std::unique_ptr<TTableCopyHold> TKuraImportDatabase::HoldForCopy(const std::string& table_name) {
  // Only the three exact, case-sensitive names match; any other name gives null.
  kura::TKuraTable* table = table_name == "SORAMI"   ? &FSorami
                            : table_name == "KAMOKU" ? &FKamoku
                            : table_name == "kubun"  ? &FKubun
                                                     : nullptr;
  // A known table that is not open (no cursor) is refused the same way as an unknown name.
  if (table == nullptr || table->Handle() == nullptr)
    throw std::invalid_argument("no open table " + table_name);
  // The files as the engine names them: the table name as stored, and the three extensions.
  const std::string base = platform::IncludeTrailingPathDelimiter(Directory()) +
                           platform::Utf8ToAnsi(table_name);
  std::vector<std::string> files;
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    std::string path = base;
    path += extension;
    // Only the files that exist are listed, so a table without a .blb file gives two paths.
    if (platform::FileExists(path)) files.push_back(path);
  }
  return std::make_unique<TCursorCopyHold>(table->Handle(), std::move(files));
}

}  // namespace sorami

/*
 * Keeps the open tables of one database directory and runs its transactions. FDataTableList owns
 * the TDataTable objects, sorted by NameKey so FindPosition can binary-search it. Each table is
 * given FLocks and the shared FState through its TTableSite, so the directory's transaction flags
 * are the ones the tables see. A transaction covers either a listed set of tables, started in
 * ascending TableID order, or every open table under the directory's transaction lock. Commit and
 * rollback walk the tables in reverse, then close the tables that are no longer used.
 */
#include "engine/table/data_directory.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/base/final_steps.h"
#include "engine/base/rollback_guard.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_file.h"
#include "engine/table/table_names.h"
#include "platform/path.h"
#include "platform/threads.h"

namespace kura {

namespace {

}  // namespace

// The name is cut to kMaxDatabaseNameLength; a name equal to "Memory" in any case makes the
// directory in-memory. Read-only mode comes from the lock object once it is open.
TDataDirectory::TDataDirectory(TDataSession* Owner, const AnsiString& NewName,
                               const AnsiString& NewDirectory)
    : FDataSession(Owner),
      FName(NewName.substr(0, kMaxDatabaseNameLength)),
      FDirectory(NewDirectory),
      FInMemory(SameName(NewName, "Memory")) {
  FLocks = std::make_unique<TDataDirectoryLocks>(Owner->DataEngine(), FDirectory, FInMemory);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
}

TDataDirectory::~TDataDirectory() {
  // Reset runs first so the tables are rolled back and freed while the locks still exist.
  Reset();
  FLocks.reset();
}

TDataEngine* TDataDirectory::DataEngine() const { return FDataSession->DataEngine(); }

AnsiString TDataDirectory::GetProperDataDirectoryName() const {
  return platform::ExcludeTrailingPathDelimiter(FDirectory);
}

void TDataDirectory::Raise(uint16_t Code, const AnsiString& TableName) const {
  TErrorContext context;
  context.table_name = TableName;
  context.database_name = GetProperDataDirectoryName();
  DataEngine()->RaiseError(Code, context);
}

void TDataDirectory::Reset() {
  // FFreeing stops RollbackTransaction from closing tables and RemoveDataCursor from editing the
  // cursor list while everything is being freed.
  FFreeing = true;
  try {
    RollbackTransaction();
  } catch (const std::exception&) {
    // The tables are freed below whatever the rollback met.
  }
  FState.InTransaction = false;
  FState.RestrictedTransaction = false;
  FTransactionDataTableList.clear();
  while (!FDataTableList.empty()) FDataTableList.pop_back();
  FFreeing = false;
}

void TDataDirectory::ListTableNames(std::vector<AnsiString>* TableNameList,
                                    const AnsiString& PartialDirectory) const {
  // Lists files matching the data extension in the directory plus the normalized partial
  // directory.
  DataEngine()->GetFileNames(FInMemory,
                             FDirectory + NormalizeDirectoryPath(PartialDirectory) + "*" +
                                 DataEngine()->DataExtension(),
                             false, false, TableNameList);
}

bool TDataDirectory::FindPosition(const AnsiString& TableName, size_t* Position) const {
  AnsiString key = NameKey(TableName);
  // Requires FDataTableList to stay sorted by NameKey; OpenDataTable inserts at the returned
  // position to keep it so.
  auto it = std::lower_bound(
      FDataTableList.begin(), FDataTableList.end(), key,
      [](const std::unique_ptr<TDataTable>& t, const AnsiString& k) {
        return NameKey(t->TableName()) < k;
      });
  *Position = static_cast<size_t>(it - FDataTableList.begin());
  return it != FDataTableList.end() && NameKey((*it)->TableName()) == key;
}

TDataTable* TDataDirectory::FindDataTable(const AnsiString& TableName) const {
  size_t position = 0;
  return FindPosition(TableName, &position) ? FDataTableList[position].get() : nullptr;
}

TDataTable* TDataDirectory::OpenDataTable(const AnsiString& ExistingTableName,
                                          const AnsiString& ExistingErrorTableName,
                                          TTableOpenOptions Options) {
  // A client open is one whose result set is the source table itself; only such opens change the
  // client use count.
  const bool client_open = Options.ResultSet == Options.SourceTable;
  const AnsiString table_name = NormalizeTableName(*DataEngine(), ExistingTableName);
  size_t position = 0;
  if (FindPosition(table_name, &position)) {
    TDataTable* table = FDataTableList[position].get();
    // A system open of a table already in the list returns it as it is.
    if (Options.SystemOpen) return table;
    // A table that is in use, in a transaction or kept open is reopened; exclusivity on either
    // side conflicts unless the table has no users and sits in a transaction.
    if (table->UseCount() > 0 || table->InTransaction() || FState.KeepTablesOpen) {
      if ((table->Exclusive() || Options.Exclusive) &&
          (table->UseCount() > 0 || !table->InTransaction())) {
        Raise(KURA_OSEACCES, ExistingTableName);
      }
      table->OpenTable(false, Options.HeaderChecks);
      if (client_open) table->IncClientUseCount();
    } else {
      // An idle table takes the new exclusive and temporary modes before it is reopened.
      table->SetExclusive(Options.Exclusive);
      table->SetTemporary(Options.Temporary);
      table->OpenTable(false, Options.HeaderChecks);
      table->IncClientUseCount();
      // A new open joins a running whole-directory transaction, but not when it is for a result
      // set.
      if (FState.InTransaction && !FState.RestrictedTransaction && !Options.ResultSet) {
        table->StartTransaction(false);
      }
    }
    return table;
  }

  auto table = std::make_unique<TDataTable>(
      TTableSite{.Session = FDataSession,
                 .Locks = FLocks.get(),
                 .Directory = FDirectory,
                 .DatabaseName = GetProperDataDirectoryName(),
                 .InMemory = FInMemory,
                 .State = &FState},
      table_name, ExistingErrorTableName,
      TTableMode{.Exclusive = Options.Exclusive, .Temporary = Options.Temporary,
                 .ReadOnly = FReadOnly || FTablesReadOnly});
  table->OpenTable(Options.SystemOpen, Options.HeaderChecks);
  if (client_open && !Options.SystemOpen) table->IncClientUseCount();
  if (FState.InTransaction && !FState.RestrictedTransaction && !Options.ResultSet) {
    table->StartTransaction(false);
  }
  TDataTable* result = table.get();
  // Inserted at the position FindPosition returned, which keeps the list sorted.
  FDataTableList.insert(FDataTableList.begin() + static_cast<std::ptrdiff_t>(position),
                        std::move(table));
  return result;
}

void TDataDirectory::RemoveTable(TDataTable* Table) {
  auto it = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                         [&](const auto& t) { return t.get() == Table; });
  if (it == FDataTableList.end()) return;
  // The table is moved out of the list and destroyed when this function returns.
  std::unique_ptr<TDataTable> owned = std::move(*it);
  FDataTableList.erase(it);
}

void TDataDirectory::CloseDataTable(TDataTable* ExistingDataTable, TTableCloseOptions Options) {
  auto it = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                         [&](const auto& t) { return t.get() == ExistingDataTable; });
  // A pointer that is not in the list may be stale: it is never dereferenced.
  if (it == FDataTableList.end()) Raise(KURA_OSENOENT, {});
  TDataTable* table = it->get();
  if (Options.SystemOpen) {
    table->CloseTable(Options.FreeIfTemporary, true);
    if (table->UseCount() == 0 && !table->InTransaction()) RemoveTable(table);
    return;
  }
  // CloseTable is called only while the table still has users.
  if (table->UseCount() > 0) table->CloseTable(Options.FreeIfTemporary, false);
  // The table leaves the list once it has no users and no transaction, unless tables are kept open
  // and it is not exclusive; otherwise a client close only lowers its client count.
  if (table->UseCount() == 0 && !table->InTransaction() &&
      (!FState.KeepTablesOpen || table->Exclusive())) {
    RemoveTable(table);
  } else if (Options.ResultSet == Options.SourceTable) {
    table->DecClientUseCount();
  }
}

bool TDataDirectory::DataTableExists(const AnsiString& SearchTableName, bool OpenOnly,
                                     bool IsTemporary) const {
  AnsiString name = NormalizeTableName(*DataEngine(), SearchTableName);
  // An open table counts as existing whatever its files say.
  if (FindDataTable(name) != nullptr) return true;
  if (OpenOnly) return false;
  const TDataEngine& engine = *DataEngine();
  return DataEngine()->FileExists(
      TableFileName(engine, FDirectory, name,
                    IsTemporary ? engine.DataTempExtension() : engine.DataExtension()),
      FInMemory);
}

AnsiString TDataDirectory::GetTempDataTableName() const {
  // Uses the first five digits of the thread ID followed by a counter; for example, thread 1234567
  // tries "123450", "123451", ... with the temporary extension until a name is free.
  std::string digits = std::to_string(platform::CurrentThreadId()).substr(0, 5);
  for (uint32_t counter = 0;; ++counter) {
    AnsiString name = digits + std::to_string(counter) + DataEngine()->DataTempExtension();
    if (!DataTableExists(name, false, true)) return name;
  }
}

void TDataDirectory::CheckNotReadOnly(const AnsiString& TableName) const {
  if (FReadOnly) Raise(KURA_OSEACCES, TableName);
}

void TDataDirectory::StartTransaction(const std::vector<AnsiString>& TablesList) {
  // Does nothing for a read-only directory or while a transaction is already running.
  if (FReadOnly || FState.InTransaction) return;
  if (!TablesList.empty()) {
    std::vector<AnsiString> names;
    {
      TRollbackGuard close([&] { CloseUnusedTables(); });
      for (const AnsiString& listed : TablesList) {
        AnsiString name = NormalizeTableName(*DataEngine(), listed);
        names.push_back(name);
        if (FindDataTable(name) == nullptr) {
          // A listed table that is not open yet is opened as a system open with header checks.
          OpenDataTable(name, {}, {.SystemOpen = true, .HeaderChecks = true});
        }
      }
    }
    std::vector<TDataTable*> tables;
    for (const auto& table : FDataTableList) {
      for (const AnsiString& name : names) {
        if (SameName(table->TableName(), name)) {
          tables.push_back(table.get());
          break;
        }
      }
    }
    // Transaction bytes are always taken in ascending table-ID order, so that two programs
    // locking overlapping sets can never wait for each other in a circle.
    std::stable_sort(tables.begin(), tables.end(),
                     [](TDataTable* a, TDataTable* b) { return a->TableID() < b->TableID(); });
    // Set before any table starts, so tables starting now see a restricted transaction.
    FState.RestrictedTransaction = true;
    std::vector<TDataTable*> started;
    {
      TRollbackGuard roll_back([&] {
        TFinalSteps undo;
        // Undoes only the tables that already started, newest first.
        for (auto t = started.rbegin(); t != started.rend(); ++t) {
          undo.Run([&] { (*t)->RollbackTransaction(); });
        }
        FState.RestrictedTransaction = false;
        CloseUnusedTables();
      });
      for (TDataTable* table : tables) {
        table->StartTransaction(true);
        started.push_back(table);
      }
    }
    // Only the listed tables, in TableID order, take part in commit and rollback.
    FTransactionDataTableList = std::move(tables);
  } else {
    // A whole-directory transaction takes the directory transaction lock before any table starts.
    FLocks->TransLockDataDirectory();
    {
      TRollbackGuard roll_back([&] {
        TFinalSteps undo;
        for (auto t = FDataTableList.rbegin(); t != FDataTableList.rend(); ++t) {
          undo.Run([&] { (*t)->RollbackTransaction(); });
        }
        undo.Run([&] { FLocks->TransUnlockDataDirectory(); });
      });
      for (const auto& table : FDataTableList) table->StartTransaction(false);
    }
    FState.RestrictedTransaction = false;
  }
  FState.InTransaction = true;
}

void TDataDirectory::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (!FState.InTransaction) return;
  TFinalSteps first;
  if (FState.RestrictedTransaction) {
    for (auto t = FTransactionDataTableList.rbegin(); t != FTransactionDataTableList.rend();
         ++t) {
      first.Run([&] { (*t)->CommitTransaction(ForceFlush, ReleaseLocks); });
    }
  } else {
    // The directory write lock is held while every table commits; the directory transaction lock
    // is released only when ReleaseLocks is set.
    FLocks->TransWriteLockDataDirectory();
    for (auto t = FDataTableList.rbegin(); t != FDataTableList.rend(); ++t) {
      first.Run([&] { (*t)->CommitTransaction(ForceFlush, ReleaseLocks); });
    }
    first.Run([&] { FLocks->TransWriteUnlockDataDirectory(); });
    if (ReleaseLocks) first.Run([&] { FLocks->TransUnlockDataDirectory(); });
  }
  // Without ReleaseLocks the transaction stays open, with its table list kept.
  if (ReleaseLocks) {
    FState.InTransaction = false;
    FState.RestrictedTransaction = false;
    FTransactionDataTableList.clear();
    first.Run([&] { CloseUnusedTables(); });
  }
  first.Finish();
}

void TDataDirectory::RollbackTransaction() {
  if (!FState.InTransaction) return;
  TFinalSteps first;
  if (FState.RestrictedTransaction) {
    for (auto t = FTransactionDataTableList.rbegin(); t != FTransactionDataTableList.rend();
         ++t) {
      first.Run([&] { (*t)->RollbackTransaction(); });
    }
  } else {
    for (auto t = FDataTableList.rbegin(); t != FDataTableList.rend(); ++t) {
      first.Run([&] { (*t)->RollbackTransaction(); });
    }
    first.Run([&] { FLocks->TransUnlockDataDirectory(); });
  }
  FState.InTransaction = false;
  FState.RestrictedTransaction = false;
  FTransactionDataTableList.clear();
  // Skipped during Reset, which frees the table list itself.
  if (!FFreeing) first.Run([&] { CloseUnusedTables(); });
  first.Finish();
}

void TDataDirectory::CheckTransaction() {
  // Commits any open transaction with a forced flush and releases its locks.
  if (FState.InTransaction) CommitTransaction(true, true);
}

void TDataDirectory::CloseUnusedTables() {
  // Walks from the end so erasing entry i leaves the unvisited entries in place.
  for (size_t i = FDataTableList.size(); i-- > 0;) {
    TDataTable* table = FDataTableList[i].get();
    if (table->UseCount() > 0 || table->InTransaction()) continue;
    // Kept-open tables stay unless they are exclusive.
    if (FState.KeepTablesOpen && !table->Exclusive()) continue;
    // Out of the list first: a close that fails still leaves no table object behind.
    std::unique_ptr<TDataTable> owned = std::move(FDataTableList[i]);
    FDataTableList.erase(FDataTableList.begin() + static_cast<std::ptrdiff_t>(i));
    owned->CloseTable(false, true);
  }
}

void TDataDirectory::AddDataCursor(TDataCursor* Cursor) { FDataCursorList.push_back(Cursor); }

void TDataDirectory::RemoveDataCursor(TDataCursor* Cursor) {
  // During Reset the cursor list is left alone.
  if (FFreeing) return;
  auto it = std::find(FDataCursorList.begin(), FDataCursorList.end(), Cursor);
  if (it != FDataCursorList.end()) FDataCursorList.erase(it);
}

}  // namespace kura

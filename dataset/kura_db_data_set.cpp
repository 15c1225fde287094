/*
 * Counts the reasons this data set holds its database in FDBFlags and holds the database component
 * only while at least one reason is set. Opening and closing the cursor add and remove one reason.
 * A database that disconnects closes the data set through CloseForDatabase.
 */
#include "dataset/kura_db_data_set.h"

#include "dataset/component_errors.h"
#include "dataset/data_set_errors.h"
#include "dataset/kura_component_error.h"
#include "dataset/kura_engine.h"
#include "dataset/kura_session.h"

namespace kura {

TKuraDBDataSet::~TKuraDBDataSet() {
  DestroyingClose();
  // A reason left over from an interrupted field-definition read.
  if (FDatabase != nullptr) {
    FDBFlags = 0;
    TKuraDatabase* database = FDatabase;
    FDatabase = nullptr;
    database->UnregisterClient(this);
    try {
      if (TKuraSession* session = database->Session()) session->CloseDatabase(database);
    } catch (...) {
      // Nothing can report a close error from a destructor.
    }
  }
}

// A held database also blocks renaming, even while the data set is closed, for example during a
// field-definition read.
void TKuraDBDataSet::CheckDatabaseNotHeld() const {
  if (Active()) DatabaseError(SDataSetOpen);
  if (FDBFlags != 0) RaiseComponentError(SDatabaseOpen);
}

void TKuraDBDataSet::SetDatabaseName(const std::string& value) {
  if (value == FDatabaseName) return;
  CheckDatabaseNotHeld();
  FDatabaseName = value;
}

void TKuraDBDataSet::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  CheckDatabaseNotHeld();
  FSessionName = value;
}

TKuraSession* TKuraDBDataSet::DBSession() const {
  TKuraEngineInstance* engine = TKuraEngineInstance::Current();
  if (engine == nullptr) RaiseComponentError(SInvalidSessionName, FSessionName);
  if (FSessionName.empty()) {
    TKuraSession* session = engine->DefaultSession();
    if (session == nullptr) RaiseComponentError(SInvalidSessionName, FSessionName);
    return session;
  }
  return engine->SessionByName(FSessionName);
}

void TKuraDBDataSet::SetDBFlag(TDBFlag flag, bool value) {
  // The bit is 1 << flag, so dbfOpened is 1 and dbfFieldList is 2. Setting both gives 3, and
  // clearing dbfOpened then leaves 2 with the database still held.
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  if (value == ((FDBFlags & bit) != 0)) return;
  if (value) {
    // Only the first reason opens and registers. If OpenDatabase throws, no bit is set.
    if (FDBFlags == 0) {
      TKuraSession* session = DBSession();
      TKuraDatabase* database = session->OpenDatabase(FDatabaseName);
      database->RegisterClient(this);
      FDatabase = database;
    }
    FDBFlags |= bit;
    return;
  }
  FDBFlags &= static_cast<uint16_t>(~bit);
  if (FDBFlags != 0 || FDatabase == nullptr) return;
  TKuraDatabase* database = FDatabase;
  // The field is cleared first, so the data set no longer reports a database even if CloseDatabase
  // throws.
  FDatabase = nullptr;
  database->UnregisterClient(this);
  if (TKuraSession* session = database->Session()) session->CloseDatabase(database);
}

void TKuraDBDataSet::OpenSource(TFieldDefs* defs) {
  // The reason is set before the cursor opens, so the database is connected for the base class.
  SetDBFlag(dbfOpened, true);
  try {
    TKuraDataSet::OpenSource(defs);
  } catch (...) {
    SetDBFlag(dbfOpened, false);
    throw;
  }
}

void TKuraDBDataSet::CloseSource() noexcept {
  TKuraDataSet::CloseSource();
  try {
    SetDBFlag(dbfOpened, false);
  } catch (...) {
    // Giving the database back only closes it; its close errors have no one to go to here.
  }
}

void TKuraDBDataSet::CloseForDatabase() {
  Close();
  SetDBFlag(dbfFieldList, false);
}

}  // namespace kura

/*
 * Manages a database component that opens one engine data directory through its session. Names are
 * normalised to "\" separators and checked against the other databases of the same session; a
 * same-named temporary database with no references is freed instead of refused. Connecting
 * resolves the session by name, moves the database's registration into it, activates it and opens
 * the directory. Disconnecting closes registered clients from the most recent back before closing
 * the directory. While loading, setters only store values, and a requested connection waits for
 * Loaded.
 */
#include "dataset/kura_database.h"

#include <algorithm>
#include <utility>

#include "dataset/component_errors.h"
#include "dataset/kura_component_error.h"
#include "dataset/kura_engine.h"
#include "dataset/kura_session.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/table_names.h"
#include "platform/ansi_text.h"

namespace kura {

namespace kura_names {

// The in-memory database's name, compared without regard to case once leading and trailing
// "\" are gone.
constexpr char kMemoryName[] = "Memory";

namespace {

// Separators are ASCII, so working on UTF-8 never cuts a character; in the 8-bit code page a
// "\" byte can be the second half of a double-byte character.
std::string WithoutEdgeSeparators(const std::string& name) {
  // Strips leading and trailing "\": "\Memory\" becomes "Memory", and a name made only of
  // separators becomes empty.
  size_t first = name.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  size_t last = name.find_last_not_of('\\');
  return name.substr(first, last - first + 1);
}

}  // namespace

std::string NormalizeName(const std::string& Value) {
  std::string result = Value;
  // Only "/" is changed, so "C:/data/" becomes "C:\data\".
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string NormalizeDirectory(const std::string& Value) {
  std::string result = NormalizeName(Value);
  while (!result.empty() && result.back() == '\\') result.pop_back();
  // Trailing separators are then dropped, so "C:/data/" ends as "C:\data".
  return result;
}

bool IsPathLike(const std::string& Name) {
  // The memory name is never path-like, even when wrapped in separators. Any other name is
  // path-like when it holds ":" or "\", so SetDatabaseName refuses "C:\data" for a non-temporary
  // database.
  if (SameName(platform::Utf8ToAnsi(WithoutEdgeSeparators(Name)), kMemoryName)) return false;
  return Name.find_first_of(":\\") != std::string::npos;
}

bool SameDatabaseName(const std::string& a, const std::string& b) {
  return SameName(platform::Utf8ToAnsi(a), platform::Utf8ToAnsi(b));
}

// The name under which the session opens the directory.
std::string OpeningName(const std::string& Name) { return WithoutEdgeSeparators(Name); }

}  // namespace kura_names

TKuraDatabase::TKuraDatabase(TKuraSession* Session) {
  FSession = Session;
  // Without a given session the engine's default session is used, if an engine exists; with
  // neither, the database stays unregistered.
  if (FSession == nullptr) {
    TKuraEngineInstance* engine = TKuraEngineInstance::Current();
    if (engine != nullptr) FSession = engine->DefaultSession();
  }
  if (FSession != nullptr) {
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
  }
}

TKuraDatabase::~TKuraDatabase() {
  try {
    ChangeConnected(false);
  } catch (...) {
    // The directory object is the session's; it is gone with the session at the latest.
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

std::string TKuraDatabase::EngineVersion() const { return kKuraEngineVersion; }

void TKuraDatabase::DetachSession() {
  // Drops the directory handle and the session without closing or unregistering anything.
  FHandle = nullptr;
  FRefCount = 0;
  FSession = nullptr;
}

// ---- Connection

void TKuraDatabase::SetConnected(bool Value) {
  // While loading, the requested state is only remembered; Loaded applies it once loading ends.
  if (FLoading) {
    FStreamedConnected = Value;
    return;
  }
  ChangeConnected(Value);
}

void TKuraDatabase::ChangeConnected(bool Value) {
  if (Value == Connected()) return;
  if (Value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TKuraDatabase::BeginLoading() {
  FLoading = true;
  FStreamedConnected = false;
}

void TKuraDatabase::Loaded() {
  if (!FLoading) return;
  FLoading = false;
  // FLoading is cleared first, so this call connects instead of being stored again.
  if (FStreamedConnected) SetConnected(true);
}

void TKuraDatabase::Connect() {
  if (FBeforeConnect) FBeforeConnect(*this);
  // A temporary database may connect without a name.
  if (FDatabaseName.empty() && !FTemporary) RaiseComponentError(SMissingDatabaseName);
  try {
    TKuraEngineInstance* engine = TKuraEngineInstance::Current();
    if (engine == nullptr) RaiseComponentError(SInvalidSessionName, FSessionName);
    TKuraSession* session = engine->SessionByName(FSessionName);
    // The database moves to the session named by FSessionName, which may differ from the one it
    // was registered with.
    if (session != FSession) {
      if (FSession != nullptr) FSession->RemoveDatabase(this);
      FSession = session;
      FSession->AddDatabase(this);
    }
    CheckDuplicateName(FDatabaseName);
  } catch (...) {
    // A failed session or name check clears the database name before rethrowing.
    FDatabaseName.clear();
    throw;
  }
  FSession->ChangeActive(true);
  // Opened under the name without edge separators, with the name and the directory converted to
  // the system code page.
  FHandle = FSession->FHandle->OpenDataDirectory(
      platform::Utf8ToAnsi(kura_names::OpeningName(FDatabaseName)),
      platform::Utf8ToAnsi(FDirectory), FKeepTablesOpen, /*CompareNames=*/false);
  // The after-connect event runs only once the directory has opened.
  if (FAfterConnect) FAfterConnect(*this);
}

void TKuraDatabase::Disconnect() {
  if (FBeforeDisconnect) FBeforeDisconnect(*this);
  // Last first: a data set opened later may depend on one opened earlier.
  while (!FClients.empty()) {
    // A client that unregisters itself while closing has already left the list; otherwise it is
    // popped here.
    TKuraDatabaseClient* client = FClients.back();
    client->CloseForDatabase();
    // A client that stays registered after closing would be asked again and again.
    if (!FClients.empty() && FClients.back() == client) FClients.pop_back();
  }
  TDataDirectory* handle = FHandle;
  // The handle and reference count are cleared before the directory is closed. The close is
  // skipped when the session or its handle is gone.
  FHandle = nullptr;
  FRefCount = 0;
  if (handle != nullptr && FSession != nullptr && FSession->FHandle != nullptr) {
    FSession->FHandle->CloseDataDirectory(handle);
  }
  if (FAfterDisconnect) FAfterDisconnect(*this);
}

void TKuraDatabase::RegisterClient(TKuraDatabaseClient* Client) {
  // Registering twice keeps one entry.
  if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) {
    FClients.push_back(Client);
  }
}

void TKuraDatabase::UnregisterClient(TKuraDatabaseClient* Client) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), Client), FClients.end());
}

// ---- Names

void TKuraDatabase::CheckClosed() const {
  if (Connected()) RaiseComponentError(SDatabaseOpen);
}

void TKuraDatabase::CheckDuplicateName(const std::string& Name) {
  if (FSession == nullptr || Name.empty()) return;
  // Iterates over a copy of the list, so changes FreeTemporary makes to the session's databases do
  // not disturb the loop.
  for (TKuraDatabase* other : std::vector<TKuraDatabase*>(FSession->FDatabases)) {
    if (other == this || !kura_names::SameDatabaseName(other->FDatabaseName, Name)) continue;
    // A same-named temporary database with a reference count of 0 is freed instead of refused,
    // provided FreeTemporary succeeds.
    if (other->FTemporary && other->FRefCount == 0 && FSession->FreeTemporary(other)) continue;
    RaiseComponentError(SDuplicateDatabaseName, Name);
  }
}

void TKuraDatabase::SetDatabaseName(const std::string& Value) {
  if (FLoading) {
    // While loading, the name is stored as given, with no normalising and no checks.
    FDatabaseName = Value;
    return;
  }
  std::string value = kura_names::NormalizeName(Value);
  // An unchanged name is accepted even while connected.
  if (value == FDatabaseName) return;
  CheckClosed();
  if (!FTemporary && kura_names::IsPathLike(value)) {
    RaiseComponentError(SInvalidDatabaseName, value);
  }
  CheckDuplicateName(value);
  FDatabaseName = value;
}

void TKuraDatabase::SetDirectory(const std::string& Value) {
  if (FLoading) {
    FDirectory = Value;
    return;
  }
  std::string value = kura_names::NormalizeDirectory(Value);
  if (value == FDirectory) return;
  CheckClosed();
  FDirectory = value;
}

void TKuraDatabase::SetSessionName(const std::string& Value) {
  if (FLoading) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckClosed();
  TKuraEngineInstance* engine = TKuraEngineInstance::Current();
  if (engine == nullptr) RaiseComponentError(SInvalidSessionName, Value);
  TKuraSession* session = engine->SessionByName(Value);
  // The registration moves at once, before the name is stored.
  if (session != FSession) {
    if (FSession != nullptr) FSession->RemoveDatabase(this);
    FSession = session;
    FSession->AddDatabase(this);
  }
  FSessionName = Value;
}

// ---- Transactions

void TKuraDatabase::CheckConnected() const {
  if (!Connected()) RaiseComponentError(SDatabaseClosed);
}

bool TKuraDatabase::InTransaction() const {
  return FHandle != nullptr && FHandle->InTransaction();
}

void TKuraDatabase::StartTransaction(const std::vector<std::string>& TableNames) {
  CheckConnected();
  // A second transaction on the same directory is refused.
  if (FHandle->InTransaction()) RaiseComponentError(SActiveTransaction, FDatabaseName);
  std::vector<AnsiString> tables;
  tables.reserve(TableNames.size());
  for (const std::string& name : TableNames) tables.push_back(platform::Utf8ToAnsi(name));
  FHandle->StartTransaction(tables);
  if (FOnStartTransaction) FOnStartTransaction(*this);
}

void TKuraDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  if (!FHandle->InTransaction()) RaiseComponentError(SNoActiveTransaction, FDatabaseName);
  // Commits with locks released; ForceFlush is passed on unchanged.
  FHandle->CommitTransaction(ForceFlush, /*ReleaseLocks=*/true);
  // Each transaction event runs only after the directory call returns.
  if (FOnCommit) FOnCommit(*this);
}

void TKuraDatabase::Rollback() {
  CheckConnected();
  if (!FHandle->InTransaction()) RaiseComponentError(SNoActiveTransaction, FDatabaseName);
  FHandle->RollbackTransaction();
  if (FOnRollback) FOnRollback(*this);
}

}  // namespace kura

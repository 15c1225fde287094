/*
 * Runs one named engine session (TDataSession) of the process-wide engine instance and registers
 * itself in the instance's session list. Settings are kept here; each change reaches the engine
 * session at once when one exists, and Activate hands all of them over. Activation starts the
 * engine and the default session first, then this session; deactivation disconnects or frees the
 * databases last first, then closes the engine session. OpenDatabase and CloseDatabase count
 * references on database components and create and free temporary ones that this session owns. A
 * password request goes to the session's handler first, then to a prompt shared by every session.
 */
#include "dataset/kura_session.h"

#include <algorithm>
#include <utility>

#include "dataset/component_errors.h"
#include "dataset/kura_component_error.h"
#include "dataset/kura_database.h"
#include "dataset/kura_engine.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/table_names.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/threads.h"

namespace kura {

namespace {

// Allocated once and never deleted, so the section, and the prompt below, stay usable even from
// destructors that run at process exit.
platform::CriticalSection& PromptSection() {
  static platform::CriticalSection* section = new platform::CriticalSection;
  return *section;
}

TKuraSession::TPasswordEvent& PasswordPrompt() {
  static auto* prompt = new TKuraSession::TPasswordEvent;
  return *prompt;
}

// Adds a backslash only when one is missing: "C:\data" becomes "C:\data\", and an empty path stays
// empty.
std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

}  // namespace

// A session built for a component owner counts as an engine holder, so the engine outlives it.
TKuraSession::TKuraSession(TKuraComponentOwner* Owner)
    : FEngine(TKuraEngineInstance::Acquire()), FHoldsEngine(true), FOwner(Owner) {
  Register();
}

// Used by the instance for OpenSession; such a session is not a holder, because the instance frees
// it itself.
TKuraSession::TKuraSession(TKuraEngineInstance* OwningInstance)
    : FEngine(OwningInstance), FHoldsEngine(false) {
  Register();
}

// The private directory starts as the system temp folder. A constructor that throws runs no
// destructor, so the catch gives the holder back itself.
void TKuraSession::Register() {
  FPrivateDir = platform::AnsiToUtf8(platform::TempFolder());
  try {
    if (FOwner != nullptr) {
      std::vector<TKuraSession*> siblings;
      FEngine->ForEachSession([&](TKuraSession* s) {
        if (s->FOwner == FOwner) siblings.push_back(s);
      });
      for (TKuraSession* sibling : siblings) {
        if (sibling->FAutoSessionName) RaiseComponentError(SDuplicateAutoSession);
      }
    }
    FEngine->RegisterSession(this);
  } catch (...) {
    if (FHoldsEngine) TKuraEngineInstance::Release();
    throw;
  }
}

// Errors from deactivation are swallowed. Temporary databases are freed last first. The remaining
// databases are detached over a copy, so the loop holds even if detaching edits FDatabases. The
// holder goes back last, after unregistering, so the instance is still alive for that call.
TKuraSession::~TKuraSession() {
  try {
    ChangeActive(false);
  } catch (...) {
    // Destruction goes on; the engine session is gone either way.
  }
  while (!FTemporaryDatabases.empty()) FTemporaryDatabases.pop_back();
  for (TKuraDatabase* database : std::vector<TKuraDatabase*>(FDatabases)) {
    database->DetachSession();
  }
  FDatabases.clear();
  if (FAutoSessionName) FEngine->ReturnSessionNumber(FSessionNumber);
  FEngine->UnregisterSession(this);
  if (FHoldsEngine) TKuraEngineInstance::Release();
}

std::string TKuraSession::EngineVersion() const { return kKuraEngineVersion; }

// ---- Activation

void TKuraSession::SetActive(bool Value) {
  // During loading the value is only remembered; Loaded applies it.
  if (FLoading) {
    FStreamedActive = Value;
    return;
  }
  ChangeActive(Value);
}

void TKuraSession::ChangeActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TKuraSession::BeginLoading() {
  FLoading = true;
  FStreamedActive = false;
}

void TKuraSession::Loaded() {
  if (!FLoading) return;
  FLoading = false;
  // Only a remembered true activates; a remembered false leaves the session as it is.
  if (FStreamedActive) SetActive(true);
}

// Activates on demand, so any caller of the handle may get an activation error.
TDataSession* TKuraSession::GetHandle() {
  ChangeActive(true);
  return FHandle;
}

// OnStartup runs before the name check, so a handler can still give the session a name. The engine
// session is named after the session and its number; for example, "Session3" with number 3 becomes
// "Session3_3".
void TKuraSession::Activate() {
  FEngine->SetActive(true);
  if (FOnStartup) FOnStartup(*this);
  if (FSessionName.empty()) RaiseComponentError(SMissingSessionName);
  if (!FDefault) {
    TKuraSession* default_session = FEngine->DefaultSession();
    // The default session is made active before this one, so it exists alongside it.
    if (default_session != nullptr && default_session != this) default_session->ChangeActive(true);
  }
  TDataEngine* engine = FEngine->Handle();
  FHandle = engine->StartDataSession(platform::Utf8ToAnsi(FSessionName) + "_" +
                                     std::to_string(FSessionNumber));
  try {
    // In this order, so that the engine session sees each value as the session had it.
    FHandle->SetPrivateDirectory(platform::Utf8ToAnsi(FPrivateDir));
    FHandle->SetStrictChangeDetection(FStrictChangeDetection);
    FHandle->SetForceBufferFlush(FForceBufferFlush);
    FHandle->SetLockRetries(FLockRetryCount);
    FHandle->SetLockWait(FLockWaitTime);
    FHandle->SetLockProtocol(FLockProtocol);
    FHandle->SetProgress(FProgressSteps);
    FHandle->SetPasswordCallback([this](TDataSession&) { return PasswordRequest(); });
  } catch (...) {
    // Closes the engine session that was already started, so a failed setting leaves the session
    // inactive.
    Deactivate();
    throw;
  }
}

void TKuraSession::Deactivate() {
  // Databases last registered first; a temporary one is freed, which unregisters it.
  const std::vector<TKuraDatabase*> databases(FDatabases);
  // Iterates over a copy, because freeing a temporary database removes it from FDatabases.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TKuraDatabase* database = *it;
    // Freeing or closing one may have freed another (a data set's temporary database).
    if (std::find(FDatabases.begin(), FDatabases.end(), database) == FDatabases.end()) continue;
    // A temporary database this session owns is freed; any other database is only disconnected.
    if (!(database->Temporary() && FreeTemporary(database))) database->ChangeConnected(false);
  }
  TDataSession* handle = FHandle;
  FHandle = nullptr;
  if (handle != nullptr) FEngine->Handle()->CloseDataSession(handle);
  // OnShutdown also runs when no engine session existed, as happens after a failed Activate.
  if (FOnShutdown) FOnShutdown(*this);
}

// ---- Names

void TKuraSession::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  // An automatic name can change only through SetAutoSessionName, which sets
  // FUpdatingAutoSessionName while it does so.
  if (FAutoSessionName && !FUpdatingAutoSessionName) RaiseComponentError(SActiveAutoSession);
  if (Active()) RaiseComponentError(SSessionActive);
  // An empty name is never compared with other sessions' names.
  if (!Value.empty()) {
    TKuraSession* other = FEngine->FindSession(Value);
    if (other != nullptr && other != this) RaiseComponentError(SDuplicateSessionName, Value);
  }
  FSessionName = Value;
  // Databases that belong to this session follow its name.
  for (TKuraDatabase* database : FDatabases) database->FSessionName = FSessionName;
}

// Only one session per owner may use an automatic name. It takes the lowest free number; with 1
// and 2 taken, it takes 3 and the name "Session3". If naming fails, the flags and the number are
// put back.
void TKuraSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Active()) RaiseComponentError(SSessionActive);
  if (Value) {
    bool alone = true;
    FEngine->ForEachSession([&](TKuraSession* s) {
      if (s != this && s->FOwner == FOwner) alone = false;
    });
    if (!alone) RaiseComponentError(SOnlyActiveAutoSession);
    int32_t number = FEngine->TakeSessionNumber();
    FUpdatingAutoSessionName = true;
    FAutoSessionName = true;
    FSessionNumber = number;
    try {
      SetSessionName("Session" + std::to_string(number));
    } catch (...) {
      FUpdatingAutoSessionName = false;
      FAutoSessionName = false;
      FSessionNumber = -1;
      FEngine->ReturnSessionNumber(number);
      throw;
    }
    FUpdatingAutoSessionName = false;
    return;
  }
  // Turning the option off returns the number and clears the name.
  FEngine->ReturnSessionNumber(FSessionNumber);
  FUpdatingAutoSessionName = true;
  SetSessionName("");
  FUpdatingAutoSessionName = false;
  FAutoSessionName = false;
  FSessionNumber = -1;
}

// ---- Settings

void TKuraSession::SetPrivateDir(const std::string& Value) {
  // The comparison uses the normalised form with a trailing separator, so "C:\tmp" and "C:\tmp\"
  // count as one value.
  std::string value = WithTrailingSeparator(kura_names::NormalizeName(Value));
  if (value == FPrivateDir) return;
  FPrivateDir = value;
  if (FHandle != nullptr) FHandle->SetPrivateDirectory(platform::Utf8ToAnsi(FPrivateDir));
}

void TKuraSession::SetProgressSteps(uint16_t Value) {
  // A percentage of the work between two reports.
  if (Value > 100 || Value == FProgressSteps) return;
  FProgressSteps = Value;
  if (FHandle != nullptr) FHandle->SetProgress(Value);
}

void TKuraSession::SetForceBufferFlush(bool Value) {
  if (Value == FForceBufferFlush) return;
  FForceBufferFlush = Value;
  if (FHandle != nullptr) FHandle->SetForceBufferFlush(Value);
}

void TKuraSession::SetStrictChangeDetection(bool Value) {
  if (Value == FStrictChangeDetection) return;
  FStrictChangeDetection = Value;
  if (FHandle != nullptr) FHandle->SetStrictChangeDetection(Value);
}

void TKuraSession::SetLockRetryCount(uint8_t Value) {
  if (Value == FLockRetryCount) return;
  FLockRetryCount = Value;
  if (FHandle != nullptr) FHandle->SetLockRetries(Value);
}

void TKuraSession::SetLockWaitTime(uint16_t Value) {
  if (Value == FLockWaitTime) return;
  FLockWaitTime = Value;
  if (FHandle != nullptr) FHandle->SetLockWait(Value);
}

void TKuraSession::SetLockProtocol(TLockProtocol Value) {
  if (Value == FLockProtocol) return;
  FLockProtocol = Value;
  if (FHandle != nullptr) FHandle->SetLockProtocol(Value);
}

// ---- Databases

void TKuraSession::AddDatabase(TKuraDatabase* Database) { FDatabases.push_back(Database); }

void TKuraSession::RemoveDatabase(TKuraDatabase* Database) {
  // Removes every occurrence of the database; an absent one changes nothing.
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
}

// Returns false for a database this session did not create. The entry leaves the list before the
// database is destroyed.
bool TKuraSession::FreeTemporary(TKuraDatabase* Database) {
  auto it = std::find_if(FTemporaryDatabases.begin(), FTemporaryDatabases.end(),
                         [&](const auto& owned) { return owned.get() == Database; });
  if (it == FTemporaryDatabases.end()) return false;
  std::unique_ptr<TKuraDatabase> freed = std::move(*it);
  FTemporaryDatabases.erase(it);
  freed.reset();
  return true;
}

// Unlike FindDatabase, this also matches unnamed, non-temporary databases.
TKuraDatabase* TKuraSession::FindDatabaseForOpen(const std::string& DatabaseName) const {
  std::string name = kura_names::NormalizeName(DatabaseName);
  for (TKuraDatabase* database : FDatabases) {
    if (kura_names::SameDatabaseName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TKuraDatabase* TKuraSession::FindDatabase(const std::string& DatabaseName) const {
  std::string name = kura_names::NormalizeName(DatabaseName);
  for (TKuraDatabase* database : FDatabases) {
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (kura_names::SameDatabaseName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

// Reuses a matching database, or creates a temporary one; a name that looks like a path also
// becomes its directory. Each successful call adds one reference, which CloseDatabase takes back.
TKuraDatabase* TKuraSession::OpenDatabase(const std::string& DatabaseName) {
  ChangeActive(true);
  TKuraDatabase* database = FindDatabaseForOpen(DatabaseName);
  TKuraDatabase* created = nullptr;
  if (database == nullptr) {
    auto temporary = std::make_unique<TKuraDatabase>(this);
    temporary->FTemporary = true;
    temporary->SetDatabaseName(DatabaseName);
    if (kura_names::IsPathLike(temporary->DatabaseName())) {
      temporary->SetDirectory(temporary->DatabaseName());
    }
    temporary->SetKeepConnection(FKeepConnections);
    created = database = temporary.get();
    FTemporaryDatabases.push_back(std::move(temporary));
  }
  try {
    database->ChangeConnected(true);
  } catch (...) {
    // Only a database created by this call is freed; one found in the list stays.
    if (created != nullptr) FreeTemporary(created);
    throw;
  }
  ++database->FRefCount;
  return database;
}

// For example, after two opens the first close drops the count from 2 to 1 and does nothing else.
// The second close drops it to 0 and then frees or disconnects the database, unless KeepConnection
// is set.
void TKuraSession::CloseDatabase(TKuraDatabase* Database) {
  if (Database == nullptr) return;
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount > 0 || Database->KeepConnection()) return;
  if (!(Database->Temporary() && FreeTemporary(Database))) Database->ChangeConnected(false);
}

// Temporary databases are left out. Names are sorted by the key of their 8-bit form.
void TKuraSession::GetDatabaseNames(std::vector<std::string>* List) const {
  List->clear();
  for (TKuraDatabase* database : FDatabases) {
    if (!database->Temporary()) List->push_back(database->DatabaseName());
  }
  std::sort(List->begin(), List->end(), [](const std::string& a, const std::string& b) {
    return NameKey(platform::Utf8ToAnsi(a)) < NameKey(platform::Utf8ToAnsi(b));
  });
}

void TKuraSession::GetTableNames(const std::string& DatabaseName, std::vector<std::string>* List) {
  List->clear();
  TKuraDatabase* database = OpenDatabase(DatabaseName);
  // Gives the reference back even when listing the tables throws.
  struct TCloseAtEnd {
    TKuraSession* session;
    TKuraDatabase* database;
    ~TCloseAtEnd() { session->CloseDatabase(database); }
  } close_at_end{this, database};
  std::vector<AnsiString> names;
  database->Handle()->ListTableNames(&names);
  for (const AnsiString& name : names) List->push_back(platform::AnsiToUtf8(name));
}

void TKuraSession::DropConnections() {
  // Counts down, because FreeTemporary erases the entry at i. Referenced temporaries stay.
  for (size_t i = FTemporaryDatabases.size(); i-- > 0;) {
    if (FTemporaryDatabases[i]->RefCount() == 0) FreeTemporary(FTemporaryDatabases[i].get());
  }
}

// ---- Passwords

void TKuraSession::CheckActiveForPasswords() const {
  // Raises rather than activating, because passwords live in the engine session.
  if (!Active()) RaiseComponentError(SSessionNotActive);
}

void TKuraSession::AddPassword(const std::string& Password) {
  CheckActiveForPasswords();
  FHandle->AddPassword(platform::Utf8ToAnsi(Password));
}

void TKuraSession::RemovePassword(const std::string& Password) {
  CheckActiveForPasswords();
  FHandle->DeletePassword(platform::Utf8ToAnsi(Password));
}

void TKuraSession::RemoveAllPasswords() {
  CheckActiveForPasswords();
  FHandle->DeleteAllPasswords();
}

// One prompt is shared by every session and replaced under its section.
void TKuraSession::SetPasswordPrompt(TPasswordEvent Prompt) {
  platform::CriticalSectionGuard guard(PromptSection());
  PasswordPrompt() = std::move(Prompt);
}

// The session's own handler comes first. A server engine then answers false. Otherwise the shared
// prompt is copied under the section and called outside it, so setting a prompt never waits on a
// running one.
bool TKuraSession::PasswordRequest() {
  if (FOnPassword) return FOnPassword(*this);
  // A server answers for nobody at a screen.
  if (FEngine->Handle()->IsServer()) return false;
  TPasswordEvent prompt;
  {
    platform::CriticalSectionGuard guard(PromptSection());
    prompt = PasswordPrompt();
  }
  return prompt ? prompt(*this) : false;
}

}  // namespace kura

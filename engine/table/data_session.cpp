/*
 * Keeps a session's directories and passwords, and holds the engine entry points that create and
 * free sessions. Directories are shared per normalised path and counted: OpenDataDirectory reuses
 * or creates one, and CloseDataDirectory frees it on the last close after taking it out of the
 * list. Passwords move between the list, which every lookup searches, and the stack, where deleted
 * ones stay alive. Each addition to the list raises the revision that the table password loops
 * watch to decide whether to try again.
 */
#include "engine/table/data_session.h"

#include <algorithm>

#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_password.h"
#include "engine/table/table_names.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace kura {

namespace {

// Matched through SameName, like every other name and path here; an in-memory directory may keep
// an empty path.
constexpr const char* kMemoryDirectoryName = "Memory";

}  // namespace

TDataSession::TDataSession(TDataEngine* Engine, const AnsiString& Name)
    : FDataEngine(Engine), FName(Name), FPrivateDirectory(platform::TempFolder()) {}

TDataSession::~TDataSession() {
  // Directories first: their open tables share the passwords' keys.
  while (!FDataDirectoryList.empty()) FDataDirectoryList.pop_back();
  // Listed passwords move onto the stack first, then the whole stack is cleared, so every password
  // of the session is freed here after the directories.
  DeleteAllPasswords();
  FPasswordStack.clear();
}

TDataDirectory* TDataSession::OpenDataDirectory(const AnsiString& DataDirectoryName,
                                                const AnsiString& DataDirectoryPath,
                                                bool KeepSharedTablesOpen,
                                                bool CompareNames) {
  bool in_memory = SameName(DataDirectoryName, kMemoryDirectoryName);
  AnsiString path = NormalizeDirectoryPath(DataDirectoryPath);
  // Only a non-memory directory falls back to the current directory, so two opens with an empty
  // path share one object.
  if (path.empty() && !in_memory) path = NormalizeDirectoryPath(platform::CurrentDirectory());
  // The name is trimmed and cut to kMaxDatabaseNameLength before the comparison below, so with
  // CompareNames two names that differ only past that limit share an object.
  AnsiString name = TrimName(DataDirectoryName).substr(0, kMaxDatabaseNameLength);
  // Without CompareNames the path alone decides: opening names "A" then "B" on one path returns
  // the first object with a use count of 2, still named "A".
  for (const auto& directory : FDataDirectoryList) {
    if (SameName(directory->Directory(), path) &&
        (!CompareNames || SameName(directory->Name(), name))) {
      directory->IncUseCount();
      return directory.get();
    }
  }
  auto directory = std::make_unique<TDataDirectory>(this, name, path);
  // KeepSharedTablesOpen applies only to a newly created object; a reused directory keeps the
  // setting of its first open.
  directory->SetUseCount(1);
  directory->SetKeepTablesOpen(KeepSharedTablesOpen);
  FDataDirectoryList.push_back(std::move(directory));
  return FDataDirectoryList.back().get();
}

void TDataSession::CloseDataDirectory(TDataDirectory* ExistingDataDirectory) {
  auto it = std::find_if(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                         [&](const auto& d) { return d.get() == ExistingDataDirectory; });
  // Unknown pointers and directories already at zero uses are ignored rather than raising.
  if (it == FDataDirectoryList.end() || (*it)->UseCount() == 0) return;
  (*it)->DecUseCount();
  if ((*it)->UseCount() > 0) return;
  // Moved out and erased before Reset, so the directory can no longer be found while its tables
  // close; the unique_ptr frees it on return, also if Reset throws.
  std::unique_ptr<TDataDirectory> directory = std::move(*it);
  FDataDirectoryList.erase(it);
  directory->Reset();
}

void TDataSession::AddPassword(const AnsiString& Value) {
  // Empty text or a text already listed changes nothing, not even the revision.
  if (Value.empty() || CheckForPassword(Value)) return;
  auto stacked = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                              [&](const auto& p) { return p->ComparePassword(Value); });
  // A stacked password is revived as it is, keeping its cipher context, instead of being
  // initialised again.
  if (stacked != FPasswordStack.end()) {
    FPasswordList.push_back(std::move(*stacked));
    FPasswordStack.erase(stacked);
  } else {
    auto password = std::make_unique<TDataPassword>(FDataEngine, this);
    password->Initialize(Value);
    FPasswordList.push_back(std::move(password));
  }
  // Raised only when the list grows; deleting leaves the revision as it was.
  ++FPasswordRevision;
}

void TDataSession::DeletePassword(const AnsiString& Value) {
  auto it = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                         [&](const auto& p) { return p->ComparePassword(Value); });
  // Only the first match moves; a text that is not listed is ignored.
  if (it == FPasswordList.end()) return;
  FPasswordStack.push_back(std::move(*it));
  FPasswordList.erase(it);
}

void TDataSession::DeleteAllPasswords() {
  // Moved, not freed, so the objects stay alive until the session ends.
  for (auto& password : FPasswordList) FPasswordStack.push_back(std::move(password));
  FPasswordList.clear();
}

bool TDataSession::CheckForPassword(const AnsiString& Value) const {
  return GetDataPassword(Value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(const AnsiString& Value) const {
  for (const auto& password : FPasswordList) {
    if (password->ComparePassword(Value)) return password.get();
  }
  return nullptr;
}

// List order decides which password wins when several fit the check value.
TDataPassword* TDataSession::FindPasswordForDigest(const uint8_t Digest[16]) const {
  for (const auto& password : FPasswordList) {
    if (password->CompareDigest(Digest)) return password.get();
  }
  return nullptr;
}

bool TDataSession::AskForPassword() {
  if (!FPasswordCallback) return false;
  // A copy, so that a hook replacing itself does not destroy the running function.
  TPasswordCallback callback = FPasswordCallback;
  return callback(*this);
}

// A single saved slot: a second save overwrites the first.
void TDataSession::SavePasswordCallbackData() { FSavedPasswordCallback = FPasswordCallback; }

void TDataSession::RestorePasswordCallbackData() { FPasswordCallback = FSavedPasswordCallback; }

void TDataSession::SetPrivateDirectory(const AnsiString& Value) {
  FPrivateDirectory = NormalizeDirectoryPath(Value);
}

// The engine's session entry points live here, with the sessions, so that the engine's own layer
// needs nothing of them.
TDataSession* TDataEngine::StartDataSession(const AnsiString& Name) {
  auto session = std::make_unique<TDataSession>(this, Name);
  TDataSession* started = session.get();
  // The engine takes ownership; the raw pointer returned stays valid until CloseDataSession
  // releases it.
  AdoptSession(std::move(session));
  return started;
}

void TDataEngine::CloseDataSession(TDataSession* Value) {
  // Freed here, outside the engine's section: closing its tables takes the registry's sections.
  std::unique_ptr<TEngineSessionBase> session = ReleaseSession(Value);
}

}  // namespace kura

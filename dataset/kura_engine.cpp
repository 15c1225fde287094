/*
 * A process-wide engine instance, created by the first Acquire and freed by the last Release, owns
 * the engine object and serves every engine component. The instance keeps the registered sessions
 * under FSessionSection, and its settings and handlers under FSection. The engine object's trigger
 * and error hooks come back through FireTrigger and AskError. These find the session and database
 * components for the engine's handles and call the handler set for that kind. Most settings may
 * change only while the engine object is uninitialized, and deactivating closes the sessions, last
 * registered first, before the engine object is reset.
 */
#include "dataset/kura_engine.h"

#include <algorithm>
#include <utility>

#include "dataset/component_errors.h"
#include "dataset/kura_component_error.h"
#include "dataset/kura_database.h"
#include "dataset/kura_session.h"
#include "engine/table/table_names.h"
#include "platform/ansi_text.h"

namespace kura {

namespace {

// The holder count and the instance live in one function-local object, so that nothing depends
// on the order in which statics of different files are built.
struct TInstanceSlot {
  platform::CriticalSection section;
  int holders = 0;
  TKuraEngineInstance* instance = nullptr;
};

TInstanceSlot& Slot() {
  static TInstanceSlot* slot = new TInstanceSlot;  // never freed: used until the process ends
  return *slot;
}

AnsiString WithLeadingDot(const std::string& utf8) {
  AnsiString value = platform::Utf8ToAnsi(utf8);
  // "dat" becomes ".dat", ".dat" stays as it is, and an empty value becomes ".".
  if (value.empty() || value[0] != '.') value.insert(value.begin(), '.');
  return value;
}

// AtLeast(4096, 8192) gives 8192, while AtLeast(20000, 8192) gives 20000.
int32_t AtLeast(int32_t value, int32_t least) { return value < least ? least : value; }

}  // namespace

// ---- Instance

TKuraEngineInstance::TKuraEngineInstance() : FHandle(std::make_unique<TDataEngine>()) {
  // The engine object becomes the global one only if none is installed yet. The destructor clears
  // the global only while it is still this object.
  if (GetDataEngine() == nullptr) SetDataEngine(FHandle.get());
  // Each hook captures the instance, which owns the engine object through FHandle.
  FHandle->SetTriggerHook([this](int Kind, TDataSession* Session, TDataDirectory* Directory,
                                 TDataCursor* Cursor, int32_t RecordNumber,
                                 const uint8_t* NewRecord, const uint8_t* OldRecord) {
    FireTrigger(Kind, Session, Directory, Cursor, RecordNumber, NewRecord, OldRecord);
  });
  FHandle->SetErrorHook([this](int Kind, TDataSession* Session, TDataDirectory* Directory,
                               TDataCursor* Cursor, int32_t RecordNumber, const uint8_t* Record,
                               std::exception_ptr Error) {
    return AskError(Kind, Session, Directory, Cursor, RecordNumber, Record, Error);
  });
}

TKuraEngineInstance::~TKuraEngineInstance() {
  try {
    // Deactivating first closes every registered session, then resets the engine object.
    SetActive(false);
  } catch (...) {
    // The engine object is freed below whatever the sessions reported while closing.
  }
  // Sessions made by OpenSession go last first; each unregisters itself.
  while (!FOwnedSessions.empty()) FOwnedSessions.pop_back();
  if (GetDataEngine() == FHandle.get()) SetDataEngine(nullptr);
}

TKuraEngineInstance* TKuraEngineInstance::Acquire() {
  TInstanceSlot& slot = Slot();
  platform::CriticalSectionGuard guard(slot.section);
  // Only the first holder creates the instance; later holders share it.
  if (slot.holders == 0) slot.instance = new TKuraEngineInstance;
  ++slot.holders;
  return slot.instance;
}

void TKuraEngineInstance::Release() {
  TInstanceSlot& slot = Slot();
  TKuraEngineInstance* freed = nullptr;
  {
    platform::CriticalSectionGuard guard(slot.section);
    // A Release with no matching Acquire does nothing.
    if (slot.holders == 0) return;
    // The last holder takes the instance out of the slot, so the delete below, which closes the
    // sessions, runs without holding the slot's section.
    if (--slot.holders == 0) std::swap(freed, slot.instance);
  }
  delete freed;
}

TKuraEngineInstance* TKuraEngineInstance::Current() {
  TInstanceSlot& slot = Slot();
  platform::CriticalSectionGuard guard(slot.section);
  return slot.instance;
}

bool TKuraEngineInstance::Active() const {
  platform::CriticalSectionGuard guard(FSection);
  return FHandle->Initialized();
}

void TKuraEngineInstance::SetActive(bool Value) {
  platform::CriticalSectionGuard guard(FSection);
  // Asking for the state it is already in does nothing, so OnStartup and OnShutdown fire only on a
  // real change.
  if (Value == FHandle->Initialized()) return;
  if (Value) {
    // OnStartup runs before initialization. The server flag is then applied again from the engine
    // type, and the lock file name is handed to the engine object.
    if (FOnStartup) FOnStartup();
    FHandle->SetIsServer(FEngineType == etServer);
    FHandle->Initialize(FLockFileName);
    return;
  }
  // The sessions are copied so that each one can be deactivated without holding FSessionSection,
  // since deactivation may unregister sessions and change the list.
  std::vector<TKuraSession*> sessions;
  {
    platform::CriticalSectionGuard sessions_guard(FSessionSection);
    sessions = FSessions;
  }
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    // A session that an earlier one's deactivation freed is no longer registered.
    bool registered;
    {
      platform::CriticalSectionGuard sessions_guard(FSessionSection);
      registered = std::find(FSessions.begin(), FSessions.end(), *it) != FSessions.end();
    }
    if (registered) (*it)->ChangeActive(false);
  }
  // The engine object is reset only after every session has closed, and OnShutdown comes last.
  FHandle->Reset();
  if (FOnShutdown) FOnShutdown();
}

template <typename Change>
void TKuraEngineInstance::ChangeWhileInactive(bool unchanged, Change&& change) {
  // An equal value returns before the active check, so setting the current value while active
  // raises nothing.
  if (unchanged) return;
  if (FHandle->Initialized()) RaiseComponentError(SEngineActive);
  change();
}

void TKuraEngineInstance::SetTrigger(int Kind, TKuraEngine::TTriggerEvent Handler) {
  platform::CriticalSectionGuard guard(FSection);
  // Kind comes from the setters below, so triggers use 0 to 5 and errors use 0, 1 and 3.
  FTriggers[Kind] = std::move(Handler);
}

void TKuraEngineInstance::SetError(int Kind, TKuraEngine::TErrorEvent Handler) {
  platform::CriticalSectionGuard guard(FSection);
  FErrors[Kind] = std::move(Handler);
}

void TKuraEngineInstance::FindComponents(TDataSession* Session, TDataDirectory* Directory,
                                         TKuraSession** SessionComponent,
                                         TKuraDatabase** Database) const {
  *SessionComponent = nullptr;
  *Database = nullptr;
  // With no session handle, both answers stay null.
  if (Session == nullptr) return;
  platform::CriticalSectionGuard guard(FSessionSection);
  for (TKuraSession* session : FSessions) {
    // Sessions are matched by their engine session object, not by name.
    if (session->FHandle != Session) continue;
    *SessionComponent = session;
    // Database components on one directory share its object: the first registered answers.
    for (TKuraDatabase* database : session->Databases()) {
      // A null directory leaves the database answer null even when the session is found.
      if (Directory != nullptr && database->Handle() == Directory) {
        *Database = database;
        break;
      }
    }
    return;
  }
}

void TKuraEngineInstance::FireTrigger(int Kind, TDataSession* Session,
                                      TDataDirectory* Directory, TDataCursor* Cursor,
                                      int32_t RecordNumber, const uint8_t* NewRecord,
                                      const uint8_t* OldRecord) {
  // A kind outside the table is ignored, so the engine's operation goes on without a handler.
  if (Kind < 0 || Kind >= kTriggerKinds) return;
  TKuraEngine::TTriggerEvent handler;
  {
    platform::CriticalSectionGuard guard(FSection);
    // The handler is copied under the section and called after the section is released.
    handler = FTriggers[Kind];
  }
  if (!handler) return;
  TKuraSession* session;
  TKuraDatabase* database;
  FindComponents(Session, Directory, &session, &database);
  handler(session, database, Cursor, RecordNumber, NewRecord, OldRecord);
}

TDataEngine::TErrorResponse TKuraEngineInstance::AskError(int Kind, TDataSession* Session,
                                                          TDataDirectory* Directory,
                                                          TDataCursor* Cursor,
                                                          int32_t RecordNumber,
                                                          const uint8_t* Record,
                                                          std::exception_ptr Error) {
  // With no handler, or a kind outside the table, the engine is told erFail.
  if (Kind < 0 || Kind >= kErrorKinds) return TDataEngine::erFail;
  TKuraEngine::TErrorEvent handler;
  {
    platform::CriticalSectionGuard guard(FSection);
    handler = FErrors[Kind];
  }
  if (!handler) return TDataEngine::erFail;
  TKuraSession* session;
  TKuraDatabase* database;
  FindComponents(Session, Directory, &session, &database);
  return handler(session, database, Cursor, RecordNumber, Record, Error);
}

void TKuraEngineInstance::RegisterSession(TKuraSession* Session) {
  platform::CriticalSectionGuard guard(FSessionSection);
  // The first session to register becomes the default, as does any session that registers while no
  // registered session is the default.
  if (FSessions.empty() || DefaultSession() == nullptr) Session->FDefault = true;
  FSessions.push_back(Session);
}

void TKuraEngineInstance::UnregisterSession(TKuraSession* Session) {
  platform::CriticalSectionGuard guard(FSessionSection);
  // Unregistering the default session does not choose another one. DefaultSession then answers
  // null until the next session registers.
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
}

TKuraSession* TKuraEngineInstance::DefaultSession() const {
  platform::CriticalSectionGuard guard(FSessionSection);
  for (TKuraSession* session : FSessions) {
    if (session->FDefault) return session;
  }
  return nullptr;
}

TKuraSession* TKuraEngineInstance::FindSession(const std::string& SessionName) const {
  // An empty name means the default session, which may be null.
  if (SessionName.empty()) return DefaultSession();
  // Names are compared in ANSI with SameName, after converting both sides.
  AnsiString wanted = platform::Utf8ToAnsi(SessionName);
  platform::CriticalSectionGuard guard(FSessionSection);
  for (TKuraSession* session : FSessions) {
    if (SameName(platform::Utf8ToAnsi(session->SessionName()), wanted)) return session;
  }
  return nullptr;
}

TKuraSession* TKuraEngineInstance::SessionByName(const std::string& SessionName) const {
  TKuraSession* session = FindSession(SessionName);
  // Unlike FindSession, an unknown name raises SInvalidSessionName.
  if (session == nullptr) RaiseComponentError(SInvalidSessionName, SessionName);
  return session;
}

TKuraSession* TKuraEngineInstance::OpenSession(const std::string& SessionName) {
  TKuraSession* session = FindSession(SessionName);
  // A session that is not found is created here and owned by the instance. The destructor frees
  // these sessions last first.
  if (session == nullptr) {
    auto created = std::unique_ptr<TKuraSession>(new TKuraSession(this));
    created->SetSessionName(SessionName);
    session = created.get();
    platform::CriticalSectionGuard guard(FSessionSection);
    FOwnedSessions.push_back(std::move(created));
  }
  // Found and created sessions alike are activated before they are returned.
  session->ChangeActive(true);
  return session;
}

void TKuraEngineInstance::GetSessionNames(std::vector<std::string>* List) const {
  List->clear();
  platform::CriticalSectionGuard guard(FSessionSection);
  for (TKuraSession* session : FSessions) List->push_back(session->SessionName());
}

int TKuraEngineInstance::SessionCount() const {
  platform::CriticalSectionGuard guard(FSessionSection);
  return static_cast<int>(FSessions.size());
}

int32_t TKuraEngineInstance::TakeSessionNumber() {
  platform::CriticalSectionGuard guard(FSessionSection);
  // Session numbers start at 1 and reuse the lowest free one. With 1 and 3 taken, the next number
  // is 2.
  uint32_t number = 1;
  while (FSessionNumbers.TestBit(number)) ++number;
  FSessionNumbers.SetBit(number);
  return static_cast<int32_t>(number);
}

void TKuraEngineInstance::ReturnSessionNumber(int32_t Number) {
  // Numbers of 0 or below are never handed out, so they are ignored.
  if (Number <= 0) return;
  platform::CriticalSectionGuard guard(FSessionSection);
  FSessionNumbers.ClearBit(static_cast<uint32_t>(Number));
}

// ---- Component

TKuraEngine::TKuraEngine() : FInstance(TKuraEngineInstance::Acquire()) {}

TKuraEngine::~TKuraEngine() { TKuraEngineInstance::Release(); }

TDataEngine* TKuraEngine::Handle() const { return FInstance->Handle(); }

bool TKuraEngine::Active() const { return FInstance->Active(); }

void TKuraEngine::SetActive(bool Value) {
  // While loading, only the wanted state is remembered, and Loaded applies it.
  if (FLoading) {
    FStreamedActive = Value;
    return;
  }
  FInstance->SetActive(Value);
}

void TKuraEngine::BeginLoading() {
  FLoading = true;
  // The remembered state starts as inactive for each load.
  FStreamedActive = false;
}

void TKuraEngine::Loaded() {
  if (!FLoading) return;
  FLoading = false;
  // Only a remembered true activates the engine. A remembered false changes nothing, so an engine
  // active before loading stays active.
  if (FStreamedActive) SetActive(true);
}

void TKuraEngine::SetOnStartup(TNotifyEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  FInstance->FOnStartup = std::move(Handler);
}

void TKuraEngine::SetOnShutdown(TNotifyEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  FInstance->FOnShutdown = std::move(Handler);
}

// The record hooks; the kinds are the engine's (triggers 0..5, errors 0, 1 and 3).
void TKuraEngine::SetBeforeInsertTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(0, std::move(Handler));
}
void TKuraEngine::SetAfterInsertTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(1, std::move(Handler));
}
void TKuraEngine::SetBeforeUpdateTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(2, std::move(Handler));
}
void TKuraEngine::SetAfterUpdateTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(3, std::move(Handler));
}
void TKuraEngine::SetBeforeDeleteTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(4, std::move(Handler));
}
void TKuraEngine::SetAfterDeleteTrigger(TTriggerEvent Handler) {
  FInstance->SetTrigger(5, std::move(Handler));
}
void TKuraEngine::SetOnInsertError(TErrorEvent Handler) {
  FInstance->SetError(0, std::move(Handler));
}
void TKuraEngine::SetOnUpdateError(TErrorEvent Handler) {
  FInstance->SetError(1, std::move(Handler));
}
void TKuraEngine::SetOnDeleteError(TErrorEvent Handler) {
  FInstance->SetError(3, std::move(Handler));
}

// The hooks below go straight to the engine object: it calls them on the thread of the
// operation that needs them, and the engine's own names and texts are ANSI.

void TKuraEngine::SetOnCompress(TCompressEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  // An empty handler installs an empty hook, which clears any earlier one.
  FInstance->FHandle->SetCompressHook(Handler ? TDataEngine::TCompressHook(std::move(Handler))
                                              : TDataEngine::TCompressHook());
}

void TKuraEngine::SetOnDecompress(TDecompressEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  FInstance->FHandle->SetDecompressHook(
      Handler ? TDataEngine::TDecompressHook(std::move(Handler)) : TDataEngine::TDecompressHook());
}

void TKuraEngine::SetOnTextIndexFilter(TTextIndexFilterEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  if (!Handler) {
    FInstance->FHandle->SetTextIndexFilterHook(nullptr);
    return;
  }
  FInstance->FHandle->SetTextIndexFilterHook(
      [handler = std::move(Handler)](const AnsiString& table, const AnsiString& field,
                                     const AnsiString& text) {
        // The engine's ANSI table, field and text go to the handler as UTF-8, and its UTF-8 answer
        // goes back as ANSI.
        return platform::Utf8ToAnsi(handler(platform::AnsiToUtf8(table),
                                            platform::AnsiToUtf8(field),
                                            platform::AnsiToUtf8(text)));
      });
}

void TKuraEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  if (!Handler) {
    FInstance->FHandle->SetTextIndexTokenFilterHook(nullptr);
    return;
  }
  FInstance->FHandle->SetTextIndexTokenFilterHook(
      [handler = std::move(Handler)](const AnsiString& table, const AnsiString& field,
                                     const AnsiString& token) {
        // Unlike the text filter, the handler's result is returned without conversion.
        return handler(platform::AnsiToUtf8(table), platform::AnsiToUtf8(field),
                       platform::AnsiToUtf8(token));
      });
}

void TKuraEngine::SetOnGetCustomFunctions(TGetCustomFunctionsEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  if (!Handler) {
    FInstance->FHandle->SetGetCustomFunctionsHook(nullptr);
    return;
  }
  FInstance->FHandle->SetGetCustomFunctionsHook([handler = std::move(Handler)] {
    std::vector<TDataEngine::TFunctionDefinition> definitions;
    // Each function's name and parameters are converted to ANSI for the engine object.
    for (const TCustomFunction& function : handler()) {
      definitions.push_back(
          {platform::Utf8ToAnsi(function.Name), platform::Utf8ToAnsi(function.Parameters)});
    }
    return definitions;
  });
}

void TKuraEngine::SetOnCustomFunction(TCustomFunctionEvent Handler) {
  platform::CriticalSectionGuard guard(FInstance->FSection);
  if (!Handler) {
    FInstance->FHandle->SetCustomFunctionHook(nullptr);
    return;
  }
  FInstance->FHandle->SetCustomFunctionHook(
      [handler = std::move(Handler)](const AnsiString& name,
                                     const std::vector<AnsiString>& arguments,
                                     AnsiString* result) {
        std::vector<std::string> utf8;
        for (const AnsiString& argument : arguments) utf8.push_back(platform::AnsiToUtf8(argument));
        std::string answer;
        // A false answer leaves the engine's result untouched and reports that the function gave
        // no result.
        if (!handler(platform::AnsiToUtf8(name), utf8, &answer)) return false;
        *result = platform::Utf8ToAnsi(answer);
        return true;
      });
}

// Each setting reads and writes the engine object (or the instance) under the instance's
// section; the "only while inactive" ones go through ChangeWhileInactive.

#define KURA_ENGINE_GUARD platform::CriticalSectionGuard guard(FInstance->FSection)

TEngineType TKuraEngine::EngineType() const {
  KURA_ENGINE_GUARD;
  return FInstance->FEngineType;
}
void TKuraEngine::SetEngineType(TEngineType Value) {
  KURA_ENGINE_GUARD;
  // The type is stored on the instance for SetActive, and the engine object's server flag is set
  // at once as well.
  FInstance->ChangeWhileInactive(Value == FInstance->FEngineType, [&] {
    FInstance->FEngineType = Value;
    Handle()->SetIsServer(Value == etServer);
  });
}

std::string TKuraEngine::EngineSignature() const {
  KURA_ENGINE_GUARD;
  return platform::AnsiToUtf8(Handle()->Signature());
}
void TKuraEngine::SetEngineSignature(const std::string& Value) {
  KURA_ENGINE_GUARD;
  // The comparison is made after converting to ANSI, so two UTF-8 values with the same ANSI form
  // count as unchanged.
  AnsiString value = platform::Utf8ToAnsi(Value);
  FInstance->ChangeWhileInactive(value == Handle()->Signature(),
                                 [&] { Handle()->SetSignature(value); });
}

bool TKuraEngine::LargeFileSupport() const {
  KURA_ENGINE_GUARD;
  return Handle()->LargeFileSupport();
}
void TKuraEngine::SetLargeFileSupport(bool Value) {
  KURA_ENGINE_GUARD;
  FInstance->ChangeWhileInactive(Value == Handle()->LargeFileSupport(),
                                 [&] { Handle()->SetLargeFileSupport(Value); });
}

bool TKuraEngine::FilterRecordCounts() const {
  KURA_ENGINE_GUARD;
  return FInstance->FFilterRecordCounts;
}
void TKuraEngine::SetFilterRecordCounts(bool Value) {
  KURA_ENGINE_GUARD;
  // This setting is kept on the instance and may change while the engine is active.
  FInstance->FFilterRecordCounts = Value;
}

std::string TKuraEngine::LockFileName() const {
  KURA_ENGINE_GUARD;
  return platform::AnsiToUtf8(FInstance->FLockFileName);
}
void TKuraEngine::SetLockFileName(const std::string& Value) {
  KURA_ENGINE_GUARD;
  AnsiString value = platform::Utf8ToAnsi(Value);
  // The stored name is used only when the engine next initializes.
  FInstance->ChangeWhileInactive(value == FInstance->FLockFileName,
                                 [&] { FInstance->FLockFileName = value; });
}

// Buffer limits: raised to the least value, then compared.
#define KURA_BUFFER_SETTING(Property, EngineName, Least)                                  \
  int32_t TKuraEngine::Property() const {                                                 \
    KURA_ENGINE_GUARD;                                                                    \
    return Handle()->EngineName();                                                        \
  }                                                                                       \
  void TKuraEngine::Set##Property(int32_t Value) {                                        \
    KURA_ENGINE_GUARD;                                                                    \
    int32_t value = AtLeast(Value, Least);                                                \
    FInstance->ChangeWhileInactive(value == Handle()->EngineName(),                       \
                                   [&] { Handle()->Set##EngineName(value); });            \
  }

// SetMaxTableDataBufferSize(1000) stores 8192. While active, asking for 1000 when 8192 is already
// set counts as unchanged and raises nothing.
KURA_BUFFER_SETTING(MaxTableDataBufferSize, MaxDataBufferSize, 8192)
KURA_BUFFER_SETTING(MaxTableDataBufferCount, MaxDataBufferCount, 16)
KURA_BUFFER_SETTING(MaxTableIndexBufferSize, MaxIndexBufferSize, 32768)
KURA_BUFFER_SETTING(MaxTableIndexBufferCount, MaxIndexBufferCount, 8)
KURA_BUFFER_SETTING(MaxTableBlobBufferSize, MaxBlobBufferSize, 8192)
KURA_BUFFER_SETTING(MaxTableBlobBufferCount, MaxBlobBufferCount, 32)
#undef KURA_BUFFER_SETTING

// File extensions: given their leading ".", then compared.
#define KURA_EXTENSION_SETTING(Property, EngineName)                                      \
  std::string TKuraEngine::Property() const {                                             \
    KURA_ENGINE_GUARD;                                                                    \
    return platform::AnsiToUtf8(Handle()->EngineName());                                  \
  }                                                                                       \
  void TKuraEngine::Set##Property(const std::string& Value) {                             \
    KURA_ENGINE_GUARD;                                                                    \
    AnsiString value = WithLeadingDot(Value);                                             \
    FInstance->ChangeWhileInactive(value == Handle()->EngineName(),                       \
                                   [&] { Handle()->Set##EngineName(value); });            \
  }

KURA_EXTENSION_SETTING(TableDataExtension, DataExtension)
KURA_EXTENSION_SETTING(TableIndexExtension, IndexExtension)
KURA_EXTENSION_SETTING(TableBlobExtension, BlobExtension)
KURA_EXTENSION_SETTING(TableDataBackupExtension, DataBackupExtension)
KURA_EXTENSION_SETTING(TableIndexBackupExtension, IndexBackupExtension)
KURA_EXTENSION_SETTING(TableBlobBackupExtension, BlobBackupExtension)
KURA_EXTENSION_SETTING(TableDataUpgradeExtension, DataUpgradeExtension)
KURA_EXTENSION_SETTING(TableIndexUpgradeExtension, IndexUpgradeExtension)
KURA_EXTENSION_SETTING(TableBlobUpgradeExtension, BlobUpgradeExtension)
KURA_EXTENSION_SETTING(TableDataTempExtension, DataTempExtension)
KURA_EXTENSION_SETTING(TableIndexTempExtension, IndexTempExtension)
KURA_EXTENSION_SETTING(TableBlobTempExtension, BlobTempExtension)
#undef KURA_EXTENSION_SETTING

bool TKuraEngine::CreateTempTablesInDatabase() const {
  KURA_ENGINE_GUARD;
  return Handle()->TempTablesInDataDirectory();
}
void TKuraEngine::SetCreateTempTablesInDatabase(bool Value) {
  KURA_ENGINE_GUARD;
  FInstance->ChangeWhileInactive(Value == Handle()->TempTablesInDataDirectory(),
                                 [&] { Handle()->SetTempTablesInDataDirectory(Value); });
}

uint8_t TKuraEngine::TableFilterIndexThreshhold() const {
  KURA_ENGINE_GUARD;
  return Handle()->FilterIndexThreshhold();
}
void TKuraEngine::SetTableFilterIndexThreshhold(uint8_t Value) {
  KURA_ENGINE_GUARD;
  // A percentage: anything above 100 leaves the old value.
  if (Value > 100) return;
  // Values from 0 to 100 are accepted, and only while inactive unless unchanged.
  FInstance->ChangeWhileInactive(Value == Handle()->FilterIndexThreshhold(),
                                 [&] { Handle()->SetFilterIndexThreshhold(Value); });
}

#define KURA_LOCK_SETTING(Property, EngineName)                                           \
  uint16_t TKuraEngine::Property() const {                                                \
    KURA_ENGINE_GUARD;                                                                    \
    return Handle()->EngineName();                                                        \
  }                                                                                       \
  void TKuraEngine::Set##Property(uint16_t Value) {                                       \
    KURA_ENGINE_GUARD;                                                                    \
    FInstance->ChangeWhileInactive(Value == Handle()->EngineName(),                       \
                                   [&] { Handle()->Set##EngineName(Value); });            \
  }

// Lock waits and retry counts take any value, 0 included, with no lower limit.
KURA_LOCK_SETTING(TableReadLockWaitTime, ReadLockWaitTime)
KURA_LOCK_SETTING(TableReadLockRetryCount, ReadLockRetries)
KURA_LOCK_SETTING(TableWriteLockWaitTime, WriteLockWaitTime)
KURA_LOCK_SETTING(TableWriteLockRetryCount, WriteLockRetries)
KURA_LOCK_SETTING(TableTransLockWaitTime, TransLockWaitTime)
KURA_LOCK_SETTING(TableTransLockRetryCount, TransLockRetries)
#undef KURA_LOCK_SETTING

uint16_t TKuraEngine::TableMaxReadLockCount() const {
  KURA_ENGINE_GUARD;
  return Handle()->MaxReadLockCount();
}
void TKuraEngine::SetTableMaxReadLockCount(uint16_t Value) {
  KURA_ENGINE_GUARD;
  // No reader could ever lock a table with a count of 0.
  if (Value == 0) return;
  // Any count of 1 or more is applied while inactive.
  FInstance->ChangeWhileInactive(Value == Handle()->MaxReadLockCount(),
                                 [&] { Handle()->SetMaxReadLockCount(Value); });
}

#undef KURA_ENGINE_GUARD

TKuraSession* TKuraEngine::FindSession(const std::string& SessionName) const {
  // Answers null for an unknown name instead of raising.
  return FInstance->FindSession(SessionName);
}

TKuraSession* TKuraEngine::OpenSession(const std::string& SessionName) {
  return FInstance->OpenSession(SessionName);
}

void TKuraEngine::GetSessionNames(std::vector<std::string>* List) const {
  FInstance->GetSessionNames(List);
}

int TKuraEngine::SessionCount() const { return FInstance->SessionCount(); }

}  // namespace kura

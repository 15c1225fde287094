// TKuraEngine: the component through which a program reaches the one table engine of the
// process. Every TKuraEngine is a thin front for the process-wide TKuraEngineInstance, which
// owns the engine object (TDataEngine), the engine settings, the events and the list of session
// components; two engine components therefore read and change the same settings.
//
// Lifetime: the instance is created by the first holder and freed with the last one. Holders
// are the engine components and the session components (a session keeps the engine it runs on
// alive, so no session ever outlives it); sessions that the instance itself creates
// (OpenSession) are not holders and are freed with it, last first. The program's default engine
// and session are owned by TKuraDefaultComponents (kura_defaults.h).
//
// Settings: every setter compares first and does nothing for an unchanged value (compared after
// its clamp or normalisation); a setting marked "only while inactive" then raises "Cannot perform
// this operation when the engine is active" while the engine is active. A changed value goes to
// the engine object at once, except LockFileName, which is handed over on activation. Strings
// are UTF-8 here and 8-bit text in the engine.
//
// Threads: activation, deactivation, the active test and the settings are serialised by the
// instance's section; the session list by its session section. Events run on the thread that
// activates or deactivates.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/data_bitmap.h"
#include "engine/io/data_engine.h"
#include "platform/threads.h"

namespace kura {

class TDataCursor;
class TKuraDatabase;
class TKuraSession;
class TKuraEngineInstance;

// Reported by every engine, session and database component.
inline constexpr char kKuraEngineVersion[] = "4.30 Build 7";

enum TEngineType : uint8_t { etClient = 0, etServer = 1 };

class TKuraEngine {
 public:
  using TNotifyEvent = std::function<void()>;
  // A record trigger: the session and database components the operation runs in (null for an
  // engine session or directory that no component holds), the cursor, the record number (-1
  // before an insert), the new image and the image before the edit. A throw ends the record
  // operation with that error.
  using TTriggerEvent =
      std::function<void(TKuraSession* Session, TKuraDatabase* Database, TDataCursor* Cursor,
                         int32_t RecordNumber, const uint8_t* NewRecord,
                         const uint8_t* OldRecord)>;
  using TErrorResponse = TDataEngine::TErrorResponse;
  // A failed record operation: answers erFail (raise the error; also without a handler),
  // erAbort (end silently) or erRetry (run the whole operation again, triggers included).
  using TErrorEvent = std::function<TErrorResponse(
      TKuraSession* Session, TKuraDatabase* Database, TDataCursor* Cursor, int32_t RecordNumber,
      const uint8_t* Record, std::exception_ptr Error)>;

  // Compression of BLOB values: the whole result into *Out. A throw fails the write (or the
  // read) with KURA_COMPRESS (KURA_UNCOMPRESS). Without a handler the engine uses zlib.
  using TCompressEvent = std::function<void(const uint8_t* In, size_t InBytes, int Level,
                                            std::vector<uint8_t>* Out)>;
  using TDecompressEvent =
      std::function<void(const uint8_t* In, size_t InBytes, std::vector<uint8_t>* Out)>;
  // The text the text index takes in place of `Text` (names and texts UTF-8); a throw keeps
  // the text as it was.
  using TTextIndexFilterEvent = std::function<std::string(
      const std::string& TableName, const std::string& FieldName, const std::string& Text)>;
  // Whether a word goes into the text index; a throw includes it.
  using TTextIndexTokenFilterEvent = std::function<bool(
      const std::string& TableName, const std::string& FieldName, const std::string& Token)>;
  // Custom functions for expressions and SQL (which local tables never call): the list the
  // engine asks for when its definitions are loaded, and the call of one of them (UTF-8 text;
  // false for a function the handler does not know).
  struct TCustomFunction {
    std::string Name;
    std::string Parameters;
  };
  using TGetCustomFunctionsEvent = std::function<std::vector<TCustomFunction>()>;
  using TCustomFunctionEvent = std::function<bool(
      const std::string& Name, const std::vector<std::string>& Arguments, std::string* Result)>;

  // Creates the instance when it is the first holder.
  TKuraEngine();
  // Frees the instance when it is the last holder.
  ~TKuraEngine();
  TKuraEngine(const TKuraEngine&) = delete;
  TKuraEngine& operator=(const TKuraEngine&) = delete;

  std::string EngineVersion() const { return kKuraEngineVersion; }

  // ---- Activation

  bool Active() const;
  // Activation: OnStartup, then the engine object is initialised with LockFileName.
  // Deactivation: every session component goes inactive, last registered first; the engine
  // object is reset (every table, directory and session of the engine closes); OnShutdown.
  // While loading (BeginLoading), the value is only remembered until Loaded.
  void SetActive(bool Value);
  void BeginLoading();
  void Loaded();

  // ---- Settings (defaults and rules in the header comment and the engine object)

  TEngineType EngineType() const;
  void SetEngineType(TEngineType Value);
  // Empty for the standard signature.
  std::string EngineSignature() const;
  void SetEngineSignature(const std::string& Value);
  bool LargeFileSupport() const;
  void SetLargeFileSupport(bool Value);
  // May change at any time.
  bool FilterRecordCounts() const;
  void SetFilterRecordCounts(bool Value);
  std::string LockFileName() const;
  void SetLockFileName(const std::string& Value);

  // Values below the least are raised to it: 8192, 16, 32768, 8, 8192, 32.
  int32_t MaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(int32_t Value);
  int32_t MaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(int32_t Value);
  int32_t MaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(int32_t Value);
  int32_t MaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(int32_t Value);
  int32_t MaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(int32_t Value);
  int32_t MaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(int32_t Value);

  // An extension that does not begin with "." gets one put in front.
  std::string TableDataExtension() const;
  void SetTableDataExtension(const std::string& Value);
  std::string TableIndexExtension() const;
  void SetTableIndexExtension(const std::string& Value);
  std::string TableBlobExtension() const;
  void SetTableBlobExtension(const std::string& Value);
  std::string TableDataBackupExtension() const;
  void SetTableDataBackupExtension(const std::string& Value);
  std::string TableIndexBackupExtension() const;
  void SetTableIndexBackupExtension(const std::string& Value);
  std::string TableBlobBackupExtension() const;
  void SetTableBlobBackupExtension(const std::string& Value);
  std::string TableDataUpgradeExtension() const;
  void SetTableDataUpgradeExtension(const std::string& Value);
  std::string TableIndexUpgradeExtension() const;
  void SetTableIndexUpgradeExtension(const std::string& Value);
  std::string TableBlobUpgradeExtension() const;
  void SetTableBlobUpgradeExtension(const std::string& Value);
  std::string TableDataTempExtension() const;
  void SetTableDataTempExtension(const std::string& Value);
  std::string TableIndexTempExtension() const;
  void SetTableIndexTempExtension(const std::string& Value);
  std::string TableBlobTempExtension() const;
  void SetTableBlobTempExtension(const std::string& Value);
  bool CreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool Value);

  // A value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(uint8_t Value);
  uint16_t TableReadLockWaitTime() const;
  void SetTableReadLockWaitTime(uint16_t Value);
  uint16_t TableReadLockRetryCount() const;
  void SetTableReadLockRetryCount(uint16_t Value);
  uint16_t TableWriteLockWaitTime() const;
  void SetTableWriteLockWaitTime(uint16_t Value);
  uint16_t TableWriteLockRetryCount() const;
  void SetTableWriteLockRetryCount(uint16_t Value);
  uint16_t TableTransLockWaitTime() const;
  void SetTableTransLockWaitTime(uint16_t Value);
  uint16_t TableTransLockRetryCount() const;
  void SetTableTransLockRetryCount(uint16_t Value);
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(uint16_t Value);

  // ---- Sessions

  // The session component of that name (without regard to case); "" is the default session;
  // null when there is none.
  TKuraSession* FindSession(const std::string& SessionName) const;
  // The session of that name, created (owned by the engine) when there is none, made active.
  TKuraSession* OpenSession(const std::string& SessionName);
  // Every session component's name, in registration order.
  void GetSessionNames(std::vector<std::string>* List) const;
  int SessionCount() const;

  // ---- Events (shared by every engine component; unassigned by default)

  void SetOnStartup(TNotifyEvent Handler);
  void SetOnShutdown(TNotifyEvent Handler);
  // The record hooks of every cursor of the engine. They run on the thread of the record
  // operation, which must not change them meanwhile.
  void SetBeforeInsertTrigger(TTriggerEvent Handler);
  void SetAfterInsertTrigger(TTriggerEvent Handler);
  void SetBeforeUpdateTrigger(TTriggerEvent Handler);
  void SetAfterUpdateTrigger(TTriggerEvent Handler);
  void SetBeforeDeleteTrigger(TTriggerEvent Handler);
  void SetAfterDeleteTrigger(TTriggerEvent Handler);
  void SetOnInsertError(TErrorEvent Handler);
  void SetOnUpdateError(TErrorEvent Handler);
  void SetOnDeleteError(TErrorEvent Handler);
  // The engine's compression, text-index and custom-function hooks; an empty handler gives
  // the engine its built-in behaviour back.
  void SetOnCompress(TCompressEvent Handler);
  void SetOnDecompress(TDecompressEvent Handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent Handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Handler);
  void SetOnGetCustomFunctions(TGetCustomFunctionsEvent Handler);
  void SetOnCustomFunction(TCustomFunctionEvent Handler);

  // The engine object; owned by the instance, valid while any holder lives.
  TDataEngine* Handle() const;

 private:
  TKuraEngineInstance* FInstance;
  bool FLoading = false;
  bool FStreamedActive = false;
};

// The process-wide instance behind every TKuraEngine. The dataset layer's components use it
// directly; programs use TKuraEngine.
class TKuraEngineInstance {
 public:
  // Counts one holder, creating the instance for the first. Thread-safe.
  static TKuraEngineInstance* Acquire();
  // Gives one holder back; the last frees the instance (deactivated first). Thread-safe.
  static void Release();
  // The instance while any holder lives, else null.
  static TKuraEngineInstance* Current();

  TKuraEngineInstance(const TKuraEngineInstance&) = delete;
  TKuraEngineInstance& operator=(const TKuraEngineInstance&) = delete;

  TDataEngine* Handle() const { return FHandle.get(); }
  bool Active() const;
  void SetActive(bool Value);

  // Session registry (TKuraSession registers itself).
  void RegisterSession(TKuraSession* Session);
  void UnregisterSession(TKuraSession* Session);
  TKuraSession* FindSession(const std::string& SessionName) const;
  // As FindSession, but a name without a match raises "Session name '%s' is not valid".
  TKuraSession* SessionByName(const std::string& SessionName) const;
  TKuraSession* DefaultSession() const;
  TKuraSession* OpenSession(const std::string& SessionName);
  void GetSessionNames(std::vector<std::string>* List) const;
  int SessionCount() const;
  // Calls `visit` for every registered session, in registration order, under the session
  // section (visit must not register or unregister sessions).
  template <typename Visit>
  void ForEachSession(Visit&& visit) const {
    platform::CriticalSectionGuard guard(FSessionSection);
    for (TKuraSession* session : FSessions) visit(session);
  }
  // The lowest free number for an automatically named session (from 1), and its return.
  int32_t TakeSessionNumber();
  void ReturnSessionNumber(int32_t Number);

 private:
  friend class TKuraEngine;

  TKuraEngineInstance();
  ~TKuraEngineInstance();

  // Runs `change` under FSection when `unchanged` is false; refuses a change while active.
  template <typename Change>
  void ChangeWhileInactive(bool unchanged, Change&& change);

  // The engine's record hooks, answered through the component events.
  static constexpr int kTriggerKinds = 6;  // before/after insert, update, delete
  static constexpr int kErrorKinds = 4;    // insert, update, (unused), delete
  void SetTrigger(int Kind, TKuraEngine::TTriggerEvent Handler);
  void SetError(int Kind, TKuraEngine::TErrorEvent Handler);
  void FireTrigger(int Kind, TDataSession* Session, TDataDirectory* Directory,
                   TDataCursor* Cursor, int32_t RecordNumber, const uint8_t* NewRecord,
                   const uint8_t* OldRecord);
  TDataEngine::TErrorResponse AskError(int Kind, TDataSession* Session,
                                       TDataDirectory* Directory, TDataCursor* Cursor,
                                       int32_t RecordNumber, const uint8_t* Record,
                                       std::exception_ptr Error);
  // The components that hold an engine session and directory (null when none does).
  void FindComponents(TDataSession* Session, TDataDirectory* Directory,
                      TKuraSession** SessionComponent, TKuraDatabase** Database) const;

  std::unique_ptr<TDataEngine> FHandle;
  mutable platform::CriticalSection FSection;
  TEngineType FEngineType = etClient;
  mutable platform::CriticalSection FSessionSection;
  std::vector<TKuraSession*> FSessions;
  // Sessions that OpenSession created; freed with the instance.
  std::vector<std::unique_ptr<TKuraSession>> FOwnedSessions;
  TDataBitmap FSessionNumbers{64};
  bool FFilterRecordCounts = true;
  AnsiString FLockFileName = "kura.lck";
  TKuraEngine::TNotifyEvent FOnStartup;
  TKuraEngine::TNotifyEvent FOnShutdown;
  TKuraEngine::TTriggerEvent FTriggers[kTriggerKinds];
  TKuraEngine::TErrorEvent FErrors[kErrorKinds];
};

}  // namespace kura

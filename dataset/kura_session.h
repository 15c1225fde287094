// TKuraSession: one user's connection to the engine. While active it owns an engine session
// (TDataSession) named "<SessionName>_<SessionNumber>" ("Default_-1" for the default session),
// hands it its lock and change-detection settings, and answers its password requests.
//
// Ownership: the session keeps the engine instance alive while it exists. It keeps a list of
// its database components in registration order; those it made itself for OpenDatabase
// (temporary ones) it owns and frees, the others belong to whoever created them: when the
// session goes first, they are closed and left without a session until they connect again.
//
// Settings while active: PrivateDir, ProgressSteps, ForceBufferFlush, StrictChangeDetection,
// LockRetryCount, LockWaitTime and LockProtocol go to the engine session at once.
//
// Names and paths are UTF-8. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/lock_states.h"

namespace kura {

class TDataSession;
class TKuraDatabase;
class TKuraEngineInstance;

// Anything that owns components (a data module, a window). Sessions with the same owner are
// checked against each other for automatic naming.
class TKuraComponentOwner {
 public:
  virtual ~TKuraComponentOwner() = default;
};

enum TSessionType : uint8_t { stLocal = 0, stRemote = 1 };

class TKuraSession {
 public:
  using TSessionEvent = std::function<void(TKuraSession& Sender)>;
  // Asked for passwords of an encrypted table: may call AddPassword; answers whether to retry.
  using TPasswordEvent = std::function<bool(TKuraSession& Sender)>;

  // Registers with the engine (the first session registered is the default one). Refuses a
  // second session of an owner that already has an automatically named one ("This
  // auto-session already exists").
  explicit TKuraSession(TKuraComponentOwner* Owner = nullptr);
  // Deactivates, frees its temporary databases, detaches the others, unregisters.
  ~TKuraSession();
  TKuraSession(const TKuraSession&) = delete;
  TKuraSession& operator=(const TKuraSession&) = delete;

  std::string EngineVersion() const;
  bool IsDefault() const { return FDefault; }
  TKuraComponentOwner* Owner() const { return FOwner; }

  // ---- Activation

  bool Active() const { return FHandle != nullptr; }
  // See the activation and deactivation steps in kura_session.cpp. While loading, the value is
  // only remembered until Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void BeginLoading();
  void Loaded();
  // The engine session, activating the session first. Owned by the engine.
  TDataSession* GetHandle();

  // ---- Names

  const std::string& SessionName() const { return FSessionName; }
  // Only while inactive, not for an automatically named session, unique among sessions.
  void SetSessionName(const std::string& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // Only while inactive. True takes a number from the engine and names the session
  // "Session<number>"; it must then be the only session of its owner. False gives the number
  // back and leaves the name empty.
  void SetAutoSessionName(bool Value);
  int32_t SessionNumber() const { return FSessionNumber; }

  // ---- Settings

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  // The system's temporary folder by default; kept with a trailing "\".
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  // Values above 100 are ignored.
  uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t Value);
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  // Every session is local: remote sessions talk to a database server, which is not built.
  TSessionType SessionType() const { return stLocal; }

  // ---- Databases

  // The connected database component of that name, a temporary one made (and, for a path-like
  // name, pointed at that directory) when there is none; counts one use. Errors of the
  // connection propagate; a temporary database made for them is freed.
  TKuraDatabase* OpenDatabase(const std::string& DatabaseName);
  // Gives one use back; at no use, with KeepConnection false, a temporary database is freed and
  // any other closed.
  void CloseDatabase(TKuraDatabase* Database);
  // The registered database of that name, skipping those with neither a name nor the
  // temporary mark; null when none.
  TKuraDatabase* FindDatabase(const std::string& DatabaseName) const;
  // The names of the non-temporary databases, sorted without regard to case.
  void GetDatabaseNames(std::vector<std::string>* List) const;
  // The table names of a database's directory (the database is opened around the listing).
  void GetTableNames(const std::string& DatabaseName, std::vector<std::string>* List);
  // Frees every temporary database that no data set holds.
  void DropConnections();
  const std::vector<TKuraDatabase*>& Databases() const { return FDatabases; }

  // ---- Passwords (the session must be active)

  void AddPassword(const std::string& Password);
  void RemovePassword(const std::string& Password);
  void RemoveAllPasswords();

  // ---- Events

  void SetOnStartup(TSessionEvent Handler) { FOnStartup = std::move(Handler); }
  void SetOnShutdown(TSessionEvent Handler) { FOnShutdown = std::move(Handler); }
  void SetOnPassword(TPasswordEvent Handler) { FOnPassword = std::move(Handler); }
  // The prompt asked when a session has no OnPassword handler (a program with a window
  // installs its dialog here); without one the answer is false. Process-wide.
  static void SetPasswordPrompt(TPasswordEvent Prompt);

 private:
  friend class TKuraDatabase;
  friend class TKuraEngineInstance;

  // A session that the engine instance owns (OpenSession): it does not hold the instance.
  explicit TKuraSession(TKuraEngineInstance* OwningInstance);
  void Register();

  // Activation and deactivation for the components' own needs (a connection, an open, the
  // engine going inactive): unlike SetActive, never deferred by loading.
  void ChangeActive(bool Value);
  void Activate();
  void Deactivate();
  // The engine's answer to a password request.
  bool PasswordRequest();
  void CheckActiveForPasswords() const;
  // The first registered database whose name matches, in registration order.
  TKuraDatabase* FindDatabaseForOpen(const std::string& DatabaseName) const;
  void AddDatabase(TKuraDatabase* Database);
  void RemoveDatabase(TKuraDatabase* Database);
  // Frees a temporary database this session made; false for any other database.
  bool FreeTemporary(TKuraDatabase* Database);

  TKuraEngineInstance* FEngine;
  bool FHoldsEngine;
  TKuraComponentOwner* FOwner = nullptr;
  TDataSession* FHandle = nullptr;
  std::vector<TKuraDatabase*> FDatabases;
  std::vector<std::unique_ptr<TKuraDatabase>> FTemporaryDatabases;
  bool FLoading = false;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = 20;
  TSessionEvent FOnStartup;
  TSessionEvent FOnShutdown;
  TPasswordEvent FOnPassword;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
};

}  // namespace kura

// TKuraDatabase: gives a name to one database directory of a session. While connected it holds
// the session's directory object (TDataDirectory) for its Directory; data sets find it by name
// and register with it as clients while they are open through it.
//
// Ownership: whoever creates a database component owns it, except the temporary ones a session
// makes for OpenDatabase, which the session owns. The directory object belongs to the engine
// session. Clients are borrowed: a client unregisters before it goes.
//
// Names and paths are UTF-8, kept with "\" separators (the directory without trailing "\").
// Names are compared without regard to case. One thread at a time (the session's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kura {

class TDataDirectory;
class TKuraSession;

// A data set that is open through a database component: the database closes it when it
// disconnects.
class TKuraDatabaseClient {
 public:
  // Must end with the client closed and unregistered (or at least no longer open).
  virtual void CloseForDatabase() = 0;

 protected:
  ~TKuraDatabaseClient() = default;
};

class TKuraDatabase {
 public:
  using TDatabaseEvent = std::function<void(TKuraDatabase& Sender)>;

  // Registers with `Session`, or with the default session when it is null (with none, the
  // component has no session until it connects).
  explicit TKuraDatabase(TKuraSession* Session = nullptr);
  // Disconnects, then unregisters from its session.
  ~TKuraDatabase();
  TKuraDatabase(const TKuraDatabase&) = delete;
  TKuraDatabase& operator=(const TKuraDatabase&) = delete;

  std::string EngineVersion() const;

  // ---- Connection

  bool Connected() const { return FHandle != nullptr; }
  // Connecting: BeforeConnect; the name must be set (not for a temporary database); the
  // session named by SessionName is attached and activated; the session opens the directory.
  // AfterConnect follows a successful connection. Disconnecting: BeforeDisconnect; every
  // client closes, last registered first; the directory object goes back to the session; the
  // use count drops to 0; AfterDisconnect. Engine errors leave the component disconnected.
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  void BeginLoading();
  void Loaded();
  TDataDirectory* Handle() const { return FHandle; }

  // ---- Names (changed only while closed; while loading they are stored as given)

  const std::string& DatabaseName() const { return FDatabaseName; }
  // "/" becomes "\". A path-like name (with ":" or "\", never "Memory") only for a temporary
  // database. A name that another database of the session has fails, unless that one is a
  // temporary database no data set holds, which is then freed.
  void SetDatabaseName(const std::string& Value);
  const std::string& Directory() const { return FDirectory; }
  // "/" becomes "\", trailing "\" go.
  void SetDirectory(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  // Moves the component to the session of that name (which must exist).
  void SetSessionName(const std::string& Value);
  TKuraSession* Session() const { return FSession; }

  // ---- Settings

  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value) { FKeepConnection = Value; }
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
  bool Temporary() const { return FTemporary; }
  // Data sets that opened it through the session and have not closed it yet.
  int32_t RefCount() const { return FRefCount; }

  // ---- Clients

  void RegisterClient(TKuraDatabaseClient* Client);
  void UnregisterClient(TKuraDatabaseClient* Client);
  int DataSetCount() const { return static_cast<int>(FClients.size()); }

  // ---- Transactions of the directory
  //
  // A transaction holds the directory's (or, with a table list, the listed tables') transaction
  // locks: other programs see none of its changes before Commit and none at all after Rollback.
  // Errors: "Cannot perform this operation on a closed database", "Database '%s' already has an
  // active transaction", "Database '%s' has no active transaction"; engine errors propagate.
  // The events follow a successful step.

  // TableNames empty: every table of the directory; else only those tables.
  void StartTransaction(const std::vector<std::string>& TableNames = {});
  // ForceFlush also makes the operating system write its buffers.
  void Commit(bool ForceFlush = true);
  void Rollback();
  bool InTransaction() const;

  // ---- Events (unassigned by default)

  void SetBeforeConnect(TDatabaseEvent Handler) { FBeforeConnect = std::move(Handler); }
  void SetAfterConnect(TDatabaseEvent Handler) { FAfterConnect = std::move(Handler); }
  void SetBeforeDisconnect(TDatabaseEvent Handler) { FBeforeDisconnect = std::move(Handler); }
  void SetAfterDisconnect(TDatabaseEvent Handler) { FAfterDisconnect = std::move(Handler); }
  void SetOnStartTransaction(TDatabaseEvent Handler) { FOnStartTransaction = std::move(Handler); }
  void SetOnCommit(TDatabaseEvent Handler) { FOnCommit = std::move(Handler); }
  void SetOnRollback(TDatabaseEvent Handler) { FOnRollback = std::move(Handler); }

 private:
  friend class TKuraSession;

  // Connection for the components' own needs (an open through the session, a session going
  // inactive, destruction): unlike SetConnected, never deferred by loading.
  void ChangeConnected(bool Value);
  void Connect();
  void Disconnect();
  void CheckClosed() const;
  void CheckConnected() const;
  // Refuses (or makes way for) another database of the session with the same name.
  void CheckDuplicateName(const std::string& Name);
  // The session leaves before this component (its destruction).
  void DetachSession();

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  TDataDirectory* FHandle = nullptr;
  TKuraSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
  bool FLoading = false;
  bool FStreamedConnected = false;
  std::vector<TKuraDatabaseClient*> FClients;
  TDatabaseEvent FBeforeConnect;
  TDatabaseEvent FAfterConnect;
  TDatabaseEvent FBeforeDisconnect;
  TDatabaseEvent FAfterDisconnect;
  TDatabaseEvent FOnStartTransaction;
  TDatabaseEvent FOnCommit;
  TDatabaseEvent FOnRollback;
};

// Database names and paths as the components keep and compare them.
namespace kura_names {

// "/" becomes "\".
std::string NormalizeName(const std::string& Value);
// As NormalizeName, and without trailing "\".
std::string NormalizeDirectory(const std::string& Value);
// Contains ":" or "\" and is not the in-memory database's name.
bool IsPathLike(const std::string& Name);
// Compared without regard to case in the system code page.
bool SameDatabaseName(const std::string& a, const std::string& b);

}  // namespace kura_names

}  // namespace kura

// TTableSite: what a shared table needs of the directory that makes it, handed over when the
// table is made, so that the table never asks its parent (the directory owns its tables and
// includes them; the table knows nothing of the directory).
//
// Everything borrowed outlives the table: the directory frees its tables before its lock-file
// manager and its state, and the session outlives its directories.
#pragma once

#include "engine/base/ansi_string.h"

namespace kura {

class TDataDirectoryLocks;
class TDataSession;

// The directory's settings and transaction state that its tables read as they change.
struct TDirectoryState {
  // Shared tables keep their files and caches open after their last use.
  bool KeepTablesOpen = false;
  bool InTransaction = false;
  bool RestrictedTransaction = false;
};

struct TTableSite {
  TDataSession* Session = nullptr;        // settings, passwords, the engine
  TDataDirectoryLocks* Locks = nullptr;   // the directory's lock-file manager
  AnsiString Directory;                   // the folder the files are in (as the session keeps it)
  AnsiString DatabaseName;                // the folder without its trailing separator, for messages
  bool InMemory = false;
  const TDirectoryState* State = nullptr;  // the directory's, read live
};

}  // namespace kura

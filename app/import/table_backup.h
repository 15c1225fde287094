// The backup the import makes before its first write: the files of the cash-book tables copied
// into Backup\<yyyymmdd-hhmmss>\ beside the database directory (for the directory
// C:\Users\u\Documents\SoramiV8\Table: C:\Users\u\Documents\SoramiV8\Backup\20240401-093005\).
//
// Each table is copied while its table read lock is held, so that no other program's write can
// land in the middle of the copy and the files of one table agree with each other. Restoring is
// copying them back while no program has the database open.
//
// The lock and the list of files come from a TBackupSource: the engine's tables in the program,
// fakes in tests. Used on one thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace sorami {

// A table held for copying: its read lock lasts as long as this object.
class TTableCopyHold {
 public:
  virtual ~TTableCopyHold() = default;
  // The table's files that exist (data, index and BLOB file), as engine paths.
  virtual std::vector<std::string> Files() const = 0;
};

class TBackupSource {
 public:
  virtual ~TBackupSource() = default;
  // Takes the read lock of `table_name` of the database directory, retrying as the engine does
  // for any lock; throws (an engine error or another std::exception) when it cannot be had.
  virtual std::unique_ptr<TTableCopyHold> HoldForCopy(const std::string& table_name) = 0;
};

// A backup that could not be made; what() is UTF-8.
class EBackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kBackupFolderName[] = "Backup";
inline constexpr char kBackupFailedMessage[] = "バックアップを作成できませんでした。";

// The folder name of a backup made at `time`: "yyyymmdd-hhmmss".
std::string BackupStamp(const platform::LocalDateTime& time);

// Copies the files of `table_names` of `database_directory` (engine path) into a new folder
// Backup\<stamp> beside it; when a backup of the same second exists, "-2", "-3", ... follow the
// stamp. Returns the new folder (engine path, no trailing separator). On failure what was copied
// is removed again and EBackupError is thrown with kBackupFailedMessage and the cause.
std::string BackupTables(TBackupSource& source, const std::string& database_directory,
                         const std::vector<std::string>& table_names,
                         const platform::LocalDateTime& time);

}  // namespace sorami

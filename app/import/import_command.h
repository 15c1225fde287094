// The command-line importer without a window:
//
//   v7tov8-import [--check] [--json] [--no-backup] [--password PW]... [--help] [--] CSV_FILE
//                 [DATABASE_DIRECTORY]
//
// It runs the same import as the window's read button (v7_import.h) over the same three tables.
// Without DATABASE_DIRECTORY it uses the one the window uses without an argument. Before the
// first write it backs the tables up (table_backup.h) unless --no-backup is given; --check reads
// and converts the whole file, writes nothing and needs no database. Nobody is at a screen to
// be asked for the password of an encrypted table: it is given with --password (repeatable),
// and without a fitting one the tables do not open (the engine's password error, with a hint).
//
// Output: while it runs, a progress line on standard error when that is a terminal; the notices
// (texts cut, characters the code page cannot hold, undecodable bytes) and the messages the
// window would show, in Japanese, on standard error; the summary on standard output, as lines of
// text or, with --json, as one JSON object. Exit status: 0 when the whole file was imported
// (or checked), 1 when the import stopped at a line, on a file, backup or engine error, or when
// the database could not be opened; 2 on bad usage.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/import/table_backup.h"
#include "app/import/v7_conversions.h"
#include "app/import/v7_import.h"
#include "platform/clock.h"

namespace sorami {

struct TImportCommandLine {
  bool check = false;
  bool json = false;
  bool no_backup = false;
  bool help = false;
  std::vector<std::string> passwords;  // UTF-8, in the order given
  std::string csv_file;            // UTF-8
  std::string database_directory;  // UTF-8; empty: the default
};

inline constexpr char kImportUsage[] =
    "usage: v7tov8-import [--check] [--json] [--no-backup] [--password PW]... [--help] [--] "
    "CSV_FILE [DATABASE_DIRECTORY]\n"
    "  CSV_FILE            the version 7 export (code page of the system, 932 by default)\n"
    "  DATABASE_DIRECTORY  the version 8 database (default: the profile folder's\n"
    "                      Documents/SoramiV8/Table)\n"
    "  --check             read and convert the whole file; write nothing\n"
    "  --json              the summary as one JSON object\n"
    "  --no-backup         no copy of the tables into Backup/<yyyymmdd-hhmmss>/ beside the\n"
    "                      database directory before the first write\n"
    "  --password PW       a password for encrypted tables (repeatable, case-sensitive)\n"
    "exit status: 0 imported, 1 stopped (a line, the file, the backup or the database), 2 usage\n";

// Parses the arguments after the program name. False, with `error` set, on bad usage.
bool ParseImportCommandLine(const std::vector<std::string>& arguments,
                            TImportCommandLine* command_line, std::string* error);

// The open cash-book database of one directory: its three data sets and the source of its
// backup. Owned by the caller of TImportDatabaseOpener::Open; closes its tables when destroyed.
class TImportDatabase {
 public:
  virtual ~TImportDatabase() = default;
  virtual TImportTables Tables() = 0;
  virtual TBackupSource& BackupSource() = 0;
  // The directory as the database keeps it (engine path).
  virtual std::string Directory() const = 0;
};

class TImportDatabaseOpener {
 public:
  virtual ~TImportDatabaseOpener() = default;
  // Opens "SORAMI", "KAMOKU" and "kubun" of `directory` (UTF-8). Throws when a table cannot be
  // opened (an engine error or another std::exception).
  virtual std::unique_ptr<TImportDatabase> Open(const std::string& directory) = 0;
};

// What a run of the command talks to; everything is borrowed.
struct TImportCommandContext {
  TImportDatabaseOpener& opener;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
  std::string default_directory;  // UTF-8
  // Hands a --password (UTF-8) to the session the opener opens the tables in, before it does.
  std::function<void(const std::string& password)> add_password;
  TDateReading reading;
  platform::LocalDateTime now;
};

// Runs the command; answers the exit status.
int RunImportCommand(const std::vector<std::string>& arguments, TImportCommandContext& context);

// The summary as one JSON object (no line break at the end). `backup_folder` is UTF-8, empty
// when none was made.
std::string ImportSummaryJson(const TImportSummary& summary, const std::string& file,
                              const std::string& directory, const std::string& backup_folder);

}  // namespace sorami

// What the read button "読み込む" does, apart from the window: the import of the named export
// into the data module's tables, and what the user is shown afterwards.
//
//   - a blank file name (empty after removing characters of code 32 or less): nothing;
//   - the tables are backed up first (table_backup.h) when a backup source is given;
//   - a refused line or the warning of a file that ends in empty lines: the warning box; file,
//     conversion, backup and engine errors: the standard error report; each with the line it
//     concerns, and for a stop while writing the number of entries stored;
//   - texts the code page cannot hold or lines with undecodable bytes: a warning box listing
//     them with their line numbers (they are stored with "?" in their place);
//   - after a successful import: a box with one OK button giving the entries, accounts and
//     categories added and the backup folder.
//
// The file name is used untrimmed, as the user typed it. Runs on the user-interface thread;
// the window does not answer input until it returns.
#pragma once

#include <string>

#include "app/import/import_command.h"
#include "app/import/v7_conversions.h"
#include "app/user_dialogs.h"
#include "platform/clock.h"

namespace sorami {

inline constexpr char kTablesNotOpenMessage[] = "テーブルが開かれていないため読み込めません。";

// At most this many problem texts are listed one by one; the rest are counted.
inline constexpr int kListedNoticeCount = 20;

// `database` may be null when the tables could not be opened at start-up; the user is then
// told so. `with_backup` makes the backup before the first write.
// `progress`, when given, hears the import's progress reports (the window's progress display).
TImportSummary ReadButtonImport(const std::string& file_name, TImportDatabase* database,
                                bool with_backup, const TDateReading& reading,
                                const platform::LocalDateTime& now, TUserDialogs& dialogs,
                                TImportObserver* progress = nullptr);

// The text of the box shown after a successful import.
std::string ImportDoneText(const TImportSummary& summary, const std::string& backup_folder);

}  // namespace sorami

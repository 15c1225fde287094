// The import of a version 7 export into the cash-book tables: the one function behind the
// window's read button and the command-line importer.
//
// It works through the generic data set operations only (Append, assignment to a field found by
// name, Post, Locate), so that it runs the same over the table components and over test fakes:
//   entries    "SORAMI":  年月日, コード, 区分, 摘要, 入金, 出金
//   accounts   "KAMOKU":  コード, 勘定科目
//   categories "kubun":   区分
//
// Order of work:
//   1. The check: every line is read, split and converted (CheckV7File) before anything is
//      written. A line the import would stop at ends the run with nothing written, so that the
//      user can correct the file and import it whole; a second run of a file half imported
//      would store every line before the failing one twice.
//   2. `before_first_write` (the backup), when given; its failure ends the run, nothing written.
//   3. Each entry line: the entry is appended and posted; then the account is located by its
//      code and appended when missing, and the category likewise when it is not blank.
//      Each record is stored the moment it is posted; there is no transaction.
//
// Failures while writing (a Post or Locate refused by the engine: locks, key violations, disk
// errors; a field the table does not have) cancel the pending record of each of the three data
// sets before the import returns, so that no later Append or grid move can store half an entry.
// The summary says how many lines were stored before the failure.
//
// An account or category that another program appended between our Locate and our Post makes the
// Post fail with a key violation: the new record is cancelled and the account counts as found, as
// long as a second Locate now finds it. Two imports into one database then add every account and
// category once.
//
// Texts that would not arrive whole (cut to the field size, characters the code page cannot hold,
// undecodable bytes) are handed to the observer with their line numbers during the check.
//
// One thread, that of the data sets. The data sets are borrowed; they must be open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/import/v7_entry_reader.h"

namespace kura {
class TDataSet;
}

namespace sorami {

// The field names of the cash-book tables the import assigns.
inline constexpr char kFieldDate[] = "年月日";
inline constexpr char kFieldCode[] = "コード";
inline constexpr char kFieldCategory[] = "区分";
inline constexpr char kFieldDescription[] = "摘要";
inline constexpr char kFieldReceipts[] = "入金";
inline constexpr char kFieldPayments[] = "出金";
inline constexpr char kFieldAccountName[] = "勘定科目";

// The three data sets; borrowed. May all be null for a check-only run.
struct TImportTables {
  kura::TDataSet* entries = nullptr;     // "SORAMI"
  kura::TDataSet* accounts = nullptr;    // "KAMOKU"
  kura::TDataSet* categories = nullptr;  // "kubun"
};

enum class TImportPhase { kChecking, kWriting };

// What the import tells while it runs. Every call comes from the import's own thread; an
// exception thrown by the observer ends the import like a failure of the step that called it.
class TImportObserver {
 public:
  virtual ~TImportObserver() = default;
  // Bytes of the file read so far in the phase, and the file's size; after every kProgressStep
  // bytes, and once at the end of a phase with both equal.
  virtual void Progress(TImportPhase /*phase*/, int64_t /*bytes_read*/, int64_t /*file_size*/) {}
  // A text that will not arrive whole, or a line with undecodable bytes.
  virtual void Notice(const TV7Notice& /*notice*/) {}
};

struct TImportOptions {
  // Read and convert the whole file and write nothing.
  bool check_only = false;
  // Called once, after the check has passed and before the first record is written. What it
  // throws ends the import with nothing written (outcome kNotStarted, its message shown).
  std::function<void()> before_first_write;
};

enum class TImportOutcome {
  kComplete,         // every line imported (or, check-only, every line is an entry)
  kEmptyLinesAtEnd,  // every entry imported; the file ends in empty lines: the warning follows
  kRefusedLine,      // the check stopped at stop_line; nothing was written
  kEngineError,      // writing failed at stop_line; the lines before it are stored
  kFileError,        // the file could not be opened or read
  kNotStarted,       // before_first_write failed; nothing was written
};

// How the window shows the message: the warning box, or the standard report of errors.
enum class TImportMessageKind { kNone, kWarning, kErrorReport };

struct TImportSummary {
  TImportOutcome outcome = TImportOutcome::kComplete;
  bool check_only = false;
  int64_t lines_read = 0;  // lines read in the last phase (the check in a check-only run)
  int64_t entries_added = 0;
  int64_t accounts_added = 0;
  int64_t categories_added = 0;
  int64_t texts_cut = 0;               // texts cut to their field's size
  int64_t texts_not_in_code_page = 0;  // texts with characters the code page cannot hold
  int64_t undecodable_lines = 0;       // lines with bytes the code page cannot decode
  int64_t stop_line = 0;               // the line the import stopped at; 0 when it did not
  TImportMessageKind message_kind = TImportMessageKind::kNone;
  std::string message;  // UTF-8, lines separated by CR LF; empty when there is nothing to show

  // The whole file was imported (or checked).
  bool Succeeded() const {
    return outcome == TImportOutcome::kComplete || outcome == TImportOutcome::kEmptyLinesAtEnd;
  }
};

// "N 行目": the line a check failure is at, shown on the line after its message.
std::string LineNumberText(int64_t line);

// Imports the file `reader` reads (it is rewound first) into `tables`.
TImportSummary ImportV7File(TV7EntryReader& reader, const TImportTables& tables,
                            TImportObserver& observer, const TImportOptions& options = {});

// Opens the file at `path` (UTF-8), shared for reading with writers refused, with the regional
// settings of `reading`, and imports it; a file that cannot be opened gives kFileError.
TImportSummary ImportV7File(const std::string& path, const TDateReading& reading,
                            const TImportTables& tables, TImportObserver& observer,
                            const TImportOptions& options = {});

}  // namespace sorami

// The check that the import makes of the whole export before it writes anything.
//
// It reads every line as the import would and stops at the first line at which the import would
// stop: a line of fewer than eight columns, a column that does not convert, or a line too long
// to be an entry. Empty lines (lines that give no column) are a failure only when a further
// line follows them; a run of empty lines that ends the file is not: the import then writes the
// lines before them and shows the warning at the end, as it always did.
//
// The file is read line by line and nothing of it is kept, so memory does not grow with the
// file: entries and notices are handed to the observer as they are found. The import then reads
// the same reader a second time; the check rewinds it before and after.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/import/v7_entry_reader.h"

namespace sorami {

enum class TV7CheckOutcome {
  kComplete,         // every line is an entry
  kEmptyLinesAtEnd,  // every line is an entry up to a run of empty lines that ends the file
  kFailed,           // failing_line stops the import; nothing may be written
};

struct TV7CheckReport {
  TV7CheckOutcome outcome = TV7CheckOutcome::kComplete;
  int64_t entry_lines = 0;         // entries before the end, the empty lines or the failing line
  int64_t empty_lines_at_end = 0;  // kEmptyLinesAtEnd
  int64_t failing_line = 0;        // kFailed: its number
  // kFailed: the failing line's message (the eight-column warning, a conversion error or the
  // too-long text); kEmptyLinesAtEnd: the warning to show once the entries are written.
  std::string message;
  // How many notices of each kind were handed to the observer.
  int64_t undecodable_lines = 0;
  int64_t not_in_code_page_texts = 0;
  int64_t cut_texts = 0;

  bool HasNotices() const { return undecodable_lines + not_in_code_page_texts + cut_texts > 0; }
};

// All members are optional.
struct TV7CheckObserver {
  // Each entry line, in file order.
  std::function<void(const TV7Line& line)> entry;
  // Each notice of the lines up to the failing line (that line's undecodable bytes included).
  std::function<void(const TV7Notice& notice)> notice;
  // The bytes read so far and the file's size: after every kProgressStep bytes,
  // and at the end once with both equal.
  std::function<void(int64_t bytes_read, int64_t file_size)> progress;
};

inline constexpr int64_t kProgressStep = 256 * 1024;

// Checks the whole file of `reader`. Throws EImportFileError when the file cannot be read.
TV7CheckReport CheckV7File(TV7EntryReader& reader, const TV7CheckObserver& observer = {});

}  // namespace sorami

#include "app/import/v7_check.h"

#include <algorithm>

#include "app/import/import_errors.h"

namespace sorami {

namespace {

bool IsEmptyLine(const TV7Line& line) {
  return line.kind == TV7LineKind::kTooFewColumns && line.column_count == 0;
}

void Report(const TV7Notice& notice, const TV7CheckObserver& observer, TV7CheckReport* report) {
  switch (notice.kind) {
    case TV7NoticeKind::kUndecodableBytes:
      ++report->undecodable_lines;
      break;
    case TV7NoticeKind::kNotInCodePage:
      ++report->not_in_code_page_texts;
      break;
    case TV7NoticeKind::kCut:
      ++report->cut_texts;
      break;
  }
  if (observer.notice) observer.notice(notice);
}

// Rewinds the reader when the check ends, also by an exception.
class TRewindAtEnd {
 public:
  explicit TRewindAtEnd(TV7EntryReader& reader) : reader_(reader) {}
  ~TRewindAtEnd() {
    try {
      reader_.Rewind();
    } catch (const EImportFileError&) {
      // The import's own first read reports the failure.
    }
  }
  TRewindAtEnd(const TRewindAtEnd&) = delete;
  TRewindAtEnd& operator=(const TRewindAtEnd&) = delete;

 private:
  TV7EntryReader& reader_;
};

}  // namespace

TV7CheckReport CheckV7File(TV7EntryReader& reader, const TV7CheckObserver& observer) {
  reader.Rewind();
  TRewindAtEnd rewind(reader);
  TV7CheckReport report;
  int64_t first_empty = 0;  // the first of the empty lines read since the last entry
  int64_t empty_count = 0;
  int64_t next_progress = kProgressStep;
  TV7Line line;
  while (reader.Next(&line)) {
    if (empty_count > 0 && !IsEmptyLine(line)) {
      // The import stops at the first of those empty lines.
      report.outcome = TV7CheckOutcome::kFailed;
      report.failing_line = first_empty;
      report.message = kNotSoramiDataMessage;
      return report;
    }
    for (const TV7Notice& notice : line.notices) Report(notice, observer, &report);
    if (IsEmptyLine(line)) {
      if (empty_count++ == 0) first_empty = line.number;
    } else if (line.kind == TV7LineKind::kEntry) {
      ++report.entry_lines;
      if (observer.entry) observer.entry(line);
    } else {
      report.outcome = TV7CheckOutcome::kFailed;
      report.failing_line = line.number;
      report.message = line.message;
      return report;
    }
    if (observer.progress && reader.BytesRead() >= next_progress) {
      observer.progress(reader.BytesRead(), reader.FileSize());
      next_progress = reader.BytesRead() + kProgressStep;
    }
  }
  if (empty_count > 0) {
    report.outcome = TV7CheckOutcome::kEmptyLinesAtEnd;
    report.empty_lines_at_end = empty_count;
    report.message = kNotSoramiDataMessage;
  }
  if (observer.progress) {
    // A 0x1A may end the text before the end of the file, and a file may grow while it is read.
    const int64_t total = std::max(reader.BytesRead(), reader.FileSize());
    observer.progress(total, total);
  }
  return report;
}

}  // namespace sorami

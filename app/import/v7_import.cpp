#include "app/import/v7_import.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/import/error_message.h"
#include "app/import/import_errors.h"
#include "app/import/v7_check.h"
#include "dataset/data_set.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/format/date_time.h"

namespace sorami {

namespace {

// The fields the import assigns, found once by name before the first write.
struct TImportFields {
  kura::TField* date;
  kura::TField* code;
  kura::TField* category;
  kura::TField* description;
  kura::TField* receipts;
  kura::TField* payments;
  kura::TField* account_code;
  kura::TField* account_name;
  kura::TField* category_name;

  explicit TImportFields(const TImportTables& tables)
      : date(&tables.entries->FieldByName(kFieldDate)),
        code(&tables.entries->FieldByName(kFieldCode)),
        category(&tables.entries->FieldByName(kFieldCategory)),
        description(&tables.entries->FieldByName(kFieldDescription)),
        receipts(&tables.entries->FieldByName(kFieldReceipts)),
        payments(&tables.entries->FieldByName(kFieldPayments)),
        account_code(&tables.accounts->FieldByName(kFieldCode)),
        account_name(&tables.accounts->FieldByName(kFieldAccountName)),
        category_name(&tables.categories->FieldByName(kFieldCategory)) {}
};

bool IsKeyViolation(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const kura::EKuraEngineError*>(&error);
  return engine_error != nullptr && engine_error->ErrorCode() == kura::KURA_KEYVIOL;
}

// Cancels a record left in insert or edit mode; a failure of the cancel itself must not hide
// the error that is being reported.
void CancelPending(kura::TDataSet* data_set) noexcept {
  if (data_set == nullptr) return;
  const kura::TDataSetState state = data_set->State();
  if (state != kura::dsInsert && state != kura::dsEdit && state != kura::dsSetKey) return;
  try {
    data_set->Cancel();
  } catch (...) {
  }
}

// Locates `value` in `key` of `data_set` and appends it (with `fill`) when it is missing.
// Answers whether a record was added. A key violation on the Post means another program added
// the same key since the Locate: the record is cancelled and, once the key is found, counts as
// found.
template <typename Fill>
bool AddWhenMissing(kura::TDataSet& data_set, const char* key, const std::string& value,
                    Fill fill) {
  const std::vector<kura::TFieldValue> key_values{kura::TFieldValue(value)};
  if (data_set.Locate(key, key_values)) return false;
  data_set.Append();
  fill();
  try {
    data_set.Post();
  } catch (const std::exception& error) {
    if (!IsKeyViolation(error)) throw;
    data_set.Cancel();
    // A violation of some other unique index would not be ours to hide.
    if (!data_set.Locate(key, key_values)) throw;
    return false;
  }
  return true;
}

class TWriter {
 public:
  TWriter(const TImportTables& tables, TImportSummary* summary)
      : tables_(tables), fields_(tables), summary_(summary) {}

  void Write(const TV7Entry& entry) {
    kura::TDataSet& entries = *tables_.entries;
    entries.Append();
    fields_.date->SetAsDateTime(kura::DateTimeFromParts(entry.date, 0));
    fields_.code->SetAsString(entry.code);
    fields_.category->SetAsString(entry.category);
    fields_.description->SetAsString(entry.description);
    if (entry.receipts) fields_.receipts->SetAsInteger(*entry.receipts);
    if (entry.payments) fields_.payments->SetAsInteger(*entry.payments);
    entries.Post();
    ++summary_->entries_added;

    if (AddWhenMissing(*tables_.accounts, kFieldCode, entry.code, [&] {
          fields_.account_code->SetAsString(entry.code);
          fields_.account_name->SetAsString(entry.account_name);
        }))
      ++summary_->accounts_added;

    if (entry.HasCategory() &&
        AddWhenMissing(*tables_.categories, kFieldCategory, entry.category,
                       [&] { fields_.category_name->SetAsString(entry.category); }))
      ++summary_->categories_added;
  }

 private:
  const TImportTables& tables_;
  TImportFields fields_;
  TImportSummary* summary_;
};

// The error, then where the import stopped and how many entries are stored: an entry posted
// before its account step failed is stored too, so the count is of entries, not of lines.
std::string StoppedWhileWritingText(const std::string& error, int64_t line, int64_t stored) {
  std::string text = error;
  text.append("\r\n");
  text.append(std::to_string(line));
  text.append(" 行目で中断しました。書き込まれた明細は ");
  text.append(std::to_string(stored));
  text.append(" 件です。");
  return text;
}

class TProgressSteps {
 public:
  TProgressSteps(TImportObserver& observer, TImportPhase phase)
      : observer_(observer), phase_(phase) {}
  void After(const TV7EntryReader& reader) {
    if (reader.BytesRead() < next_) return;
    observer_.Progress(phase_, reader.BytesRead(), reader.FileSize());
    next_ = reader.BytesRead() + kProgressStep;
  }
  void End(const TV7EntryReader& reader) {
    const int64_t total = std::max(reader.BytesRead(), reader.FileSize());
    observer_.Progress(phase_, total, total);
  }

 private:
  TImportObserver& observer_;
  TImportPhase phase_;
  int64_t next_ = kProgressStep;
};

// The check; fills the summary and answers whether the import may write.
bool Check(TV7EntryReader& reader, TImportObserver& observer, TImportSummary* summary,
           TV7CheckReport* report) {
  TV7CheckObserver check_observer;
  check_observer.notice = [&](const TV7Notice& notice) { observer.Notice(notice); };
  check_observer.progress = [&](int64_t read, int64_t size) {
    observer.Progress(TImportPhase::kChecking, read, size);
  };
  *report = CheckV7File(reader, check_observer);
  summary->texts_cut = report->cut_texts;
  summary->texts_not_in_code_page = report->not_in_code_page_texts;
  summary->undecodable_lines = report->undecodable_lines;
  switch (report->outcome) {
    case TV7CheckOutcome::kComplete:
      summary->lines_read = report->entry_lines;
      return true;
    case TV7CheckOutcome::kEmptyLinesAtEnd:
      summary->lines_read = report->entry_lines + report->empty_lines_at_end;
      return true;
    case TV7CheckOutcome::kFailed:
      break;
  }
  summary->outcome = TImportOutcome::kRefusedLine;
  summary->lines_read = report->failing_line;
  summary->stop_line = report->failing_line;
  // The eight-column warning is a warning box; conversion errors and overlong lines go through
  // the standard report, as they always did.
  summary->message_kind = report->message == kNotSoramiDataMessage
                              ? TImportMessageKind::kWarning
                              : TImportMessageKind::kErrorReport;
  summary->message = report->message;
  summary->message.append("\r\n");
  summary->message.append(LineNumberText(report->failing_line));
  return false;
}

}  // namespace

std::string LineNumberText(int64_t line) {
  std::string text = std::to_string(line);
  text.append(" 行目");
  return text;
}

TImportSummary ImportV7File(TV7EntryReader& reader, const TImportTables& tables,
                            TImportObserver& observer, const TImportOptions& options) {
  TImportSummary summary;
  summary.check_only = options.check_only;
  TV7CheckReport report;
  try {
    if (!Check(reader, observer, &summary, &report)) return summary;
  } catch (const EImportFileError& error) {
    summary.outcome = TImportOutcome::kFileError;
    summary.message_kind = TImportMessageKind::kErrorReport;
    summary.message = error.what();
    return summary;
  }
  const auto finish_complete = [&] {
    if (report.outcome == TV7CheckOutcome::kEmptyLinesAtEnd) {
      summary.outcome = TImportOutcome::kEmptyLinesAtEnd;
      summary.message_kind = TImportMessageKind::kWarning;
      summary.message = report.message;
    }
    return summary;
  };
  if (options.check_only) return finish_complete();

  // The fields are found before the backup: a table without them cannot take the import.
  std::unique_ptr<TWriter> writer;
  try {
    if (tables.entries == nullptr || tables.accounts == nullptr || tables.categories == nullptr)
      throw std::invalid_argument("the import needs the three data sets");
    writer = std::make_unique<TWriter>(tables, &summary);
  } catch (const std::exception& error) {
    summary.outcome = TImportOutcome::kNotStarted;
    summary.message_kind = TImportMessageKind::kErrorReport;
    summary.message = ErrorMessageText(error);
    return summary;
  }

  if (options.before_first_write) {
    try {
      options.before_first_write();
    } catch (const std::exception& error) {
      summary.outcome = TImportOutcome::kNotStarted;
      summary.message_kind = TImportMessageKind::kErrorReport;
      summary.message = ErrorMessageText(error);
      return summary;
    }
  }

  summary.lines_read = 0;
  int64_t line_number = 0;
  try {
    TProgressSteps progress(observer, TImportPhase::kWriting);
    reader.Rewind();
    TV7Line line;
    // The check has reported the notices; this pass only needs the entries.
    while (summary.entries_added < report.entry_lines &&
           reader.Next(&line, TV7Notices::kSkip)) {
      line_number = line.number;
      ++summary.lines_read;
      if (line.kind != TV7LineKind::kEntry) {
        // The file is held open with writers refused, so this is a file changed behind the
        // share rules; the check's verdict no longer holds, and nothing more is written.
        summary.outcome = TImportOutcome::kRefusedLine;
        summary.stop_line = line.number;
        summary.message_kind = TImportMessageKind::kErrorReport;
        summary.message = StoppedWhileWritingText(line.message, line.number, summary.entries_added);
        return summary;
      }
      writer->Write(line.entry);
      progress.After(reader);
    }
    // The empty lines that end the file are read, as the user would expect the count to show.
    summary.lines_read += report.empty_lines_at_end;
    progress.End(reader);
  } catch (const EImportFileError& error) {
    CancelPending(tables.entries);
    CancelPending(tables.accounts);
    CancelPending(tables.categories);
    summary.outcome = TImportOutcome::kFileError;
    summary.stop_line = line_number;
    summary.message_kind = TImportMessageKind::kErrorReport;
    summary.message = StoppedWhileWritingText(error.what(), line_number, summary.entries_added);
    return summary;
  } catch (const std::exception& error) {
    CancelPending(tables.entries);
    CancelPending(tables.accounts);
    CancelPending(tables.categories);
    summary.outcome = TImportOutcome::kEngineError;
    summary.stop_line = line_number;
    summary.message_kind = TImportMessageKind::kErrorReport;
    // Lines whose entry was posted are stored even when their account step failed.
    summary.message =
        StoppedWhileWritingText(ErrorMessageText(error), line_number, summary.entries_added);
    return summary;
  }
  return finish_complete();
}

TImportSummary ImportV7File(const std::string& path, const TDateReading& reading,
                            const TImportTables& tables, TImportObserver& observer,
                            const TImportOptions& options) {
  try {
    TV7EntryReader reader(path, reading);
    return ImportV7File(reader, tables, observer, options);
  } catch (const EImportFileError& error) {
    TImportSummary summary;
    summary.check_only = options.check_only;
    summary.outcome = TImportOutcome::kFileError;
    summary.message_kind = TImportMessageKind::kErrorReport;
    summary.message = error.what();
    return summary;
  }
}

}  // namespace sorami

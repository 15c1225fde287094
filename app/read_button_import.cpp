/*
 * Runs the read button's import and reports its results through TUserDialogs. ReadButtonImport
 * checks the file name and the database, sets up a backup to be made just before the import's
 * first write, and passes a TNoticeList to ImportV7File as its observer. That list forwards
 * progress reports and gathers the notices into a single warning text. Afterwards the noticed
 * texts, the summary's message and, on success, the ImportDoneText box are shown in that order.
 */
#include "app/read_button_import.h"

#include <vector>

#include "app/import/comma_text.h"
#include "platform/path.h"

namespace sorami {

namespace {

// Collects the texts that do not arrive as they were written; cut texts are the field sizes'
// rule and are only counted.
class TNoticeList : public TImportObserver {
 public:
  explicit TNoticeList(TImportObserver* progress) : progress_(progress) {}

  void Progress(TImportPhase phase, int64_t bytes_read, int64_t file_size) override {
    if (progress_ != nullptr) progress_->Progress(phase, bytes_read, file_size);
  }
  void Notice(const TV7Notice& notice) override {
    // Cut notices are neither listed nor counted here. The summary's texts_cut reports them
    // instead.
    if (notice.kind == TV7NoticeKind::kCut) return;
    // count_ keeps counting past the limit so that Text can report the rest. With 25 notices, 20
    // lines are listed and "ほか 5 件" closes the text.
    if (count_++ >= kListedNoticeCount) return;
    std::string line = std::to_string(notice.line);
    line.append(" 行目");
    // Undecodable bytes carry no field, so only the line number is used. Other notices give the
    // line, the field and the text.
    if (notice.kind == TV7NoticeKind::kUndecodableBytes) {
      line.append(": 読めないバイトがあります");
    } else {
      line.append(" ");
      line.append(notice.field);
      line.append(": ");
      line.append(notice.text);
    }
    lines_.push_back(line);
  }

  // The warning text, or empty when nothing was noticed.
  std::string Text() const {
    if (count_ == 0) return {};
    std::string text = "コードページで表せない文字があり、「?」として書き込まれます。";
    for (const std::string& line : lines_) {
      text.append("\r\n");
      text.append(line);
    }
    if (count_ > kListedNoticeCount) {
      text.append("\r\nほか ");
      text.append(std::to_string(count_ - kListedNoticeCount));
      text.append(" 件");
    }
    return text;
  }

 private:
  TImportObserver* progress_;
  int count_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace

// Lines are joined with CR LF, as TUserDialogs expects. The cut-text line appears only when
// texts_cut is above zero.
std::string ImportDoneText(const TImportSummary& summary, const std::string& backup_folder) {
  std::string text = "読み込みが終わりました。\r\n明細: ";
  text.append(std::to_string(summary.entries_added));
  text.append(" 件\r\n勘定科目: ");
  text.append(std::to_string(summary.accounts_added));
  text.append(" 件追加\r\n区分: ");
  text.append(std::to_string(summary.categories_added));
  text.append(" 件追加");
  if (summary.texts_cut > 0) {
    text.append("\r\n項目の長さに切り詰めたテキスト: ");
    text.append(std::to_string(summary.texts_cut));
    text.append(" 件");
  }
  text.append("\r\nバックアップ: ");
  text.append(backup_folder.empty() ? "なし" : backup_folder);
  return text;
}

TImportSummary ReadButtonImport(const std::string& file_name, TImportDatabase* database,
                                bool with_backup, const TDateReading& reading,
                                const platform::LocalDateTime& now, TUserDialogs& dialogs,
                                TImportObserver* progress) {
  TImportSummary summary;
  // A blank name returns the default summary without showing anything.
  if (IsBlankUtf8Text(file_name)) return summary;
  if (database == nullptr) {
    summary.outcome = TImportOutcome::kNotStarted;
    summary.message_kind = TImportMessageKind::kErrorReport;
    summary.message = kTablesNotOpenMessage;
    dialogs.ShowErrorReport(summary.message);
    return summary;
  }
  std::string backup_folder;
  TImportOptions options;
  if (with_backup) {
    // The lambda captures backup_folder by reference, and it is filled only when the import calls
    // before_first_write. An import that writes nothing leaves it empty, and the done text then
    // says "なし".
    options.before_first_write = [&] {
      backup_folder = platform::ToNativePath(BackupTables(
          database->BackupSource(), database->Directory(), {"SORAMI", "KAMOKU", "kubun"}, now));
    };
  }
  TNoticeList notices(progress);
  summary = ImportV7File(file_name, reading, database->Tables(), notices, options);
  // What was noticed concerns lines that are stored (or would have been); it comes first, so
  // that the user reads it before the result.
  const std::string noticed = notices.Text();
  // After a refused line the noticed-texts warning is skipped. Only the summary's own message,
  // shown by the switch below, reaches the user.
  if (!noticed.empty() && summary.outcome != TImportOutcome::kRefusedLine)
    dialogs.ShowWarning(noticed);
  switch (summary.message_kind) {
    case TImportMessageKind::kWarning:
      dialogs.ShowWarning(summary.message);
      break;
    case TImportMessageKind::kErrorReport:
      dialogs.ShowErrorReport(summary.message);
      break;
    case TImportMessageKind::kNone:
      break;
  }
  // The confirmation comes last, after any warnings, so the result is the final box the user
  // closes.
  if (summary.Succeeded()) dialogs.ShowConfirmation(ImportDoneText(summary, backup_folder));
  return summary;
}

}  // namespace sorami

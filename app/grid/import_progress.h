// What the window shows while the read button's import runs: a window-modal progress dialog
// without a cancel button, "N 行目 / 約 M 行" (the line being written, and the lines the file
// holds as estimated from the bytes read so far), with the bar following the bytes read.
//
// The import runs on the user-interface thread, so the dialog lives only through the event
// processing that this object does itself: after every entry the import posts (seen through a
// link on the entries' data source) and at every progress report, at most every
// kProgressRepaintMs, it lets Qt paint (the grids show the new rows) while holding back all user
// input, so that nothing reaches the window before the import ends.
//
// Lives for the length of one import (RAII: the dialog closes and the link detaches when it
// goes). Borrows the window and the data source. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <cstdint>
#include <memory>

#include "app/import/v7_import.h"
#include "app/user_dialogs.h"

namespace kura {
class TDataSource;
}

namespace sorami {

inline constexpr int kProgressRepaintMs = 50;
inline constexpr char kImportProgressTitle[] = "読み込み中";
inline constexpr char kCheckingText[] = "ファイルを確認しています…";

class TImportProgress : public TImportObserver {
 public:
  TImportProgress(QWidget* window, kura::TDataSource* entries);
  ~TImportProgress() override;
  TImportProgress(const TImportProgress&) = delete;
  TImportProgress& operator=(const TImportProgress&) = delete;

  void Progress(TImportPhase phase, int64_t bytes_read, int64_t file_size) override;

  // Called for every entry the import posts.
  void EntryPosted();
  // Takes the dialog down and stops counting (before the import's closing messages).
  void Close();

  QProgressDialog* Dialog() const { return dialog_; }
  // The text for the line being written and the estimate (0: none yet).
  static QString LineText(int64_t line, int64_t estimated_lines);
  int64_t EntriesPosted() const { return entries_posted_; }

 private:
  class TLink;

  void Show(bool force);

  QPointer<QProgressDialog> dialog_;
  std::unique_ptr<TLink> link_;
  QElapsedTimer since_paint_;
  TImportPhase phase_ = TImportPhase::kChecking;
  int64_t entries_posted_ = 0;
  int64_t bytes_read_ = 0;
  int64_t file_size_ = 0;
  // Entries posted when the bytes were last reported: the estimate's ratio.
  int64_t entries_at_bytes_ = 0;
};

// Messages of the import come after its progress: each one first takes the dialog down.
class TDialogsAfterProgress : public TUserDialogs {
 public:
  TDialogsAfterProgress(TImportProgress& progress, TUserDialogs& dialogs)
      : progress_(progress), dialogs_(dialogs) {}

  void ShowWarning(const std::string& text) override {
    progress_.Close();
    dialogs_.ShowWarning(text);
  }
  void ShowConfirmation(const std::string& text) override {
    progress_.Close();
    dialogs_.ShowConfirmation(text);
  }
  void ShowErrorReport(const std::string& message) override {
    progress_.Close();
    dialogs_.ShowErrorReport(message);
  }
  bool AskConfirmation(const std::string& text) override {
    progress_.Close();
    return dialogs_.AskConfirmation(text);
  }
  std::optional<std::string> PromptOpenFileName(const TFileOpenRequest& request) override {
    progress_.Close();
    return dialogs_.PromptOpenFileName(request);
  }

 private:
  TImportProgress& progress_;
  TUserDialogs& dialogs_;
};

}  // namespace sorami

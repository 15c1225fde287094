#include "app/grid/import_progress.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

#include "dataset/data_link.h"
#include "dataset/data_set.h"
#include "dataset/data_source.h"

namespace sorami {

namespace {

// The bar's range is in KiB so that files past 2 GiB fit in an int.
int KiB(int64_t bytes) { return static_cast<int>(std::min<int64_t>(bytes / 1024, INT32_MAX)); }

}  // namespace

// Counts the entries the import stores: a post takes the data set from insert to browse with
// one record more.
class TImportProgress::TLink : public kura::TDataLink {
 public:
  explicit TLink(TImportProgress& progress) : progress_(progress) {}

 protected:
  void EditingChanged() override {
    const kura::TDataSet* data_set = DataSet();
    const bool inserting = data_set != nullptr && data_set->State() == kura::dsInsert;
    if (inserting_ && !inserting) pending_post_ = true;
    inserting_ = inserting;
  }
  void DataSetChanged() override {
    // Post notifies the end of the edit, then the data set's change; a cancel does too, but the
    // import cancels only when it stops, and then the count no longer matters.
    if (!pending_post_) return;
    pending_post_ = false;
    progress_.EntryPosted();
  }

 private:
  TImportProgress& progress_;
  bool inserting_ = false;
  bool pending_post_ = false;
};

TImportProgress::TImportProgress(QWidget* window, kura::TDataSource* entries)
    : link_(std::make_unique<TLink>(*this)) {
  dialog_ = new QProgressDialog(window);
  dialog_->setWindowTitle(QString::fromUtf8(kImportProgressTitle));
  dialog_->setCancelButton(nullptr);
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  dialog_->setRange(0, 0);
  dialog_->setLabelText(QString::fromUtf8(kCheckingText));
  // Without a cancel button, closing the dialog from the title bar would only hide it.
  dialog_->setWindowFlags(dialog_->windowFlags() & ~Qt::WindowCloseButtonHint);
  dialog_->show();
  if (entries != nullptr) link_->SetDataSource(entries);
  since_paint_.start();
  Show(true);
}

TImportProgress::~TImportProgress() { Close(); }

void TImportProgress::Close() {
  link_->SetDataSource(nullptr);
  if (dialog_ != nullptr) {
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
}

QString TImportProgress::LineText(int64_t line, int64_t estimated_lines) {
  QString text = QString::number(line) + QStringLiteral(" 行目");
  if (estimated_lines > 0)
    text += QStringLiteral(" / 約 ") + QString::number(estimated_lines) + QStringLiteral(" 行");
  return text;
}

void TImportProgress::Progress(TImportPhase phase, int64_t bytes_read, int64_t file_size) {
  if (phase != phase_) entries_at_bytes_ = 0;
  phase_ = phase;
  bytes_read_ = bytes_read;
  file_size_ = file_size;
  if (phase == TImportPhase::kWriting) entries_at_bytes_ = entries_posted_;
  Show(false);
}

void TImportProgress::EntryPosted() {
  ++entries_posted_;
  phase_ = TImportPhase::kWriting;
  Show(false);
}

void TImportProgress::Show(bool force) {
  if (dialog_ == nullptr) return;
  if (!force && since_paint_.elapsed() < kProgressRepaintMs) return;
  if (file_size_ > 0) {
    dialog_->setRange(0, std::max(KiB(file_size_), 1));
    dialog_->setValue(std::min(KiB(bytes_read_), dialog_->maximum()));
  }
  if (phase_ == TImportPhase::kChecking) {
    dialog_->setLabelText(QString::fromUtf8(kCheckingText));
  } else {
    // Lines so far scaled by the share of the file they took.
    int64_t estimate = 0;
    if (entries_at_bytes_ > 0 && bytes_read_ > 0)
      estimate = std::llround(static_cast<double>(entries_at_bytes_) *
                              static_cast<double>(file_size_) / static_cast<double>(bytes_read_));
    if (estimate > 0) estimate = std::max(estimate, entries_posted_ + 1);
    dialog_->setLabelText(LineText(entries_posted_ + 1, estimate));
  }
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_paint_.restart();
}

}  // namespace sorami

/*
 * Shows the program's messages and the file-open dialog as Qt modal dialogs. Every dialog is
 * placed through Parent(), and every text passes through ToDisplayText. Message boxes have a
 * single OK button; the question box adds Cancel and makes it the default.
 */
#include "app/qt_user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "app/file_filter.h"

namespace sorami {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
             const std::string& text) {
  QMessageBox box(icon, caption, ToDisplayText(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

// For example, "a\r\nb" becomes "a\nb". A lone "\n" is left as it is.
QString ToDisplayText(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

QWidget* TQtUserDialogs::Parent() const {
  // The QPointer turns null when the window is destroyed, so a deleted window gives nullptr. A
  // hidden window also gives nullptr, which centres the box on the screen.
  return parent_ != nullptr && parent_->isVisible() ? parent_.data() : nullptr;
}

void TQtUserDialogs::ShowWarning(const std::string& text) {
  ShowBox(Parent(), QMessageBox::Warning, QStringLiteral("警告"), text);
}

void TQtUserDialogs::ShowConfirmation(const std::string& text) {
  ShowBox(Parent(), QMessageBox::Question, QStringLiteral("確認"), text);
}

void TQtUserDialogs::ShowErrorReport(const std::string& message) {
  ShowBox(Parent(), QMessageBox::Critical, QStringLiteral("エラー"), message);
}

bool TQtUserDialogs::AskConfirmation(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), ToDisplayText(text),
                  QMessageBox::Ok | QMessageBox::Cancel, Parent());
  // With Cancel as the default, pressing Enter answers Cancel, so an accidental key press returns
  // false.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

std::optional<std::string> TQtUserDialogs::PromptOpenFileName(const TFileOpenRequest& request) {
  QFileDialog dialog(Parent());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const std::string& filter : ToQtNameFilters(request.filter)) {
    filters << QString::fromStdString(filter);
  }
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(ToQtDefaultSuffix(request.default_extension)));
  if (!request.initial_file_name.empty()) {
    dialog.selectFile(QString::fromStdString(request.initial_file_name));
  }
  // A cancelled dialog or an empty selection gives nothing. Otherwise the first selected path is
  // returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace sorami

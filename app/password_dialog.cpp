/*
 * Asks for a table password in a masked Qt input dialog. While a TPasswordDialogPrompt lives, it
 * installs that dialog as the sessions' password prompt; AnswerPasswordRequest joins any way of
 * asking to a session by adding the answer and reporting whether one came.
 */
#include "app/password_dialog.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QString>

#include "dataset/kura_session.h"

namespace sorami {

std::optional<std::string> AskPasswordInDialog(QWidget* parent) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("パスワードの入力"));
  dialog.setLabelText(QStringLiteral("暗号化されたテーブルのパスワードを入力してください:"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("キャンセル"));
  // Cancelling or closing the dialog gives no password, which the prompt reports as false.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

bool AnswerPasswordRequest(kura::TKuraSession& session,
                           const std::function<std::optional<std::string>()>& ask) {
  const std::optional<std::string> password = ask();
  if (!password) return false;
  session.AddPassword(*password);
  return true;
}

TPasswordDialogPrompt::TPasswordDialogPrompt(QWidget* parent) {
  // The lambda captures only parent, so the parent must outlive this object.
  kura::TKuraSession::SetPasswordPrompt([parent](kura::TKuraSession& session) {
    return AnswerPasswordRequest(session, [parent] { return AskPasswordInDialog(parent); });
  });
}

// Clearing the prompt stops later requests from reaching a dialog whose parent may be gone.
TPasswordDialogPrompt::~TPasswordDialogPrompt() { kura::TKuraSession::SetPasswordPrompt(nullptr); }

}  // namespace sorami

// The window's answer when the engine needs the password of an encrypted table that none of
// the session's passwords opens: a modal dialog with a masked line, in Japanese like the rest of
// the program.
//
// TPasswordDialogPrompt installs the dialog as the prompt of every session without an
// OnPassword handler for as long as it lives, and removes it again when it goes (the parent
// window must outlive it). A confirmed password is added to the asking session and the engine
// tries again; a cancelled dialog gives up, and the table does not open. A confirmed password
// that adds nothing new (empty, or one the session already holds) ends the asking too, since
// the engine only tries again after a new password. GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kura {
class TKuraSession;
}

namespace sorami {

// Shows the modal dialog; the password (UTF-8) when the user confirms it, nothing when the
// dialog is cancelled.
std::optional<std::string> AskPasswordInDialog(QWidget* parent);

// The session prompt made from a way of asking: adds the answer to the session and answers
// whether one was given.
bool AnswerPasswordRequest(kura::TKuraSession& session,
                           const std::function<std::optional<std::string>()>& ask);

class TPasswordDialogPrompt {
 public:
  explicit TPasswordDialogPrompt(QWidget* parent);
  ~TPasswordDialogPrompt();
  TPasswordDialogPrompt(const TPasswordDialogPrompt&) = delete;
  TPasswordDialogPrompt& operator=(const TPasswordDialogPrompt&) = delete;
};

}  // namespace sorami

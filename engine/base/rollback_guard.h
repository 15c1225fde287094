// TRollbackGuard: the undo of a step that has begun (a lock taken, a use counted, a table
// opened), run when the scope is left by an error and only then; a scope left normally keeps
// what it did. The error that unwinds is the one the caller sees: an error the undo raises on
// top of it is dropped (a destructor may not raise while another error is on its way).
//
//   FDataTableLocks->TransLock();
//   TRollbackGuard unlock([&] { FDataTableLocks->TransUnlock(); });
//   static_cast<void>(PerformChangeDetection());  // raises: the lock is given back
//
// Dismiss keeps the step even when the scope is later left by an error.
#pragma once

#include <exception>
#include <utility>

namespace kura {

template <typename Undo>
class TRollbackGuard {
 public:
  explicit TRollbackGuard(Undo undo)
      : FUndo(std::move(undo)), FErrorsAtStart(std::uncaught_exceptions()) {}
  ~TRollbackGuard() {
    // More errors in flight than when the step began: this scope is the one failing.
    if (!FDismissed && std::uncaught_exceptions() > FErrorsAtStart) {
      try {
        FUndo();
      } catch (...) {
      }
    }
  }
  TRollbackGuard(const TRollbackGuard&) = delete;
  TRollbackGuard& operator=(const TRollbackGuard&) = delete;

  void Dismiss() { FDismissed = true; }

 private:
  Undo FUndo;
  int FErrorsAtStart;
  bool FDismissed = false;
};

}  // namespace kura

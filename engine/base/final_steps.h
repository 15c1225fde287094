// TFinalSteps: runs every final step of an operation (unlocks, flushes, gives-back) even when an
// earlier one failed, and raises the first error only once all of them were tried, so that one
// failing step never leaves the others undone.
//
//   TFinalSteps steps;
//   steps.Run([&] { table.WriteUnlockTable(); });
//   steps.Run([&] { FlushBuffers(); });
//   steps.Finish();  // rethrows the first error, if any
//
// Finish is an ordinary call, not a destructor: an object left without Finish drops its error,
// which is what a caller already unwinding with an error of its own wants.
#pragma once

#include <exception>

namespace kura {

class TFinalSteps {
 public:
  // Runs `step`; an error it raises is kept when it is the first one.
  template <typename Step>
  void Run(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!FError) FError = std::current_exception();
    }
  }
  bool Failed() const { return static_cast<bool>(FError); }
  // Rethrows the first error kept, if any.
  void Finish() {
    if (FError) std::rethrow_exception(FError);
  }

 private:
  std::exception_ptr FError;
};

}  // namespace kura

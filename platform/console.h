// Whether the standard streams of the process are a terminal, for programs that draw a progress
// line only where a person watches it.
#pragma once

namespace platform {

// True when standard error is a terminal (a console window on Windows), false when it is a
// file, a pipe or closed.
bool IsStandardErrorTerminal();

// Our programs write UTF-8. A Windows console starts in the OEM code page and would show it as
// garbage: while this object lives, the console (where standard output or error is one) shows
// UTF-8, and its own code page comes back at the end, since the setting outlives the process
// in the console the user typed into. Nothing on POSIX, or where the streams are files or pipes.
class TUtf8ConsoleOutput {
 public:
  TUtf8ConsoleOutput();
  ~TUtf8ConsoleOutput();
  TUtf8ConsoleOutput(const TUtf8ConsoleOutput&) = delete;
  TUtf8ConsoleOutput& operator=(const TUtf8ConsoleOutput&) = delete;

 private:
  // 0 when nothing was changed; only Windows changes anything.
  [[maybe_unused]] unsigned FPreviousCodePage = 0;
};

}  // namespace platform

/*
 * Detects consoles by whether GetConsoleMode succeeds on a standard handle. It switches the
 * console's output code page to UTF-8 for the guard's lifetime and remembers the old one so it can
 * be restored.
 */
#include "platform/console.h"
#include "platform/windows_api.h"

namespace platform {

namespace {
bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}
}  // namespace

bool IsStandardErrorTerminal() { return IsConsole(STD_ERROR_HANDLE); }

TUtf8ConsoleOutput::TUtf8ConsoleOutput() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  const UINT previous = GetConsoleOutputCP();
  if (previous == CP_UTF8 || previous == 0) return;
  if (SetConsoleOutputCP(CP_UTF8)) FPreviousCodePage = previous;
}

TUtf8ConsoleOutput::~TUtf8ConsoleOutput() {
  if (FPreviousCodePage != 0) SetConsoleOutputCP(FPreviousCodePage);
}

}  // namespace platform

#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool IsStandardErrorTerminal() { return isatty(STDERR_FILENO) == 1; }

// A POSIX terminal shows what the locale says, UTF-8 in the locales we run in.
TUtf8ConsoleOutput::TUtf8ConsoleOutput() = default;
TUtf8ConsoleOutput::~TUtf8ConsoleOutput() = default;

}  // namespace platform

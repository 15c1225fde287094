// Whether the standard streams of the process are a terminal, for programs that draw a progress
// line only where a person watches it.
#pragma once

namespace platform {

// True when standard error is a terminal (a console window on Windows), false when it is a
// file, a pipe or closed.
bool IsStandardErrorTerminal();

}  // namespace platform

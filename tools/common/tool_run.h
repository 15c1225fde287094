// How a tool ends on an error: the error's text on standard error after the tool's name (an
// engine error's text converted from the ANSI code page, followed by what to do about a missing
// password), and exit status 1. Whatever the tool wrote to standard output before is flushed
// first, so that the two streams read in order.
#pragma once

#include <functional>

#include "tools/common/password_option.h"

namespace kura_tools {

// Runs `work` and answers its exit status, or 1 after reporting an error that escaped it.
int RunReportingErrors(const char* tool, const TPasswordOptions& passwords,
                       const std::function<int()>& work);

}  // namespace kura_tools

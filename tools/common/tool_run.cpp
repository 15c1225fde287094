/*
 * Runs a tool's work and turns an engine or standard exception that escapes it into a message on
 * standard error.
 */
#include "tools/common/tool_run.h"

#include <exception>
#include <iostream>
#include <string>

#include "engine/io/engine_error.h"
#include "platform/ansi_text.h"

namespace kura_tools {

int RunReportingErrors(const char* tool, const TPasswordOptions& passwords,
                       const std::function<int()>& work) {
  try {
    return work();
  } catch (const kura::EKuraEngineError& e) {
    std::cout.flush();
    std::cerr << tool << ": " << platform::AnsiToUtf8(e.what()) << "\n";
    if (std::string hint = PasswordHint(e, passwords); !hint.empty()) {
      std::cerr << tool << ": " << hint << "\n";
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    // Unlike an engine error's text, this text is written without conversion from the ANSI code
    // page.
    std::cerr << tool << ": " << e.what() << "\n";
  }
  // Reached only when an exception was caught.
  return 1;
}

}  // namespace kura_tools

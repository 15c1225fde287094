// How the engine, session and database components report misuse: EDatabaseError carrying one of
// the fixed texts of component_errors.h, with the name concerned in place of its "%s".
//
// Names reach the components as UTF-8; the exception's text is 8-bit text in the system code
// page like every database error, so the name is converted before it is put in.
#pragma once

#include <string>

namespace kura {

// Throws EDatabaseError with `text`.
[[noreturn]] void RaiseComponentError(const char* text);
// Throws EDatabaseError with `text`, its "%s" replaced by `utf8_name`.
[[noreturn]] void RaiseComponentError(const char* text, const std::string& utf8_name);

}  // namespace kura

/*
 * Builds and throws EDatabaseError for component misuse: either the text alone, or the text with
 * its first "%s" replaced by a name converted from UTF-8 to the system code page. A text with no
 * "%s" is thrown unchanged.
 */
#include "dataset/kura_component_error.h"

#include <string_view>

#include "engine/io/engine_error.h"
#include "platform/ansi_text.h"

namespace kura {

void RaiseComponentError(const char* text) { throw EDatabaseError(text); }

void RaiseComponentError(const char* text, const std::string& utf8_name) {
  std::string_view format(text);
  AnsiString message;
  size_t at = format.find("%s");
  if (at == std::string_view::npos) {
    message = AnsiString(format);
  } else {
    message = AnsiString(format.substr(0, at)) + platform::Utf8ToAnsi(utf8_name) +
              AnsiString(format.substr(at + 2));
  }
  throw EDatabaseError(message);
}

}  // namespace kura

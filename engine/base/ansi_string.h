// The engine's text type: 8-bit characters in the system ANSI code page (platform/ansi_text.h).
// Names, paths and string values are AnsiString everywhere in the engine; conversion to UTF-8
// happens only at the dataset layer's boundary.
#pragma once

#include <string>
#include <string_view>

namespace kura {

using AnsiString = std::string;

// The text without the blanks and control characters (bytes up to 32) at both ends. No byte of
// that range is ever the trail byte of a double-byte character, so this is safe in every code
// page.
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Equal when the texts differ at most in the case of ASCII letters. Field, index and format
// names are compared this way: a double-byte character is never folded, whatever the code page.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace kura

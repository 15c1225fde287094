#include "platform/ansi_text.h"
#include "platform/unicode_text.h"

#include <algorithm>

namespace platform {

AnsiString Utf8ToAnsi(std::string_view utf8) { return Utf16ToAnsi(internal::Utf8ToUtf16(utf8)); }

std::string AnsiToUtf8(std::string_view ansi) { return internal::Utf16ToUtf8(AnsiToUtf16(ansi)); }

// No byte sequence of a code page decodes to U+FFFD itself, so every one in the result stands for
// a sequence that did not decode.
std::string AnsiToUtf8Counted(std::string_view ansi, size_t* undecodable) {
  const std::u16string utf16 = AnsiToUtf16(ansi);
  *undecodable = static_cast<size_t>(std::count(utf16.begin(), utf16.end(), u'\uFFFD'));
  return internal::Utf16ToUtf8(utf16);
}

AnsiString AnsiUpperCase(std::string_view s) {
  AnsiString result(s);
  AnsiUpperBuffer(result.data(), result.size());
  return result;
}

AnsiString AnsiLowerCase(std::string_view s) {
  AnsiString result(s);
  AnsiLowerBuffer(result.data(), result.size());
  return result;
}

AnsiString CutAnsi(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return AnsiString(s);
  size_t end = 0;
  while (end < s.size()) {
    const size_t next = end + CharLengthAt(s, end);
    if (next > max_bytes) break;
    end = next;
  }
  return AnsiString(s.substr(0, end));
}

}  // namespace platform

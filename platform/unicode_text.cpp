#include "platform/unicode_text.h"

namespace platform::internal {

std::u32string Utf8ToCodePoints(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::u32string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // Utf8ToUtf16 pairs its surrogates: a high one is always followed by its low one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      const char32_t low = units[++i];
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

}  // namespace platform::internal

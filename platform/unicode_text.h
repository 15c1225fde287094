// Internal to platform/: conversions between UTF-8 and UTF-16 (ill-formed input becomes U+FFFD),
// and the case folding that file names are compared with.
#pragma once

#include <string>
#include <string_view>

namespace platform::internal {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The code points of a UTF-8 text (an ill-formed sequence becomes U+FFFD).
std::u32string Utf8ToCodePoints(std::string_view utf8);

// The simple case folding of one code point, as the file system compares names.
char32_t FoldCase(char32_t c);

}  // namespace platform::internal

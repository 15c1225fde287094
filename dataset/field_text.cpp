#include "dataset/field_text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace kura {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool CheckAsciiConvertsToItself() {
  std::string ascii(0x80, '\0');
  for (int c = 0; c < 0x80; ++c) ascii[static_cast<size_t>(c)] = static_cast<char>(c);
  return platform::Utf8ToAnsi(ascii) == ascii && platform::AnsiToUtf8(ascii) == ascii;
}

}  // namespace

bool AsciiConvertsToItself() {
  // The code page the verdict was found for, shifted left by one, and the verdict in bit 0;
  // -1 before the first question. Two threads that ask at once both check and agree.
  static std::atomic<int64_t> known{-1};
  const int64_t page = platform::AnsiCodePage();
  const int64_t seen = known.load(std::memory_order_acquire);
  if (seen >= 0 && (seen >> 1) == page) return (seen & 1) != 0;
  const bool itself = CheckAsciiConvertsToItself();
  known.store((page << 1) | (itself ? 1 : 0), std::memory_order_release);
  return itself;
}

platform::AnsiString FieldTextToAnsi(std::string_view utf8) {
  if (IsAscii(utf8) && AsciiConvertsToItself()) return platform::AnsiString(utf8);
  return platform::Utf8ToAnsi(utf8);
}

std::string FieldTextFromAnsi(std::string_view ansi) {
  if (IsAscii(ansi) && AsciiConvertsToItself()) return std::string(ansi);
  return platform::AnsiToUtf8(ansi);
}

}  // namespace kura

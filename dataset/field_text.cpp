#include "dataset/field_text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>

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

// The conversions of one direction that this thread made last, per text: a table holds the same
// accounts, categories and descriptions in many records, and looking a text up costs a fraction
// of converting it. Short texts only, at most kMaxTexts of them; the memory starts again empty
// when full or when the code page changed.
class TRecentConversions {
 public:
  static constexpr size_t kMaxTexts = 1024;
  static constexpr size_t kMaxTextBytes = 64;

  template <typename Convert>
  std::string Of(std::string_view text, Convert&& convert) {
    if (text.size() > kMaxTextBytes) return convert(text);
    const int code_page = platform::AnsiCodePage();
    if (code_page != FCodePage || FTexts.size() >= kMaxTexts) {
      FTexts.clear();
      FCodePage = code_page;
    }
    FKey.assign(text);
    if (const auto known = FTexts.find(FKey); known != FTexts.end()) return known->second;
    return FTexts.emplace(FKey, convert(text)).first->second;
  }

 private:
  std::unordered_map<std::string, std::string> FTexts;
  std::string FKey;
  int FCodePage = 0;
};

thread_local TRecentConversions to_ansi;
thread_local TRecentConversions from_ansi;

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
  return to_ansi.Of(utf8, [](std::string_view text) { return platform::Utf8ToAnsi(text); });
}

std::string FieldTextFromAnsi(std::string_view ansi) {
  if (IsAscii(ansi) && AsciiConvertsToItself()) return std::string(ansi);
  return from_ansi.Of(ansi, [](std::string_view text) { return platform::AnsiToUtf8(text); });
}

}  // namespace kura

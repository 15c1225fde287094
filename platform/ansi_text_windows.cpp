#include "platform/ansi_text.h"
#include "platform/code_page_tables.h"
#include "platform/unicode_text.h"
#include "platform/windows_api.h"

#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr char16_t kNoCharacter = 0xFFFD;
constexpr uint16_t kNoBytes = 0xFFFF;
// The lowest trail byte of the double-byte code pages (932, 936 and 950 start at 0x40, 949 at
// 0x41).
constexpr uint8_t kFirstTrailByte = 0x40;

// Everything the conversions need, read once from the system's tables for one code page and
// never changed. Going through tables of our own (rather than converting whole texts with the
// API) keeps the rules of this layer on every system: bytes without a character become U+FFFD
// (the API would give private-use or katakana middle-dot characters), characters without their
// own code become "?" (never a best-fit look-alike: a yen sign must not turn into the path
// separator 0x5C), and a trail byte is never read as a character of its own.
struct CodePage : internal::CodePageTables {
  // Single bytes at their value, double-byte characters at (lead << 8 | trail).
  std::vector<char16_t> decode;
  // The bytes of each UTF-16 code unit: a single byte as its value, a double-byte character as
  // (lead << 8 | trail) (always >= 0x8100), kNoBytes when the code page has none.
  std::vector<uint16_t> encode;
};

char16_t DecodeBytes(UINT number, const char* bytes, int length) {
  wchar_t out[4];
  const int n = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes, length, out, 4);
  return n == 1 ? static_cast<char16_t>(out[0]) : kNoCharacter;
}

uint16_t EncodeUnit(UINT number, wchar_t unit) {
  char out[4];
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, &unit, 1, out, sizeof out, "?",
                                    &used_default);
  if (used_default || n < 1 || n > 2) return kNoBytes;
  if (n == 1) return static_cast<uint8_t>(out[0]);
  return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
}

// The case mapping of one single-byte character through Unicode, kept only when the result is
// again one character of the code page that converts back to it.
uint8_t MapSingleByte(const CodePage& page, uint8_t byte, bool upper) {
  const char16_t c = page.decode[byte];
  if (c == kNoCharacter) return byte;
  wchar_t mapped = static_cast<wchar_t>(c);
  if (upper) {
    CharUpperBuffW(&mapped, 1);
  } else {
    CharLowerBuffW(&mapped, 1);
  }
  if (mapped == static_cast<wchar_t>(c)) return byte;
  const uint16_t bytes = page.encode[static_cast<uint16_t>(mapped)];
  if (bytes > 0xFF || page.decode[bytes] != static_cast<char16_t>(mapped)) return byte;
  return static_cast<uint8_t>(bytes);
}

std::unique_ptr<CodePage> BuildSystemCodePage(int number) {
  if (number <= 0 || number > 65535 || !IsValidCodePage(static_cast<UINT>(number))) return nullptr;
  const UINT cp = static_cast<UINT>(number);
  CPINFO info{};
  if (!GetCPInfo(cp, &info) || info.MaxCharSize > 2) return nullptr;

  auto page = std::make_unique<CodePage>();
  page->number = number;
  page->double_byte = info.MaxCharSize == 2;
  if (page->double_byte) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
        page->lead[static_cast<size_t>(b)] = true;
    }
    if (!page->HasLeadBytes()) return nullptr;  // no lead-byte rule to split texts by
  }

  page->decode.assign(page->double_byte ? 65536 : 256, kNoCharacter);
  for (int b = 0; b < 256; ++b) {
    if (page->lead[static_cast<size_t>(b)]) {
      for (int trail = 1; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
        page->decode[static_cast<size_t>(b << 8 | trail)] = DecodeBytes(cp, pair, 2);
      }
    } else {
      const char byte = static_cast<char>(b);
      page->decode[static_cast<size_t>(b)] = DecodeBytes(cp, &byte, 1);
    }
  }
  page->encode.assign(65536, kNoBytes);
  for (int unit = 0; unit < 65536; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // a lone surrogate has no code
    page->encode[static_cast<size_t>(unit)] = EncodeUnit(cp, static_cast<wchar_t>(unit));
  }

  if (page->double_byte) {
    // CharUpperA of a double-byte code page changes only the ASCII letters.
    page->MapAsciiCaseOnly();
    return page;
  }
  for (int b = 0x20; b < 256; ++b) {
    page->upper[static_cast<size_t>(b)] = MapSingleByte(*page, static_cast<uint8_t>(b), true);
    page->lower[static_cast<size_t>(b)] = MapSingleByte(*page, static_cast<uint8_t>(b), false);
  }
  return page;
}

const CodePage& Active() {
  return static_cast<const CodePage&>(internal::ActiveCodePage());
}

}  // namespace

namespace internal {

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const std::wstring wide = Utf8ToWide(utf8);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return WideToUtf8(std::wstring(utf16.begin(), utf16.end()));
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // Without MB_ERR_INVALID_CHARS ill-formed sequences become U+FFFD.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::string WideToAnsi(std::wstring_view wide) {
  return Utf16ToAnsi(std::u16string(wide.begin(), wide.end()));
}

char32_t FoldCase(char32_t c) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  // The file system compares names by their upper-case forms.
  wchar_t unit = static_cast<wchar_t>(c);
  CharUpperBuffW(&unit, 1);
  return static_cast<char32_t>(unit);
}

std::unique_ptr<CodePageTables> BuildCodePage(int number) { return BuildSystemCodePage(number); }

int SystemAnsiCodePage() { return static_cast<int>(GetACP()); }

}  // namespace internal

std::u16string AnsiToUtf16(std::string_view ansi) {
  const CodePage& page = Active();
  std::u16string out;
  out.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size();) {
    const auto byte = static_cast<uint8_t>(ansi[i]);
    if (page.lead[byte]) {
      // A lead byte at the end or before a byte that no double-byte code page takes as a trail
      // byte (below 0x40: zero, controls, blanks, commas, quotes) has no character, and that
      // byte stays a character of its own.
      if (i + 1 < ansi.size() && static_cast<uint8_t>(ansi[i + 1]) >= kFirstTrailByte) {
        out.push_back(page.decode[static_cast<size_t>(byte << 8 | static_cast<uint8_t>(ansi[i + 1]))]);
        i += 2;
      } else {
        out.push_back(kNoCharacter);
        ++i;
      }
      continue;
    }
    out.push_back(page.decode[byte]);
    ++i;
  }
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view utf16) {
  const CodePage& page = Active();
  AnsiString out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      ++i;  // a character beyond the BMP: none of these code pages has one
      out += '?';
      continue;
    }
    const uint16_t bytes = page.encode[unit];
    if (bytes == kNoBytes) {
      out += '?';
    } else if (bytes > 0xFF) {
      out += static_cast<char>(bytes >> 8);
      out += static_cast<char>(bytes & 0xFF);
    } else {
      out += static_cast<char>(bytes);
    }
  }
  return out;
}

}  // namespace platform

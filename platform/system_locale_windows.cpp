#include "platform/system_locale.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/locale_table.h"
#include "platform/windows_api.h"

namespace platform {

namespace {

constexpr uint32_t kCompareFlags =
    kNormIgnoreCase | kNormIgnoreNonSpace | kNormIgnoreSymbols | kSortStringSort;

std::wstring LocaleInfo(LCID lcid, LCTYPE type) {
  wchar_t buffer[128];
  const int length = GetLocaleInfoW(lcid, type, buffer, 128);
  return length > 1 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

// Names from the API may hold letters the code page lacks; the list keeps plain ASCII so that a
// name survives every code page (an accented letter becomes its base letter where it can).
std::string AsciiName(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    wchar_t base[4];
    const int n = FoldStringW(MAP_COMPOSITE, &c, 1, base, 4);
    const wchar_t plain = n > 0 ? base[0] : c;
    out += plain > 31 && plain < 127 ? static_cast<char>(plain) : '?';
  }
  return out;
}

const internal::LocaleEntry* TableEntry(uint32_t lcid) {
  for (auto* entry = internal::LocaleTableBegin(); entry != internal::LocaleTableEnd(); ++entry) {
    if (entry->lcid == lcid) return entry;
  }
  return nullptr;
}

std::mutex& EnumerationMutex() {
  static std::mutex mutex;
  return mutex;
}

// EnumSystemLocales passes no context to its callback: it fills this list under the mutex.
std::vector<uint32_t>* enumerated = nullptr;

BOOL CALLBACK CollectLocale(LPWSTR text) {
  const unsigned long lcid = std::wcstoul(text, nullptr, 16);
  if (lcid != 0 && enumerated != nullptr) enumerated->push_back(static_cast<uint32_t>(lcid));
  return TRUE;
}

// Case mapping of one ANSI character; the character itself when its mapping has no exact form in
// the code page or would change its length in bytes.
std::string MapCharacter(std::string_view character, LCID lcid, DWORD flags) {
  const std::u16string wide = AnsiToUtf16(character);
  if (wide.empty() || wide.find(u'\uFFFD') != std::u16string::npos) return std::string(character);
  wchar_t mapped[8];
  const int n = LCMapStringW(lcid, flags, reinterpret_cast<const wchar_t*>(wide.data()),
                             static_cast<int>(wide.size()), mapped, 8);
  if (n <= 0) return std::string(character);
  const std::u16string result(mapped, mapped + n);
  if (result == wide) return std::string(character);
  const std::string back = Utf16ToAnsi(result);
  if (back.size() != character.size() || AnsiToUtf16(back) != result) return std::string(character);
  return back;
}

// Single-byte characters are mapped through a table per code page, locale and flags.
using ByteTable = std::array<uint8_t, 256>;

const ByteTable& SingleByteTable(LCID lcid, DWORD flags) {
  static std::mutex mutex;
  static std::map<std::tuple<int, LCID, DWORD>, std::unique_ptr<ByteTable>> tables;
  const auto key = std::make_tuple(AnsiCodePage(), lcid, flags);
  std::lock_guard<std::mutex> guard(mutex);
  auto& table = tables[key];
  if (!table) {
    table = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      (*table)[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
      if (b == 0 || IsLeadByte(static_cast<uint8_t>(b))) continue;
      const std::string mapped = MapCharacter(std::string_view(&byte, 1), lcid, flags);
      (*table)[static_cast<size_t>(b)] = static_cast<uint8_t>(mapped[0]);
    }
  }
  return *table;
}

}  // namespace

std::vector<SystemLocale> EnumerateSystemLocales() {
  std::vector<uint32_t> ids;
  {
    std::lock_guard<std::mutex> guard(EnumerationMutex());
    enumerated = &ids;
    EnumSystemLocalesW(CollectLocale, LCID_INSTALLED);
    enumerated = nullptr;
  }
  std::vector<SystemLocale> result;
  std::map<std::string, bool> names;
  for (uint32_t lcid : ids) {
    if ((lcid >> 16) != 0 || !IsValidLocale(lcid)) continue;
    SystemLocale locale;
    locale.id = lcid;
    // The names of the locales both systems know are the same on both, so that a table's locale
    // reads the same wherever it is listed.
    if (const internal::LocaleEntry* entry = TableEntry(lcid)) {
      locale.name = entry->name;
      locale.short_name = entry->short_name;
    } else {
      const std::string language = AsciiName(LocaleInfo(lcid, LOCALE_SENGLANGUAGE));
      const std::string country = AsciiName(LocaleInfo(lcid, LOCALE_SENGCOUNTRY));
      if (language.empty() || country.empty()) continue;
      locale.name = language + " (" + country + ")";
      locale.short_name = AsciiName(LocaleInfo(lcid, LOCALE_SABBREVLANGNAME));
    }
    if (locale.short_name.size() != 3 || !names.emplace(locale.name, true).second) continue;
    result.push_back(std::move(locale));
  }
  return result;
}

bool IsValidLocale(uint32_t lcid) {
  return lcid != 0 && lcid != LOCALE_INVARIANT && ::IsValidLocale(lcid, LCID_INSTALLED) != FALSE;
}

uint32_t UserDefaultLocale() {
  // The system's own setting while the code page is the system's; a code page chosen through
  // KURA_CODEPAGE brings the locale that goes with it.
  if (AnsiCodePage() == static_cast<int>(GetACP())) return static_cast<uint32_t>(GetUserDefaultLCID());
  return internal::LocaleOfCodePage(AnsiCodePage());
}

int CompareStringLocale(uint32_t lcid, uint32_t flags, const char* a, int a_length, const char* b,
                        int b_length) {
  if (a == nullptr || b == nullptr || !IsValidLocale(lcid)) return 0;
  const size_t a_size = a_length < 0 ? std::strlen(a) : static_cast<size_t>(a_length);
  const size_t b_size = b_length < 0 ? std::strlen(b) : static_cast<size_t>(b_length);
  // Converted by this layer's own tables, so that the comparison sees the same characters as
  // every other conversion of the text (and the code page need not be the system's).
  const std::u16string wa = AnsiToUtf16(std::string_view(a, a_size));
  const std::u16string wb = AnsiToUtf16(std::string_view(b, b_size));
  return CompareStringW(lcid, flags & kCompareFlags, reinterpret_cast<const wchar_t*>(wa.data()),
                        static_cast<int>(wa.size()), reinterpret_cast<const wchar_t*>(wb.data()),
                        static_cast<int>(wb.size()));
}

std::string MapStringLocale(uint32_t lcid, uint32_t flags, std::string_view text) {
  const bool upper = (flags & kLcmapUppercase) != 0;
  const bool lower = (flags & kLcmapLowercase) != 0;
  if (upper == lower) return std::string(text);
  const bool linguistic = (flags & kLcmapLinguisticCasing) != 0 && IsValidLocale(lcid);
  // Without linguistic casing, or for a locale that is not valid, the rules common to all.
  const LCID casing_locale = linguistic ? lcid : LOCALE_INVARIANT;
  const DWORD map_flags =
      (upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE) | (linguistic ? LCMAP_LINGUISTIC_CASING : 0);
  const ByteTable& table = SingleByteTable(casing_locale, map_flags);
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharLengthAt(text, i);
    if (length == 1) {
      result += static_cast<char>(table[static_cast<uint8_t>(text[i])]);
    } else {
      result += MapCharacter(text.substr(i, length), casing_locale, map_flags);
    }
    i += length;
  }
  return result;
}

}  // namespace platform

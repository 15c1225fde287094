#include "platform/ansi_text.h"
#include "platform/code_page_tables.h"
#include "platform/unicode_text.h"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace platform {

namespace {

// ICU's names for the Windows code pages. The aliases "windows-932" and the like are ambiguous in
// ICU's alias table, so the exact tables are named: ibm-943_P15A-2003 is Shift_JIS with the
// NEC and IBM extensions of Windows (0x5C stays "\", 0x8160 is U+FF5E).
struct CodePageName {
  int number;
  const char* icu_name;
};
constexpr CodePageName kCodePageNames[] = {
    {932, "ibm-943_P15A-2003"},   {936, "windows-936-2000"},    {949, "windows-949-2000"},
    {950, "windows-950-2000"},    {874, "windows-874-2000"},    {437, "ibm-437_P100-1995"},
    {850, "ibm-850_P100-1995"},   {1250, "windows-1250"},       {1251, "windows-1251"},
    {1252, "windows-1252"},       {1253, "windows-1253"},       {1254, "windows-1254"},
    {1255, "windows-1255"},       {1256, "windows-1256"},       {1257, "windows-1257"},
    {1258, "windows-1258"},
};

// What the conversions need beside the byte tables.
struct CodePage : internal::CodePageTables {
  std::string icu_name;
  // The table of ICU's Shift_JIS with the Windows extensions keeps IBM's order of three control
  // codes (0x1A is U+001C, 0x1C is U+007F, 0x7F is U+001A); Windows maps every byte below 0x80
  // to itself. Conversions put them back in place (no double-byte character is a control code).
  bool swapped_controls = false;
};

// The Windows code unit of a control code as ICU's IBM table decodes it, and back.
char16_t ControlFromIbm(char16_t unit) {
  switch (unit) {
    case 0x1C: return 0x1A;
    case 0x7F: return 0x1C;
    case 0x1A: return 0x7F;
    default: return unit;
  }
}
char16_t ControlToIbm(char16_t unit) {
  switch (unit) {
    case 0x1A: return 0x1C;
    case 0x1C: return 0x7F;
    case 0x7F: return 0x1A;
    default: return unit;
  }
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Undecodable bytes become U+FFFD. ICU's own substitute would give U+001A for code pages whose
// substitution byte is 0x1A, which could not be told from a real 0x1A.
void ToUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  static const UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

ConverterPtr OpenConverter(const std::string& icu_name) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(icu_name.c_str(), &error));
  if (U_FAILURE(error) || !converter) return nullptr;
  // No best-fit mappings: a character without its own code becomes "?", so that for example a
  // yen sign never turns into the path separator 0x5C.
  ucnv_setFallback(converter.get(), false);
  ucnv_setSubstChars(converter.get(), "?", 1, &error);
  ucnv_setToUCallBack(converter.get(), ToUnicodeReplacement, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return nullptr;
  return converter;
}

// Converts one character (one or two bytes) to a code point; -1 when it has no mapping.
UChar32 DecodeOne(UConverter* converter, const char* bytes, int length) {
  UChar buffer[4];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter, buffer, 4, bytes, length, &error);
  if (U_FAILURE(error) || n <= 0) return -1;
  UChar32 c;
  int32_t i = 0;
  U16_NEXT(buffer, i, n, c);
  if (i != n || c == 0xFFFD) return -1;
  return c;
}

// Converts one code point to the code page; the bytes, or "" when it has no exact mapping.
std::string EncodeOne(UConverter* converter, UChar32 c) {
  UChar units[2];
  int32_t length = 0;
  UBool unused = false;
  U16_APPEND(units, length, 2, c, unused);
  (void)unused;
  char out[8];
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  const int32_t n = ucnv_fromUChars(converter, out, sizeof out, units, length, &error);
  if (U_FAILURE(error) || n <= 0) return std::string();
  return std::string(out, static_cast<size_t>(n));
}

void SetDoubleByteLeads(CodePage& page) {
  auto set_range = [&page](int first, int last) {
    for (int b = first; b <= last; ++b) page.lead[static_cast<size_t>(b)] = true;
  };
  switch (page.number) {
    case 932:
      set_range(0x81, 0x9F);
      set_range(0xE0, 0xFC);
      break;
    case 936:
    case 949:
    case 950:
      set_range(0x81, 0xFE);
      break;
    default:
      break;
  }
}

std::unique_ptr<CodePage> BuildIcuCodePage(int number) {
  std::string icu_name;
  for (const CodePageName& entry : kCodePageNames) {
    if (entry.number == number) icu_name = entry.icu_name;
  }
  if (icu_name.empty()) icu_name = "windows-" + std::to_string(number);
  ConverterPtr converter = OpenConverter(icu_name);
  if (!converter) return nullptr;

  auto page = std::make_unique<CodePage>();
  page->number = number;
  page->icu_name = icu_name;
  page->swapped_controls = icu_name == "ibm-943_P15A-2003";
  const int max_bytes = ucnv_getMaxCharSize(converter.get());
  page->double_byte = max_bytes > 1;
  if (page->double_byte) {
    SetDoubleByteLeads(*page);
    // Multi-byte code pages other than the four double-byte ones have no lead-byte rule here.
    if (!page->HasLeadBytes() || max_bytes > 2) return nullptr;
    page->MapAsciiCaseOnly();
    return page;
  }
  for (int b = 0x20; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const UChar32 c = DecodeOne(converter.get(), &byte, 1);
    if (c < 0) continue;
    auto map = [&](UChar32 mapped) -> int {
      if (mapped == c) return b;
      const std::string encoded = EncodeOne(converter.get(), mapped);
      if (encoded.size() != 1) return b;
      // Only a mapping that converts back to the same character counts.
      if (DecodeOne(converter.get(), encoded.data(), 1) != mapped) return b;
      return static_cast<uint8_t>(encoded[0]);
    };
    page->upper[static_cast<size_t>(b)] = static_cast<uint8_t>(map(u_toupper(c)));
    page->lower[static_cast<size_t>(b)] = static_cast<uint8_t>(map(u_tolower(c)));
  }
  return page;
}

const CodePage& Active() {
  return static_cast<const CodePage&>(internal::ActiveCodePage());
}

// One converter per thread for the active code page: ICU converters keep state and must not be
// shared between threads.
UConverter* ThreadConverter(const CodePage& page) {
  struct Cached {
    int number = 0;
    ConverterPtr converter;
  };
  thread_local Cached cached;
  if (!cached.converter || cached.number != page.number) {
    cached.converter = OpenConverter(page.icu_name);
    cached.number = page.number;
  }
  return cached.converter.get();
}


}  // namespace

namespace internal {

std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return std::u16string();
  std::u16string out(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &error);
  if (U_FAILURE(error)) return std::u16string();
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) return std::string();
  std::string out(utf16.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) return std::string();
  out.resize(static_cast<size_t>(length));
  return out;
}

char32_t FoldCase(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::unique_ptr<CodePageTables> BuildCodePage(int number) { return BuildIcuCodePage(number); }

// No system code page here: KURA_CODEPAGE or the Japanese default decide.
int SystemAnsiCodePage() { return 0; }

}  // namespace internal

using internal::Utf16ToUtf8;
using internal::Utf8ToUtf16;

std::u16string AnsiToUtf16(std::string_view ansi) {
  if (ansi.empty()) return std::u16string();
  const CodePage& page = Active();
  UConverter* converter = ThreadConverter(page);
  std::u16string out(ansi.size() * 2, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                    static_cast<int32_t>(out.size()), ansi.data(),
                    static_cast<int32_t>(ansi.size()), &error);
  if (U_FAILURE(error)) return std::u16string();
  out.resize(static_cast<size_t>(length));
  if (page.swapped_controls) {
    for (char16_t& unit : out) unit = ControlFromIbm(unit);
  }
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view utf16) {
  if (utf16.empty()) return AnsiString();
  const CodePage& page = Active();
  UConverter* converter = ThreadConverter(page);
  std::u16string ibm_controls;
  if (page.swapped_controls) {
    ibm_controls.assign(utf16);
    for (char16_t& unit : ibm_controls) unit = ControlToIbm(unit);
    utf16 = ibm_controls;
  }
  std::string out(utf16.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 1, '\0');
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length =
      ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(utf16.data()),
                      static_cast<int32_t>(utf16.size()), &error);
  if (U_FAILURE(error)) return AnsiString();
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace platform

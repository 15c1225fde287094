/*
 * Keeps the active code page's byte tables and the helpers that walk text with them. Each code
 * page is built once, on first request, in a registry guarded by a mutex, and is never freed. The
 * active page is published through an atomic pointer, so readers take no lock. The first reader
 * picks it from KURA_CODEPAGE, then the system's code page, then 932, and SetAnsiCodePage replaces
 * it later. Case mapping and length helpers consult the page's lead table, so a trail byte is
 * never mapped or split; UTF-8 conversions pass through UTF-16.
 */
#include "platform/ansi_text.h"
#include "platform/code_page_tables.h"
#include "platform/unicode_text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace internal {

// Every byte starts out mapping to itself in both case tables, so any byte a builder leaves alone
// stays unchanged.
CodePageTables::CodePageTables() {
  for (int b = 0; b < 256; ++b) {
    upper[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
    lower[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  }
}

// Only the ASCII letters move, by 32: 'a' (0x61) becomes 'A' (0x41), and 'A' becomes 'a'.
void CodePageTables::MapAsciiCaseOnly() {
  for (int b = 'a'; b <= 'z'; ++b) upper[static_cast<size_t>(b)] = static_cast<uint8_t>(b - 32);
  for (int b = 'A'; b <= 'Z'; ++b) lower[static_cast<size_t>(b)] = static_cast<uint8_t>(b + 32);
}

bool CodePageTables::HasLeadBytes() const {
  for (bool is_lead : lead) {
    if (is_lead) return true;
  }
  return false;
}

}  // namespace internal

namespace {

using internal::CodePageTables;

constexpr int kDefaultCodePage = 932;

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Code pages stay alive for the life of the process, so that a reference taken by one thread
// stays valid while another switches the active page.
const CodePageTables* FindOrBuildCodePage(int number) {
  static std::map<int, std::unique_ptr<CodePageTables>> pages;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = pages.find(number);
  if (it != pages.end()) return it->second.get();
  std::unique_ptr<CodePageTables> page = internal::BuildCodePage(number);
  // A number that cannot be built is not cached, so a later request tries to build it again.
  if (!page) return nullptr;
  const CodePageTables* result = page.get();
  pages.emplace(number, std::move(page));
  return result;
}

std::atomic<const CodePageTables*> active_page{nullptr};

const CodePageTables* InitialCodePage() {
  // Only a whole decimal number from 1 to 65535 counts; "1252x", "0" or an empty value fall
  // through to the system's page.
  if (const char* value = std::getenv("KURA_CODEPAGE"); value != nullptr && *value != '\0') {
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end != nullptr && *end == '\0' && number > 0 && number < 65536) {
      if (const CodePageTables* page = FindOrBuildCodePage(static_cast<int>(number))) return page;
    }
  }
  // A result of 0 means there is no system code page, and the 932 default decides.
  if (const int system = internal::SystemAnsiCodePage(); system > 0) {
    if (const CodePageTables* page = FindOrBuildCodePage(system)) return page;
  }
  return FindOrBuildCodePage(kDefaultCodePage);
}

void MapBuffer(char* buffer, size_t length, const std::array<uint8_t, 256> CodePageTables::*table) {
  const CodePageTables& page = internal::ActiveCodePage();
  const std::array<uint8_t, 256>& map = page.*table;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(buffer[i]);
    // A lead byte at the end of the buffer, or before a zero byte, has no trail byte and is mapped
    // as a single byte.
    if (page.lead[byte] && i + 1 < length && buffer[i + 1] != '\0') {
      ++i;  // the trail byte belongs to the character and is never mapped on its own
      continue;
    }
    buffer[i] = static_cast<char>(map[byte]);
  }
}

}  // namespace

const internal::CodePageTables& internal::ActiveCodePage() {
  const CodePageTables* page = active_page.load(std::memory_order_acquire);
  if (page == nullptr) {
    // call_once runs InitialCodePage only once even when threads race here. The compare-exchange
    // writes only while the pointer is still null, so a page already stored by SetAnsiCodePage is
    // kept.
    static std::once_flag once;
    std::call_once(once, [] {
      const CodePageTables* expected = nullptr;
      active_page.compare_exchange_strong(expected, InitialCodePage(), std::memory_order_acq_rel);
    });
    page = active_page.load(std::memory_order_acquire);
  }
  return *page;
}

int AnsiCodePage() { return internal::ActiveCodePage().number; }

bool SetAnsiCodePage(int code_page) {
  internal::ActiveCodePage();  // the environment's choice must not overwrite this one later
  const CodePageTables* page = FindOrBuildCodePage(code_page);
  if (page == nullptr) return false;
  active_page.store(page, std::memory_order_release);
  return true;
}

bool IsDoubleByteCodePage() { return internal::ActiveCodePage().double_byte; }

bool IsLeadByte(uint8_t byte) { return internal::ActiveCodePage().lead[byte]; }

size_t CharLengthAt(std::string_view s, size_t index) {
  if (index >= s.size()) return 0;
  const CodePageTables& page = internal::ActiveCodePage();
  // For "\x82\xA0" with 0x82 a lead byte, this gives 2 at index 0; for "\x82" alone it gives 1.
  if (page.lead[static_cast<uint8_t>(s[index])] && index + 1 < s.size() && s[index + 1] != '\0')
    return 2;
  return 1;
}

void AnsiUpperBuffer(char* buffer, size_t length) {
  MapBuffer(buffer, length, &CodePageTables::upper);
}

void AnsiLowerBuffer(char* buffer, size_t length) {
  MapBuffer(buffer, length, &CodePageTables::lower);
}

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
  // Text that already fits is returned whole without walking its characters.
  if (s.size() <= max_bytes) return AnsiString(s);
  size_t end = 0;
  // Example: max_bytes 3 with "ab" followed by a two-byte character. end goes 0→1→2, then next is
  // 4, which is over 3, so the loop stops and the result is "ab".
  while (end < s.size()) {
    const size_t next = end + CharLengthAt(s, end);
    if (next > max_bytes) break;
    end = next;
  }
  return AnsiString(s.substr(0, end));
}

}  // namespace platform

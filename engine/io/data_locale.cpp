/*
 * Builds the engine's list of collations from the locales the platform reports. Each entry is a
 * TDataLocale that holds its owner, its identifier, its long and short names, and a character map
 * constructed from the identifier.
 */
#include "engine/io/data_locale.h"

#include <algorithm>
#include <utility>

#include "platform/system_locale.h"

namespace kura {
namespace {

constexpr int32_t kGermanGermanyLanguageID = 0x0407;  // primary language 7, sub-language 1

}  // namespace

// The character map receives only the identifier here. The header says the map itself is built on
// its first use.
TDataLocale::TDataLocale(TDataEngine* owner, int32_t id, AnsiString name, AnsiString short_name)
    : FDataEngine(owner),
      FID(id),
      FName(std::move(name)),
      FShortName(std::move(short_name)),
      FCharMap(id) {}

std::vector<std::unique_ptr<TDataLocale>> BuildLocaleList(TDataEngine* owner) {
  std::vector<platform::SystemLocale> system = platform::EnumerateSystemLocales();
  // Only the 16-bit language identifier counts; locales without an abbreviated name are not
  // offered.
  for (auto& locale : system) locale.id &= 0xFFFF;
  // Entries with an empty abbreviated name are dropped before sorting, so they never reach the
  // list.
  std::erase_if(system, [](const platform::SystemLocale& l) { return l.short_name.empty(); });
  // Because the sort is stable, locales whose names compare equal keep the order in which the
  // platform enumerated them.
  std::stable_sort(system.begin(), system.end(),
                   [](const platform::SystemLocale& a, const platform::SystemLocale& b) {
                     return platform::CompareStrUserDefault(a.name, b.name) < 0;
                   });

  std::vector<std::unique_ptr<TDataLocale>> list;
  // The two extra slots are for the ANSI Standard entry and the German phone-book entry.
  list.reserve(system.size() + 2);
  // ANSI Standard is pushed before the sorted locales, so it is always at index 0.
  list.push_back(std::make_unique<TDataLocale>(owner, kAnsiStandardLocaleID,
                                               kAnsiStandardLocaleName,
                                               kAnsiStandardLocaleShortName));
  bool phone_book_added = false;
  for (const auto& locale : system) {
    list.push_back(std::make_unique<TDataLocale>(owner, static_cast<int32_t>(locale.id),
                                                 locale.name, locale.short_name));
    // After masking, different system identifiers can collapse to the same value: 0x10407 & 0xFFFF
    // gives 0x0407. The flag keeps the phone-book entry to one copy, placed after the first match.
    if (locale.id == kGermanGermanyLanguageID && !phone_book_added) {
      list.push_back(std::make_unique<TDataLocale>(owner, kGermanPhoneBookLocaleID,
                                                   kGermanPhoneBookLocaleName,
                                                   kGermanPhoneBookLocaleShortName));
      phone_book_added = true;
    }
  }
  return list;
}

}  // namespace kura

#include "platform/regional_settings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// The first character of the format that can separate numbers: not a letter, not a quote (which
// starts literal text), and a single byte.
char SeparatorOfFormat(const std::string& format) {
  for (char c : format) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) break;
    if (std::isalpha(byte) || c == '\'' || c == '"') continue;
    return c;
  }
  return '/';
}

// A one-character variable that is not a digit, or 0 when unset or unusable: a digit as
// separator would make numbers unreadable.
char SeparatorFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0' || value[1] != '\0') return 0;
  if (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-' || value[0] == '+')
    return 0;
  return value[0];
}

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

RegionalSettings& Storage() {
  static RegionalSettings settings = RegionalSettingsFromEnvironment();
  return settings;
}

}  // namespace

RegionalSettings RegionalSettingsFromEnvironment() {
  RegionalSettings settings;
  if (const char* format = std::getenv("KURA_SHORT_DATE_FORMAT"); format != nullptr && *format)
    settings.short_date_format = format;
  settings.date_separator = SeparatorOfFormat(settings.short_date_format);
  if (const char* separator = std::getenv("KURA_DATE_SEPARATOR");
      separator != nullptr && separator[0] != '\0' && separator[1] == '\0')
    settings.date_separator = separator[0];
  if (const char decimal = SeparatorFromEnvironment("KURA_DECIMAL_SEPARATOR"))
    settings.decimal_separator = decimal;
  if (const char thousand = SeparatorFromEnvironment("KURA_THOUSAND_SEPARATOR"))
    settings.thousand_separator = thousand;
  // Equal separators would make "1,234" ambiguous; a European decimal comma with the default
  // thousands comma becomes the usual "1.234,5".
  if (settings.thousand_separator == settings.decimal_separator)
    settings.thousand_separator = settings.decimal_separator == ',' ? '.' : ',';
  return settings;
}

const RegionalSettings& GetRegionalSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Storage();
}

void SetRegionalSettings(const RegionalSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Storage() = settings;
}

}  // namespace platform

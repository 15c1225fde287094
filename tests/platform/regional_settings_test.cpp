/*
 * Checks how regional settings are built from the KURA_* environment variables. When the variables
 * are unset, the settings are those of a Japanese system. The date separator comes from the format
 * or from an override. Number separators are validated. ScopedEnv sets a variable for one scope,
 * and nullptr unsets it. A death test covers the process-wide copy behind GetRegionalSettings,
 * which is read at first use and can be replaced as a whole.
 */
#include "platform/regional_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/environment.h"
#include "tests/support/scoped_env.h"

namespace {

using kura_test::ScopedEnv;

TEST(RegionalSettings, DefaultsAreThoseOfAJapaneseSystem) {
  // With both variables unset, every field keeps its default, including the separators that
  // nothing here sets.
  ScopedEnv format("KURA_SHORT_DATE_FORMAT", nullptr);
  ScopedEnv separator("KURA_DATE_SEPARATOR", nullptr);
  const platform::RegionalSettings settings = platform::RegionalSettingsFromEnvironment();
  EXPECT_EQ(settings.short_date_format, "yyyy/MM/dd");
  EXPECT_EQ(settings.date_separator, '/');
  EXPECT_EQ(settings.time_separator, ':');
  EXPECT_EQ(settings.decimal_separator, '.');
}

TEST(RegionalSettings, EnvironmentSetsFormatAndSeparator) {
  const struct {
    const char* format;
    const char* separator;
    const char* expected_format;
    char expected_separator;
  } cases[] = {
      {"dd.MM.yyyy", nullptr, "dd.MM.yyyy", '.'},
      {"d-M-yy", nullptr, "d-M-yy", '-'},
      {"dd.MM.yyyy", "/", "dd.MM.yyyy", '/'},
      {"yyyyMMdd", nullptr, "yyyyMMdd", '/'},          // no separator in the format
      {"yyyy'x'MM x dd", nullptr, "yyyy'x'MM x dd", ' '},  // quotes start literal text
      {"MM/dd/yyyy", "--", "MM/dd/yyyy", '/'},         // not one character: ignored
      {"", "", "yyyy/MM/dd", '/'},                     // empty: the defaults
  };
  // Each row sets or unsets both variables before reading. The date separator is taken from the
  // format, skipping quoted literal text, unless KURA_DATE_SEPARATOR holds exactly one character.
  // A format with no separator leaves the default '/'.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ScopedEnv format("KURA_SHORT_DATE_FORMAT", c.format);
    ScopedEnv separator("KURA_DATE_SEPARATOR", c.separator);
    const platform::RegionalSettings settings = platform::RegionalSettingsFromEnvironment();
    EXPECT_EQ(settings.short_date_format, c.expected_format);
    EXPECT_EQ(settings.date_separator, c.expected_separator);
  }
}

TEST(RegionalSettings, EnvironmentSetsNumberSeparators) {
  const struct {
    const char* decimal;
    const char* thousand;
    char expected_decimal;
    char expected_thousand;
  } cases[] = {
      {nullptr, nullptr, '.', ','},
      {",", ".", ',', '.'},
      {",", nullptr, ',', '.'},  // would equal the default thousands comma
      {".", ".", '.', ','},      // equal: the thousands separator gives way
      {",", " ", ',', ' '},
      {"5", "'", '.', '\''},     // a digit is refused
      {"-", "ab", '.', ','},     // a sign, and more than one character, are refused
  };
  // The two separators are kept apart: a ',' decimal moves the default thousands comma to '.', and
  // '.' for both keeps the default comma. Digits, signs and values longer than one character fall
  // back to the defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.decimal ? c.decimal : "(unset)") << " "
                                    << (c.thousand ? c.thousand : "(unset)"));
    ScopedEnv decimal("KURA_DECIMAL_SEPARATOR", c.decimal);
    ScopedEnv thousand("KURA_THOUSAND_SEPARATOR", c.thousand);
    const platform::RegionalSettings settings = platform::RegionalSettingsFromEnvironment();
    EXPECT_EQ(settings.decimal_separator, c.expected_decimal);
    EXPECT_EQ(settings.thousand_separator, c.expected_thousand);
  }
}

// The threadsafe style re-executes the test binary for the child, so the first call to
// GetRegionalSettings happens there, with the environment set just below.
TEST(RegionalSettings, AreReadOnceAtFirstUseAndCanBeReplaced) {
  // A fresh process is needed: the settings are fixed at first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv format("KURA_SHORT_DATE_FORMAT", "dd.MM.yyyy");
  ScopedEnv separator("KURA_DATE_SEPARATOR", nullptr);
  // The environment is changed after first use. The format read stays "dd.MM.yyyy", and the
  // reference taken earlier still reports '.'. SetRegionalSettings then replaces the whole set.
  // The exit code carries both results back to the parent.
  EXPECT_EXIT(
      {
        const platform::RegionalSettings& first = platform::GetRegionalSettings();
        platform::SetEnv("KURA_SHORT_DATE_FORMAT", "MM/dd/yyyy");
        const bool read_once = platform::GetRegionalSettings().short_date_format == "dd.MM.yyyy" &&
                               first.date_separator == '.';
        platform::RegionalSettings replaced;
        replaced.short_date_format = "yyyy-MM-dd";
        platform::SetRegionalSettings(replaced);
        const bool set = platform::GetRegionalSettings().short_date_format == "yyyy-MM-dd";
        std::exit(read_once && set ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

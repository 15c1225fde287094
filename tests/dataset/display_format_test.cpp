/*
 * Tests kura's number and date text: FormatFloat and FormatInteger render values through format
 * strings, ParseFloat and ParseInteger read edit text back, and FormatDayNumber, FormatDateTime
 * and ParseDateText do the same for dates. Every call takes regional settings: Japanese() uses the
 * defaults and German() swaps both separators and sets a dotted short date. Format strings use #
 * for optional and 0 for forced digits, a comma for grouping, ';' between sections for positive,
 * negative and zero values, and quotes around literal text.
 */
#include "dataset/display_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dataset/date_format.h"
#include "engine/format/date_time.h"

namespace {

using kura::FormatFloat;

// The default settings group with ',' and mark decimals with '.', as the expected strings show.
platform::RegionalSettings Japanese() { return platform::RegionalSettings(); }

platform::RegionalSettings German() {
  platform::RegionalSettings settings;
  settings.decimal_separator = ',';
  settings.thousand_separator = '.';
  settings.short_date_format = "dd.MM.yyyy";
  settings.date_separator = '.';
  return settings;
}

// "#,###" has no forced digit, so any value that rounds to zero prints as ""; "#,##0" and "0"
// force one digit. Halves round away from zero: 2.5 gives 3 and -1234.5 gives -1,235.
TEST(DisplayFormat, CashBookFormatsRoundHalfAwayFromZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* hash;      // "#,###"
    const char* zero;      // "#,##0"
    const char* edit;      // "0"
  } cases[] = {
      {0, "", "0", "0"},
      {0.5, "1", "1", "1"},
      {2.5, "3", "3", "3"},
      {1.5, "2", "2", "2"},
      {0.4, "", "0", "0"},
      {-0.4, "", "0", "0"},  // rounds to zero: no sign
      {-1234.5, "-1,235", "-1,235", "-1235"},
      {1234567, "1,234,567", "1,234,567", "1234567"},
      {999.5, "1,000", "1,000", "1000"},
      {1e12, "1,000,000,000,000", "1,000,000,000,000", "1000000000000"},
      {nan, "NaN", "NaN", "NaN"},
      {inf, "INF", "INF", "INF"},
      {-inf, "-INF", "-INF", "-INF"},
  };
  // Each value goes through all three formats, so the rounding is checked with and without
  // grouping.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatFloat("#,###", c.value, Japanese()), c.hash);
    EXPECT_EQ(FormatFloat("#,##0", c.value, Japanese()), c.zero);
    EXPECT_EQ(FormatFloat("0", c.value, Japanese()), c.edit);
  }
}

TEST(DisplayFormat, DecimalsSectionsAndSeparators) {
  const struct {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"0.00", 1.005, "1.01"},  // the decimal value 1.005, not its binary neighbour
      {"0.00", 2.675, "2.68"},
      {"#,##0.##", 1234.5, "1,234.5"},
      {"0.0#", 3, "3.0"},
      {"#,##0;(#,##0)", -1500, "(1,500)"},
      {"#,##0;-#,##0;'zero'", 0, "zero"},
      {"'\xC2\xA5'#,##0", 1200, "\xC2\xA5" "1,200"},
      {"", 0.1 + 0.2, "0.3"},
      {"", 1234.5, "1234.5"},
      {"", 1e20, "1E+20"},
      {"#,##0", 1e300, nullptr},  // only: no crash and every digit there
  };
  // A second section formats negatives without the sign, so -1500 under "(#,##0)" gives "(1,500)";
  // a third section formats zero, here as a literal. An empty format writes the shortest plain
  // form: 0.1 + 0.2 gives "0.3" and 1e20 gives "1E+20".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string text = FormatFloat(c.format, c.value, Japanese());
    if (c.expected != nullptr) {
      EXPECT_EQ(text, c.expected);
    } else {
      // 1e300 has 301 integer digits, which group into 101 blocks (the first of one digit) with
      // 100 separators between them.
      EXPECT_EQ(text.size(), 301u + 100u);  // 301 digits and 100 separators
    }
  }
  // Under German settings -1234567.891 groups with '.', uses ',' before the decimals and rounds to
  // .89.
  EXPECT_EQ(FormatFloat("#,##0.00", -1234567.891, German()), "-1.234.567,89");
  // The most negative int64 has no positive counterpart, yet its full digits are printed.
  EXPECT_EQ(kura::FormatInteger("#,###", std::numeric_limits<int64_t>::min(), Japanese()),
            "-9,223,372,036,854,775,808");
  EXPECT_EQ(kura::FormatInteger("#,###", 0, Japanese()), "");
}

// Parsing skips surrounding spaces, accepts grouping separators, a sign and an exponent, and
// rejects a leading separator, a bare "-", a missing exponent or an exponent beyond the double
// range such as 1e999.
TEST(DisplayFormat, EditTextReadsBackByTheSameRules) {
  const struct {
    const char* text;
    bool german;
    bool ok;
    double value;
  } cases[] = {
      {"1234", false, true, 1234},       {" -1,234.5 ", false, true, -1234.5},
      {"1.234,5", true, true, 1234.5},   {"1,5", true, true, 1.5},
      {"+3e2", false, true, 300},        {"", false, false, 0},
      {"12a", false, false, 0},          {"1.2.3", false, false, 0},
      {",5", false, false, 0},           {"1e", false, false, 0},
      {"1e999", false, false, 0},        {"-", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(kura::ParseFloat(c.text, c.german ? German() : Japanese(), &value), c.ok);
    if (c.ok) {
      // The value is compared only for accepted text, since a refused parse gives no value to
      // check.
      EXPECT_EQ(value, c.value);
    }
  }
  int64_t whole = 0;
  EXPECT_TRUE(kura::ParseInteger("-1,234", Japanese(), &whole));
  EXPECT_EQ(whole, -1234);
  // A fraction is refused for an integer, and 20 digits exceed the int64 range.
  EXPECT_FALSE(kura::ParseInteger("1.5", Japanese(), &whole));
  EXPECT_FALSE(kura::ParseInteger("99999999999999999999", Japanese(), &whole));
}

TEST(DateFormat, ShortDateShowsAndReadsBack) {
  int32_t day = 0;
  ASSERT_TRUE(kura::TryEncodeDate(2024, 3, 5, &day));
  EXPECT_EQ(kura::FormatDayNumber("yyyy/MM/dd", day, Japanese()), "2024/03/05");
  EXPECT_EQ(kura::FormatDayNumber(German().short_date_format, day, German()), "05.03.2024");
  EXPECT_EQ(kura::FormatDayNumber("d/M/yy", day, German()), "5.3.24");
  // Day number 0 formats as empty text.
  EXPECT_EQ(kura::FormatDayNumber("yyyy/MM/dd", 0, Japanese()), "");
  // The time part is in milliseconds: 13 * 3600000 + 7 * 60000 = 47220000 is 13:07.
  EXPECT_EQ(kura::FormatDateTime("yyyy/MM/dd HH:mm", day, 13 * 3600000 + 7 * 60000, Japanese()),
            "2024/03/05 13:07");

  const struct {
    const char* text;
    bool german;
    bool ok;
    int year, month, mday;
  } cases[] = {
      {"2024/03/05", false, true, 2024, 3, 5},
      {" 2024 / 3 / 5 /", false, true, 2024, 3, 5},
      {"3/5", false, true, 2030, 3, 5},          // two numbers: the current year
      {"24/3/5", false, true, 2024, 3, 5},       // two-digit year in the window
      {"79/3/5", false, true, 2079, 3, 5},       // the window is 1980..2079
      {"80/3/5", false, true, 1980, 3, 5},
      {"05.03.2024", true, true, 2024, 3, 5},
      {"2024/02/30", false, false, 0, 0, 0},
      {"2024/03/05/1", false, false, 0, 0, 0},
      {"2024-03-05", false, false, 0, 0, 0},
      {"20245/1/1", false, false, 0, 0, 0},
      {"", false, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t parsed = 0;
    // 2030 is passed as the current year; the separator must be the one in the settings, so
    // "2024-03-05" fails under the defaults, and an extra fourth number or a five-digit year is
    // refused while spaces and a trailing separator are accepted.
    const bool ok = kura::ParseDateText(c.text, c.german ? German() : Japanese(), 2030, &parsed);
    EXPECT_EQ(ok, c.ok);
    // Compared only when both expected and actual succeed, so an unexpected success is reported
    // once, by the check above.
    if (ok && c.ok) {
      int32_t expected = 0;
      ASSERT_TRUE(kura::TryEncodeDate(c.year, c.month, c.mday, &expected));
      EXPECT_EQ(parsed, expected);
    }
  }
}

}  // namespace

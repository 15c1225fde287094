/*
 * Tests the two field readers of the import: TryReadDate, which reads a date under a TDateReading
 * (short date format, date separator, current year), and TryReadWholeNumber, which reads a signed
 * 32-bit whole number. Both suites are parameterised: each case gives a text and either the
 * expected value or a refusal. Dates are compared through kura::FormatDate so that a failing case
 * prints dates. One more test checks that TDateReading::FromSystem takes its format and separator
 * from the platform regional settings.
 */
#include "app/import/v7_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/format/date_time.h"
#include "platform/regional_settings.h"

namespace {

using sorami::TDateReading;
using sorami::TryReadDate;
using sorami::TryReadWholeNumber;

// Year-month-day order with current year 2025, which puts the two-digit year window at 1975 to
// 2074: 75 reads as 1975 and 74 as 2074.
const TDateReading kJapan{.short_date_format = "yyyy/MM/dd", .date_separator = '/', .current_year = 2025};
const TDateReading kGerman{.short_date_format = "dd.MM.yyyy", .date_separator = '.', .current_year = 2025};
// Month-first order with single-letter fields; two-digit month and day are still accepted.
const TDateReading kAmerican{.short_date_format = "M/d/yyyy", .date_separator = '/', .current_year = 2025};
// A format with no y, M or d letter; NoLetterMeansMonthFirst expects such a format to read month,
// day, year.
const TDateReading kNoOrder{.short_date_format = "'x'", .date_separator = '-', .current_year = 2025};
// A blank as separator: BlankSeparator accepts several blanks in a row, and
// BlankSeparatorNeedsABlank refuses digits run together.
const TDateReading kBlankSeparated{.short_date_format = "yyyy MM dd", .date_separator = ' ', .current_year = 2025};
// Current year 2070 moves the window to 2020 through 2119: 20 reads as 2020, 19 as 2119.
const TDateReading kIn2070{.short_date_format = "yyyy/MM/dd", .date_separator = '/', .current_year = 2070};
// A format starting with a small g lets a date begin with an era name, its first character or its
// Latin initial in either case, optionally followed by a blank.
const TDateReading kEra{.short_date_format = "ggyy/MM/dd", .date_separator = '/', .current_year = 2025};
// Upper-case G does not enable eras: EraNeedsSmallG expects a refusal.
const TDateReading kEraUpperCaseFormat{.short_date_format = "GGyy/MM/dd", .date_separator = '/', .current_year = 2025};

struct DateCase {
  const char* name;
  const TDateReading* reading;
  const char* text;
  int year, month, day;  // year 0: not a date
};

class Dates : public testing::TestWithParam<DateCase> {};

TEST_P(Dates, ReadByTheRegionalSettings) {
  const DateCase& c = GetParam();
  // Printed in the failure message if a date that should be refused is read.
  int32_t day_number = -1;
  const bool ok = TryReadDate(c.text, *c.reading, &day_number);
  if (c.year == 0) {
    EXPECT_FALSE(ok) << "read as " << kura::FormatDate(day_number);
    return;
  }
  ASSERT_TRUE(ok);
  int32_t expected = 0;
  // Encoded with the same library call, so the comparison does not depend on how day numbers are
  // counted.
  ASSERT_TRUE(kura::TryEncodeDate(c.year, c.month, c.day, &expected));
  // A failure then prints two dates instead of two day numbers.
  EXPECT_EQ(kura::FormatDate(day_number), kura::FormatDate(expected));
}

// Blanks may precede numbers and separators and may trail; one trailing separator is allowed, but
// not two and no other trailing text. Two numbers are month and day in the current year, so 2/29
// fails in 2025; a lone number fails. No sign, no full-width digits, at most four digits per
// number; a three-digit year is taken as written, so 024 is year 24. Year 0000 and impossible days
// are refused. Era years start at 1, and a day before the era began is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dates,
    testing::Values(
        DateCase{"Full", &kJapan, "2024/04/01", 2024, 4, 1},
        DateCase{"SingleDigits", &kJapan, "2024/4/1", 2024, 4, 1},
        DateCase{"BlanksBeforeNumbersAndSeparators", &kJapan, "2024 / 4 /  1", 2024, 4, 1},
        DateCase{"TrailingBlanks", &kJapan, "2024/04/01  ", 2024, 4, 1},
        DateCase{"TrailingSeparator", &kJapan, "2024/04/01/", 2024, 4, 1},
        DateCase{"TrailingSeparatorAndBlanks", &kJapan, "2024/04/01 / ", 2024, 4, 1},
        DateCase{"TwoTrailingSeparators", &kJapan, "2024/04/01//", 0, 0, 0},
        DateCase{"TrailingText", &kJapan, "2024/04/01 x", 0, 0, 0},
        DateCase{"TimeOfDay", &kJapan, "2024/04/01 10:00", 0, 0, 0},
        DateCase{"TwoNumbersAreMonthAndDay", &kJapan, "4/1", 2025, 4, 1},
        DateCase{"TwoNumbersAndSeparator", &kJapan, "4/1/", 2025, 4, 1},
        DateCase{"OneNumber", &kJapan, "2024", 0, 0, 0},
        DateCase{"OneNumberAndSeparator", &kJapan, "2024/", 0, 0, 0},
        DateCase{"Empty", &kJapan, "", 0, 0, 0},
        DateCase{"Blank", &kJapan, "  ", 0, 0, 0},
        DateCase{"OtherSeparator", &kJapan, "2024-04-01", 0, 0, 0},
        DateCase{"Sign", &kJapan, "+2024/04/01", 0, 0, 0},
        DateCase{"FullWidthDigits", &kJapan, "２０２４/04/01", 0, 0, 0},
        DateCase{"FiveDigits", &kJapan, "02024/04/01", 0, 0, 0},
        DateCase{"FourDigitsWithZeros", &kJapan, "2024/0004/0001", 2024, 4, 1},
        // The two-digit window: 1975..2074 in 2025.
        DateCase{"TwoDigitYearInThisCentury", &kJapan, "24/04/01", 2024, 4, 1},
        DateCase{"WindowStart", &kJapan, "75/01/01", 1975, 1, 1},
        DateCase{"WindowEnd", &kJapan, "74/12/31", 2074, 12, 31},
        DateCase{"OneDigitYear", &kJapan, "5/6/7", 2005, 6, 7},
        DateCase{"YearZeroInTheWindow", &kJapan, "00/01/01", 2000, 1, 1},
        DateCase{"WindowMovesWithTheYear", &kIn2070, "19/01/01", 2119, 1, 1},
        DateCase{"WindowStartIn2070", &kIn2070, "20/01/01", 2020, 1, 1},
        DateCase{"ThreeDigitYearIsTaken", &kJapan, "024/01/01", 24, 1, 1},
        DateCase{"YearZero", &kJapan, "0000/01/01", 0, 0, 0},
        DateCase{"LastDay", &kJapan, "9999/12/31", 9999, 12, 31},
        DateCase{"FirstDay", &kJapan, "0001/01/01", 1, 1, 1},
        // Real dates only.
        DateCase{"LeapDay", &kJapan, "2024/02/29", 2024, 2, 29},
        DateCase{"NoLeapDay", &kJapan, "2023/02/29", 0, 0, 0},
        DateCase{"CenturyIsNoLeapYear", &kJapan, "1900/02/29", 0, 0, 0},
        DateCase{"FourHundredIsALeapYear", &kJapan, "2000/02/29", 2000, 2, 29},
        DateCase{"LeapDayWithoutYearIn2025", &kJapan, "2/29", 0, 0, 0},
        DateCase{"Month13", &kJapan, "2024/13/01", 0, 0, 0},
        DateCase{"Month0", &kJapan, "2024/00/10", 0, 0, 0},
        DateCase{"April31", &kJapan, "2024/04/31", 0, 0, 0},
        DateCase{"Day0", &kJapan, "2024/04/00", 0, 0, 0},
        // Orders.
        DateCase{"DayFirst", &kGerman, "31.12.2024", 2024, 12, 31},
        DateCase{"DayFirstTwoNumbers", &kGerman, "31.12", 2025, 12, 31},
        DateCase{"DayFirstRefusesMonthFirst", &kGerman, "12.31.2024", 0, 0, 0},
        DateCase{"MonthFirst", &kAmerican, "12/31/2024", 2024, 12, 31},
        DateCase{"MonthFirstTwoNumbers", &kAmerican, "12/31", 2025, 12, 31},
        DateCase{"NoLetterMeansMonthFirst", &kNoOrder, "12-31-24", 2024, 12, 31},
        DateCase{"BlankSeparator", &kBlankSeparated, "2024 04  01", 2024, 4, 1},
        DateCase{"BlankSeparatorNeedsABlank", &kBlankSeparated, "202404 01", 0, 0, 0},
        // Eras, under a format that begins with "g".
        DateCase{"EraName", &kEra, "令和6/04/01", 2024, 4, 1},
        DateCase{"EraFirstCharacter", &kEra, "平1/01/08", 1989, 1, 8},
        DateCase{"EraInitial", &kEra, "R6/4/1", 2024, 4, 1},
        DateCase{"EraInitialSmall", &kEra, "s64/01/07", 1989, 1, 7},
        DateCase{"BlankAfterEra", &kEra, "令和 6/04/01", 2024, 4, 1},
        DateCase{"EraMeiji", &kEra, "明治45/07/29", 1912, 7, 29},
        DateCase{"EraTaisho", &kEra, "大正15/12/24", 1926, 12, 24},
        DateCase{"BeforeTheEraBegan", &kEra, "令和1/04/30", 0, 0, 0},
        DateCase{"LateInTheEra", &kEra, "平成31/05/01", 2019, 5, 1},
        DateCase{"EraYearZero", &kEra, "令和0/05/01", 0, 0, 0},
        DateCase{"UnknownEra", &kEra, "X6/04/01", 0, 0, 0},
        DateCase{"NoEraNameIsAGregorianYear", &kEra, "2024/04/01", 2024, 4, 1},
        DateCase{"NoEraNameTwoDigits", &kEra, "24/04/01", 2024, 4, 1},
        DateCase{"EraWithTwoNumbers", &kEra, "令和4/1", 2025, 4, 1},
        DateCase{"EraOnlyUnderAFormatWithG", &kJapan, "令和6/04/01", 0, 0, 0},
        DateCase{"EraNeedsSmallG", &kEraUpperCaseFormat, "令和6/04/01", 0, 0, 0}),
    [](const testing::TestParamInfo<DateCase>& info) { return info.param.name; });

// Reads FromSystem under changed settings, then restores the saved settings before any expectation
// so later tests see the machine's own values.
TEST(DateReading, FromSystemTakesTheRegionalSettings) {
  const platform::RegionalSettings saved = platform::GetRegionalSettings();
  platform::RegionalSettings settings = saved;
  settings.short_date_format = "dd.MM.yyyy";
  settings.date_separator = '.';
  platform::SetRegionalSettings(settings);
  const TDateReading reading = TDateReading::FromSystem();
  platform::SetRegionalSettings(saved);
  EXPECT_EQ(reading.short_date_format, "dd.MM.yyyy");
  EXPECT_EQ(reading.date_separator, '.');
  // The current year comes from the clock, so only its range can be checked.
  EXPECT_GE(reading.current_year, 2024);
  EXPECT_LE(reading.current_year, 9999);
}

struct NumberCase {
  const char* text;
  bool ok;
  // Expected result; compared only when ok is true.
  int32_t value;
};

class WholeNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumbers, ReadOrRefused) {
  const NumberCase& c = GetParam();
  // Not compared after a refusal, so the test allows a refused read to leave any value here.
  int32_t value = 12345;
  EXPECT_EQ(TryReadWholeNumber(c.text, &value), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
  }
}

// Accepted: leading spaces, an optional sign, leading zeros, and hexadecimal after a $, x, X, 0x
// or 0X prefix that follows the sign. The value must fit a signed 32-bit integer after the sign is
// applied: $80000000 is refused but -$80000000 gives INT32_MIN, and $FFFFFFFF is not taken as -1.
// Refused: trailing or inner blanks, a blank after the sign, a tab, a sign after the prefix,
// thousands separators, decimals, exponents, full-width digits and a bare sign or prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumbers,
    testing::Values(
        NumberCase{"0", true, 0}, NumberCase{"1234", true, 1234}, NumberCase{"-5", true, -5},
        NumberCase{"+5", true, 5}, NumberCase{"  12", true, 12}, NumberCase{"007", true, 7},
        NumberCase{"00000000000000000001", true, 1},
        NumberCase{"$10", true, 16}, NumberCase{"x1F", true, 31}, NumberCase{"X1f", true, 31},
        NumberCase{"0x10", true, 16}, NumberCase{"0XfF", true, 255}, NumberCase{"-$10", true, -16},
        NumberCase{"+0x10", true, 16},
        // The signed 32-bit range, hexadecimal included.
        NumberCase{"2147483647", true, 2147483647}, NumberCase{"2147483648", false, 0},
        NumberCase{"-2147483648", true, INT32_MIN}, NumberCase{"-2147483649", false, 0},
        NumberCase{"99999999999999999999", false, 0},
        NumberCase{"$7FFFFFFF", true, 2147483647}, NumberCase{"$80000000", false, 0},
        NumberCase{"-$80000000", true, INT32_MIN}, NumberCase{"$FFFFFFFF", false, 0},
        // Nothing else.
        NumberCase{"", false, 0}, NumberCase{" ", false, 0}, NumberCase{"-", false, 0},
        NumberCase{"+", false, 0}, NumberCase{"$", false, 0}, NumberCase{"0x", false, 0},
        NumberCase{"x", false, 0}, NumberCase{"12 ", false, 0}, NumberCase{"1 2", false, 0},
        NumberCase{"- 5", false, 0}, NumberCase{"\t12", false, 0}, NumberCase{"1,234", false, 0},
        NumberCase{"1.5", false, 0}, NumberCase{"12a", false, 0}, NumberCase{"0x1G", false, 0},
        NumberCase{"$-1", false, 0}, NumberCase{"１２", false, 0}, NumberCase{"1e3", false, 0}));

}  // namespace

// Dates and whole numbers of the version 7 export, read by the user's regional settings.
//
// Dates become the engine's date value: an int32_t day number with 0001-01-01 as day 1
// (engine/format/date_time.h); the time of day is always zero, so the day number is the whole
// value. kura::DateTimeFromParts(day, 0) gives the date-time value of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorami {

// What reading a date depends on. FromSystem() takes the regional settings and the current year
// as they stand at the call; the import takes them once, when it starts.
struct TDateReading {
  std::string short_date_format = "yyyy/MM/dd";
  char date_separator = '/';
  int current_year = 2000;

  static TDateReading FromSystem();
};

// Reads a date:
//   - the order of the numbers follows the first of the letters d, y (or e) and m, in either
//     case, in the short date format: d: day, month, year; y or e: year, month, day; m or none
//     of them: month, day, year;
//   - the numbers (decimal, at most 4 digits each) are separated by the date separator; blanks
//     (code 32) may stand before each number and each separator;
//   - with only two numbers the year is the current one and the numbers are month and day (day
//     and month when the order begins with d);
//   - a year of 1 or 2 digits falls in the 100 years that begin 50 years before the current
//     year (in 2025: 75 is 1975, 74 is 2074);
//   - one separator and blanks may follow the last number, nothing else; the date must exist
//     (years 1 to 9999, real months and days).
// Era dates: when the short date format begins with "g", an era name may come first, before
// the first number: 明治, 大正, 昭和, 平成 or 令和, their first character (令 and so on), or
// their initial M, T, S, H, R in either case. The year then counts within that era (令和6 and
// R6 are 2024; no two-digit window) and the date may not lie before the era's first day; a
// year past the era's end is accepted (平成31/05/01 is 2019-05-01) as dates written late in an
// era are. Without an era name the year is read as above. A text that begins with anything else
// is not a date under any format.
// Writes the day number and returns true, or returns false.
bool TryReadDate(std::string_view text, const TDateReading& reading, int32_t* day_number);

// Reads a whole number: leading blanks (code 32), an optional + or - sign, then decimal digits,
// or hexadecimal digits (either case) after "$", "x", "X", "0x" or "0X"; nothing may follow.
// The signed value must lie in the signed 32-bit range, hexadecimal ones too ("$FFFFFFFF" is
// refused, not read as -1; "-$80000000" is the smallest value).
bool TryReadWholeNumber(std::string_view text, int32_t* value);

}  // namespace sorami

// Date and time texts by the regional settings, and date texts read back by the same rules.
//
// Formatting understands y (yy: two digits, otherwise four), M and MM, d and dd, H and HH (24
// hours), h and hh (12 hours), m and mm, s and ss, t or tt (AM/PM); "/" is the date separator and
// ":" the time separator of the settings; quoted text is copied. An era letter (g) gives nothing
// and e stands for the year, since era calendars are not kept here.
//
// Reading a date: the order of the numbers follows the first of the letters d, y (or e) and m in
// the short date format (d: day, month, year; y: year, month, day; m or none: month, day, year);
// the numbers are separated by the date separator, blanks may stand before each number and
// separator, a number has at most 4 digits; with two numbers the year is `current_year` and the
// numbers are month and day (day and month when the order begins with d); a year of 1 or 2 digits
// lies in the 100-year window that begins 50 years before `current_year`; one separator and
// blanks may follow; the date must exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional_settings.h"

namespace kura {

// The text of a day number (0001-01-01 is day 1) under `format`; empty for a day that does not
// decode.
std::string FormatDayNumber(std::string_view format, int32_t day_number,
                            const platform::RegionalSettings& settings);
// The text of milliseconds since midnight under `format`.
std::string FormatTimeOfDay(std::string_view format, int32_t milliseconds,
                            const platform::RegionalSettings& settings);

// The text of a day and a time of day under one format.
std::string FormatDateTime(std::string_view format, int32_t day_number, int32_t milliseconds,
                           const platform::RegionalSettings& settings);

bool ParseDateText(std::string_view text, const platform::RegionalSettings& settings,
                   int current_year, int32_t* day_number);

}  // namespace kura

// Number texts by display and edit formats, and number texts read back by the same rules.
//
// A format is up to three sections separated by ";" (positive; negative; zero). In a section,
// "0" is a digit that is always shown, "#" a digit shown only when significant, "." places the
// decimal separator, and a "," anywhere among the integer digits turns on thousands grouping.
// Text before the first and after the last digit placeholder is copied (quotes, single or double,
// enclose literal text); literal text between placeholders is dropped. The separators written
// are those of the regional settings.
//
// Rounding is half away from zero on the value's shortest decimal text, the text that reads back
// as the same double: 0.5 -> "1", 2.5 -> "3", 1.005 with two decimals -> "1.01". A value that
// rounds to zero shows no sign. A "#"-only integer part shows nothing for a zero integer part, so
// "#,###" gives an empty text for 0. Not-a-number and infinities, which a damaged file can hold,
// show as "NaN", "INF" and "-INF" under every format.
//
// All functions are pure apart from reading the settings they are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional_settings.h"

namespace kura {

// `value` under `format`; an empty format gives the general text (up to 15 significant digits,
// "E" before an exponent).
std::string FormatFloat(std::string_view format, double value,
                        const platform::RegionalSettings& settings);
// An integer under `format`, exact for every 64-bit value; an empty format gives its digits.
std::string FormatInteger(std::string_view format, int64_t value,
                          const platform::RegionalSettings& settings);

// Reads an edited number: blanks around it, an optional sign, digits with the thousands separator
// among the integer digits, the decimal separator, further digits and an optional exponent.
// False for anything else (an empty text included).
bool ParseFloat(std::string_view text, const platform::RegionalSettings& settings, double* value);
// Reads an edited whole number the same way; a fraction or a value outside 64 bits is refused.
bool ParseInteger(std::string_view text, const platform::RegionalSettings& settings,
                  int64_t* value);

}  // namespace kura

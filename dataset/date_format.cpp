/*
 * Turns day numbers and milliseconds since midnight into text under a format, and reads date texts
 * back into day numbers. The format functions decode into TParts; FormatParts then maps each run
 * of equal characters to a padded number, AM/PM, a separator from the settings, or the run copied
 * as it is. ParseDateText cuts the text into numbers at the date separator and orders them by the
 * short date format. It widens one- and two-digit years into a window around the current year,
 * then encodes.
 */
#include "dataset/date_format.h"

#include <vector>

#include "engine/format/date_time.h"

namespace kura {

namespace {

std::string Padded(int value, size_t width) {
  const std::string digits = std::to_string(value);
  // Pads but never cuts: Padded(7, 2) is "07", and Padded(2024, 2) stays "2024".
  return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

struct TParts {
  TDateParts date;
  TTimeParts time;
};

std::string FormatParts(std::string_view format, const TParts& parts,
                        const platform::RegionalSettings& settings) {
  std::string text;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case '\'':
      case '"': {
        // Quoted text is copied up to the matching quote, and an unclosed quote copies to the end.
        // A doubled quote ('') gives nothing, since the text between the two quotes is empty.
        const size_t end = format.find(c, i + 1);
        const size_t stop = end == std::string_view::npos ? format.size() : end;
        text += format.substr(i + 1, stop - i - 1);
        i = stop == format.size() ? stop : stop + 1;
        continue;
      }
      case 'y':
      case 'e':
        // One or two y give the last two digits, three or more give four: year 2024 is "24" under
        // "yy" and "2024" under "yyy".
        text += run <= 2 ? Padded(parts.date.year % 100, 2) : Padded(parts.date.year, 4);
        break;
      case 'M':
        text += Padded(parts.date.month, run >= 2 ? 2 : 1);
        break;
      case 'd':
        text += Padded(parts.date.day, run >= 2 ? 2 : 1);
        break;
      case 'H':
        text += Padded(parts.time.hour, run >= 2 ? 2 : 1);
        break;
      case 'h': {
        // Hours 0 and 12 both show as 12; hour 13 shows as 1.
        const int hour = parts.time.hour % 12 == 0 ? 12 : parts.time.hour % 12;
        text += Padded(hour, run >= 2 ? 2 : 1);
        break;
      }
      case 'm':
        text += Padded(parts.time.minute, run >= 2 ? 2 : 1);
        break;
      case 's':
        text += Padded(parts.time.second, run >= 2 ? 2 : 1);
        break;
      case 't':
        // A run of t of any length gives a single AM or PM.
        text += parts.time.hour < 12 ? "AM" : "PM";
        break;
      case 'g':
        break;
      case '/':
        text.append(run, settings.date_separator);
        break;
      case ':':
        text.append(run, settings.time_separator);
        break;
      default:
        // Any other character, unknown letters included, is copied as often as it occurs in the
        // run.
        text.append(run, c);
        break;
    }
    i += run;
  }
  return text;
}

enum TDateOrder { doMDY, doDMY, doYMD };

// The first order letter in either case decides: "yyyy/MM/dd" gives doYMD, "dd.MM.yyyy" gives
// doDMY, and a format without one gives doMDY.
TDateOrder OrderOfFormat(std::string_view format) {
  for (char c : format) {
    if (c == 'd' || c == 'D') return doDMY;
    if (c == 'y' || c == 'Y' || c == 'e' || c == 'E') return doYMD;
    if (c == 'm' || c == 'M') return doMDY;
  }
  return doMDY;
}

}  // namespace

std::string FormatDayNumber(std::string_view format, int32_t day_number,
                            const platform::RegionalSettings& settings) {
  TParts parts;
  // A day that does not decode gives an empty text rather than an error.
  if (!TryDecodeDate(day_number, &parts.date)) return {};
  return FormatParts(format, parts, settings);
}

std::string FormatTimeOfDay(std::string_view format, int32_t milliseconds,
                            const platform::RegionalSettings& settings) {
  // Milliseconds outside one day give an empty text: 86400000 is already refused.
  if (milliseconds < 0 || milliseconds >= kMillisecondsPerDay) return {};
  TParts parts;
  parts.time = DecodeTime(milliseconds);
  return FormatParts(format, parts, settings);
}

std::string FormatDateTime(std::string_view format, int32_t day_number, int32_t milliseconds,
                           const platform::RegionalSettings& settings) {
  TParts parts;
  if (!TryDecodeDate(day_number, &parts.date)) return {};
  if (milliseconds < 0 || milliseconds >= kMillisecondsPerDay) return {};
  parts.time = DecodeTime(milliseconds);
  return FormatParts(format, parts, settings);
}

bool ParseDateText(std::string_view text, const platform::RegionalSettings& settings,
                   int current_year, int32_t* day_number) {
  struct TNumber {
    int value;
    int digits;
  };
  std::vector<TNumber> numbers;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  bool trailing_separator = false;
  while (true) {
    skip_blanks();
    if (i >= text.size()) break;
    // After the third number, a separator may be followed only by blanks: "1/2/3/" is read,
    // "1/2/3/4" is refused.
    if (trailing_separator) return false;  // something after the separator that ends the date
    int value = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A fifth digit refuses the text, so the value cannot overflow int.
      if (++digits > 4) return false;
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (digits == 0) return false;
    numbers.push_back({value, digits});
    skip_blanks();
    if (i >= text.size()) break;
    // Anything other than the date separator between numbers refuses the text, letters and a
    // second blank-separated field included.
    if (text[i] != settings.date_separator) return false;
    ++i;
    if (numbers.size() == 3) trailing_separator = true;
  }
  if (numbers.size() < 2 || numbers.size() > 3) return false;
  const TDateOrder order = OrderOfFormat(settings.short_date_format);
  int year = current_year;
  int month = 0;
  int day = 0;
  int year_digits = 4;
  if (numbers.size() == 2) {
    // With two numbers the year stays current_year, and year_digits stays 4, so the window below
    // is skipped.
    month = order == doDMY ? numbers[1].value : numbers[0].value;
    day = order == doDMY ? numbers[0].value : numbers[1].value;
  } else {
    const TNumber* y = nullptr;
    switch (order) {
      case doDMY:
        day = numbers[0].value, month = numbers[1].value, y = &numbers[2];
        break;
      case doYMD:
        y = &numbers[0], month = numbers[1].value, day = numbers[2].value;
        break;
      case doMDY:
        month = numbers[0].value, day = numbers[1].value, y = &numbers[2];
        break;
    }
    year = y->value;
    year_digits = y->digits;
  }
  // Worked case with current_year 2024: window_start is 1974, so 80 becomes 1980 and 30 becomes
  // 1930 and then 2030. A year written with three or four digits, such as "0074", is kept as year
  // 74.
  if (year_digits <= 2) {
    const int window_start = current_year - 50;
    year += window_start / 100 * 100;
    if (year < window_start) year += 100;
  }
  // TryEncodeDate refuses dates that do not exist, such as month 2, day 30, or month 0.
  return TryEncodeDate(year, month, day, day_number);
}

}  // namespace kura

/*
 * Formats doubles and 64-bit integers under sectioned number formats, and reads edited number
 * texts back. Both formatters reduce the value to a sign and decimal digit strings (TDecimal).
 * FormatDecimal picks a section, rounds the digits, may switch to the zero section, then pads,
 * groups and joins prefix, digits and suffix. Parsing rewrites the text into the plain form
 * from_chars reads, replacing or dropping the regional separators, and then requires from_chars to
 * use up all of it.
 */
#include "dataset/display_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kura {

namespace {

// One section of a format, taken apart.
struct TSection {
  // Literal text before the first placeholder; a section with no placeholder keeps all its literal
  // text here.
  std::string prefix;
  std::string suffix;
  // The number of '0' placeholders before the point.
  int min_integer_digits = 0;
  int min_decimals = 0;
  // max_decimals counts every placeholder after the point, and min_decimals is the position of the
  // last '0' there: "0.0#0#" gives 4 and 3.
  int max_decimals = 0;
  bool grouping = false;
  bool has_digits = false;
};

// Quotes hide ';', so "'a;b'" stays one section. At least one section always comes back, so
// sections[0] exists even for an empty format.
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

TSection ParseSection(std::string_view text) {
  TSection section;
  bool after_point = false;
  bool seen_digit = false;
  std::string literal;  // literal text since the last placeholder
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        literal += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // A ',' is a placeholder only after a digit placeholder; a leading comma is literal prefix
    // text.
    const bool placeholder = c == '0' || c == '#' || c == '.' || (c == ',' && seen_digit);
    if (!placeholder) {
      literal += c;
      continue;
    }
    // The prefix is fixed at the first placeholder, and literal text between placeholders is
    // cleared. "$#,##0.00 USD" gives prefix "$" and suffix " USD".
    if (!seen_digit) section.prefix = literal;
    literal.clear();
    seen_digit = true;
    section.has_digits = true;
    if (c == '.') {
      after_point = true;
    } else if (c == ',') {
      // A comma after the point turns nothing on.
      if (!after_point) section.grouping = true;
    } else if (after_point) {
      ++section.max_decimals;
      if (c == '0') section.min_decimals = section.max_decimals;
    } else if (c == '0') {
      ++section.min_integer_digits;
    }
  }
  if (section.has_digits) {
    section.suffix = literal;
  } else {
    section.prefix = literal;
  }
  return section;
}

// A non-negative decimal number as digit strings: integer part without leading zeros (empty for
// zero) and fraction digits.
struct TDecimal {
  std::string integer;
  std::string fraction;
  // Empty strings count as zero, so 0 (integer "", fraction "") is zero.
  bool IsZero() const {
    return integer.find_first_not_of('0') == std::string::npos &&
           fraction.find_first_not_of('0') == std::string::npos;
  }
};

TDecimal DecimalOfText(std::string_view text) {
  TDecimal decimal;
  const size_t point = text.find('.');
  decimal.integer = std::string(text.substr(0, point));
  if (point != std::string_view::npos) decimal.fraction = std::string(text.substr(point + 1));
  const size_t first = decimal.integer.find_first_not_of('0');
  // Leading zeros are stripped: "0.5" gives integer "" and fraction "5".
  decimal.integer = first == std::string::npos ? std::string() : decimal.integer.substr(first);
  return decimal;
}

// Half away from zero: the magnitude rounds up from the first dropped digit 5.
void RoundDecimal(TDecimal* decimal, int decimals) {
  // A fraction with no more digits than asked is left as it is; padding happens in FormatDecimal.
  if (static_cast<int>(decimal->fraction.size()) <= decimals) return;
  // Only the first dropped digit decides: "1.249" to one decimal gives "1.2", and "1.25" gives
  // "1.3".
  const bool up = decimal->fraction[decimals] >= '5';
  decimal->fraction.resize(decimals);
  if (!up) return;
  std::string digits = decimal->integer + decimal->fraction;
  // The carry runs across integer and fraction digits joined: "9.96" to one decimal becomes "99",
  // then "100", which splits into integer "10" and fraction "0".
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      break;
    }
  }
  // A carry out of all-nine digits, or out of an empty integer, adds a leading 1: 0.5 to no
  // decimals becomes integer "1".
  if (i < 0) digits.insert(digits.begin(), '1');
  decimal->integer = digits.substr(0, digits.size() - decimals);
  decimal->fraction = digits.substr(digits.size() - decimals);
}

std::string Group(const std::string& digits, char separator) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A separator goes before each group of three counted from the right: "1234567" gives
    // "1,234,567" with ',' as the separator.
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string FormatDecimal(std::string_view format, bool negative, const TDecimal& value,
                          const platform::RegionalSettings& settings) {
  const std::vector<std::string_view> sections = SplitSections(format);
  bool sign_in_section = false;
  std::string_view chosen = sections[0];
  // The negative section is used only when present and non-empty; it must show any sign itself,
  // since no '-' is added for it.
  if (negative && sections.size() >= 2 && !sections[1].empty()) {
    chosen = sections[1];
    sign_in_section = true;
  }
  TSection section = ParseSection(chosen);
  TDecimal rounded = value;
  // Rounding uses the chosen section's decimals before the zero test, so -0.004 under "0.00"
  // rounds to zero and shows "0.00" without a sign.
  RoundDecimal(&rounded, section.max_decimals);
  if (rounded.IsZero()) {
    negative = false;
    if (sections.size() >= 3 && !sections[2].empty()) {
      // The zero section is built from the digits already rounded under the first choice of
      // section.
      section = ParseSection(sections[2]);
      sign_in_section = false;
    }
  }
  if (!section.has_digits) return section.prefix;

  std::string integer = rounded.integer;
  // The integer part is padded to the count of '0' placeholders: "5" under "000" gives "005". An
  // empty integer under "#" stays empty, so "#.00" shows 0.5 as ".50".
  if (static_cast<int>(integer.size()) < section.min_integer_digits)
    integer = std::string(section.min_integer_digits - integer.size(), '0') + integer;
  if (section.grouping) integer = Group(integer, settings.thousand_separator);
  std::string fraction = rounded.fraction;
  // Trailing zeros are dropped only down to min_decimals: 1.50 under "0.##" gives "1.5", and 1
  // gives "1".
  while (static_cast<int>(fraction.size()) > section.min_decimals && !fraction.empty() &&
         fraction.back() == '0')
    fraction.pop_back();
  while (static_cast<int>(fraction.size()) < section.min_decimals) fraction += '0';

  std::string text;
  // The '-' goes before the prefix: "$0" shows -5 as "-$5".
  if (negative && !sign_in_section) text += '-';
  text += section.prefix;
  text += integer;
  if (!fraction.empty()) {
    text += settings.decimal_separator;
    text += fraction;
  }
  text += section.suffix;
  return text;
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-INF" : "INF";
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The edited text in the C form that from_chars reads ("-1234.5e3"), or empty when it is not a
// number by the rules of ParseFloat.
std::string NormalisedNumber(std::string_view text, const platform::RegionalSettings& settings,
                             bool allow_fraction) {
  text = TrimSpaces(text);
  std::string out;
  size_t i = 0;
  // A '+' is accepted but dropped, because from_chars does not read a leading '+'.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      out += c;
      digits = true;
    } else if (c == settings.decimal_separator && !point && allow_fraction) {
      out += '.';
      point = true;
    } else if (c == settings.thousand_separator && digits && !point) {
      continue;
    } else {
      break;
    }
  }
  if (!digits) return {};
  // An exponent is read only when fractions are allowed, and it needs at least one digit: "1e" is
  // refused.
  if (i < text.size() && allow_fraction && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) out += text[i++];
    bool exponent_digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      out += text[i];
      exponent_digits = true;
    }
    if (!exponent_digits) return {};
  }
  // Any character left over refuses the whole text.
  if (i != text.size()) return {};
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value,
                        const platform::RegionalSettings& settings) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (format.empty()) {
    // Zero, negative zero included, gives "0" without a sign.
    if (value == 0) return "0";
    char buffer[40];
    // %.15G gives up to 15 significant digits and 'E' before an exponent; only the '.' is swapped
    // for the regional separator.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    for (char& c : text)
      if (c == '.') c = settings.decimal_separator;
    return text;
  }
  // The shortest fixed text that reads back as the same double: rounding works on it, so that
  // 2.5 and 1.005 round as the decimal numbers a user typed, not as their binary neighbours.
  char buffer[1100];
  // std::to_chars with only a format gives the shortest fixed text that reads back as the same
  // double. The buffer is far longer than the 309 integer digits of the largest finite double.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  const TDecimal decimal = DecimalOfText(std::string_view(buffer, result.ptr - buffer));
  // signbit counts -0.0 as negative, but it rounds to zero, and zero shows no sign.
  return FormatDecimal(format, std::signbit(value), decimal, settings);
}

std::string FormatInteger(std::string_view format, int64_t value,
                          const platform::RegionalSettings& settings) {
  if (format.empty()) return std::to_string(value);
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const TDecimal decimal = DecimalOfText(std::to_string(magnitude));
  return FormatDecimal(format, value < 0, decimal, settings);
}

bool ParseFloat(std::string_view text, const platform::RegionalSettings& settings, double* value) {
  const std::string normalised = NormalisedNumber(text, settings, true);
  if (normalised.empty()) return false;
  double parsed = 0;
  const auto result = std::from_chars(normalised.data(), normalised.data() + normalised.size(),
                                      parsed);
  // Values too large for a double come back from from_chars as out of range and are refused, and
  // the isfinite test refuses any infinity that remains.
  if (result.ec != std::errc() || result.ptr != normalised.data() + normalised.size() ||
      !std::isfinite(parsed))
    return false;
  *value = parsed;
  return true;
}

bool ParseInteger(std::string_view text, const platform::RegionalSettings& settings,
                  int64_t* value) {
  const std::string normalised = NormalisedNumber(text, settings, false);
  if (normalised.empty()) return false;
  int64_t parsed = 0;
  const auto result = std::from_chars(normalised.data(), normalised.data() + normalised.size(),
                                      parsed);
  // A whole number beyond 64 bits, such as "9223372036854775808", makes from_chars report out of
  // range and is refused.
  if (result.ec != std::errc() || result.ptr != normalised.data() + normalised.size())
    return false;
  *value = parsed;
  return true;
}

}  // namespace kura

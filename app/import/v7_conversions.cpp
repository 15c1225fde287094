/*
 * Converts the export's date and whole-number texts. TryReadDate takes an optional era name when
 * the format begins with "g", scans two or three numbers with TDateScanner, maps them to year,
 * month and day by the order found in the short date format, widens short years, and lets
 * kura::TryEncodeDate check the date and produce the day number. TryReadWholeNumber builds the
 * magnitude in 64 bits and checks it against 2^31 after every digit.
 */
#include "app/import/v7_conversions.h"

#include "engine/format/date_time.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"

namespace sorami {

namespace {

enum class TDateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// The first of the letters d, y/e and m decides the order. For example, "dd/MM/yyyy" gives
// day-month-year, and in "gge/MM/dd" the g is skipped and e gives year-month-day.
TDateOrder DateOrderOf(std::string_view format) {
  for (char c : format) {
    switch (c) {
      case 'd':
      case 'D':
        return TDateOrder::kDayMonthYear;
      case 'y':
      case 'Y':
      case 'e':
      case 'E':
        return TDateOrder::kYearMonthDay;
      case 'm':
      case 'M':
        return TDateOrder::kMonthDayYear;
      default:
        break;
    }
  }
  return TDateOrder::kMonthDayYear;
}

struct TEra {
  std::string_view name;
  std::string_view first_character;
  char initial;
  int year, month, day;  // the era's first day
};

// The eras of the Japanese calendar as the regional settings know them.
constexpr TEra kEras[] = {
    {"明治", "明", 'M', 1868, 1, 1},   {"大正", "大", 'T', 1912, 7, 30},
    {"昭和", "昭", 'S', 1926, 12, 25}, {"平成", "平", 'H', 1989, 1, 8},
    {"令和", "令", 'R', 2019, 5, 1},
};

const TEra* FindEra(std::string_view name) {
  for (const TEra& era : kEras) {
    if (name == era.name || name == era.first_character) return &era;
    // A one-byte name matches the initial in either case: initial + ('a' - 'A') is its lower-case
    // letter, so 'R' and 'r' both match.
    if (name.size() == 1 && (name[0] == era.initial || name[0] == era.initial + ('a' - 'A')))
      return &era;
  }
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the date text with the scanning steps of the date rules.
class TDateScanner {
 public:
  TDateScanner(std::string_view text, char separator) : text_(text), separator_(separator) {}

  size_t position() const { return position_; }
  void set_position(size_t position) { position_ = position; }
  bool AtEnd() const { return position_ == text_.size(); }

  // Returns how many blanks were passed over.
  size_t SkipBlanks() {
    const size_t start = position_;
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
    return position_ - start;
  }

  // Blanks, then 1 to 4 digits.
  bool Number(int* value, int* digits) {
    SkipBlanks();
    int n = 0;
    int count = 0;
    // Reading stops after four digits, so "12345" reads 1234 and leaves the 5, which later fails
    // as neither a separator nor the end.
    while (position_ < text_.size() && IsDigit(text_[position_]) && count < 4) {
      n = n * 10 + (text_[position_] - '0');
      ++position_;
      ++count;
    }
    if (count == 0) return false;
    *value = n;
    *digits = count;
    return true;
  }

  // Blanks, then the separator. A blank separator is the blanks themselves.
  bool Separator() {
    const size_t blanks = SkipBlanks();
    if (separator_ == ' ') return blanks > 0;
    if (position_ < text_.size() && text_[position_] == separator_) {
      ++position_;
      return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  char separator_;
  size_t position_ = 0;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

TDateReading TDateReading::FromSystem() {
  const platform::RegionalSettings& settings = platform::GetRegionalSettings();
  return TDateReading{.short_date_format = settings.short_date_format,
                      .date_separator = settings.date_separator,
                      .current_year = platform::LocalNow().year};
}

bool TryReadDate(std::string_view text, const TDateReading& reading, int32_t* day_number) {
  // A separator outside ASCII could only match a byte inside a UTF-8 character.
  const char separator = static_cast<unsigned char>(reading.date_separator) < 0x80
                             ? reading.date_separator
                             : '\0';
  TDateScanner scan(text, separator);

  const TEra* era = nullptr;
  if (!reading.short_date_format.empty() && reading.short_date_format[0] == 'g') {
    size_t first_digit = 0;
    while (first_digit < text.size() && !IsDigit(text[first_digit])) ++first_digit;
    const std::string_view name = TrimBlanks(text.substr(0, first_digit));
    if (!name.empty()) {
      era = FindEra(name);
      if (era == nullptr) return false;
      scan.set_position(first_digit);
    }
  }

  int n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!scan.Number(&n1, &l1) || !scan.Separator() || !scan.Number(&n2, &l2)) return false;
  bool three = false;
  if (scan.Separator()) {
    const size_t after_separator = scan.position();
    three = scan.Number(&n3, &l3);
    // The position goes back to just after the separator, so a single trailing separator is
    // accepted and only blanks may follow it.
    if (!three) scan.set_position(after_separator);  // the one trailing separator
  }

  const TDateOrder order = DateOrderOf(reading.short_date_format);
  int year = 0, month = 0, day = 0;
  if (three) {
    int year_digits = 0;
    switch (order) {
      case TDateOrder::kMonthDayYear:
        year = n3, year_digits = l3, month = n1, day = n2;
        break;
      case TDateOrder::kDayMonthYear:
        year = n3, year_digits = l3, month = n2, day = n1;
        break;
      case TDateOrder::kYearMonthDay:
        year = n1, year_digits = l1, month = n2, day = n3;
        break;
    }
    if (era != nullptr) {
      if (year < 1) return false;
      // Era years count from 1: 令和6 gives 6 + 2019 - 1 = 2024.
      year += era->year - 1;
    } else if (year_digits <= 2) {
      // With current_year 2025, century_base is 1975: 75 becomes 1975 and stays, while 74 becomes
      // 1974, which is below 1975, so it becomes 2074.
      const int century_base = reading.current_year - 50;
      year += century_base / 100 * 100;
      if (year < century_base) year += 100;
    }
    scan.Separator();  // one separator may follow the year
  } else {
    // With two numbers, only day-first order reads day then month. Year-first and month-first
    // orders both read month then day.
    year = reading.current_year;
    if (order == TDateOrder::kDayMonthYear) {
      day = n1, month = n2;
    } else {
      month = n1, day = n2;
    }
  }
  scan.SkipBlanks();
  if (!scan.AtEnd()) return false;

  int32_t value = 0;
  if (!kura::TryEncodeDate(year, month, day, &value)) return false;
  // An era date must not precede the era's first day: 平成1/1/7 encodes 1989-01-07, which is before
  // 1989-01-08, so it is refused.
  if (three && era != nullptr) {
    int32_t first_day = 0;
    kura::TryEncodeDate(era->year, era->month, era->day, &first_day);
    if (value < first_day) return false;
  }
  *day_number = value;
  return true;
}

bool TryReadWholeNumber(std::string_view text, int32_t* value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  // A sign may come before the prefix, as in "-$80000000". "0x" with nothing after it fails at the
  // empty-digits check.
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return false;
  constexpr int64_t kLimit = int64_t{1} << 31;  // the magnitude of the smallest value
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    // Checking after each digit keeps the magnitude at or below 2^31, so the next multiplication
    // cannot overflow; "$FFFFFFFF" (4294967295) stops here.
    if (magnitude > kLimit) return false;
  }
  // 2^31 is allowed only when negative: "-2147483648" is read, "2147483648" is refused.
  if (!negative && magnitude == kLimit) return false;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace sorami

#include "app/import/comma_text.h"

namespace sorami {

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

// In UTF-8 every byte of a character above U+007F is 0x80 or more, so the bytes of code 32 or
// less are exactly the characters of code 32 or less.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view line) {
  std::vector<std::string> columns;
  size_t i = 0;
  const size_t n = line.size();
  auto skip_blanks = [&] {
    while (i < n && IsBlankByte(line[i])) ++i;
  };
  skip_blanks();
  while (i < n) {
    std::string column;
    if (line[i] == kQuote) {
      ++i;
      while (i < n) {
        if (line[i] == kQuote) {
          if (i + 1 < n && line[i + 1] == kQuote) {
            column += kQuote;
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        column += line[i++];
      }
    } else {
      const size_t start = i;
      while (i < n && line[i] != kDelimiter && !IsBlankByte(line[i])) ++i;
      column.assign(line.substr(start, i - start));
    }
    columns.push_back(std::move(column));
    skip_blanks();
    if (i < n && line[i] == kDelimiter) {
      if (i + 1 == n) columns.emplace_back();
      ++i;
      skip_blanks();
    }
  }
  return columns;
}

bool IsBlankUtf8Text(std::string_view text) {
  for (char c : text) {
    if (!IsBlankByte(c)) return false;
  }
  return true;
}

}  // namespace sorami

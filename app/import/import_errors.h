// The errors and messages of reading a version 7 export. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorami {

// The warning for a line of fewer than eight columns (an empty line among them).
inline constexpr char kNotSoramiDataMessage[] =
    "ソラミのデータではありません。\r\n正しいファイルを指定してください。";

// The conversion errors; "%s" is the column's text as it stands.
inline constexpr char kNotADateFormat[] = "''%s'' は日付ではありません";
inline constexpr char kNotAnIntegerFormat[] = "''%s'' は整数ではありません";

std::string NotADateMessage(std::string_view text);
std::string NotAnIntegerMessage(std::string_view text);
// A line longer than the reader keeps (TTextLineReader::kMaxLineBytes).
std::string LineTooLongMessage(int64_t line_number);

// The export file could not be opened or read. what() is
//   "入出力エラー <n>: <the error's description> (<path>)"
// with the Windows error number n of the failing call (platform/os_error.h).
class EImportFileError : public std::runtime_error {
 public:
  EImportFileError(int os_error, const std::string& path);
  int os_error() const { return os_error_; }

 private:
  int os_error_;
};

// A column that does not convert to its field's type; what() is NotADateMessage or
// NotAnIntegerMessage. For the callers that report conversions by exception.
class ETextConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sorami

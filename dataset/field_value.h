// A field value of any kind, as Locate, Lookup and the general setters and getters take and give
// it. Text is UTF-8; a date-time is a double of days since 1899-12-30 with the time of day as
// fraction; bytes are raw.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kura {

struct TDateTimeValue {
  double days = 0;
  bool operator==(const TDateTimeValue&) const = default;
};

struct TBytesValue {
  std::string bytes;
  bool operator==(const TBytesValue&) const = default;
};

class TFieldValue {
 public:
  TFieldValue() = default;
  static TFieldValue Null() { return TFieldValue(); }
  TFieldValue(bool v) : FValue(v) {}
  TFieldValue(int v) : FValue(int64_t{v}) {}
  TFieldValue(int64_t v) : FValue(v) {}
  TFieldValue(double v) : FValue(v) {}
  TFieldValue(const char* utf8) : FValue(std::string(utf8)) {}
  TFieldValue(std::string utf8) : FValue(std::move(utf8)) {}
  TFieldValue(TDateTimeValue v) : FValue(v) {}
  TFieldValue(TBytesValue v) : FValue(std::move(v)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
  bool IsBoolean() const { return std::holds_alternative<bool>(FValue); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(FValue); }
  bool IsFloat() const { return std::holds_alternative<double>(FValue); }
  bool IsText() const { return std::holds_alternative<std::string>(FValue); }
  bool IsDateTime() const { return std::holds_alternative<TDateTimeValue>(FValue); }
  bool IsBytes() const { return std::holds_alternative<TBytesValue>(FValue); }

  // The held value; asking for another kind than the held one throws std::bad_variant_access.
  bool Boolean() const { return std::get<bool>(FValue); }
  int64_t Integer() const { return std::get<int64_t>(FValue); }
  double Float() const { return std::get<double>(FValue); }
  const std::string& Text() const { return std::get<std::string>(FValue); }
  double DateTime() const { return std::get<TDateTimeValue>(FValue).days; }
  const std::string& Bytes() const { return std::get<TBytesValue>(FValue).bytes; }

  bool operator==(const TFieldValue&) const = default;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, TDateTimeValue, TBytesValue>
      FValue;
};

}  // namespace kura

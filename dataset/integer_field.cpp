/*
 * Integer fields of 16, 32 and 64 bits, plus the unsigned 16-bit word. The constructor fixes the
 * accepted range from the type. SetValue brings any accepted kind to an int64, and Store
 * range-checks it and writes it in the type's width. Value reads the bytes back widened to int64.
 * DisplayText and Text format that integer with the display and edit formats respectively.
 */
#include "dataset/integer_field.h"

#include <cmath>
#include <limits>

#include "dataset/data_set_errors.h"
#include "dataset/display_format.h"
#include "engine/base/byte_order.h"
#include "platform/regional_settings.h"

namespace kura {

// The size is 0 because the width follows from the type alone.
TIntegerField::TIntegerField(TFieldType type) : TField(type, 0) {
  switch (type) {
    case ftSmallint:
      FMin = std::numeric_limits<int16_t>::min(), FMax = std::numeric_limits<int16_t>::max();
      break;
    case ftWord:
      FMin = 0, FMax = std::numeric_limits<uint16_t>::max();
      break;
    case ftLargeint:
      FMin = std::numeric_limits<int64_t>::min(), FMax = std::numeric_limits<int64_t>::max();
      break;
    // ftInteger and ftAutoInc take the 32-bit range, and so does any other type passed in.
    default:
      FMin = std::numeric_limits<int32_t>::min(), FMax = std::numeric_limits<int32_t>::max();
      break;
  }
}

TFieldValue TIntegerField::Value() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  switch (DataType()) {
    case ftSmallint:
      // Every width is widened to int64 so callers see one kind; a word reads unsigned, so 65535
      // stays 65535.
      return TFieldValue(int64_t{GetI16(data.data())});
    case ftWord:
      return TFieldValue(int64_t{GetU16(data.data())});
    case ftLargeint:
      return TFieldValue(GetI64(data.data()));
    default:
      return TFieldValue(int64_t{GetI32(data.data())});
  }
}

void TIntegerField::Store(int64_t value) {
  // The range is checked before narrowing, so 40000 given to a ftSmallint raises with the value
  // and both bounds instead of wrapping to -25536.
  if (value < FMin || value > FMax) {
    const std::string v = std::to_string(value), lo = std::to_string(FMin),
                      hi = std::to_string(FMax);
    DatabaseError(SOutOfRange, v.c_str(), FieldName().c_str(), lo.c_str(), hi.c_str());
  }
  // Eight zeroed bytes fit the widest kind; SetData copies only DataSize of them.
  uint8_t data[8] = {};
  switch (DataType()) {
    case ftSmallint:
      PutI16(data, static_cast<int16_t>(value));
      break;
    case ftWord:
      PutU16(data, static_cast<uint16_t>(value));
      break;
    case ftLargeint:
      PutI64(data, value);
      break;
    default:
      PutI32(data, static_cast<int32_t>(value));
      break;
  }
  SetData(data);
}

void TIntegerField::SetValue(const TFieldValue& value) {
  if (value.IsNull()) {
    SetData(nullptr);
  } else if (value.IsInteger()) {
    Store(value.Integer());
  } else if (value.IsBoolean()) {
    // True stores 1 and false stores 0.
    Store(value.Boolean() ? 1 : 0);
  } else if (value.IsFloat()) {
    // Halves round away from zero, so 2.5 stores 3 and -2.5 stores -3.
    const double rounded = std::round(value.Float());
    // NaN and magnitudes from 2^63 up are refused before the cast; values that pass still meet the
    // type's own bounds in Store.
    if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
      InvalidValue(FormatFloat("", value.Float(), platform::GetRegionalSettings()));
    Store(static_cast<int64_t>(rounded));
  } else if (value.IsText()) {
    int64_t parsed = 0;
    if (!ParseInteger(value.Text(), platform::GetRegionalSettings(), &parsed))
      InvalidValue(value.Text());
    Store(parsed);
  } else {
    // Date-times and bytes are refused.
    NoValueOfThisKind();
  }
}

std::string TIntegerField::DisplayText() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  return FormatInteger(FDisplayFormat, value.Integer(), platform::GetRegionalSettings());
}

std::string TIntegerField::Text() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  return FormatInteger(FEditFormat, value.Integer(), platform::GetRegionalSettings());
}

void TIntegerField::SetText(std::string_view utf8) {
  // Blank text, spaces and tabs included, clears the field instead of failing to parse.
  if (utf8.find_first_not_of(" \t") == std::string_view::npos) {
    Clear();
    return;
  }
  SetValue(TFieldValue(std::string(utf8)));
}

}  // namespace kura

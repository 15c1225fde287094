/*
 * Stores a boolean as a 16-bit number in a two-byte buffer, written and read through the
 * byte-order helpers, and reads any nonzero number back as true. Values are accepted as booleans,
 * integers or a few fixed words of text.
 */
#include "dataset/boolean_field.h"

#include "engine/base/byte_order.h"
#include "platform/ansi_text.h"

namespace kura {

TFieldValue TBooleanField::Value() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  // Any nonzero stored number counts as true, not only 1.
  return TFieldValue(GetU16(data.data()) != 0);
}

void TBooleanField::SetValue(const TFieldValue& value) {
  bool flag = false;
  if (value.IsNull()) {
    SetData(nullptr);
    return;
  } else if (value.IsBoolean()) {
    flag = value.Boolean();
  } else if (value.IsInteger()) {
    // Any nonzero integer sets the flag.
    flag = value.Integer() != 0;
  } else if (value.IsText()) {
    // The text is upper-cased before comparing, so "yes", "Yes" and "YES" all match. Any other
    // text is reported with its original spelling.
    const std::string text = platform::AnsiUpperCase(value.Text());
    if (text == "TRUE" || text == "YES" || text == "1") {
      flag = true;
    } else if (text == "FALSE" || text == "NO" || text == "0") {
      flag = false;
    } else {
      InvalidValue(value.Text());
    }
  } else {
    NoValueOfThisKind();
  }
  uint8_t data[2] = {};
  // The flag is always written as exactly 1 or 0.
  PutU16(data, flag ? 1 : 0);
  SetData(data);
}

std::string TBooleanField::Text() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  return value.Boolean() ? "True" : "False";
}

}  // namespace kura

/*
 * Float, currency and BCD fields share one path. SetValue turns any accepted value kind into a
 * double, refuses non-finite numbers, encodes it through the virtual Encode into a zeroed buffer
 * of DataSize bytes and passes it to SetData. Value reads the bytes back through Decode. TBCDField
 * overrides only Encode and Decode and goes through a 64-bit integer of ten-thousandths.
 * DisplayText tries the display format first, then the currency pattern, then the general format;
 * Text uses the edit format.
 */
#include "dataset/float_field.h"

#include <cmath>

#include "dataset/data_set_errors.h"
#include "dataset/display_format.h"
#include "engine/base/byte_order.h"
#include "engine/format/bcd.h"
#include "platform/ansi_text.h"
#include "platform/regional_settings.h"

namespace kura {

TFloatField::TFloatField(TFieldType type, uint32_t size)
    : TField(type, size), FCurrency(type == ftCurrency) {}

double TFloatField::Decode(const uint8_t* data) const { return GetF64(data); }

void TFloatField::Encode(double value, uint8_t* data) const { PutF64(data, value); }

TFieldValue TFloatField::Value() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  return TFieldValue(Decode(data.data()));
}

void TFloatField::SetValue(const TFieldValue& value) {
  double number = 0;
  if (value.IsNull()) {
    SetData(nullptr);
    return;
  } else if (value.IsFloat()) {
    number = value.Float();
  } else if (value.IsInteger()) {
    number = static_cast<double>(value.Integer());
  } else if (value.IsBoolean()) {
    number = value.Boolean() ? 1 : 0;
  } else if (value.IsDateTime()) {
    // A date-time is stored as its day count unchanged.
    number = value.DateTime();
  } else if (value.IsText()) {
    if (!ParseFloat(value.Text(), platform::GetRegionalSettings(), &number))
      InvalidValue(value.Text());
  } else {
    NoValueOfThisKind();
  }
  // This check runs after every source kind, so an infinite double or a NaN is refused whether it
  // arrives as a number or as text.
  if (!std::isfinite(number))
    InvalidValue(FormatFloat("", number, platform::GetRegionalSettings()));
  // Zeroed, so any bytes Encode leaves unwritten stay zero.
  std::vector<uint8_t> data(DataSize(), 0);
  Encode(number, data.data());
  SetData(data.data());
}

std::string TFloatField::DisplayText() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  const platform::RegionalSettings& settings = platform::GetRegionalSettings();
  // Value gives a double whenever it is not null, so Float cannot throw here.
  if (!FDisplayFormat.empty()) return FormatFloat(FDisplayFormat, value.Float(), settings);
  if (FCurrency) {
    const std::string sign = platform::AnsiToUtf8(settings.currency_string);
    // Non-finite values skip the currency pattern and use the general text.
    if (!std::isfinite(value.Float())) return FormatFloat("", value.Float(), settings);
    // The quoted sign is literal text; the second section, after ';', puts the minus ahead of the
    // sign.
    return FormatFloat("'" + sign + "'#,##0;-'" + sign + "'#,##0", value.Float(), settings);
  }
  return FormatFloat("", value.Float(), settings);
}

std::string TFloatField::Text() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  return FormatFloat(FEditFormat, value.Float(), platform::GetRegionalSettings());
}

void TFloatField::SetText(std::string_view utf8) {
  // Text of only spaces and tabs clears the field, just as empty text does.
  if (utf8.find_first_not_of(" \t") == std::string_view::npos) {
    Clear();
    return;
  }
  SetValue(TFieldValue(std::string(utf8)));
}

double TBCDField::Decode(const uint8_t* data) const {
  int64_t currency = 0;
  // A BCD that does not convert decodes as NaN instead of raising.
  if (!BcdToCurrency(data, &currency)) return std::nan("");
  // The integer holds ten-thousandths, so 123456 decodes as 12.3456.
  return static_cast<double>(currency) / 10000.0;
}

void TBCDField::Encode(double value, uint8_t* data) const {
  // Scaled and rounded to ten-thousandths: 12.34567 gives 123456.7, which rounds to 123457. The
  // ±2^63 bound guards the int64 cast, and a value EncodeBcd cannot encode with Size decimals
  // raises too.
  const double scaled = std::round(value * 10000.0);
  if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18) ||
      !EncodeBcd(static_cast<int64_t>(scaled), static_cast<uint8_t>(Size()), data))
    InvalidValue(FormatFloat("", value, platform::GetRegionalSettings()));
}

}  // namespace kura

/*
 * Stores date, time and date-time values in a field's raw buffer and converts them to and from
 * date-times and text. A date field holds a 32-bit day number, a time field 32-bit milliseconds,
 * and a date-time field a 64-bit floating timestamp. Value and SetValue translate between these
 * and date-times through the date_time helpers; text goes through date_format under the regional
 * settings. Text uses the regional default formats, and DisplayText uses DisplayFormat when it is
 * set.
 */
#include "dataset/date_time_field.h"

#include <cmath>

#include "dataset/data_set_errors.h"
#include "dataset/date_format.h"
#include "engine/base/byte_order.h"
#include "engine/format/date_time.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"

namespace kura {

namespace {

// "date[ time]" or "time" by the settings; false when it is neither.
bool ParseDateTimeText(std::string_view text, const platform::RegionalSettings& settings,
                       TFieldType type, int32_t* day, int32_t* milliseconds) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  *day = kDayOf18991230;
  *milliseconds = 0;
  std::string time_text;
  // A time field reads the whole text as a time and keeps the base day kDayOf18991230.
  if (type == ftTime) {
    time_text = std::string(text);
  } else {
    // Only a date-time field splits at the first blank. A date field passes the whole text, so a
    // time part in it makes ParseDateText refuse the text.
    const size_t blank = type == ftDateTime ? text.find(' ') : std::string_view::npos;
    if (!ParseDateText(text.substr(0, blank), settings, platform::LocalNow().year, day))
      return false;
    if (blank != std::string_view::npos) time_text = std::string(text.substr(blank + 1));
  }
  // With no time part, date and date-time texts mean midnight; an empty text is refused for a time
  // field.
  if (time_text.empty()) return type != ftTime;
  // The regional time separator is turned into ':' so that TryParseTimeLiteral reads the colon
  // form.
  for (char& c : time_text)
    if (c == settings.time_separator) c = ':';
  return TryParseTimeLiteral(time_text, milliseconds);
}

}  // namespace

TFieldValue TDateTimeField::Value() const {
  std::vector<uint8_t> data;
  // A field without data gives a null value.
  if (!GetData(&data)) return {};
  switch (DataType()) {
    case ftDate:
      return TFieldValue(TDateTimeValue{DateTimeFromParts(GetI32(data.data()), 0)});
    case ftTime:
      return TFieldValue(TDateTimeValue{DateTimeFromParts(kDayOf18991230, GetI32(data.data()))});
    // A stored timestamp that does not decode gives a NaN date-time rather than an error.
    default: {
      int32_t day = 0, ms = 0;
      if (!TryDecodeTimeStamp(GetF64(data.data()), &day, &ms))
        return TFieldValue(TDateTimeValue{std::nan("")});
      return TFieldValue(TDateTimeValue{DateTimeFromParts(day, ms)});
    }
  }
}

void TDateTimeField::SetValue(const TFieldValue& value) {
  if (value.IsNull()) {
    SetData(nullptr);
    return;
  }
  int32_t day = 0, ms = 0;
  // Floats and integers are taken as date-time numbers just like a date-time value: an integer 3
  // is read as 3.0.
  if (value.IsDateTime() || value.IsFloat() || value.IsInteger()) {
    const double days = value.IsDateTime() ? value.DateTime()
                        : value.IsFloat()  ? value.Float()
                                           : static_cast<double>(value.Integer());
    // A number outside what TryDateTimeToParts accepts goes to InvalidValue with the number as its
    // text.
    if (!TryDateTimeToParts(days, &day, &ms)) InvalidValue(std::to_string(days));
  } else if (value.IsText()) {
    if (!ParseDateTimeText(value.Text(), platform::GetRegionalSettings(), DataType(), &day, &ms))
      InvalidValue(value.Text());
  } else {
    NoValueOfThisKind();
  }
  // Zeroed eight bytes serve all three types; date and time fields fill only the first four.
  uint8_t data[8] = {};
  switch (DataType()) {
    case ftDate:
      // A date field keeps only the day and a time field only the milliseconds, so each drops the
      // other part of the value.
      PutI32(data, day);
      break;
    case ftTime:
      PutI32(data, ms);
      break;
    default:
      PutF64(data, EncodeTimeStamp(day, ms));
      break;
  }
  SetData(data);
}

std::string TDateTimeField::Format(std::string_view format) const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  const platform::RegionalSettings& settings = platform::GetRegionalSettings();
  switch (DataType()) {
    case ftDate:
      return FormatDayNumber(format.empty() ? settings.short_date_format : format,
                             GetI32(data.data()), settings);
    case ftTime:
      return FormatTimeOfDay(format.empty() ? settings.long_time_format : format,
                             GetI32(data.data()), settings);
    default: {
      int32_t day = 0, ms = 0;
      if (!TryDecodeTimeStamp(GetF64(data.data()), &day, &ms)) return {};
      if (!format.empty()) return FormatDateTime(format, day, ms, settings);
      std::string text = FormatDayNumber(settings.short_date_format, day, settings);
      // Without a format, a date-time exactly at midnight shows only its date.
      if (ms != 0) {
        text += ' ';
        text += FormatTimeOfDay(settings.long_time_format, ms, settings);
      }
      return text;
    }
  }
}

std::string TDateTimeField::DisplayText() const { return Format(FDisplayFormat); }

std::string TDateTimeField::Text() const { return Format(""); }

}  // namespace kura

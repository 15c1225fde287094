// Date, time and date-and-time fields. Values cross the interface as date-times (days since
// 1899-12-30, time of day as fraction). A date field keeps only the date of what it is given.
// Display and edit texts use the regional short date format and long time format unless
// DisplayFormat is set (date_format.h); edit text is read back by the same settings.
#pragma once

#include "dataset/field.h"

namespace kura {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type = ftDateTime) : TField(type, 0) {}

  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(std::string format) { FDisplayFormat = std::move(format); }

  TFieldValue Value() const override;
  void SetValue(const TFieldValue& value) override;
  std::string DisplayText() const override;
  std::string Text() const override;

 protected:
  int DefaultDisplayWidth() const override { return DataType() == ftDateTime ? 18 : 10; }

 private:
  std::string Format(std::string_view format) const;
  std::string FDisplayFormat;
};

}  // namespace kura

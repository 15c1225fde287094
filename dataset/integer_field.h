// Whole-number fields: 16-bit, unsigned 16-bit, 32-bit, auto-increment and 64-bit. Values outside
// the kind's range are refused; a fractional value is rounded half away from zero. DisplayFormat
// and EditFormat take the number formats of display_format.h (empty: plain digits).
#pragma once

#include "dataset/field.h"

namespace kura {

class TIntegerField : public TField {
 public:
  explicit TIntegerField(TFieldType type = ftInteger);

  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(std::string format) { FDisplayFormat = std::move(format); }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(std::string format) { FEditFormat = std::move(format); }
  int64_t MinValue() const { return FMin; }
  int64_t MaxValue() const { return FMax; }

  TFieldValue Value() const override;
  void SetValue(const TFieldValue& value) override;
  std::string DisplayText() const override;
  std::string Text() const override;
  void SetText(std::string_view utf8) override;

 protected:
  int DefaultDisplayWidth() const override { return DataType() == ftLargeint ? 15 : 10; }

 private:
  void Store(int64_t value);

  int64_t FMin;
  int64_t FMax;
  std::string FDisplayFormat;
  std::string FEditFormat;
};

}  // namespace kura

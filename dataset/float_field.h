// Floating-point fields (float and currency kinds) and BCD fields, which show and take their
// values as doubles.
//
// DisplayFormat gives the grid's text and EditFormat the editor's (display_format.h); without a
// display format a currency field shows the regional currency sign before "#,##0", and any other
// the general text. Text read back goes by the regional separators. Not-a-number and infinities
// from a damaged record show as "NaN", "INF", "-INF"; assigning them is refused.
#pragma once

#include "dataset/field.h"

namespace kura {

class TFloatField : public TField {
 public:
  explicit TFloatField(TFieldType type = ftFloat, uint32_t size = 0);

  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(std::string format) { FDisplayFormat = std::move(format); }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(std::string format) { FEditFormat = std::move(format); }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool currency) { FCurrency = currency; }

  TFieldValue Value() const override;
  void SetValue(const TFieldValue& value) override;
  std::string DisplayText() const override;
  std::string Text() const override;
  void SetText(std::string_view utf8) override;

 protected:
  int DefaultDisplayWidth() const override { return 10; }
  // The double in a field buffer, and the buffer for a double (BCD overrides both).
  virtual double Decode(const uint8_t* data) const;
  virtual void Encode(double value, uint8_t* data) const;

 private:
  std::string FDisplayFormat;
  std::string FEditFormat;
  bool FCurrency;
};

// BCD: 34 bytes with Size() decimals; values are kept to 4 decimals, as the tables keep them.
class TBCDField : public TFloatField {
 public:
  explicit TBCDField(uint32_t decimals) : TFloatField(ftBCD, decimals) {}

 protected:
  double Decode(const uint8_t* data) const override;
  void Encode(double value, uint8_t* data) const override;
};

}  // namespace kura

// Boolean fields: "True" and "False" in text; text read back also takes "yes"/"no", "1"/"0" in
// any case.
#pragma once

#include "dataset/field.h"

namespace kura {

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  TFieldValue Value() const override;
  void SetValue(const TFieldValue& value) override;
  std::string Text() const override;

 protected:
  int DefaultDisplayWidth() const override { return 5; }
};

}  // namespace kura

// Text fields (string, fixed-length, wide and GUID kinds). UTF-8 at the interface; in the buffer
// ANSI text of at most Size() bytes, zero-terminated. Assigned text is converted to the ANSI code
// page and cut to Size() bytes without splitting a double-byte character.
#pragma once

#include "dataset/field.h"

namespace kura {

class TStringField : public TField {
 public:
  explicit TStringField(uint32_t size, TFieldType type = ftString) : TField(type, size) {}

  TFieldValue Value() const override;
  void SetValue(const TFieldValue& value) override;
  std::string Text() const override;
  // The stored ANSI text, and assignment of ANSI text (cut to Size() bytes).
  std::string AsAnsiString() const;
  void SetAsAnsiString(std::string_view ansi);
};

}  // namespace kura

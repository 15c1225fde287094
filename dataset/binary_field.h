// Fields whose values this layer carries but does not interpret: bytes and variable bytes (raw
// bytes, shown as hexadecimal), BLOB kinds (their contents are read through the record source's
// BLOB operations, not through the field buffer), and the object kinds, which hold no value of
// their own.
#pragma once

#include "dataset/field.h"

namespace kura {

class TBytesField : public TField {
 public:
  TBytesField(TFieldType type, uint32_t size) : TField(type, size) {}
  TFieldValue Value() const override;
  // Bytes or text (taken as bytes), cut or padded with zeros to Size().
  void SetValue(const TFieldValue& value) override;
  std::string Text() const override;
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  // Always null here: the value is not in the record.
  TFieldValue Value() const override { return {}; }
  void SetValue(const TFieldValue& value) override;
  std::string DisplayText() const override;
};

class TObjectField : public TField {
 public:
  explicit TObjectField(TFieldType type) : TField(type, 0) {}
  TFieldValue Value() const override { return {}; }
  void SetValue(const TFieldValue& value) override;
};

}  // namespace kura

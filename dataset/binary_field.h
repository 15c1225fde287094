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

// A BLOB field reads and writes its whole value through the data set (the value is not in the
// record buffer). A memo's value is text (UTF-8 here, the ANSI code page in the table); any other
// kind's value is bytes. An empty value is null.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  TFieldValue Value() const override;
  // Null or empty clears the value; a memo takes text (or bytes, as they are), the other kinds
  // bytes (or text, taken as bytes). Only while the record is edited or inserted.
  void SetValue(const TFieldValue& value) override;
  std::string DisplayText() const override;
  // A memo's text; the display text of the other kinds.
  std::string Text() const override;
  // The value as stored: the memo's ANSI bytes, or the bytes.
  std::string AsBytes() const;
  void SetAsBytes(const std::string& bytes);
  bool IsMemo() const { return DataType() == ftMemo; }
};

class TObjectField : public TField {
 public:
  explicit TObjectField(TFieldType type) : TField(type, 0) {}
  TFieldValue Value() const override { return {}; }
  void SetValue(const TFieldValue& value) override;
};

}  // namespace kura

/*
 * Reads and writes the text field's buffer as ANSI text. Reading takes the bytes up to the first
 * zero (or the whole buffer when there is none), cuts them to Size() with CutAnsi and, for Value,
 * converts them to field text. Writing cuts the ANSI text at its first zero and to Size(), copies
 * it into a buffer of DataSize() bytes and passes that to SetData. SetValue first turns each value
 * kind into ANSI text and then uses that same write path.
 */
#include "dataset/string_field.h"

#include <cstring>

#include "dataset/display_format.h"
#include "dataset/data_set_errors.h"
#include "dataset/field_bytes.h"
#include "dataset/field_text.h"
#include "platform/ansi_text.h"
#include "platform/regional_settings.h"

namespace kura {

namespace {

// The stored text of a field of `size` bytes read into `data`; empty for null.
std::string StoredText(const std::vector<uint8_t>& data, uint32_t size) {
  // strnlen is bounded by data.size(), so a buffer without a zero byte gives all its bytes and the
  // scan never reads past the vector.
  const char* text = reinterpret_cast<const char*>(data.data());
  // A field shorter than its source shows what it could hold.
  return platform::CutAnsi(std::string_view(text, strnlen(text, data.size())), size);
}

}  // namespace

std::string TStringField::AsAnsiString() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  return StoredText(data, Size());
}

void TStringField::SetAsAnsiString(std::string_view ansi) {
  // Text after an embedded zero is dropped before the cut. For example, "ab\0cd" with Size() 10
  // stores "ab". With no zero, find answers npos and substr keeps the whole text.
  const std::string cut = platform::CutAnsi(ansi.substr(0, ansi.find('\0')), Size());
  TFieldBytes data(DataSize());
  std::memcpy(data.data(), cut.data(), cut.size());
  SetData(data.data());
}

TFieldValue TStringField::Value() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  return TFieldValue(FieldTextFromAnsi(StoredText(data, Size())));
}

// A null field gives empty text without building a value.
std::string TStringField::Text() const { return IsNull() ? std::string() : Value().Text(); }

void TStringField::SetValue(const TFieldValue& value) {
  const platform::RegionalSettings& settings = platform::GetRegionalSettings();
  if (value.IsNull()) {
    SetData(nullptr);
  } else if (value.IsText()) {
    SetAsAnsiString(FieldTextToAnsi(value.Text()));
  } else if (value.IsInteger()) {
    SetAsAnsiString(std::to_string(value.Integer()));
  } else if (value.IsFloat()) {
    // Floats are formatted with an empty format string under the current regional settings.
    SetAsAnsiString(FormatFloat("", value.Float(), settings));
  } else if (value.IsBoolean()) {
    SetAsAnsiString(value.Boolean() ? "True" : "False");
  } else if (value.IsBytes()) {
    // Bytes are stored as ANSI text, so they are also cut at their first zero and to Size().
    SetAsAnsiString(value.Bytes());
  } else {
    NoValueOfThisKind();
  }
}

}  // namespace kura

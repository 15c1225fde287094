#include "dataset/string_field.h"

#include <cstring>

#include "dataset/display_format.h"
#include "dataset/data_set_errors.h"
#include "platform/ansi_text.h"
#include "platform/regional_settings.h"

namespace kura {

std::string TStringField::AsAnsiString() const {
  std::vector<uint8_t> data;
  if (!GetData(&data)) return {};
  const char* text = reinterpret_cast<const char*>(data.data());
  // A field shorter than its source shows what it could hold.
  return platform::CutAnsi(std::string_view(text, strnlen(text, data.size())), Size());
}

void TStringField::SetAsAnsiString(std::string_view ansi) {
  const std::string cut = platform::CutAnsi(ansi.substr(0, ansi.find('\0')), Size());
  std::vector<uint8_t> data(DataSize(), 0);
  std::memcpy(data.data(), cut.data(), cut.size());
  SetData(data.data());
}

TFieldValue TStringField::Value() const {
  if (IsNull()) return {};
  return TFieldValue(platform::AnsiToUtf8(AsAnsiString()));
}

std::string TStringField::Text() const { return IsNull() ? std::string() : Value().Text(); }

void TStringField::SetValue(const TFieldValue& value) {
  const platform::RegionalSettings& settings = platform::GetRegionalSettings();
  if (value.IsNull()) {
    SetData(nullptr);
  } else if (value.IsText()) {
    SetAsAnsiString(platform::Utf8ToAnsi(value.Text()));
  } else if (value.IsInteger()) {
    SetAsAnsiString(std::to_string(value.Integer()));
  } else if (value.IsFloat()) {
    SetAsAnsiString(FormatFloat("", value.Float(), settings));
  } else if (value.IsBoolean()) {
    SetAsAnsiString(value.Boolean() ? "True" : "False");
  } else if (value.IsBytes()) {
    SetAsAnsiString(value.Bytes());
  } else {
    NoValueOfThisKind();
  }
}

}  // namespace kura

/*
 * Turns a field value given as parsed JSON into record bytes, returning an empty string or a
 * message saying what is wrong. EncodeFieldValue checks the JSON kind against the field's type and
 * builds the raw bytes in a zeroed buffer of DataSize. It passes them to PutFieldValue only after
 * every check has passed, so a refused value leaves the record untouched. BLOB values are only
 * parsed, by ParseBlobValue. FieldEquals reuses the encoder and compares both sides through
 * DecodeFieldValue.
 */
#include "tools/common/field_input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/format/bcd.h"
#include "engine/format/date_time.h"
#include "engine/format/field_codec.h"
#include "platform/ansi_text.h"
#include "tools/common/field_text.h"

namespace kura_tools {

namespace {

using kura::TFieldDefinition;
using Kind = TJsonValue::Kind;

// The kind and AsInteger are checked before the range, so a non-number gives "an integer is
// expected", while 40000 for a smallint (-32768 to 32767) gives the range message.
std::string IntegerInto(const TJsonValue& value, int64_t minimum, int64_t maximum,
                        int64_t* out) {
  if (value.kind() != Kind::kNumber || !value.AsInteger(out)) return "an integer is expected";
  if (*out < minimum || *out > maximum) return "the integer is out of the field's range";
  return {};
}

// Either case is accepted, e.g. 'B' gives 11; -1 marks any other character so callers can refuse
// it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ParseBlobValue(const TFieldDefinition& field, const TJsonValue& value,
                           std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (value.kind() == Kind::kNull) return {};
  if (value.kind() == Kind::kString && IsMemoField(field)) {
    const kura::AnsiString ansi = platform::Utf8ToAnsi(value.text());
    bytes->assign(ansi.begin(), ansi.end());
    return {};
  }
  const TJsonValue* hex = value.kind() == Kind::kObject ? value.Find("hex") : nullptr;
  // The hex form must be an object whose one member is "hex", holding a string of even length; an
  // odd length or any extra key falls through to the error below.
  const bool only_hex = hex != nullptr && value.members().size() == 1 &&
                        hex->kind() == Kind::kString && hex->text().size() % 2 == 0;
  if (only_hex) {
    const std::string& text = hex->text();
    for (size_t i = 0; i < text.size(); i += 2) {
      const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      // Stops at the first pair that is not hex, and the size test then fails: "0aZZ" yields one
      // byte against four characters and is refused, while "0aff" yields 0x0a, 0xff and passes.
      if (hi < 0 || lo < 0) break;
      bytes->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    if (bytes->size() * 2 == text.size()) {
      // StoreBlobValue passes the length as int32_t, so it must fit a signed 32-bit size.
      if (bytes->size() > 0x7FFFFFFFu) return "the value is too large for a BLOB";
      return {};
    }
  }
  bytes->clear();
  return IsMemoField(field) ? "null, a text or {\"hex\": \"...\"} is expected"
                            : "null or {\"hex\": \"...\"} is expected";
}

std::string EncodeFieldValue(const TFieldDefinition& field, int32_t locale_id,
                             const TJsonValue& value, uint8_t* record) {
  // A BLOB value is only validated here: the record keeps its existing reference, and the bytes
  // are stored separately.
  if (field.DataType == kura::dtBlob) {
    std::vector<uint8_t> bytes;
    return ParseBlobValue(field, value, &bytes);
  }
  if (value.kind() == Kind::kNull) {
    kura::PutFieldValue(field, locale_id, record, nullptr);
    return {};
  }
  // Zero-filled, so a short string keeps trailing zeros and nothing reaches the record until
  // PutFieldValue at the end.
  std::vector<uint8_t> bytes(field.DataSize, 0);
  const auto text_expected = [&]() -> std::string {
    return value.kind() == Kind::kString ? std::string() : "a string is expected";
  };
  switch (field.DataType) {
    case kura::dtString: {
      if (auto e = text_expected(); !e.empty()) return e;
      const kura::AnsiString ansi = platform::Utf8ToAnsi(value.text());
      // One byte is kept for the terminating zero: a field of DataSize 21 holds at most 20 bytes,
      // counted in the code page after conversion, not in UTF-8.
      if (field.DataSize == 0 || ansi.size() > field.DataSize - 1u) {
        return "the text is longer than the field's " + std::to_string(field.DataSize - 1) +
               " bytes";
      }
      if (ansi.find('\0') != kura::AnsiString::npos) return "the text holds a zero character";
      std::memcpy(bytes.data(), ansi.data(), ansi.size());
      break;
    }
    case kura::dtDate: {
      if (auto e = text_expected(); !e.empty()) return e;
      int32_t day = 0;
      if (!kura::TryParseDateLiteral(value.text(), &day)) return "not a date (YYYY-MM-DD)";
      kura::PutI32(bytes.data(), day);
      break;
    }
    case kura::dtTime: {
      if (auto e = text_expected(); !e.empty()) return e;
      int32_t ms = 0;
      if (!kura::TryParseTimeLiteral(value.text(), &ms)) return "not a time (HH:MM:SS.mmm)";
      kura::PutI32(bytes.data(), ms);
      break;
    }
    case kura::dtTimeStamp: {
      if (auto e = text_expected(); !e.empty()) return e;
      double stamp = 0;
      if (!kura::TryParseTimeStampLiteral(value.text(), &stamp)) {
        return "not a timestamp (YYYY-MM-DD HH:MM:SS.mmm)";
      }
      kura::PutF64(bytes.data(), stamp);
      break;
    }
    case kura::dtBoolean:
      if (value.kind() != Kind::kBoolean) return "true or false is expected";
      kura::PutU16(bytes.data(), value.boolean() ? 1 : 0);
      break;
    case kura::dtSmallInt: {
      int64_t v = 0;
      if (auto e = IntegerInto(value, -32768, 32767, &v); !e.empty()) return e;
      kura::PutI16(bytes.data(), static_cast<int16_t>(v));
      break;
    }
    case kura::dtWord: {
      int64_t v = 0;
      if (auto e = IntegerInto(value, 0, 65535, &v); !e.empty()) return e;
      kura::PutU16(bytes.data(), static_cast<uint16_t>(v));
      break;
    }
    case kura::dtInteger: {
      int64_t v = 0;
      if (auto e = IntegerInto(value, INT32_MIN, INT32_MAX, &v); !e.empty()) return e;
      kura::PutI32(bytes.data(), static_cast<int32_t>(v));
      break;
    }
    case kura::dtLargeInt: {
      int64_t v = 0;
      if (auto e = IntegerInto(value, INT64_MIN, INT64_MAX, &v); !e.empty()) return e;
      kura::PutI64(bytes.data(), v);
      break;
    }
    case kura::dtFloat: {
      // Finite floats must come as JSON numbers and only NaN or infinities as strings, as
      // DecodeFieldValue writes them; strtod must also consume the whole non-empty text.
      if (value.kind() != Kind::kNumber && value.kind() != Kind::kString) {
        return "a number is expected";
      }
      char* end = nullptr;
      const double d = std::strtod(value.text().c_str(), &end);
      if (value.text().empty() || end != value.text().c_str() + value.text().size() ||
          (value.kind() == Kind::kString && std::isfinite(d))) {
        return "a number is expected";
      }
      kura::PutF64(bytes.data(), d);
      break;
    }
    case kura::dtBCD: {
      int64_t currency = 0;
      // The text is parsed as a currency value and then packed into BCD with the field's
      // DataDecimals; failing either step gives the same message.
      if (value.kind() != Kind::kNumber || !kura::TryParseCurrency(value.text(), &currency) ||
          !kura::EncodeBcd(currency, field.DataDecimals, bytes.data())) {
        return "a decimal number that fits the field is expected";
      }
      break;
    }
    default: {
      if (auto e = text_expected(); !e.empty()) return e;
      const std::string& hex = value.text();
      // Any other type takes exactly two hex digits per byte: a 16-byte field needs 32 characters.
      if (hex.size() != 2u * field.DataSize) {
        return "hexadecimal of " + std::to_string(field.DataSize) + " bytes is expected";
      }
      for (size_t i = 0; i < field.DataSize; ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return "hexadecimal of " + std::to_string(field.DataSize) + " bytes is expected";
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
      }
    }
  }
  kura::PutFieldValue(field, locale_id, record, bytes.data());
  return {};
}

bool FieldEquals(const TFieldDefinition& field, int32_t locale_id, const TJsonValue& value,
                 const uint8_t* record, size_t record_size, std::string* error) {
  if (field.DataType == kura::dtBlob) {
    *error = "BLOB values cannot be compared";
    return false;
  }
  std::vector<uint8_t> copy(record, record + record_size);
  *error = EncodeFieldValue(field, locale_id, value, copy.data());
  if (!error->empty()) return false;
  // Compared as the dump shows them: bytes after a string's end do not count.
  const TFieldValue wanted = DecodeFieldValue(field, copy.data());
  const TFieldValue stored = DecodeFieldValue(field, record);
  return wanted.kind == stored.kind && wanted.text == stored.text &&
         wanted.blob_block == stored.blob_block;
}

}  // namespace kura_tools

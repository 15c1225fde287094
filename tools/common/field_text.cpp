/*
 * Turns raw record bytes into display values and renders those values as JSON or plain text.
 * DecodeFieldValue reads a field's null-flag byte and the bytes after it into a TFieldValue
 * holding a kind and text. A BLOB yields only its chain reference, and LoadBlobValue later fills
 * in its bytes or an error. JsonValue and PlainValue then render a TFieldValue, passing every
 * string through JsonString.
 */
#include "tools/common/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/format/bcd.h"
#include "engine/format/date_time.h"
#include "engine/format/field_codec.h"
#include "platform/ansi_text.h"

namespace kura_tools {

using namespace kura;

namespace {

std::string Invalid(const std::string& raw) { return "invalid " + raw; }

TFieldValue Of(TValueKind kind, const std::string& s) {
  TFieldValue value;
  value.kind = kind;
  value.text = s;
  return value;
}
TFieldValue Text(const std::string& s) { return Of(TValueKind::kString, s); }
TFieldValue Number(const std::string& s) { return Of(TValueKind::kNumber, s); }

// NaN and infinities get spelled names, which the float input also accepts as strings; finite
// values use to_chars' shortest form that reads back as the same double.
std::string DoubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string TypeName(uint8_t data_type) {
  switch (data_type) {
    case dtString: return "string";
    case dtDate: return "date";
    case dtBlob: return "blob";
    case dtBoolean: return "boolean";
    case dtSmallInt: return "smallint";
    case dtInteger: return "integer";
    case dtFloat: return "float";
    case dtBCD: return "bcd";
    case dtBytes: return "bytes";
    case dtTime: return "time";
    case dtTimeStamp: return "timestamp";
    case dtWord: return "word";
    case dtVarBytes: return "varbytes";
    case dtLargeInt: return "largeint";
    default: return "type " + std::to_string(data_type);
  }
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // Two digits per byte, high nibble first: 0xA7 gives "a7".
    s.push_back(kDigits[bytes[i] >> 4]);
    s.push_back(kDigits[bytes[i] & 15]);
  }
  return s;
}

// Only memo and formatted memo count as text; any other BLOB, a wide memo included, is shown as
// hex.
bool IsMemoField(const TFieldDefinition& field) {
  return field.DataType == dtBlob && (field.SubType == fsMemo || field.SubType == fsFormattedMemo);
}

TFieldValue DecodeFieldValue(const TFieldDefinition& field, const uint8_t* record) {
  if (field.DataType == dtBlob) {
    // A BLOB's slot is its null-flag byte followed by the first block and the signature, 4 bytes
    // each.
    const uint8_t* v = record + field.Offset + 1;
    TFieldValue value = Of(TValueKind::kBlob, "");
    value.blob_block = GetI32(v);
    value.blob_signature = GetI32(v + 4);
    // The flag is kept separately because a BLOB is returned with kind kBlob even when it is null.
    value.blob_flag = record[field.Offset] == 1;
    value.blob_text = IsMemoField(field);
    return value;
  }
  // A flag byte other than 1 means null; pseudo fields have no flag byte, so their value starts at
  // Offset itself.
  if (!field.IsPseudoField() && record[field.Offset] != 1) return {};
  const uint8_t* v = record + field.Offset + (field.IsPseudoField() ? 0 : 1);
  switch (field.DataType) {
    case dtString: {
      // The text ends at the first zero byte, or at DataSize when the field is full.
      size_t n = 0;
      while (n < field.DataSize && v[n] != 0) ++n;
      return Text(platform::AnsiToUtf8(std::string(reinterpret_cast<const char*>(v), n)));
    }
    case dtDate: {
      std::string s = FormatDate(GetI32(v));
      // An empty format result means the day number could not be formatted, so the raw number is
      // shown after "invalid".
      return Text(s.empty() ? Invalid(std::to_string(GetI32(v))) : s);
    }
    case dtTime: {
      std::string s = FormatTime(GetI32(v));
      return Text(s.empty() ? Invalid(std::to_string(GetI32(v))) : s);
    }
    case dtTimeStamp: {
      std::string s = FormatTimeStamp(GetF64(v));
      return Text(s.empty() ? Invalid(DoubleText(GetF64(v))) : s);
    }
    case dtBoolean:
      return Of(TValueKind::kBoolean, GetU16(v) != 0 ? "true" : "false");
    case dtSmallInt: return Number(std::to_string(GetI16(v)));
    case dtInteger: return Number(std::to_string(GetI32(v)));
    case dtWord: return Number(std::to_string(GetU16(v)));
    case dtLargeInt: return Number(std::to_string(GetI64(v)));
    case dtFloat: {
      double d = GetF64(v);
      // Non-finite floats become JSON strings because a JSON number cannot hold NaN or infinity.
      return std::isfinite(d) ? Number(DoubleText(d)) : Text(DoubleText(d));
    }
    case dtBCD: {
      std::string s = BcdToText(v);
      return s.empty() ? Text(Invalid(HexText(v, kBcdSize))) : Number(s);
    }
    default:  // bytes, variable bytes, the record hash and unknown codes
      return Text(HexText(v, field.DataSize));
  }
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      // Keep a well-formed UTF-8 sequence as it is; anything else becomes U+FFFD.
      size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
      // A sequence is kept only when it fits in the string and every byte after the lead byte has
      // top bits 10.
      bool ok = n > 0 && i + n <= utf8.size();
      for (size_t k = 1; ok && k < n; ++k) {
        ok = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
      }
      if (ok) {
        out.append(utf8, i, n);
        i += n;
      } else {
        // Only the one bad byte is replaced, and the scan resumes at the next byte, so the bytes
        // after it may still form valid sequences.
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  out.push_back('"');
  return out;
}

std::string JsonValue(const TFieldValue& value) {
  switch (value.kind) {
    case TValueKind::kNull: return "null";
    case TValueKind::kString: return JsonString(value.text);
    case TValueKind::kNumber:
    case TValueKind::kBoolean: return value.text;
    case TValueKind::kBlob:
      // A read error takes precedence over anything that was loaded.
      if (!value.blob_error.empty()) return "{\"invalid\": " + JsonString(value.blob_error) + "}";
      if (value.blob_loaded) {
        if (value.blob_bytes.empty()) return "null";
        if (value.blob_text) return JsonString(platform::AnsiToUtf8(value.blob_bytes));
        return "{\"hex\": \"" +
               HexText(reinterpret_cast<const uint8_t*>(value.blob_bytes.data()),
                       value.blob_bytes.size()) +
               "\"}";
      }
      // Not read: a cleared flag shows null, otherwise the chain reference stands in for the
      // value.
      if (!value.blob_flag) return "null";
      return "{\"block\": " + std::to_string(value.blob_block) +
             ", \"signature\": " + std::to_string(value.blob_signature) + "}";
  }
  return "null";
}

std::string PlainValue(const TFieldValue& value) {
  switch (value.kind) {
    case TValueKind::kNull: return "null";
    case TValueKind::kString: return JsonString(value.text);
    case TValueKind::kNumber:
    case TValueKind::kBoolean: return value.text;
    case TValueKind::kBlob: {
      const std::string chain = "(block " + std::to_string(value.blob_block) + ", signature " +
                                std::to_string(value.blob_signature) + ")";
      if (!value.blob_error.empty()) return "invalid " + chain + ": " + value.blob_error;
      // The chain is always appended, so an empty loaded BLOB reads like "null (block 0, signature
      // 7)".
      if (!value.blob_loaded) return (value.blob_flag ? "blob " : "null ") + chain;
      return JsonValue(value) + " " + chain;
    }
  }
  return "null";
}

}  // namespace kura_tools

// Display forms of field values and definitions for the command-line tools.
//
// Every text is UTF-8 (strings are converted from the ANSI code page). A stored value that does
// not decode (a date or time out of range, BCD digits that are not decimal) is shown as
// "invalid <raw>", so that a damaged record is visible instead of being hidden.
#pragma once

#include <cstdint>
#include <string>

#include "engine/format/field_definition.h"

namespace kura_tools {

// How a value is written in JSON.
enum class TValueKind { kNull, kString, kNumber, kBoolean, kBlob };

struct TFieldValue {
  TValueKind kind = TValueKind::kNull;
  std::string text;        // string / number / boolean text ("true", "false")
  int32_t blob_block = 0;  // BLOB: first block of the chain
  int32_t blob_signature = 0;
  // BLOB: the null flag, and the value once it was read from the BLOB file (blob_value.h).
  bool blob_flag = false;
  bool blob_text = false;  // a memo, shown as its text
  bool blob_loaded = false;
  std::string blob_bytes;  // the value (a memo's text in the ANSI code page)
  std::string blob_error;  // why the value could not be read (UTF-8)
};

// Whether a BLOB field holds text (memo kinds other than the wide memo).
bool IsMemoField(const kura::TFieldDefinition& field);

// The value of `field` in a record buffer. A BLOB gives its reference (kind kBlob, also when
// null); its value comes from LoadBlobValue.
TFieldValue DecodeFieldValue(const kura::TFieldDefinition& field, const uint8_t* record);

// The name of a type code ("string", "date", ...; "type N" for an unknown code).
std::string TypeName(uint8_t data_type);

// Lower-case hexadecimal of bytes.
std::string HexText(const uint8_t* bytes, size_t size);

// A JSON string literal (quotes included) of UTF-8 text; invalid UTF-8 bytes become U+FFFD.
std::string JsonString(const std::string& utf8);

// The value as JSON: null, a string, a number or true/false. A BLOB that was read: null when
// empty, a memo as its text, any other value as {"hex": "..."}, and {"invalid": "why"} when it
// could not be read; one that was not read: null or {"block": n, "signature": s}.
std::string JsonValue(const TFieldValue& value);

// The value as plain text for the text dump: strings quoted, null as "null"; a BLOB's value
// followed by its chain "(block n, signature s)".
std::string PlainValue(const TFieldValue& value);

}  // namespace kura_tools

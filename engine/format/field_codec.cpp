/*
 * Reads and writes one field's value inside a record buffer, and checks that a field's definition
 * fits a record. A regular field is a flag byte at its Offset, where 1 marks a present value,
 * followed by DataSize value bytes. Pseudo-fields live in the record header and have no flag byte.
 */
#include "engine/format/field_codec.h"

#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/format/locale_text.h"

namespace kura {

// Returns true when the value is blank. A null field_buffer only tests the flag. A pseudo-field is
// never blank.
bool GetFieldValue(const TFieldDefinition& field, const uint8_t* record, uint8_t* field_buffer) {
  if (field.IsPseudoField()) {
    if (field_buffer != nullptr) std::memcpy(field_buffer, record + field.Offset, field.DataSize);
    return false;
  }
  bool is_blank = record[field.Offset] != 1;
  if (field_buffer != nullptr) {
    // Only 4 bytes of a blob value are copied out.
    size_t size = field.DataType == dtBlob ? 4 : field.DataSize;
    std::memcpy(field_buffer, record + field.Offset + 1, size);
  }
  return is_blank;
}

void PutFieldValue(const TFieldDefinition& field, int32_t locale_id, uint8_t* record,
                   const uint8_t* field_buffer, bool blob_empty, bool write_to_expressions) {
  if (field.IsPseudoField()) return;
  if (field.ExpressionField && !write_to_expressions) return;
  uint8_t* flag = record + field.Offset;
  uint8_t* value = flag + 1;
  if (field_buffer == nullptr) {
    // A blob keeps its stored bytes; only its flag is cleared.
    if (field.DataType != dtBlob) std::memset(value, 0, field.DataSize);
    *flag = 0;
    return;
  }
  switch (field.DataType) {
    case dtString: {
      std::memset(value, 0, field.DataSize);
      // One byte is kept for a terminating zero: with DataSize 11, at most 10 characters are
      // copied.
      size_t capacity = field.DataSize > 0 ? field.DataSize - 1u : 0u;
      size_t n = 0;
      while (n < capacity && field_buffer[n] != 0) ++n;
      // Example: "ab  " keeps 2 bytes unless fsFixed, and "   " trims to nothing, so the flag
      // below marks it blank.
      if (field.SubType != fsFixed) {
        while (n > 0 && field_buffer[n - 1] == ' ') --n;
      }
      std::memcpy(value, field_buffer, n);
      char* text = reinterpret_cast<char*>(value);
      if (field.CharCase == ccLower) LocaleLowerCase(locale_id, text, n);
      if (field.CharCase == ccUpper) LocaleUpperCase(locale_id, text, n);
      *flag = value[0] != 0 ? 1 : 0;
      break;
    }
    case dtBlob: {
      std::memcpy(value, field_buffer, 4);
      // The flag changes only when the stored number is negative; otherwise it keeps its earlier
      // value.
      if (GetI32(value) < 0) *flag = blob_empty ? 0 : 1;
      break;
    }
    case dtBoolean: {
      // Any nonzero input is stored as 1.
      PutU16(value, GetU16(field_buffer) == 0 ? 0 : 1);
      *flag = 1;
      break;
    }
    default:
      std::memcpy(value, field_buffer, field.DataSize);
      *flag = 1;
      break;
  }
}

bool FieldFitsRecord(const TFieldDefinition& field, uint32_t record_length) {
  // A regular field adds its flag byte. Example: Offset 25 and DataSize 4 end at 30, which fits a
  // record of 32.
  uint32_t end = static_cast<uint32_t>(field.Offset) + field.DataSize +
                 (field.IsPseudoField() ? 0u : 1u);
  uint32_t minimum_offset = field.IsPseudoField() ? 0u : kRecordHeaderSize;
  // A blob needs at least 8 value bytes.
  if (field.DataType == dtBlob && field.DataSize < 8) return false;
  return field.Offset >= minimum_offset && end <= record_length;
}

}  // namespace kura

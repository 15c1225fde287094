// Field values given in JSON, in exactly the forms kura-dump --json writes them, stored into a
// record buffer: null; strings (UTF-8, converted to the ANSI code page); dates "YYYY-MM-DD",
// times "HH:MM:SS.mmm", timestamps "YYYY-MM-DD HH:MM:SS.mmm" as strings; booleans true/false;
// integers, floats and BCD as numbers (a float may also be the string of a non-finite value);
// bytes as lower- or upper-case hexadecimal of the whole field. A BLOB takes null or the dump's
// {"block": n, "signature": s}, which the engine then refuses to store (BLOB values cannot be
// written yet).
#pragma once

#include <cstdint>
#include <string>

#include "engine/format/field_definition.h"
#include "tools/common/json_value.h"

namespace kura_tools {

// Stores `value` into `field` of `record`; returns "" or what is wrong with the value (nothing
// is stored then).
std::string EncodeFieldValue(const kura::TFieldDefinition& field, int32_t locale_id,
                             const TJsonValue& value, uint8_t* record);

// Whether the field of `record` holds exactly the value (the whole value, case-sensitive):
// the value is encoded into a copy and the two fields compared. Faulty values never match;
// *error says why.
bool FieldEquals(const kura::TFieldDefinition& field, int32_t locale_id, const TJsonValue& value,
                 const uint8_t* record, size_t record_size, std::string* error);

}  // namespace kura_tools

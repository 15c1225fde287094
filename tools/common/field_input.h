// Field values given in JSON, in exactly the forms kura-dump --json writes them, stored into a
// record buffer: null; strings (UTF-8, converted to the ANSI code page); dates "YYYY-MM-DD",
// times "HH:MM:SS.mmm", timestamps "YYYY-MM-DD HH:MM:SS.mmm" as strings; booleans true/false;
// integers, floats and BCD as numbers (a float may also be the string of a non-finite value);
// bytes as lower- or upper-case hexadecimal of the whole field. A BLOB value is null (empty), a
// string (memo fields) or {"hex": "..."}: ParseBlobValue reads it, and the caller stores it
// through the cursor (blob_value.h); EncodeFieldValue only checks it and leaves the record as it
// is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/field_definition.h"
#include "tools/common/json_value.h"

namespace kura_tools {

// Stores `value` into `field` of `record`; returns "" or what is wrong with the value (nothing
// is stored then).
std::string EncodeFieldValue(const kura::TFieldDefinition& field, int32_t locale_id,
                             const TJsonValue& value, uint8_t* record);

// The bytes of a BLOB value in one of its JSON forms; returns "" or what is wrong with it.
std::string ParseBlobValue(const kura::TFieldDefinition& field, const TJsonValue& value,
                           std::vector<uint8_t>* bytes);

// Whether the field of `record` holds exactly the value (the whole value, case-sensitive):
// the value is encoded into a copy and the two fields compared. Faulty values never match;
// *error says why. BLOB fields are never compared (their values are not in the record).
bool FieldEquals(const kura::TFieldDefinition& field, int32_t locale_id, const TJsonValue& value,
                 const uint8_t* record, size_t record_size, std::string* error);

}  // namespace kura_tools

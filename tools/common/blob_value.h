// BLOB values for the command-line tools: read from a table's BLOB file for the dumps, and
// stored through a cursor for the edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/field_definition.h"
#include "tools/common/field_text.h"

namespace kura {
class TDataCursor;
class TDataTable;
}  // namespace kura

namespace kura_tools {

// Reads the value of BLOB field `field` of `record` from the table's BLOB file into *value
// (blob_loaded, or blob_error for a chain that is damaged or does not carry the record's
// signature). The caller holds the table read lock (or the table is exclusive), so that the
// record and the chain are one state of the table.
void LoadBlobValue(kura::TDataTable& table, const kura::TFieldDefinition& field,
                   const uint8_t* record, TFieldValue* value);

// The same through a cursor's BLOB operations (which take the read lock themselves).
void LoadBlobValue(kura::TDataCursor& cursor, const kura::TFieldDefinition& field,
                   const uint8_t* record, TFieldValue* value);

// Makes `bytes` the value of BLOB field `field` of the record image: the field is opened for
// writing through the cursor and its handle stays in the image until the cursor frees it.
void StoreBlobValue(kura::TDataCursor& cursor, const kura::TFieldDefinition& field,
                    uint8_t* image, const std::vector<uint8_t>& bytes);

}  // namespace kura_tools

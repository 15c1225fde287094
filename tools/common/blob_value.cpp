/*
 * Loads a BLOB field's value for display and stores new BLOB bytes through a cursor. The table
 * overload reads the chain reference from the record, walks the chain in the table's BLOB file and
 * inflates it when the field is compressed. The cursor overload gets the same bytes through the
 * cursor's BLOB calls. Both reset the TFieldValue first, then set either blob_loaded with
 * blob_bytes, or blob_error.
 */
#include "tools/common/blob_value.h"

#include <vector>

#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/blob_chain.h"
#include "engine/format/blob_file.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/table/data_table.h"
#include "platform/ansi_text.h"

namespace kura_tools {

void LoadBlobValue(kura::TDataTable& table, const kura::TFieldDefinition& field,
                   const uint8_t* record, TFieldValue* value) {
  // Cleared first so that a reused TFieldValue never keeps the bytes or error of an earlier
  // record.
  value->blob_loaded = false;
  value->blob_bytes.clear();
  value->blob_error.clear();
  // The field slot is one null-flag byte, then the chain's first block and its signature, 4 bytes
  // each.
  const int32_t block = kura::GetI32(record + field.Offset + 1);
  const int32_t signature = kura::GetI32(record + field.Offset + 5);
  // Block 0 means there is no chain: the value counts as loaded and empty, which JsonValue shows
  // as null.
  if (block == 0) {
    value->blob_loaded = true;
    return;
  }
  kura::TBlobFile* file = table.BlobFile();
  if (file == nullptr || !file->IsOpen()) {
    value->blob_error = "the table has no BLOB file";
    return;
  }
  try {
    std::vector<uint8_t> stored;
    // Engine errors raised while the chain is read end in the catch below, with their message
    // converted to UTF-8.
    switch (kura::ReadBlobChain(*file, block, signature, &stored)) {
      case kura::TBlobReadResult::Done:
        break;
      case kura::TBlobReadResult::SignatureMismatch:
        value->blob_error = "the chain at block " + std::to_string(block) +
                            " does not carry the record's signature " + std::to_string(signature);
        return;
      case kura::TBlobReadResult::Changed:
        value->blob_error = "the table changed while it was read";
        return;
    }
    if (field.Compression != 0 && !stored.empty()) {
      std::vector<uint8_t> inflated;
      table.DataEngine()->Decompress(stored.data(), stored.size(), &inflated,
                                     static_cast<size_t>(file->MaxValueSize()));
      stored.swap(inflated);
    }
    value->blob_bytes.assign(stored.begin(), stored.end());
    value->blob_loaded = true;
  } catch (const kura::EKuraEngineError& e) {
    value->blob_error = platform::AnsiToUtf8(e.what());
  }
}

void LoadBlobValue(kura::TDataCursor& cursor, const kura::TFieldDefinition& field,
                   const uint8_t* record, TFieldValue* value) {
  value->blob_loaded = false;
  value->blob_bytes.clear();
  value->blob_error.clear();
  // The cursor calls work on a copy of the record, so the caller's buffer is left as it was.
  std::vector<uint8_t> image(record, record + cursor.RecordSize());
  try {
    int32_t size = 0;
    cursor.OpenBlob(field.FieldNum, image.data(), kura::bmReadOnly, false, false, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t got = 0;
    // GetBlob is asked for up to size bytes from offset 0, and only the got bytes it reports are
    // kept.
    cursor.GetBlob(field.FieldNum, image.data(), 0, bytes.data(), size, &got);
    cursor.FreeBlob(field.FieldNum, image.data());
    value->blob_bytes.assign(bytes.begin(), bytes.begin() + got);
    value->blob_loaded = true;
  } catch (const kura::EKuraEngineError& e) {
    value->blob_error = platform::AnsiToUtf8(e.what());
  }
}

void StoreBlobValue(kura::TDataCursor& cursor, const kura::TFieldDefinition& field,
                    uint8_t* image, const std::vector<uint8_t>& bytes) {
  int32_t size = 0;
  cursor.OpenBlob(field.FieldNum, image, kura::bmReadWrite, false, false, &size);
  // Truncating to zero before writing at offset 0 drops the old tail: replacing 10 bytes with 4
  // would otherwise leave bytes 4 to 9 behind.
  cursor.TruncateBlob(field.FieldNum, image, 0);
  cursor.PutBlob(field.FieldNum, image, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace kura_tools

/*
 * Converts index definitions between their 768-byte stored form and TIndexDefinition, and builds
 * the two generated definitions: the automatic primary index and the text index. Decode and Encode
 * visit the offsets of index_definition_offsets in the same order. Both always cover the full key
 * arrays, whatever KeyFieldCount says.
 */
#include "engine/format/index_definition.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace kura {

namespace o = index_definition_offsets;

TIndexDefinition TIndexDefinition::Decode(const uint8_t* bytes) {
  TIndexDefinition d;
  d.IndexName = GetShortString(bytes + o::kIndexName, kIndexNameLength);
  d.KeySize = GetU16(bytes + o::kKeySize);
  d.KeyForeign = bytes[o::kKeyForeign] != 0;
  d.KeyForeignRule = bytes[o::kKeyForeignRule];
  d.KeyForeignTable = GetShortString(bytes + o::kKeyForeignTable, kIndexNameLength);
  d.KeyDescending = bytes[o::kKeyDescending] != 0;
  d.KeyCaseInsensitive = bytes[o::kKeyCaseInsensitive] != 0;
  d.KeyUnique = bytes[o::kKeyUnique] != 0;
  d.KeyCompressionType = bytes[o::kKeyCompressionType];
  d.KeyFieldCount = bytes[o::kKeyFieldCount];
  // All 128 key slots are read, not only the first KeyFieldCount. Field numbers take 2 bytes each,
  // from offset 259 up to 515.
  for (size_t i = 0; i < kMaxKeyFields; ++i) {
    d.KeyDescendingFields[i] = bytes[o::kKeyDescendingFields + i] != 0;
    d.KeyFields[i] = GetU16(bytes + o::kKeyFields + 2 * i);
  }
  d.NoKeyStatistics = bytes[o::kNoKeyStatistics] != 0;
  d.IndexChanged = bytes[o::kIndexChanged] != 0;
  d.RemoveIndex = bytes[o::kRemoveIndex] != 0;
  // Tested on the raw length bytes, since the decoded names are already cut to 60.
  d.NameOverlong =
      bytes[o::kIndexName] > kIndexNameLength || bytes[o::kKeyForeignTable] > kIndexNameLength;
  return d;
}

void TIndexDefinition::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kIndexDefinitionSize);
  PutShortString(bytes + o::kIndexName, kIndexNameLength, IndexName);
  PutU16(bytes + o::kKeySize, KeySize);
  bytes[o::kKeyForeign] = KeyForeign ? 1 : 0;
  bytes[o::kKeyForeignRule] = KeyForeignRule;
  PutShortString(bytes + o::kKeyForeignTable, kIndexNameLength, KeyForeignTable);
  bytes[o::kKeyDescending] = KeyDescending ? 1 : 0;
  bytes[o::kKeyCaseInsensitive] = KeyCaseInsensitive ? 1 : 0;
  bytes[o::kKeyUnique] = KeyUnique ? 1 : 0;
  bytes[o::kKeyCompressionType] = KeyCompressionType;
  bytes[o::kKeyFieldCount] = KeyFieldCount;
  // Every slot is written, so unused slots store whatever the in-memory arrays hold.
  for (size_t i = 0; i < kMaxKeyFields; ++i) {
    bytes[o::kKeyDescendingFields + i] = KeyDescendingFields[i] ? 1 : 0;
    PutU16(bytes + o::kKeyFields + 2 * i, KeyFields[i]);
  }
  bytes[o::kNoKeyStatistics] = NoKeyStatistics ? 1 : 0;
  bytes[o::kIndexChanged] = IndexChanged ? 1 : 0;
  bytes[o::kRemoveIndex] = RemoveIndex ? 1 : 0;
}

TIndexDefinition AutoPrimaryIndexDefinition() {
  TIndexDefinition d;
  d.KeyFieldCount = 1;
  // 65535 is the RecordID field number. The index name stays empty.
  d.KeyFields[0] = 65535;
  d.KeySize = 5;
  d.KeyUnique = true;
  return d;
}

TIndexDefinition TextIndexDefinition(const std::vector<uint16_t>& field_numbers) {
  TIndexDefinition d;
  d.IndexName = kTextIndexName;
  d.KeySize = kTextIndexKeySize;
  d.KeyCompressionType = icFull;
  d.NoKeyStatistics = true;
  // A list of more than 128 field numbers is cut to 128, and an empty list gives KeyFieldCount 0.
  size_t count = field_numbers.size() < kMaxKeyFields ? field_numbers.size() : kMaxKeyFields;
  d.KeyFieldCount = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) d.KeyFields[i] = field_numbers[i];
  return d;
}

}  // namespace kura

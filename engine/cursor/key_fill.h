// Key filling for searches and ranges over any index of a table, not only the active one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/locale_char_map.h"
#include "engine/format/index_key.h"

namespace kura {

// Overwrites the key bytes from `length` on so that the key sorts lowest (`high` false) or
// highest among the keys that share its first `length` bytes: string fields with the
// collation's lowest or highest character, other values with 00 or FF, both the other way
// round for a descending field; the record-ID suffix with 00 or FF. `char_map` may be null
// (byte order).
void FillSearchKey(const TIndexKeyLayout& layout, const TLocaleCharMapArray* char_map,
                   uint16_t key_size, uint8_t* key, size_t length, bool high);

// The comparison length of the first `field_count` key fields (flag and value bytes each).
size_t KeyLengthOfLeadingFields(const TIndexKeyLayout& layout, int field_count);

}  // namespace kura

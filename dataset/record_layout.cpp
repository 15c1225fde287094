/*
 * Builds the record buffer layout of a data set from its part sizes, refusing any layout that
 * would reach 65536 bytes.
 */
#include "dataset/record_layout.h"

#include <string>

#include "dataset/data_set_errors.h"

namespace kura {

TRecordLayout TRecordLayout::Make(uint32_t record_size, uint32_t calc_fields_size,
                                  uint32_t bookmark_size, const char* data_set_name) {
  // Each part alone may already exceed 16 bits; 64-bit sums keep the check itself from wrapping.
  const uint64_t total = uint64_t{record_size} + calc_fields_size + kRecInfoSize + bookmark_size;
  if (total > kMaxRecBufSize)
    DatabaseError(SRecordTooLarge, data_set_name, std::to_string(total).c_str());
  TRecordLayout layout;
  // Because total is at most 65535, each part and each offset fits 16 bits unchanged: record 1000,
  // calc 24 and bookmark 8 give RecInfoOfs 1024, BookmarkOfs 1032 and RecBufSize 1040.
  layout.FRecordSize = static_cast<uint16_t>(record_size);
  layout.FCalcFieldsSize = static_cast<uint16_t>(calc_fields_size);
  layout.FRecInfoOfs = static_cast<uint16_t>(record_size + calc_fields_size);
  layout.FBookmarkOfs = static_cast<uint16_t>(layout.FRecInfoOfs + kRecInfoSize);
  layout.FBookmarkSize = static_cast<uint16_t>(bookmark_size);
  layout.FRecBufSize = static_cast<uint16_t>(total);
  return layout;
}

}  // namespace kura

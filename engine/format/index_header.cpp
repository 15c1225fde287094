/*
 * Decode and Encode convert a TIndexHeader to and from its fixed byte layout, placing each field
 * at its offset from index_header_offsets and reading or writing 32-bit fields through
 * GetI32/PutI32. Decode does not check its input, so `bytes` must hold the whole header area.
 * Encode zeroes all kIndexHeaderSize bytes first, so every byte that no field covers is written as
 * zero. Both walk the kIndexDefinitionSlots root and data-root page numbers, which sit 4 bytes
 * apart.
 */
#include "engine/format/index_header.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace kura {

namespace o = index_header_offsets;

TIndexHeader TIndexHeader::Decode(const uint8_t* bytes) {
  TIndexHeader h;
  h.UpdateStamp = GetI32(bytes + o::kUpdateStamp);
  h.VersionNum = bytes[o::kVersionNum];
  std::memcpy(h.FileSignature.data(), bytes + o::kFileSignature, h.FileSignature.size());
  h.NextFreePage = GetI32(bytes + o::kNextFreePage);
  h.NextEndingPage = GetI32(bytes + o::kNextEndingPage);
  h.IndexCount = bytes[o::kIndexCount];
  for (size_t i = 0; i < kIndexDefinitionSlots; ++i) {
    h.RootPages[i] = GetI32(bytes + o::kRootPages + 4 * i);
    h.DataRootPages[i] = GetI32(bytes + o::kDataRootPages + 4 * i);
  }
  // Any nonzero byte decodes as dirty, while Encode writes only 1 or 0.
  h.IsDirty = bytes[o::kIsDirty] != 0;
  return h;
}

void TIndexHeader::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kIndexHeaderSize);
  PutI32(bytes + o::kUpdateStamp, UpdateStamp);
  bytes[o::kVersionNum] = VersionNum;
  std::memcpy(bytes + o::kFileSignature, FileSignature.data(), FileSignature.size());
  PutI32(bytes + o::kNextFreePage, NextFreePage);
  PutI32(bytes + o::kNextEndingPage, NextEndingPage);
  bytes[o::kIndexCount] = IndexCount;
  for (size_t i = 0; i < kIndexDefinitionSlots; ++i) {
    PutI32(bytes + o::kRootPages + 4 * i, RootPages[i]);
    PutI32(bytes + o::kDataRootPages + 4 * i, DataRootPages[i]);
  }
  bytes[o::kIsDirty] = IsDirty ? 1 : 0;
}

}  // namespace kura

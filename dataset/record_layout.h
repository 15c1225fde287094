// The layout of every record buffer of a data set: the ring buffers, the old-record buffer, the
// filter buffer and the buffer being calculated share it.
//
//   offset            size                content
//   0                 RecordSize          the record image as the record source reads and writes it
//   RecordSize        CalcFieldsSize      per calculated or lookup field, in field order: one flag
//                                         byte (1 = has a value) and the field's data size
//   RecInfoOfs        8                   Int32 record number (0 for a new record), UInt8 bookmark
//                                         flag (TBookmarkFlag), 3 bytes zero
//   BookmarkOfs       BookmarkSize        the record's bookmark
//   RecBufSize        -                   end
//
// Invariant: RecBufSize < 65536, so that every offset fits the 16 bits other programs' data sets
// keep them in. The sum is computed in 32 bits, and a record that does not fit is refused when
// the layout is made, never stored with a wrapped offset.
#pragma once

#include <cstdint>

#include "engine/base/byte_order.h"

namespace kura {

enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

constexpr uint32_t kRecInfoSize = 8;
constexpr uint32_t kMaxRecBufSize = 65535;

class TRecordLayout {
 public:
  TRecordLayout() = default;
  // Raises EDatabaseError naming `data_set_name` when the buffer would reach 65536 bytes.
  static TRecordLayout Make(uint32_t record_size, uint32_t calc_fields_size,
                            uint32_t bookmark_size, const char* data_set_name);

  uint16_t RecordSize() const { return FRecordSize; }
  uint16_t CalcFieldsSize() const { return FCalcFieldsSize; }
  uint16_t RecInfoOfs() const { return FRecInfoOfs; }
  uint16_t BookmarkOfs() const { return FBookmarkOfs; }
  uint16_t BookmarkSize() const { return FBookmarkSize; }
  uint16_t RecBufSize() const { return FRecBufSize; }

  int32_t RecordNumber(const uint8_t* buffer) const { return GetI32(buffer + FRecInfoOfs); }
  void SetRecordNumber(uint8_t* buffer, int32_t number) const {
    PutI32(buffer + FRecInfoOfs, number);
  }
  TBookmarkFlag BookmarkFlag(const uint8_t* buffer) const {
    return static_cast<TBookmarkFlag>(buffer[FRecInfoOfs + 4]);
  }
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) const {
    buffer[FRecInfoOfs + 4] = flag;
  }
  uint8_t* Bookmark(uint8_t* buffer) const { return buffer + FBookmarkOfs; }
  const uint8_t* Bookmark(const uint8_t* buffer) const { return buffer + FBookmarkOfs; }
  uint8_t* CalcArea(uint8_t* buffer) const { return buffer + FRecordSize; }

 private:
  uint16_t FRecordSize = 0;
  uint16_t FCalcFieldsSize = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FBookmarkSize = 0;
  uint16_t FRecBufSize = 0;
};

}  // namespace kura

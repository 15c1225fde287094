// TBlock: one block of a table's BLOB file as the block cache holds it.
//
// A block is `BlobBlockSize` bytes on disk: the 18-byte block header, then the data area of
// `BlobBlockSize` - 18 bytes (the file's BufferSize). The header stays decoded in the object;
// the data area is the buffer's contents. Read and Write move both between the cache and the
// raw block, deciphering or enciphering the whole raw block of an encrypted table.
//
//   offset 0   Int32   PrevNumber    previous block of the chain, 0 in a first block
//   offset 4   Int32   NextNumber    next block of the chain (or of the free chain), 0 = none
//   offset 8   UInt16  Length        bytes of the data area that belong to the value
//   offset 10  Int32   Signature     first block: the value's signature; other blocks 0
//   offset 14  Int32   TotalLength   first block: stored length of the whole value; others 0
//
// Read never raises: a damaged header is kept as it stands so that the chain walkers
// (blob_chain.h) can name the damage; GetBlockData never copies past the data area whatever
// Length claims.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/buffer.h"

namespace kura {

class TBlobFile;

constexpr size_t kBlockHeaderSize = 18;

namespace block_header_offsets {
constexpr size_t kPrevNumber = 0;
constexpr size_t kNextNumber = 4;
constexpr size_t kLength = 8;
constexpr size_t kSignature = 10;
constexpr size_t kTotalLength = 14;
}  // namespace block_header_offsets

// The decoded block header.
struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  static TBlockHeader Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
  friend bool operator==(const TBlockHeader&, const TBlockHeader&) = default;
};

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile* owner);

  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  int32_t NextNumber() const { return FHeader.NextNumber; }
  uint16_t Length() const { return FHeader.Length; }
  int32_t Signature() const { return FHeader.Signature; }
  int32_t TotalLength() const { return FHeader.TotalLength; }
  const TBlockHeader& Header() const { return FHeader; }
  // Each setter marks the block dirty when the value changes.
  void SetPrevNumber(int32_t Value);
  void SetNextNumber(int32_t Value);
  void SetLength(uint16_t Value);
  void SetSignature(int32_t Value);
  void SetTotalLength(int32_t Value);

  // Copies min(LengthToGet, Length, what the data area holds from Offset) bytes from Offset of
  // the data area and returns that count; KURA_INVALIDBLOBLEN when LengthToGet > BufferSize.
  uint16_t GetBlockData(int32_t Offset, int32_t LengthToGet, uint8_t* BlobBuffer) const;
  // Length := Offset + LengthToSet and the bytes copied; KURA_INVALIDBLOBLEN when LengthToSet >
  // BufferSize or the bytes would not fit the data area from Offset.
  uint16_t PutBlockData(int32_t Offset, int32_t LengthToSet, const uint8_t* BlobBuffer);
  // Length := Offset and the data area zeroed from there; KURA_INVALIDBLOBLEN when Offset >=
  // BufferSize.
  void TruncateBlockData(int32_t Offset);

  void Copy(const TBuffer& ToCopy) override;
  void Initialize(int32_t DefinitionPos) override;
  void Read(const uint8_t* ReadBuffer) override;
  void Write(uint8_t* WriteBuffer) override;
  bool IsEqualTo(const TBuffer& ToCompare) const override;

 private:
  TBlobFile* FBlobFile;
  TBlockHeader FHeader;
};

}  // namespace kura

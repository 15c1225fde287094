/*
 * Moves one BLOB block between its raw bytes on disk and a cache buffer. Read deciphers a copy of
 * the raw block when the table is encrypted, decodes the 18-byte header into FHeader and copies
 * the rest into the data area; Write encodes the header and data into the caller's buffer and then
 * enciphers that buffer in place. The header setters and PutBlockData set FIsDirty only when a
 * value or byte actually changes, so an unchanged block is not written back. The data accessors
 * bound every offset by the data area size FSize and raise KURA_INVALIDBLOBLEN through the owning
 * file when a request falls outside it.
 */
#include "engine/format/blob_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/format/blob_file.h"
#include "engine/io/error_codes.h"

namespace kura {

namespace o = block_header_offsets;

// Each field is read at its fixed offset from block_header_offsets through the byte-order helpers,
// so the result does not depend on host layout; nothing is validated here.
TBlockHeader TBlockHeader::Decode(const uint8_t* bytes) {
  TBlockHeader h;
  h.PrevNumber = GetI32(bytes + o::kPrevNumber);
  h.NextNumber = GetI32(bytes + o::kNextNumber);
  h.Length = GetU16(bytes + o::kLength);
  h.Signature = GetI32(bytes + o::kSignature);
  h.TotalLength = GetI32(bytes + o::kTotalLength);
  return h;
}

void TBlockHeader::Encode(uint8_t* bytes) const {
  PutI32(bytes + o::kPrevNumber, PrevNumber);
  PutI32(bytes + o::kNextNumber, NextNumber);
  PutU16(bytes + o::kLength, Length);
  PutI32(bytes + o::kSignature, Signature);
  PutI32(bytes + o::kTotalLength, TotalLength);
}

TBlock::TBlock(TBlobFile* owner) : TBuffer(owner), FBlobFile(owner) {}

namespace {
template <typename T>
void SetMarking(T* field, T value, bool* dirty) {
  // An equal value leaves the dirty flag alone, so setting a link to what it already holds costs
  // no write.
  if (*field == value) return;
  *field = value;
  *dirty = true;
}
}  // namespace

void TBlock::SetPrevNumber(int32_t Value) { SetMarking(&FHeader.PrevNumber, Value, &FIsDirty); }
void TBlock::SetNextNumber(int32_t Value) { SetMarking(&FHeader.NextNumber, Value, &FIsDirty); }
void TBlock::SetLength(uint16_t Value) { SetMarking(&FHeader.Length, Value, &FIsDirty); }
void TBlock::SetSignature(int32_t Value) { SetMarking(&FHeader.Signature, Value, &FIsDirty); }
void TBlock::SetTotalLength(int32_t Value) {
  SetMarking(&FHeader.TotalLength, Value, &FIsDirty);
}

uint16_t TBlock::GetBlockData(int32_t Offset, int32_t LengthToGet, uint8_t* BlobBuffer) const {
  if (LengthToGet < 0 || LengthToGet > FSize) FBlobFile->RaiseBlobError(KURA_INVALIDBLOBLEN);
  // An offset at or past the end of the data area is not an error: the read just yields 0 bytes.
  if (Offset < 0 || Offset >= FSize) return 0;
  // Length may claim more than the data area holds in a damaged block: never copy past it.
  const int32_t held = std::min<int32_t>(FHeader.Length, FSize);
  // Worked: FSize 494, Length 300, Offset 200 and LengthToGet 494 give held 300 and count min(494,
  // 100) = 100; Offset 350 gives 300 - 350 = -50, which is clamped to 0.
  const int32_t count = std::max(0, std::min(LengthToGet, held - Offset));
  if (count > 0) std::memcpy(BlobBuffer, FBuffer.data() + Offset, static_cast<size_t>(count));
  return static_cast<uint16_t>(count);
}

uint16_t TBlock::PutBlockData(int32_t Offset, int32_t LengthToSet, const uint8_t* BlobBuffer) {
  // The sum is widened to 64 bits so that a large Offset plus LengthToSet cannot wrap around and
  // pass the bound.
  if (LengthToSet < 0 || LengthToSet > FSize || Offset < 0 ||
      static_cast<int64_t>(Offset) + LengthToSet > FSize) {
    FBlobFile->RaiseBlobError(KURA_INVALIDBLOBLEN);
  }
  // Length always becomes the end of this write, so bytes stored after it no longer count as part
  // of the value. It is set before the compare so that rewriting identical bytes still records the
  // new end.
  SetLength(static_cast<uint16_t>(Offset + LengthToSet));
  // Only bytes that differ make the block dirty; a zero-length write changes nothing but Length.
  if (LengthToSet > 0 &&
      std::memcmp(FBuffer.data() + Offset, BlobBuffer, static_cast<size_t>(LengthToSet)) != 0) {
    std::memcpy(FBuffer.data() + Offset, BlobBuffer, static_cast<size_t>(LengthToSet));
    FIsDirty = true;
  }
  return static_cast<uint16_t>(LengthToSet);
}

void TBlock::TruncateBlockData(int32_t Offset) {
  if (Offset < 0 || Offset >= FSize) FBlobFile->RaiseBlobError(KURA_INVALIDBLOBLEN);
  SetLength(static_cast<uint16_t>(Offset));
  // Zeroing the tail keeps stale bytes of a longer earlier value out of the block.
  std::fill(FBuffer.begin() + Offset, FBuffer.end(), uint8_t{0});
  FIsDirty = true;
}

void TBlock::Copy(const TBuffer& ToCopy) {
  TBuffer::Copy(ToCopy);
  // When the source is a plain TBuffer, only the data area is copied and this block's header stays
  // as it was.
  if (const auto* block = dynamic_cast<const TBlock*>(&ToCopy)) FHeader = block->FHeader;
}

void TBlock::Initialize(int32_t DefinitionPos) {
  TBuffer::Initialize(DefinitionPos);
  FHeader = TBlockHeader();
}

void TBlock::Read(const uint8_t* ReadBuffer) {
  const size_t block = static_cast<size_t>(FBlobFile->IOBlockSize());
  const uint8_t* bytes = ReadBuffer;
  std::vector<uint8_t> plain;
  // Deciphering works on a copy so the caller's read buffer keeps the raw bytes; the whole
  // IOBlockSize block is treated as one cipher unit.
  if (FBlobFile->Encrypted()) {
    plain.assign(ReadBuffer, ReadBuffer + block);
    FBlobFile->Owner()->Decrypt(plain.data(), plain.size());
    bytes = plain.data();
  }
  FHeader = TBlockHeader::Decode(bytes);
  std::memcpy(FBuffer.data(), bytes + kBlockHeaderSize, FBuffer.size());
}

void TBlock::Write(uint8_t* WriteBuffer) {
  const size_t block = static_cast<size_t>(FBlobFile->IOBlockSize());
  FHeader.Encode(WriteBuffer);
  std::memcpy(WriteBuffer + kBlockHeaderSize, FBuffer.data(), FBuffer.size());
  // Enciphering runs over the whole block, after both header and data are in place.
  if (FBlobFile->Encrypted()) FBlobFile->Owner()->Encrypt(WriteBuffer, block);
}

bool TBlock::IsEqualTo(const TBuffer& ToCompare) const {
  const auto* block = dynamic_cast<const TBlock*>(&ToCompare);
  // Two blocks match only when both their headers and their data areas match; a buffer that is not
  // a TBlock never matches.
  return block != nullptr && block->FHeader == FHeader && TBuffer::IsEqualTo(ToCompare);
}

}  // namespace kura

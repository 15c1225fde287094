/*
 * Gives the generic block buffer its byte-wise behaviour: contents of BufferSize bytes, copied to
 * and from the on-disk block of IOBlockSize bytes and compared byte by byte.
 */
#include "engine/io/buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/io/buffered_file.h"

namespace kura {

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) {
  FSize = owner->BufferSize();
  // A non-positive BufferSize leaves the vector empty, which every copy and compare below treats
  // as nothing to do.
  FBuffer.assign(static_cast<size_t>(FSize > 0 ? FSize : 0), 0);
}

TBuffer::TBuffer(TBufferedFile* owner, TOwnContents) : FBufferedFile(owner) {
  FSize = owner->BufferSize();
}

TBuffer::~TBuffer() = default;

void TBuffer::Copy(const TBuffer& ToCopy) {
  FNumber = ToCopy.FNumber;
  CopyBuffer(ToCopy.FBuffer.data());
}

void TBuffer::CopyBuffer(const uint8_t* BufferToCopy) {
  if (!FBuffer.empty()) std::memcpy(FBuffer.data(), BufferToCopy, FBuffer.size());
  FIsDirty = true;
}

void TBuffer::CopyToBuffer(uint8_t* BufferToCopyTo) const {
  if (!FBuffer.empty()) std::memcpy(BufferToCopyTo, FBuffer.data(), FBuffer.size());
}

void TBuffer::Initialize(int32_t) { std::fill(FBuffer.begin(), FBuffer.end(), uint8_t{0}); }

void TBuffer::Read(const uint8_t* ReadBuffer) {
  // Copies at most one block; when BufferSize exceeds IOBlockSize the rest of the contents keeps
  // its old bytes.
  size_t n = std::min(FBuffer.size(), static_cast<size_t>(FBufferedFile->IOBlockSize()));
  if (n > 0) std::memcpy(FBuffer.data(), ReadBuffer, n);
}

int32_t TBuffer::WrittenLength() const { return FBufferedFile->IOBlockSize(); }

void TBuffer::Write(uint8_t* WriteBuffer) {
  size_t block = static_cast<size_t>(FBufferedFile->IOBlockSize());
  size_t n = std::min(FBuffer.size(), block);
  if (n > 0) std::memcpy(WriteBuffer, FBuffer.data(), n);
  // Pads a shorter content with zeros: 100 bytes of contents in a 128-byte block leave bytes 100
  // to 127 zero, so WrittenLength can report the whole block.
  if (block > n) std::memset(WriteBuffer + n, 0, block - n);
}

bool TBuffer::IsEqualTo(const TBuffer& ToCompare) const { return FBuffer == ToCompare.FBuffer; }

bool TBuffer::IsEqualToBuffer(const uint8_t* BufferToCompare) const {
  // An empty buffer compares equal to any bytes.
  return FBuffer.empty() || std::memcmp(FBuffer.data(), BufferToCompare, FBuffer.size()) == 0;
}

}  // namespace kura

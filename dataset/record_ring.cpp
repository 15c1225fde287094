#include "dataset/record_ring.h"

#include <algorithm>

namespace kura {

void TRecordRing::Allocate(size_t capacity, uint32_t buffer_size) {
  Free();
  FCapacity = std::max<size_t>(capacity, 1);
  FBufferSize = buffer_size;
  for (size_t i = 0; i <= FCapacity; ++i)
    FBuffers.push_back(std::make_unique<uint8_t[]>(buffer_size));  // value-initialised: zero
}

void TRecordRing::Free() {
  FBuffers.clear();
  FCapacity = 0;
  FCount = 0;
  FActive = 0;
}

size_t TRecordRing::SetCapacity(size_t capacity) {
  capacity = std::max<size_t>(capacity, 1);
  size_t dropped_front = 0;
  // Drop rows from whichever end lies farther from the active row.
  while (FCount > capacity) {
    const size_t after = FCount - 1 - FActive;
    if (after >= static_cast<size_t>(FActive)) {
      --FCount;
    } else {
      std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FCount);
      --FCount;
      --FActive;
      ++dropped_front;
    }
  }
  // Keep the spare last: move it out, resize, put it back.
  std::unique_ptr<uint8_t[]> spare = std::move(FBuffers[FCapacity]);
  FBuffers.erase(FBuffers.begin() + FCapacity);
  while (FBuffers.size() > capacity) {
    FBuffers.pop_back();
  }
  while (FBuffers.size() < capacity) FBuffers.push_back(std::make_unique<uint8_t[]>(FBufferSize));
  FBuffers.push_back(std::move(spare));
  FCapacity = capacity;
  return dropped_front;
}

bool TRecordRing::CommitAtEnd() {
  if (FCount < FCapacity) {
    std::swap(FBuffers[FCount], FBuffers[FCapacity]);
    ++FCount;
    return false;
  }
  // Full: every buffer moves down by one, so the spare becomes the last row and the first row
  // the spare.
  std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
  return true;
}

bool TRecordRing::CommitAtFront() { return CommitAt(0); }

bool TRecordRing::CommitAt(int index) {
  const bool full = FCount == FCapacity;
  // The spare moves to `index`; the rows from there shift by one, and the row pushed past the
  // filled part (the last one when full) becomes the spare.
  std::rotate(FBuffers.begin() + index, FBuffers.begin() + FCapacity,
              FBuffers.begin() + FCapacity + 1);
  if (!full) ++FCount;
  return full;
}

}  // namespace kura

// The ring of record buffers behind the visible rows: up to Capacity() filled buffers in source
// order, one of them active, and one spare buffer that a read fills before it is committed, so
// that a failed read never disturbs the rows already shown.
//
// Invariants: 0 <= Count() <= Capacity(); Active() is in [0, Count()) when Count() > 0, else 0.
// Buffers are zero-filled when allocated; committing moves pointers, never bytes, and leaves the
// active index to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kura {

class TRecordRing {
 public:
  // Frees any buffers and allocates `capacity` (at least 1) plus the spare.
  void Allocate(size_t capacity, uint32_t buffer_size);
  void Free();
  // Changes the capacity keeping the rows nearest the active one; answers how many rows were
  // dropped before the active one (indexes shift down by that much).
  size_t SetCapacity(size_t capacity);

  size_t Capacity() const { return FCapacity; }
  size_t Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  int Active() const { return FActive; }
  void SetActive(int index) { FActive = index; }
  uint8_t* At(int index) const { return FBuffers[index].get(); }
  uint8_t* ActiveBuffer() const { return FCount == 0 ? nullptr : At(FActive); }
  uint8_t* Spare() const { return FBuffers[FCapacity].get(); }
  uint32_t BufferSize() const { return FBufferSize; }

  void Clear() {
    FCount = 0;
    FActive = 0;
  }
  // Commits the spare as the last row; when full, the first row is dropped (answers true).
  bool CommitAtEnd();
  // Commits the spare as the first row; when full, the last row is dropped (answers true).
  bool CommitAtFront();
  // Commits the spare before row `index` (or as the last row for index == Count()); when full,
  // the last row is dropped (answers true).
  bool CommitAt(int index);

 private:
  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;  // FCapacity rows, then the spare
  size_t FCapacity = 0;
  size_t FCount = 0;
  int FActive = 0;
  uint32_t FBufferSize = 0;
};

}  // namespace kura

// Scratch bytes for one field value while it passes between a field, its data set and the
// record source: zero-filled, on the stack for the sizes fields usually have, on the heap beyond.
// Every assignment and read of a field goes through one or two of these, so they must not cost
// an allocation each. Not copyable; one scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kura {

class TFieldBytes {
 public:
  explicit TFieldBytes(size_t size) : FSize(size) {
    if (size > sizeof FInline) {
      FHeap = std::make_unique<uint8_t[]>(size);  // zero-filled
    } else {
      std::memset(FInline, 0, size);
    }
  }
  TFieldBytes(const TFieldBytes&) = delete;
  TFieldBytes& operator=(const TFieldBytes&) = delete;

  uint8_t* data() { return FHeap ? FHeap.get() : FInline; }
  const uint8_t* data() const { return FHeap ? FHeap.get() : FInline; }
  size_t size() const { return FSize; }

 private:
  // A text field of 255 characters with its terminator, and any number, date or key field.
  uint8_t FInline[264];
  std::unique_ptr<uint8_t[]> FHeap;
  size_t FSize;
};

}  // namespace kura

/*
 * Finds the first and last differing bytes by halving. A memcmp of the near half of the candidate
 * range tells which half holds the difference, down to 64 bytes, and then a byte walk finishes.
 */
#include "engine/base/changed_span.h"

#include <cstring>

namespace kura {

bool ChangedSpan(const uint8_t* a, const uint8_t* b, int64_t size, int64_t* lo, int64_t* hi) {
  if (size <= 0 || std::memcmp(a, b, static_cast<size_t>(size)) == 0) return false;
  constexpr int64_t kNarrow = 64;
  // The first difference lies in [from, from + length).
  int64_t from = 0, length = size;
  while (length > kNarrow) {
    const int64_t half = length / 2;
    if (std::memcmp(a + from, b + from, static_cast<size_t>(half)) == 0) {
      from += half;
      length -= half;
    } else {
      length = half;
    }
  }
  while (a[from] == b[from]) ++from;
  // The last difference lies in [to - length, to).
  int64_t to = size;
  // The last difference lies in [from, size), and byte `from` is known to differ, so the final
  // downward walk stops at `from` at the latest.
  length = size - from;
  while (length > kNarrow) {
    const int64_t half = length / 2;
    if (std::memcmp(a + to - half, b + to - half, static_cast<size_t>(half)) == 0) {
      to -= half;
      length -= half;
    } else {
      length = half;
    }
  }
  while (a[to - 1] == b[to - 1]) --to;
  *lo = from;
  *hi = to;
  return true;
}

}  // namespace kura

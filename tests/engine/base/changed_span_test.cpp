/*
 * Checks ChangedSpan against a byte-by-byte reference on random buffer pairs. The sizes straddle
 * 64 and several page multiples. Each round applies zero to four changed bytes, and some rounds
 * force a change onto the first or the last byte. Both the found flag and the bounds must match.
 */
#include "engine/base/changed_span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kura {
namespace {

// The span by the definition: the first and the last differing byte.
bool NaiveSpan(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t* lo,
               int64_t* hi) {
  // hi is exclusive. For a = {1,2,3} and b = {1,9,3}, first stops at 1 and last at 2, so the span
  // is [1, 2).
  const int64_t size = static_cast<int64_t>(a.size());
  int64_t first = 0;
  while (first < size && a[first] == b[first]) ++first;
  // With no difference the output pointers are left untouched and false is returned.
  if (first == size) return false;
  int64_t last = size;
  while (a[last - 1] == b[last - 1]) --last;
  *lo = first;
  *hi = last;
  return true;
}

// Page-sized and odd sizes, with one, two or many changed bytes anywhere, ends included.
TEST(ChangedSpanTest, FindsTheFirstAndLastDifferenceOfAnySize) {
  std::mt19937 rng(4242);
  for (int64_t size : {1, 2, 63, 64, 65, 100, 512, 1023, 4083, 4096, 8192}) {
    SCOPED_TRACE("size " + std::to_string(size));
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> a(static_cast<size_t>(size));
      // Drawing from only four values makes long runs of equal bytes.
      for (uint8_t& byte : a) byte = static_cast<uint8_t>(rng() % 4);
      std::vector<uint8_t> b = a;
      const int changes = round % 5;  // 0: no change
      for (int c = 0; c < changes; ++c) {
        int64_t at = static_cast<int64_t>(rng() % static_cast<uint32_t>(size));
        if (round % 7 == 1) at = 0;
        if (round % 7 == 2) at = size - 1;
        // Adding 1 to 255 modulo 256 always alters the byte. A second change at the same position
        // can restore it, which is why the expected span comes from NaiveSpan rather than from the
        // changed positions.
        b[at] = static_cast<uint8_t>(b[at] + 1 + rng() % 255);
      }
      int64_t lo = -1, hi = -1, want_lo = -1, want_hi = -1;
      const bool want = NaiveSpan(a, b, &want_lo, &want_hi);
      ASSERT_EQ(ChangedSpan(a.data(), b.data(), size, &lo, &hi), want) << "round " << round;
      // Without a difference the bounds are not compared.
      if (!want) continue;
      ASSERT_EQ(lo, want_lo) << "round " << round;
      ASSERT_EQ(hi, want_hi) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kura

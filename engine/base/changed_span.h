// ChangedSpan: where two equally long byte strings differ, from the first to the last
// differing byte. The write-back of cached blocks uses it to write only the bytes of a block
// that changed since the file last held it.
#pragma once

#include <cstdint>

namespace kura {

// Sets [*lo, *hi) to the span of `size` bytes outside which `a` and `b` agree and returns true;
// returns false, leaving both untouched, when they agree throughout. Pages are kilobytes long
// and a write-back changes a few bytes of them: halving the candidate range with the library's
// block compare finds both ends in a dozen fast compares instead of a byte-by-byte walk.
bool ChangedSpan(const uint8_t* a, const uint8_t* b, int64_t size, int64_t* lo, int64_t* hi);

}  // namespace kura

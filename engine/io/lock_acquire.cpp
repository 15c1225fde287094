/*
 * Retry loops around non-blocking region locks: each refused attempt counts one failure, the loop
 * gives up once the failures exceed retries, and otherwise it sleeps wait_ms before the next try.
 */
#include "engine/io/lock_acquire.h"

#include <algorithm>

#include "engine/io/engine_file.h"
#include "platform/clock.h"
#include "platform/random_source.h"

namespace kura {

bool AcquireRange(TEngineFile& file, int64_t offset, int64_t length, uint32_t retries,
                  uint32_t wait_ms) {
  for (uint32_t failures = 0;;) {
    if (file.LockRegion(offset, length, true)) return true;
    // With retries = 2 the third refusal makes failures 3, which is more than 2, so the call
    // returns false after two sleeps.
    if (++failures > retries) return false;
    platform::SleepMilliseconds(wait_ms);
  }
}

bool AcquireReadSlot(TEngineFile& file, int64_t base, uint32_t retries, uint32_t wait_ms,
                     uint16_t* slot) {
  for (uint32_t failures = 0;;) {
    // A draw of 0 becomes slot 1, whose byte is base itself.
    uint16_t candidate =
        static_cast<uint16_t>(std::max<uint32_t>(1, platform::Random(kReadSlotCount + 1)));
    if (file.LockRegion(base + candidate - 1, 1, true)) {
      *slot = candidate;
      return true;
    }
    if (++failures > retries) return false;
    platform::SleepMilliseconds(wait_ms);
  }
}

}  // namespace kura

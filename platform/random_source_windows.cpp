#include "platform/random_source.h"

#include <mutex>
#include <random>

#include "platform/clock.h"
#include "platform/windows_api.h"

#include <bcrypt.h>
#include <objbase.h>

namespace platform {

namespace {

std::mutex& GeneratorMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mt19937& Generator() {
  static std::mt19937 generator(static_cast<uint32_t>(TickCount()));
  return generator;
}

// The OS's randomness and the process id keep apart two programs started in the same
// millisecond, which a seed from the clock alone would give the same numbers (and with them the
// same lock slots).
uint32_t FreshSeed() {
  uint32_t random = 0;
  RandomBytes(&random, sizeof random);
  const uint64_t ticks = TickCount();
  const LocalDateTime now = LocalNow();
  return random ^ static_cast<uint32_t>(ticks ^ (ticks >> 32)) ^
         (static_cast<uint32_t>(GetCurrentProcessId()) * 2654435761u) ^
         static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 1000 +
                               now.millisecond);
}

}  // namespace

void Randomize() {
  const uint32_t seed = FreshSeed();
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  Generator().seed(seed);
}

void RandomSeed(uint32_t seed) {
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  Generator().seed(seed);
}

uint32_t Random(uint32_t range) {
  if (range == 0) return 0;
  std::uniform_int_distribution<uint32_t> distribution(0, range - 1);
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  return distribution(Generator());
}

void RandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ULONG chunk = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // Never leave the buffer undefined.
      std::random_device device;
      for (ULONG i = 0; i < chunk; ++i) out[i] = static_cast<uint8_t>(device());
    }
    out += chunk;
    count -= chunk;
  }
}

void CreateGuid(uint8_t guid[16]) {
  GUID value{};
  if (FAILED(CoCreateGuid(&value))) {
    RandomBytes(guid, 16);
    guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    return;
  }
  // The structure's own layout: Data1 to Data3 little-endian, then the eight bytes of Data4.
  for (int i = 0; i < 4; ++i) guid[i] = static_cast<uint8_t>(value.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) guid[4 + i] = static_cast<uint8_t>(value.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) guid[6 + i] = static_cast<uint8_t>(value.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) guid[8 + i] = value.Data4[i];
}

}  // namespace platform

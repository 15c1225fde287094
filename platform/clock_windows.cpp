#include "platform/clock.h"
#include "platform/windows_api.h"

namespace platform {

LocalDateTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  LocalDateTime result;
  result.year = now.wYear;
  result.month = now.wMonth;
  result.day = now.wDay;
  result.hour = now.wHour;
  result.minute = now.wMinute;
  result.second = now.wSecond > 59 ? 59 : now.wSecond;
  result.millisecond = now.wMilliseconds;
  return result;
}

// The performance counter rather than GetTickCount64, whose steps of 10 to 16 ms would let a
// sleep look shorter than it was.
uint64_t TickCount() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<uint64_t>(value.QuadPart);
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const auto ticks = static_cast<uint64_t>(counter.QuadPart);
  return ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;
}

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    Sleep(0);  // gives up the rest of the time slice, as a yield
    return;
  }
  // Sleep may wake up to a timer tick early: sleep again until the time has passed.
  const uint64_t deadline = TickCount() + milliseconds;
  for (uint64_t now = TickCount(); now < deadline; now = TickCount())
    Sleep(static_cast<DWORD>(deadline - now));
}

}  // namespace platform

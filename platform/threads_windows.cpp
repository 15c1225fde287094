/*
 * Reports the calling thread's id as given by the Windows API.
 */
#include "platform/threads.h"
#include "platform/windows_api.h"

namespace platform {

// Queried on each call, never cached, so it names the calling thread.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

}  // namespace platform

/*
 * Ends the process through TerminateProcess with exit code 137, skipping handlers and destructors.
 */
#include "platform/file_fault.h"

#include <cstdlib>

#include "platform/windows_api.h"

namespace platform::internal {

void KillCurrentProcess() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();  // not reached
}

}  // namespace platform::internal

#include "platform/file_fault.h"

#include <signal.h>
#include <unistd.h>

namespace platform::internal {

void KillCurrentProcess() {
  kill(getpid(), SIGKILL);
  _exit(137);  // not reached: SIGKILL cannot be caught
}

}  // namespace platform::internal

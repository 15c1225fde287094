#include "platform/os_error.h"
#include "platform/windows_api.h"

namespace platform::internal {

bool FailWithLastError() {
  const DWORD error = GetLastError();
  // A failure that left no error number still has to read as one.
  SetLastOsError(error == ERROR_SUCCESS ? kErrorInvalidParameter : static_cast<int>(error));
  return false;
}

}  // namespace platform::internal

// Internal to platform/: the Windows headers, and the conversions and error recording that every
// Windows source of this layer shares. Built with UNICODE: every API call takes UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::internal {

// UTF-8 <-> UTF-16 for the wide API (ill-formed input becomes U+FFFD).
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// An engine path (ANSI text, "\" or "/" separators) as a wide path for the file API.
std::wstring ToWidePath(const std::string& engine_path);
// A wide name from the file API as ANSI text.
std::string WideToAnsi(std::wstring_view wide);

// Records GetLastError() as the calling thread's last OS error and returns false.
bool FailWithLastError();

// Closes a kernel handle when it goes out of scope.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~HandleGuard() { reset(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

}  // namespace platform::internal

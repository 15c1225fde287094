#include "platform/environment.h"

#include <cstdlib>

#include "platform/windows_api.h"

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wide_name = internal::Utf8ToWide(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set to the empty text
  }
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  if (length >= needed) return std::nullopt;  // removed or grown in between
  value.resize(length);
  return internal::WideToUtf8(value);
}

bool SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  const std::wstring wide_name = internal::Utf8ToWide(name);
  // The C runtime keeps a copy of the environment that getenv reads; _wputenv_s changes it and
  // the process's own block together. The runtime cannot hold an empty value (it removes the
  // variable for one), so the empty text is set in the process's block alone.
  const std::wstring wide_value = value ? internal::Utf8ToWide(*value) : std::wstring();
  if (_wputenv_s(wide_name.c_str(), wide_value.c_str()) != 0) return false;
  if (value && value->empty()) return SetEnvironmentVariableW(wide_name.c_str(), L"") != FALSE;
  if (!value) SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  return true;
}

}  // namespace platform

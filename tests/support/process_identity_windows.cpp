#include "tests/support/process_identity.h"

#include <filesystem>

#include <windows.h>

namespace kura_test {

// Windows honours the read-only attribute for every account, and a test process has no account
// to drop to.
bool RunningAsRoot() { return false; }

bool DropToNobody() { return false; }

bool SetNativeMode(const std::string& native_path, unsigned mode) {
  // Only the read-only attribute has a Windows form: a mode without read permission has none.
  if ((mode & 0444u) == 0) return false;
  std::error_code ec;
  const std::filesystem::path path(std::u8string(native_path.begin(), native_path.end()));
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               (mode & 0222u) != 0 ? std::filesystem::perm_options::add
                                                   : std::filesystem::perm_options::remove,
                               ec);
  return !ec;
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kura_test

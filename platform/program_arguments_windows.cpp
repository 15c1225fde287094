// windows.h (through windows_api.h) comes before shellapi.h, which needs its types.
#include "platform/windows_api.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace platform::internal {

std::vector<std::string> SystemArgumentsUtf8() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform::internal

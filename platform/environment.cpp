/*
 * Finds the profile folder. An empty variable counts as unset, so the lookup falls back to HOME.
 */
#include "platform/environment.h"

#include "platform/path.h"

namespace platform {

std::string ProfileFolder() {
  std::optional<std::string> folder = GetEnv("USERPROFILE");
  if (!folder || folder->empty()) folder = GetEnv("HOME");
  if (!folder || folder->empty()) return std::string();
  return ExcludeTrailingPathDelimiter(FromNativePath(*folder));
}

}  // namespace platform

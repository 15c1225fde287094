/*
 * Reads and changes environment variables through the C library's getenv, setenv and unsetenv.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SetEnv(const std::string& name, const std::optional<std::string>& value) {
  // Empty names and names containing '=' are refused before setenv sees them.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  if (value) return setenv(name.c_str(), value->c_str(), 1) == 0;
  return unsetenv(name.c_str()) == 0;
}

}  // namespace platform

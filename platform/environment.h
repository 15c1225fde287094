// Environment variables and the user's profile folder.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of an environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> GetEnv(const std::string& name);
// Sets or removes (value nothing) a variable of this process (getenv sees the change too; on
// Windows an empty value is seen only here and by the API).
bool SetEnv(const std::string& name, const std::optional<std::string>& value);

// The profile folder as an engine path without trailing separator: USERPROFILE, else (POSIX
// stand-in) HOME, else the empty text.
std::string ProfileFolder();

}  // namespace platform

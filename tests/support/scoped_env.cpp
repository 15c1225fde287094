/*
 * Sets an environment variable for one scope, or unsets it for a null value. It records whether
 * the variable existed and its old value, so the destructor restores either state.
 */
#include "tests/support/scoped_env.h"

#include <optional>

#include "platform/environment.h"

namespace kura_test {

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  if (const std::optional<std::string> old = platform::GetEnv(name)) {
    had_value_ = true;
    old_value_ = *old;
  }
  platform::SetEnv(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
  platform::SetEnv(name_, had_value_ ? std::optional<std::string>(old_value_) : std::nullopt);
}

}  // namespace kura_test

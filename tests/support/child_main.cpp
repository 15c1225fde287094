#include <map>
#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/child_registry.h"

namespace kura_test {

namespace {

// Filled while the program starts, read only afterwards.
std::map<std::string, const ChildMain*>& Mains() {
  static std::map<std::string, const ChildMain*> mains;
  return mains;
}

}  // namespace

ChildMain::ChildMain(const char* name, Function function) : name_(name), function_(function) {
  // Two mains of one name would start the wrong work in the child.
  if (!Mains().emplace(name, this).second)
    throw std::logic_error(std::string("two child mains are named ") + name);
}

int ChildMain::Run(const std::vector<std::string>& arguments) const {
  try {
    return function_(arguments);
  } catch (...) {
    return 99;
  }
}

namespace internal {

const ChildMain* FindChildMain(const std::string& name) {
  const auto found = Mains().find(name);
  return found == Mains().end() ? nullptr : found->second;
}

}  // namespace internal

}  // namespace kura_test

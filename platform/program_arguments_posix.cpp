#include <string>
#include <vector>

namespace platform::internal {

// POSIX hands main() the bytes of the command line, which are UTF-8 in the locales we run in.
std::vector<std::string> SystemArgumentsUtf8() { return {}; }

}  // namespace platform::internal

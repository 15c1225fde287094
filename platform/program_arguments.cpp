#include "platform/program_arguments.h"

namespace platform {

namespace internal {
// The arguments as the system holds them, in UTF-8; empty when the system keeps no other copy
// than main()'s (POSIX).
std::vector<std::string> SystemArgumentsUtf8();
}  // namespace internal

TUtf8Arguments::TUtf8Arguments(int argc, char** argv) {
  FArguments = internal::SystemArgumentsUtf8();
  // A differing count means the system's copy is not the one main() parsed (it was changed
  // since, or split by other rules): main()'s own is then the better guess.
  if (FArguments.size() != static_cast<size_t>(argc < 0 ? 0 : argc))
    FArguments.assign(argv, argv + (argc < 0 ? 0 : argc));
  FValues.reserve(FArguments.size() + 1);
  for (std::string& argument : FArguments) FValues.push_back(argument.data());
  FValues.push_back(nullptr);
}

}  // namespace platform

// The program's entry. Help and bad usage are answered before any Qt object exists, so that
// they start no platform and print nothing of Qt's; everything else is RunV7toV8's.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "app/qt_runtime_folder.h"

namespace {

// Qt's own options start with a single "-" (-platform, -style, ...): with any of them the
// arguments are read after Qt took its own, inside RunV7toV8.
bool HasQtOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasQtOptions(argc, argv)) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    sorami::TCommandLine command_line;
    std::string error;
    if (!sorami::ParseCommandLine(arguments, &command_line, &error)) {
      std::cerr << "v7tov8: " << error << '\n' << sorami::kUsage;
      return 2;
    }
    if (command_line.help) {
      std::cout << sorami::kUsage << std::flush;
      return 0;
    }
  }
  sorami::ProvideQtRuntimeFolder();
  return sorami::RunV7toV8(argc, argv);
}

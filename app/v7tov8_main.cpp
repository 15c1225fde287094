// The program's entry. Help and bad usage are answered before any Qt object exists, so that
// they start no platform and print nothing of Qt's; everything else is RunV7toV8's.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"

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

// Without XDG_RUNTIME_DIR Qt falls back to a folder of its own in the temporary folder and
// warns about it on every start. Making that fallback ours, with the rights Qt requires,
// keeps the program quiet in normal use.
void ProvideRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("LOGNAME");
  // The home folder carries the user's name where the variables are not set (services, CI).
  if (user.isEmpty()) user = QDir::home().dirName();
  if (user.isEmpty()) return;
  const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + user;
  if (!QDir().mkpath(folder)) return;
  if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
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
  ProvideRuntimeFolder();
  return sorami::RunV7toV8(argc, argv);
}

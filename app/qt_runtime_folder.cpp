#include "app/qt_runtime_folder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace sorami {

void ProvideQtRuntimeFolder() {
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

}  // namespace sorami

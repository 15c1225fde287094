// The app tests need one QApplication for the whole run; they use Qt's offscreen platform
// unless another one is chosen.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/qt_runtime_folder.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  sorami::ProvideQtRuntimeFolder();
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

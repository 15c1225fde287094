// The window's password prompt on an encrypted table: what the user types opens the table, a
// cancelled dialog leaves it closed with the engine's password error, and the line is masked.
#include "app/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "dataset/kura_defaults.h"
#include "dataset/kura_engine.h"
#include "dataset/kura_session.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Waits (inside the dialog's own loop) for the modal dialog, hands it to `answer`, which must
// close it. Gives up after a few seconds so that a test cannot hang.
void AnswerNextDialog(std::function<void(QInputDialog*)> answer) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr) answer(dialog);
  });
  timer->start(10);
}

class PasswordDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    kura::TTableDescription d;
    d.Fields = kura_test::SmallTableFields();
    d.Password = "Kassenbuch";
    kura::CreateTable(defaults_.Engine().Handle(), dir_.engine(), "SORAMI", d);
    defaults_.Session().Open();
  }
  // The engine error code of opening the table; 0 when it opens.
  uint16_t OpenError() {
    kura::TDataDirectory* directory =
        defaults_.Session().GetHandle()->OpenDataDirectory("db", dir_.engine(), false);
    return kura_test::EngineErrorOf([&] {
      directory->OpenDataTable("SORAMI", "", {.HeaderChecks = true});
    });
  }

  kura_test::TempDir dir_;
  kura::TKuraDefaultComponents defaults_;
  sorami::TPasswordDialogPrompt prompt_{nullptr};
};

TEST_F(PasswordDialogTest, TheTypedPasswordOpensTheTable) {
  bool masked = false;
  AnswerNextDialog([&](QInputDialog* dialog) {
    masked = dialog->textEchoMode() == QLineEdit::Password;
    dialog->setTextValue(QStringLiteral("Kassenbuch"));
    dialog->accept();
  });
  EXPECT_EQ(OpenError(), 0);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(defaults_.Session().GetHandle()->CheckForPassword("Kassenbuch"));
}

TEST_F(PasswordDialogTest, ACancelledOrWrongAnswerLeavesTheTableClosed) {
  const std::function<void(QInputDialog*)> answers[] = {
      [](QInputDialog* dialog) { dialog->reject(); },
      [](QInputDialog* dialog) {
        dialog->setTextValue(QStringLiteral("kassenbuch"));
        dialog->accept();
        // The wrong password is added; the dialog comes again and is cancelled.
        AnswerNextDialog([](QInputDialog* again) { again->reject(); });
      },
  };
  for (const auto& answer : answers) {
    AnswerNextDialog(answer);
    EXPECT_EQ(OpenError(), kura::KURA_NOTSUFFTABLERIGHTS);
  }
}

}  // namespace

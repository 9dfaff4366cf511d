// The password and login dialogs driven through their buttons: the enabling rules, the
// session's passwords after add, remove and remove all, the modal answers, and the installed
// hooks answering without a window on the offscreen platform.
#include "db/components/ui/component_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>

#include "db/components/ui/login_dialog.h"
#include "db/components/ui/password_dialog.h"
#include "db/engine/session/data_session.h"
#include "platform/component/application_exception.h"
#include "platform/data/login_dialog.h"
#include "tests/db/components/component_fixture.h"

namespace {

class ComponentDialogsTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    Default().Open();
  }
  void TearDown() override {
    SetPasswordDialog(nullptr);
    platform::SetLoginDialog(nullptr);
    platform::SetApplicationExceptionHandler(nullptr);
    ComponentTest::TearDown();
  }
  TDataSession& Engine() { return *Default().EngineSession(); }
};

// Add, Remove, Remove all, OK.
std::array<bool, 4> Enabled(const TVUZODEPasswordDialog& d) {
  return {d.AddButton->isEnabled(), d.RemoveButton->isEnabled(), d.RemoveAllButton->isEnabled(),
          d.OKButton->isEnabled()};
}

// Runs act on the dialog of type D once its modal loop runs.
template <typename D>
void WhenShown(const std::function<void(D&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

TEST_F(ComponentDialogsTest, PasswordDialogButtons) {
  TVUZODEPasswordDialog dialog(Default());
  EXPECT_EQ(dialog.windowTitle(), "Enter password");
  EXPECT_EQ(dialog.size(), QSize(273, 132));
  EXPECT_EQ(dialog.focusWidget(), dialog.Edit);
  EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
  using E = std::array<bool, 4>;
  EXPECT_EQ(Enabled(dialog), (E{false, false, true, false}));

  QTest::keyClicks(dialog.Edit, "secret");
  EXPECT_EQ(Enabled(dialog), (E{true, true, true, true}));
  dialog.Edit->clear();
  EXPECT_EQ(Enabled(dialog), (E{false, false, true, false}));

  QTest::keyClicks(dialog.Edit, "secret");
  QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
  EXPECT_TRUE(Engine().HasPassword("secret"));
  EXPECT_TRUE(dialog.Edit->text().isEmpty());
  EXPECT_EQ(dialog.focusWidget(), dialog.Edit);
  // Once a password is added, OK stays enabled with an empty text.
  EXPECT_EQ(Enabled(dialog), (E{false, false, true, true}));

  QTest::keyClicks(dialog.Edit, "other");
  QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
  QTest::keyClicks(dialog.Edit, "secret");
  QTest::mouseClick(dialog.RemoveButton, Qt::LeftButton);
  EXPECT_FALSE(Engine().HasPassword("secret"));
  EXPECT_TRUE(Engine().HasPassword("other"));
  EXPECT_TRUE(dialog.Edit->text().isEmpty());

  QTest::mouseClick(dialog.RemoveAllButton, Qt::LeftButton);
  EXPECT_EQ(Engine().PasswordCount(), 0u);
}

TEST_F(ComponentDialogsTest, PasswordDialogAnswers) {
  // OK with an empty text after adding: closes with OK, adds nothing more.
  WhenShown<TVUZODEPasswordDialog>([](TVUZODEPasswordDialog& d) {
    QTest::keyClicks(d.Edit, "first");
    QTest::mouseClick(d.AddButton, Qt::LeftButton);
    QTest::mouseClick(d.OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowPasswordDialog(Default()));
  EXPECT_EQ(Engine().PasswordCount(), 1u);
  // OK adds the text it holds.
  WhenShown<TVUZODEPasswordDialog>([](TVUZODEPasswordDialog& d) {
    QTest::keyClicks(d.Edit, "typed");
    QTest::mouseClick(d.OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowPasswordDialog(Default()));
  EXPECT_TRUE(Engine().HasPassword("typed"));
  WhenShown<TVUZODEPasswordDialog>(
      [](TVUZODEPasswordDialog& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); });
  EXPECT_FALSE(ShowPasswordDialog(Default()));
}

TEST_F(ComponentDialogsTest, LoginDialogAnswers) {
  std::string user = "guest", password = "old";
  WhenShown<TVUZODELoginDialog>([](TVUZODELoginDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.PasswordEdit);
    EXPECT_EQ(d.DatabaseLabel->text(), "Database: server1");
    d.PasswordEdit->clear();
    QTest::keyClicks(d.PasswordEdit, "new");
    QTest::mouseClick(d.OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowLoginDialog("server1", user, password));
  EXPECT_EQ(user, "guest");
  EXPECT_EQ(password, "new");
  WhenShown<TVUZODELoginDialog>([](TVUZODELoginDialog& d) {
    QTest::keyClicks(d.UserNameEdit, "x");
    QTest::mouseClick(d.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(ShowLoginDialog("server1", user, password));
  EXPECT_EQ(user, "guest");
}

// Installed on a platform without a display, the hooks answer without opening a window.
TEST_F(ComponentDialogsTest, InstalledHooksOpenNoWindowOffscreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  InstallComponentDialogs();
  EXPECT_FALSE(Default().RequestPassword());
  std::string user = "u", password = "p";
  EXPECT_TRUE(Default().RequestRemoteLogin(user, password));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(password, "p");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace

// Showing the component dialogs and installing them as hooks (component_dialogs.h).
#include "db/components/ui/component_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "db/components/session.h"
#include "db/components/ui/login_dialog.h"
#include "db/components/ui/password_dialog.h"
#include "platform/component/application_exception.h"
#include "platform/data/login_dialog.h"

namespace {

// Whether a modal window can be shown from this thread.
bool CanShowWindow() {
  // A window needs a QApplication (not just a core application), the application's own thread, and
  // a platform other than offscreen or minimal.
  const QCoreApplication* application = QCoreApplication::instance();
  if (qobject_cast<const QApplication*>(application) == nullptr) return false;
  if (QThread::currentThread() != application->thread()) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

// Any close other than OK, including Escape, gives false.
bool ShowPasswordDialog(TVUZODESession& session) {
  TVUZODEPasswordDialog dialog(session);
  return dialog.exec() == QDialog::Accepted;
}

// On Cancel the caller's user and password strings are left unchanged.
bool ShowLoginDialog(const std::string& name, std::string& user, std::string& password) {
  TVUZODELoginDialog dialog(name, user, password);
  if (dialog.exec() != QDialog::Accepted) return false;
  user = dialog.UserName();
  password = dialog.Password();
  return true;
}

void InstallComponentDialogs() {
  // Where no window can be shown, the password hook gives false (no retry) and the login hook
  // gives true, so login goes on with the values given.
  SetPasswordDialog(
      [](TVUZODESession& session) { return CanShowWindow() && ShowPasswordDialog(session); });
  platform::SetLoginDialog([](const std::string& name, std::string& user, std::string& password) {
    return CanShowWindow() ? ShowLoginDialog(name, user, password) : true;
  });
  // Without a window, the error's what() text goes to standard error, one line per error.
  platform::SetApplicationExceptionHandler([](const std::exception& error) {
    if (!CanShowWindow()) {
      std::fprintf(stderr, "%s\n", error.what());
      return;
    }
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                          QString::fromUtf8(error.what()));
  });
}

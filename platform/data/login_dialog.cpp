// The login dialog hook (login_dialog.h).
#include "platform/data/login_dialog.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& DialogGuard() {
  static std::mutex guard;
  return guard;
}

TLoginDialog& Dialog() {
  static TLoginDialog dialog;
  return dialog;
}

}  // namespace

void SetLoginDialog(TLoginDialog dialog) {
  std::lock_guard<std::mutex> guard(DialogGuard());
  Dialog() = std::move(dialog);
}

bool LoginDialog(const std::string& name, std::string& user, std::string& password) {
  TLoginDialog dialog;
  {
    std::lock_guard<std::mutex> guard(DialogGuard());
    // The dialog is copied under the lock and called after the lock is released, so a slow dialog
    // does not hold it and a dialog that calls SetLoginDialog does not block on it.
    dialog = Dialog();
  }
  return dialog ? dialog(name, user, password) : true;
}

}  // namespace platform

// The data-access framework's login dialog, reached through a hook: a program with a user
// interface installs the window that asks for a user name and password; headless programs
// install nothing and never open a window.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Asks for a login to name (a database or server), showing user and password as given; may
// change both; answers whether to go on.
using TLoginDialog =
    std::function<bool(const std::string& name, std::string& user, std::string& password)>;

// Installs dialog (none: no window). Safe from any thread.
void SetLoginDialog(TLoginDialog dialog);
// The installed dialog's answer; without one, true with user and password unchanged (the
// login goes on with the values the program gave).
bool LoginDialog(const std::string& name, std::string& user, std::string& password);

}  // namespace platform

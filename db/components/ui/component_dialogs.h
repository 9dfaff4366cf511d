// The component layer's dialogs for programs with a user interface: showing the password and
// login dialogs modally, and installing them as the session's password dialog, the platform's
// login dialog and the application's error display.
#pragma once

#include <string>

class TVUZODESession;

// Shows the password dialog for session modally; true when it closed with OK.
bool ShowPasswordDialog(TVUZODESession& session);
// Shows the login dialog for name modally; on OK, user and password take the answers and the
// result is true; on Cancel both stay as they were.
bool ShowLoginDialog(const std::string& name, std::string& user, std::string& password);

// Installs both dialogs as the hooks the components call, and a message box as the
// application's display of errors no caller can receive. They open a window only on the
// user-interface thread of a running application on a real display; anywhere else (no
// application object, another thread, the offscreen or minimal platform) the password dialog
// answers "no retry", the login goes on with the values given and errors go to standard error,
// as without the hooks.
void InstallComponentDialogs();

// vuzode-server admin: the command line of the administration, sending the administration
// requests (admin_requests.h) to a running server's administration port through the remote
// client of the engine (the same framing, connect and login as any client).
//
//   vuzode-server admin [--address A] --port P --user U COMMAND [ARGUMENTS]
//
// The administrator's password comes from the environment variable VUZODE_PASSWORD or from a
// prompt on the terminal without echo; a new password (add-user, set-password) likewise from
// VUZODE_NEW_PASSWORD or a prompt. Passwords are never taken from the command line, where
// other users of the machine could read them.
#pragma once

#include <string>
#include <vector>

// Runs the command (args: what follows "admin"); answers the exit status: 0 done, 1 refused
// or failed (the reason on standard error), 2 a wrong command line.
int RunAdminCommand(const std::vector<std::string>& args);

// vuzode, the engine's SQL shell: vuzode [OPTIONS] [DATABASE [SQL]]. Runs the -cmd commands,
// then SQL when given, else the lines of standard input (with a prompt, line editing and
// history on a terminal). Exits 1 when any statement or command failed, 2 for a bad command
// line, 0 otherwise; 130 when SIGINT ended a script and 143 when SIGTERM ended the shell (a
// transaction left open is rolled back first). Table passwords come from
// VUZODE_TABLE_PASSWORDS, never from the command line. DATABASE vuzode://USER@HOST[:PORT]/NAME
// is a server's database: the login password comes from VUZODE_PASSWORD or, at a terminal, is
// asked for without echo; a failed login exits 1.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/vuzode/interrupts.h"
#include "app/vuzode/line_input.h"
#include "app/vuzode/remote_location.h"
#include "app/vuzode/shell.h"
#include "app/vuzode/shell_options.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/folder_database.h"

namespace {

// The passwords of VUZODE_TABLE_PASSWORDS, separated by ":", given to the session.
void AddEnvironmentPasswords(TDataSession& session) {
  const char* list = std::getenv("VUZODE_TABLE_PASSWORDS");
  if (list == nullptr) return;
  const std::string text = list;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(':', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) session.AddPassword(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

// The login password of a remote database: VUZODE_PASSWORD, else asked for at the terminal.
bool LoginPassword(std::string& password) {
  if (const char* given = std::getenv("VUZODE_PASSWORD")) {
    password = given;
    return true;
  }
  if (!isatty(STDIN_FILENO)) return false;
  return vuzode::ReadHiddenLine("Password: ", password);
}

// The database the command line names: a folder (or Memory), or a server's database.
std::unique_ptr<TFolderDatabase> OpenDatabase(const vuzode::TShellOptions& options) {
  if (!vuzode::IsRemoteLocation(options.Database))
    return std::make_unique<TFolderDatabase>(options.Database, options.LockTimeoutMs,
                                             options.CacheMiB);
  TRemoteDatabase remote;
  std::string error;  // ParseShellOptions refused a malformed location
  vuzode::ParseRemoteLocation(options.Database, remote, error);
  if (!LoginPassword(remote.Password))
    throw std::runtime_error("no password for " + remote.User +
                             ": set VUZODE_PASSWORD or start the shell at a terminal");
  return std::make_unique<TFolderDatabase>(remote, options.CacheMiB);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vuzode;
  std::ios::sync_with_stdio(false);
  TShellOptions options;
  std::string error;
  if (!ParseShellOptions(argc, argv, options, error)) {
    std::cerr << "Error: " << error << "\nEnter \"vuzode -help\" for the options.\n";
    return 2;
  }
  if (options.ShowHelp) {
    std::cout << ShellUsage();
    return 0;
  }
  if (options.ShowVersion) {
    std::cout << kShellVersion << "\n";
    return 0;
  }
  const bool terminal = !options.Sql && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (options.Output.Mode == TOutputMode::kBox && !options.HeadersGiven)
    options.Output.Headers = true;
  InstallSignalHandlers();
  try {
    const std::unique_ptr<TFolderDatabase> opened = OpenDatabase(options);
    TFolderDatabase& database = *opened;
    AddEnvironmentPasswords(database.Session());
    TShell shell(database, options.Output, std::cout, std::cerr);
    shell.Bail = options.Bail;
    shell.Echo = options.Echo;
    shell.Changes = options.Changes;
    shell.Interactive = terminal;
    shell.Input = &std::cin;
    if (terminal) shell.ReadSecret = ReadHiddenLine;
    for (const std::string& command : options.Commands)
      if (!shell.Stopped()) shell.RunText(command);
    if (options.Sql) {
      if (!shell.Stopped()) shell.RunText(*options.Sql);
    } else if (terminal) {
      std::cout << kShellVersion << ": enter SQL statements ending in \";\", or \".help\"\n"
                << "Database: " << options.Database << "\n"
                << std::flush;
      const std::unique_ptr<TLineSource> lines = TerminalLines();
      shell.RunLines(*lines);
    } else {
      const std::unique_ptr<TLineSource> lines = StreamLines(std::cin);
      shell.RunLines(*lines);
    }
    shell.Finish();
    std::cout << std::flush;
    if (TerminateRequested()) return 143;
    if (shell.Interrupted()) return 130;
    return shell.Failed() ? 1 : 0;
  } catch (const EVUZODEEngineError& failure) {
    std::cerr << "Error: " << failure.what() << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "Error: " << failure.what() << "\n";
  }
  return 1;
}

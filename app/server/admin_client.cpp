// The administration command line (see the header).
#include "app/server/admin_client.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

#include "app/server/access_rules.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

namespace {

// Printed after each command line error by Usage, which also gives the exit status 2.
const char* const kUsage =
    "usage: vuzode-server admin [--address A] --port P --user U COMMAND [ARGUMENTS]\n"
    "commands: users | add-user NAME [--admin] | set-password NAME | delete-user NAME\n"
    "          databases | add-database NAME FOLDER | delete-database NAME\n"
    "          rights DATABASE | grant USER DATABASE RIGHTS | revoke USER DATABASE\n"
    "          sessions | disconnect N | remove-session N\n"
    "          uptime | memory | config | set NAME VALUE | log [LINES]\n"
    "rights: a comma list of read, insert, update, delete, ddl, administer\n";

int Usage(const std::string& message) {
  std::cerr << "vuzode-server admin: " << message << "\n" << kUsage;
  return 2;
}

// From the environment variable, else asked on the terminal without echo.
std::string Password(const char* variable, const std::string& prompt) {
  // A set variable wins and the terminal is never opened, so a script can supply the password
  // without a prompt.
  if (const char* given = std::getenv(variable)) return given;
  // The terminal itself is opened so the prompt and the reply stay off standard input and output,
  // which may be redirected.
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) throw std::runtime_error(std::string("no terminal to ask; set ") + variable);
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old{};
  // When the terminal's modes cannot be read, echo stays on and the password is still read, only
  // visibly.
  const bool quiet = tcgetattr(fileno(tty), &old) == 0;
  if (quiet) {
    termios silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &silent);
  }
  std::string password;
  // Reads up to a newline or the end of input; the newline is not kept.
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) password += static_cast<char>(c);
  // Echo is restored before returning, so the terminal is left as it was found.
  if (quiet) tcsetattr(fileno(tty), TCSAFLUSH, &old);
  std::fputs("\n", tty);
  std::fclose(tty);
  return password;
}

class TAdminSession {
 public:
  TAdminSession(const std::string& address, int port, const std::string& user)
      : client_(settings_) {
    settings_.Address = address;
    settings_.Port = port;
    settings_.User = user;
    // The password is asked here, before Connect is called, so a missing terminal fails before the
    // session starts.
    settings_.Password = Password("VUZODE_PASSWORD", "Password for " + user + ": ");
    client_.Connect();
    // Connect and Login run in the constructor, so every command works on a logged-in session;
    // their failures leave by exception to RunAdminCommand.
    client_.Login();
  }
  ~TAdminSession() {
    try {
      // Logout errors are swallowed because a destructor must not throw, and it may run while
      // another exception is unwinding.
      client_.Logout();
    } catch (const std::exception&) {
      // The server may already have gone; the connection is closed either way.
    }
  }

  // Sends code with texts, then the 4-byte numbers; answers the reply's items.
  TItemReader& Call(uint16_t code, const std::vector<std::string>& texts,
                    const std::vector<uint32_t>& numbers = {}, int flag = -1) {
    // Items always go as texts, then numbers, then the flag; a negative flag sends no flag item, 0
    // sends false and any other value true.
    client_.BeginRequest(code);
    for (const std::string& text : texts) client_.Request().AddText(text);
    for (uint32_t number : numbers) client_.Request().AddValue<uint32_t>(number);
    if (flag >= 0) client_.Request().AddBool(flag != 0);
    client_.TransactChecked();
    // The reader belongs to the client and is reused by the next Call, so a reply must be read
    // fully before another request is sent.
    return client_.Reply();
  }
  std::vector<std::string> Texts(TItemReader& reply) {
    // The reply holds a count and then that many texts; 2, "A", "B" gives {"A", "B"}.
    std::vector<std::string> texts(reply.ReadValue<uint32_t>());
    for (std::string& text : texts) text = reply.ReadText();
    return texts;
  }

 private:
  TDataSession::TRemoteSettings settings_;
  TRemoteClient client_;
};

uint32_t Number(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul must consume the whole text and the value must fit 32 bits: "12x" throws, and so does
  // 4294967296.
  if (text.empty() || *end != '\0' || value > UINT32_MAX) {
    throw std::invalid_argument("not a number: " + text);
  }
  return static_cast<uint32_t>(value);
}

uint32_t Rights(const std::string& text) {
  uint32_t rights = 0;
  // "none" alone means no rights, as RightsText prints it, so a grant can set a user's rights to
  // 0.
  if (text == "none") return 0;
  size_t start = 0;
  while (start <= text.size()) {
    // Each comma-separated piece is looked up; "read,ddl" finds "read" (bit 1), then "ddl" (bit
    // 16), and answers 17. An empty piece, as in "read,,ddl", is no right name and throws.
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::optional<uint32_t> right = RightOfName(text.substr(start, comma - start));
    if (!right) throw std::invalid_argument("unknown right in " + text);
    rights |= *right;
    // After the last piece start passes the text's end, which ends the loop; the <= above lets a
    // trailing empty piece be checked too.
    start = comma + 1;
  }
  return rights;
}

// Argument counts were checked against kArity before this is called, so each branch indexes a only
// within its command's range.
void Run(TAdminSession& admin, const std::string& command, const std::vector<std::string>& a) {
  if (command == "users") {
    TItemReader& reply = admin.Call(REQUEST_GETUSERNAMES, {});
    // Texts has read the whole name list before the loop sends GETUSER, so later replies cannot
    // overwrite names still unread.
    for (const std::string& name : admin.Texts(reply)) {
      TItemReader& user = admin.Call(REQUEST_GETUSER, {name});
      // The first text of a user reply is skipped; only the administrator flag after it is
      // printed.
      user.ReadText();
      std::cout << name << (user.ReadBool() ? " (administrator)" : "") << "\n";
    }
  } else if (command == "add-user") {
    const std::string password = Password("VUZODE_NEW_PASSWORD", "New password for " + a[0] + ": ");
    // Any second argument other than "--admin" makes an ordinary user; the option loop in
    // RunAdminCommand stops at the command, so "--admin" reaches here.
    admin.Call(REQUEST_ADDUSER, {a[0], password}, {}, a.size() > 1 && a[1] == "--admin");
  } else if (command == "set-password") {
    TItemReader& user = admin.Call(REQUEST_GETUSER, {a[0]});
    user.ReadText();
    // The current administrator flag is read first and sent back with the new password, so
    // changing a password keeps the user's role.
    const bool isAdmin = user.ReadBool();
    const std::string password = Password("VUZODE_NEW_PASSWORD", "New password for " + a[0] + ": ");
    if (password.empty()) throw std::invalid_argument("an empty password");
    admin.Call(REQUEST_MODIFYUSER, {a[0], password}, {}, isAdmin);
  } else if (command == "delete-user") {
    admin.Call(REQUEST_DELETEUSER, {a[0]});
  } else if (command == "databases") {
    TItemReader& reply = admin.Call(REQUEST_GETDBNAMES, {});
    for (const std::string& name : admin.Texts(reply)) {
      std::cout << name << " " << admin.Call(REQUEST_GETDB, {name}).ReadText() << "\n";
    }
  } else if (command == "add-database") {
    admin.Call(REQUEST_ADDDB, {a[0], a[1]});
  } else if (command == "delete-database") {
    admin.Call(REQUEST_DELETEDB, {a[0]});
  } else if (command == "rights") {
    TItemReader& reply = admin.Call(REQUEST_GETDBUSERNAMES, {a[0]});
    for (const std::string& user : admin.Texts(reply)) {
      std::cout << user << " "
                << RightsText(admin.Call(REQUEST_GETDBUSER, {a[0], user}).ReadValue<uint32_t>())
                << "\n";
    }
  } else if (command == "grant") {
    // The request takes the database before the user, the reverse of the command's USER DATABASE
    // order.
    admin.Call(REQUEST_MODIFYDBUSER, {a[1], a[0]}, {Rights(a[2])});
  } else if (command == "revoke") {
    admin.Call(REQUEST_DELETEDBUSER, {a[1], a[0]});
  } else if (command == "sessions") {
    TItemReader& reply = admin.Call(REQUEST_GETSESSIONS, {});
    // All session numbers are read before the first GETSESSIONINFO, since that call reuses the
    // reply being read.
    std::vector<uint32_t> numbers(reply.ReadValue<uint32_t>());
    for (uint32_t& number : numbers) number = reply.ReadValue<uint32_t>();
    for (uint32_t number : numbers) {
      TItemReader& info = admin.Call(REQUEST_GETSESSIONINFO, {}, {number});
      const std::string user = info.ReadText();
      const std::string client = info.ReadText();
      const std::string peer = info.ReadText();
      const bool connected = info.ReadBool();
      const bool adminPort = info.ReadBool();
      // Fields are read in reply order but printed as number, user ("-" when empty), peer, client,
      // state, port kind and request count.
      std::cout << number << " " << (user.empty() ? "-" : user) << " " << peer << " " << client
                << (connected ? " connected" : " detached") << (adminPort ? " admin" : "")
                << " requests=" << info.ReadValue<uint32_t>() << "\n";
    }
  } else if (command == "disconnect") {
    admin.Call(REQUEST_DISCONNECTSESSION, {}, {Number(a[0])});
  } else if (command == "remove-session") {
    admin.Call(REQUEST_REMOVESESSION, {}, {Number(a[0])});
  } else if (command == "uptime") {
    std::cout << admin.Call(REQUEST_GETUPTIME, {}).ReadValue<uint32_t>() << " seconds\n";
  } else if (command == "memory") {
    std::cout << admin.Call(REQUEST_GETMEMORYUSAGE, {}).ReadValue<uint32_t>() << " KiB\n";
  } else if (command == "config") {
    TItemReader& reply = admin.Call(REQUEST_GETCONFIG, {});
    // The reply holds a count and then a name and a value for each setting.
    for (uint32_t n = reply.ReadValue<uint32_t>(); n > 0; --n) {
      const std::string name = reply.ReadText();
      std::cout << name << " = " << reply.ReadText() << "\n";
    }
  } else if (command == "set") {
    admin.Call(REQUEST_MODIFYCONFIG, {a[0], a[1]});
  } else if (command == "log") {
    // Without an argument the last 50 lines are asked for.
    TItemReader& reply = admin.Call(REQUEST_GETLOG, {}, {a.empty() ? 50u : Number(a[0])});
    for (const std::string& line : admin.Texts(reply)) std::cout << line << "\n";
  }
}

}  // namespace

int RunAdminCommand(const std::vector<std::string>& args) {
  static const std::map<std::string, std::pair<size_t, size_t>> kArity = {
      {"users", {0, 0}},           {"add-user", {1, 2}},  {"set-password", {1, 1}},
      {"delete-user", {1, 1}},     {"databases", {0, 0}}, {"add-database", {2, 2}},
      {"delete-database", {1, 1}}, {"rights", {1, 1}},    {"grant", {3, 3}},
      {"revoke", {2, 2}},          {"sessions", {0, 0}},  {"disconnect", {1, 1}},
      {"remove-session", {1, 1}},  {"uptime", {0, 0}},    {"memory", {0, 0}},
      {"config", {0, 0}},          {"set", {2, 2}},       {"log", {0, 1}}};
  std::string address = "127.0.0.1";
  std::string user;
  int port = 0;
  size_t i = 0;
  // Options come as name-value pairs before the command; the first argument not starting with "--"
  // is taken as the command.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (i + 1 >= args.size()) return Usage("incomplete option " + args[i]);
    if (args[i] == "--address") {
      address = args[i + 1];
    } else if (args[i] == "--user") {
      user = args[i + 1];
    } else if (args[i] == "--port") {
      // atoi answers 0 for text that is not a number, which the range check below refuses like a
      // missing port.
      port = std::atoi(args[i + 1].c_str());
    } else {
      return Usage("unknown option " + args[i]);
    }
  }
  if (port <= 0 || port > 65535 || user.empty()) return Usage("--port and --user are needed");
  if (i >= args.size()) return Usage("no command");
  const std::string command = args[i];
  const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  const auto arity = kArity.find(command);
  if (arity == kArity.end()) return Usage("unknown command " + command);
  // kArity gives each command its smallest and largest argument count; "log" takes 0 or 1 and
  // "add-user" 1 or 2.
  if (rest.size() < arity->second.first || rest.size() > arity->second.second) {
    return Usage("wrong number of arguments for " + command);
  }
  try {
    TAdminSession admin(address, port, user);
    Run(admin, command, rest);
  } catch (const EVUZODEEngineError& e) {
    std::cerr << "vuzode-server admin: " << e.what()
              << (e.ContextDetail().empty() ? "" : " (" + e.ContextDetail() + ")") << "\n";
    return 1;
  } catch (const ERemoteLoginAborted&) {
    std::cerr << "vuzode-server admin: login refused\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vuzode-server admin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

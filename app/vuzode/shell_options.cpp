// Command-line parsing of the shell (see shell_options.h).
#include "app/vuzode/shell_options.h"

#include <cstdlib>
#include <string_view>

#include "app/vuzode/remote_location.h"
#include "app/vuzode/text_escapes.h"
#include "db/sql/execution/folder_database.h"

namespace vuzode {

bool ParseShellOptions(int argc, const char* const* argv, TShellOptions& options,
                       std::string& error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" and anything not starting with '-' count as positional arguments.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    // One or two leading dashes are the same option: "-csv" and "--csv" match alike.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // Takes the next argv entry as the value and advances i past it. It fails when the option is
    // the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "missing value for option " + std::string(arg);
        return false;
      }
      out = argv[++i];
      return true;
    };
    TOutputMode mode;
    // Mode names are tried before every other option name.
    if (ModeFromName(name, mode)) {
      options.Output.Mode = mode;
    } else if (name == "header" || name == "headers") {
      options.Output.Headers = true;
      // HeadersGiven records that the command line chose, separately from which way it chose.
      options.HeadersGiven = true;
    } else if (name == "noheader") {
      options.Output.Headers = false;
      options.HeadersGiven = true;
    } else if (name == "separator") {
      if (!value(options.Output.Separator)) return false;
      // The separator's escapes are resolved, so "\t" becomes a tab.
      options.Output.Separator = Unescaped(options.Output.Separator);
      options.Output.SeparatorGiven = true;
    } else if (name == "nullvalue") {
      if (!value(options.Output.NullText)) return false;
    } else if (name == "bail") {
      options.Bail = true;
    } else if (name == "echo") {
      options.Echo = true;
    } else if (name == "changes") {
      options.Changes = true;
    } else if (name == "cmd") {
      // emplace_back adds an empty entry that value fills. Repeated -cmd options keep their
      // command-line order.
      if (!value(options.Commands.emplace_back())) return false;
    } else if (name == "locktimeout") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      const unsigned long ms = std::strtoul(text.c_str(), &end, 10);
      // strtoul gives 0 with end at the start for empty text, so empty text is rejected
      // explicitly. *end rejects trailing characters. The limit is 3600000 ms (one hour), and 0 is
      // accepted.
      if (text.empty() || *end != '\0' || ms > 3600000) {
        error = "invalid value for -locktimeout: " + text;
        return false;
      }
      options.LockTimeoutMs = static_cast<unsigned>(ms);
    } else if (name == "cache") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      const unsigned long mib = std::strtoul(text.c_str(), &end, 10);
      // Unlike -locktimeout, zero is refused: the range is 1 to kMaxShellCacheMiB.
      if (text.empty() || *end != '\0' || mib < 1 || mib > kMaxShellCacheMiB) {
        error = "invalid value for -cache (MiB, 1 to " + std::to_string(kMaxShellCacheMiB) +
                "): " + text;
        return false;
      }
      options.CacheMiB = static_cast<unsigned>(mib);
    } else if (name == "version") {
      options.ShowVersion = true;
    } else if (name == "help") {
      options.ShowHelp = true;
    } else {
      error = "unknown option: " + std::string(arg);
      return false;
    }
  }
  // Options and positionals may be interleaved; only DATABASE and SQL are taken, in that order.
  if (positional.size() > 2) {
    error = "too many arguments: " + positional[2];
    return false;
  }
  // Without a positional argument, Database keeps the value options already had.
  if (!positional.empty()) options.Database = positional[0];
  if (positional.size() > 1) options.Sql = positional[1];
  // The remote form is parsed only to check it: the result is discarded, and a failure leaves
  // ParseRemoteLocation's message in error.
  TRemoteDatabase remote;
  return !IsRemoteLocation(options.Database) ||
         ParseRemoteLocation(options.Database, remote, error);
}

std::string ShellUsage() {
  return "Usage: vuzode [OPTIONS] [DATABASE [SQL]]\n"
         "DATABASE is a folder of table files (created when missing) or Memory (the default),\n"
         "whose tables live only as long as the shell, or vuzode://USER@HOST[:PORT]/DATABASE,\n"
         "a database of a server (port 12005 by default; the password comes from\n"
         "VUZODE_PASSWORD or is asked for). SQL is a script of statements separated\n"
         "by \";\" (or one dot command); without it statements are read from standard input.\n"
         "OPTIONS:\n"
         "   -list               values separated by \"|\" (the default)\n"
         "   -csv                comma-separated values (RFC 4180)\n"
         "   -json               each result one JSON array of objects\n"
         "   -box                aligned columns in a frame\n"
         "   -header, -noheader  show or hide column names (list and csv modes)\n"
         "   -separator S        the column separator of list and csv modes (\\t: tab)\n"
         "   -nullvalue S        the text shown for NULL\n"
         "   -bail               stop at the first error\n"
         "   -cmd COMMAND        run COMMAND (SQL or a dot command) before the input\n"
         "   -echo               print each statement before running it\n"
         "   -changes            print the rows each INSERT, UPDATE or DELETE changed\n"
         "   -locktimeout MS     wait at most MS milliseconds for a table lock\n"
         "   -cache MIB          memory for table caches and a statement's rows (64)\n"
         "   -version            print the version and exit\n"
         "   -help               print this text and exit\n"
         "Table passwords come from VUZODE_TABLE_PASSWORDS (separated by \":\") or .password.\n"
         "Enter \".help\" in the shell for the dot commands.\n";
}

}  // namespace vuzode

// The shell's dot commands: a line starting with "." names a command and its arguments,
// separated by blanks; an argument may be quoted with ' or ".
#include <fstream>
#include <stdexcept>

#include "app/vuzode/csv_import.h"
#include "app/vuzode/interrupts.h"
#include "app/vuzode/line_input.h"
#include "app/vuzode/schema_text.h"
#include "app/vuzode/shell.h"
#include "app/vuzode/table_doctor.h"
#include "app/vuzode/table_dump.h"
#include "app/vuzode/text_escapes.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/restructure.h"
#include "db/sql/execution/folder_database.h"

namespace vuzode {
namespace {

// .read files may read others, up to this depth (a file reading itself ends here).
constexpr int kMaxReadDepth = 16;
// Problems of one table shown by .check and .repair; the rest are counted.
constexpr size_t kMaxProblemsShown = 20;

// The text .help prints, one line for each command.
constexpr char kHelp[] =
    ".blob TABLE N FIELD BASE64\n"
    "                         store bytes as FIELD of the N-th record of TABLE (used by .dump)\n"
    ".changes on|off          print the rows each INSERT, UPDATE or DELETE changed\n"
    ".check [TABLE]           check a table (all tables without TABLE): prints ok or each "
    "problem\n"
    ".dump [TABLE]            the statements that rebuild a table (all tables without TABLE)\n"
    ".headers on|off          show column names in list and csv modes\n"
    ".help                    show this text\n"
    ".import --csv [--skip N] FILE TABLE\n"
    "                         append the records of a CSV file (- : standard input) to an\n"
    "                         existing table\n"
    ".indexes [TABLE]         list the indexes of a table (of all tables without TABLE)\n"
    ".mode list|csv|json|box  set the output mode\n"
    ".nullvalue TEXT          the text shown for NULL\n"
    ".output [FILE]           write results to FILE (to standard output without FILE)\n"
    ".password add|remove     give or take back a table password (asked for, not shown)\n"
    ".quit                    leave the shell (also .exit)\n"
    ".read FILE               run the statements and commands of FILE\n"
    ".repair TABLE            rebuild the indexes of a table from its records\n"
    ".schema [TABLE]          the CREATE statements of a table (of all tables without TABLE)\n"
    ".separator TEXT          the column separator of list and csv modes (\\t: tab)\n"
    ".tables                  list the tables\n"
    ".timer on|off            show how long each statement took\n";

// Blanks are spaces and tabs. A quoted argument runs to the matching quote, which is dropped, with
// no escapes. For example, .import --csv "my file.csv" t gives four arguments, and '' gives an
// empty one.
std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      while (i < line.size() && line[i] != quote) arg += line[i++];
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// Accepts on/yes/1 or off/no/0. Any other word returns false and leaves value unchanged.
bool OnOff(const std::string& word, bool& value) {
  if (word == "on" || word == "yes" || word == "1") {
    value = true;
  } else if (word == "off" || word == "no" || word == "0") {
    value = false;
  } else {
    return false;
  }
  return true;
}

// An existing table, opened read-only.
void OpenReading(TDataCursor& cursor, const std::string& table) {
  cursor.SetTableName(table);
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
}

// The definition of an existing table of a local database.
TTableDefinition DefinitionOf(TDataDirectory& directory, const std::string& table) {
  // The cursor closes when the function returns, after the definition has been taken from its open
  // table.
  TDataCursor cursor(directory);
  OpenReading(cursor, table);
  return CurrentDefinition(*cursor.Table());
}

}  // namespace

void TShell::RunCommand(const std::string& line) {
  if (Echo) out_ << line << "\n";
  // The first argument names the command. An empty line yields "" and so is reported as an unknown
  // command.
  const std::vector<std::string> args = SplitArguments(line);
  const std::string name = args.empty() ? "" : args[0];
  const auto usage = [&](const char* text) { Fail(std::string("usage: ") + text); };
  // Engine errors and standard exceptions are reported through Fail rather than propagated out of
  // the command.
  try {
    if (name == ".quit" || name == ".exit") {
      stopped_ = true;
    } else if (name == ".help") {
      out_ << kHelp;
    } else if (name == ".tables") {
      ShowTables();
    } else if (name == ".schema") {
      ShowSchema(args);
    } else if (name == ".indexes" || name == ".indices") {
      ShowIndexes(args);
    } else if (name == ".import") {
      Import(args);
    } else if (name == ".read") {
      ReadFile(args);
    } else if (name == ".dump") {
      Dump(args);
    } else if (name == ".blob") {
      Blob(args);
    } else if (name == ".output") {
      SetOutput(args);
    } else if (name == ".password") {
      Password(args);
    } else if (name == ".changes") {
      if (args.size() != 2 || !OnOff(args[1], Changes)) return usage(".changes on|off");
    } else if (name == ".check") {
      Check(args);
    } else if (name == ".repair") {
      Repair(args);
    } else if (name == ".mode") {
      if (args.size() != 2 || !ModeFromName(args[1], output_.Mode))
        return usage(".mode list|csv|json|box");
    } else if (name == ".headers" || name == ".header") {
      if (args.size() != 2 || !OnOff(args[1], output_.Headers)) return usage(".headers on|off");
    } else if (name == ".timer") {
      if (args.size() != 2 || !OnOff(args[1], timer_)) return usage(".timer on|off");
    } else if (name == ".separator") {
      if (args.size() != 2) return usage(".separator TEXT");
      // The text is unescaped, so "\t" becomes a tab.
      output_.Separator = Unescaped(args[1]);
      // Import uses this separator only when it was given and is one character long.
      output_.SeparatorGiven = true;
    } else if (name == ".nullvalue") {
      if (args.size() != 2) return usage(".nullvalue TEXT");
      output_.NullText = args[1];
    } else {
      Fail("unknown command: \"" + name + "\". Enter \".help\" for the commands");
    }
  } catch (const EVUZODEEngineError& error) {
    Fail(EngineMessage(error));
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  out_ << std::flush;
}

// Returns true after reporting when the database is remote, so callers just return.
bool TShell::LocalOnly(const char* command) {
  if (!database_.Remote()) return false;
  Fail(std::string(command) + " is not available on a remote database");
  return true;
}

bool TShell::ResolveTable(const std::string& name, std::string& table) {
  table = database_.FindTable(name);
  // FindTable returns an empty name when no table matches.
  if (table.empty()) Fail("no such table: " + name);
  return !table.empty();
}

bool TShell::TablesNamedBy(const std::vector<std::string>& args, std::vector<std::string>& tables) {
  // With no table argument, every table is used. Arguments after the first table name are ignored.
  if (args.size() <= 1) {
    tables = database_.TableNames();
    return true;
  }
  std::string table;
  if (!ResolveTable(args[1], table)) return false;
  tables.assign(1, table);
  return true;
}

void TShell::ShowTables() {
  for (const std::string& table : database_.TableNames()) out_ << table << "\n";
}

void TShell::ShowSchema(const std::vector<std::string>& args) {
  std::vector<std::string> tables;
  if (!TablesNamedBy(args, tables)) return;
  for (const std::string& table : tables) {
    // Each table gets its own read-only cursor.
    TDataCursor cursor(database_.Directory());
    OpenReading(cursor, table);
    out_ << OpenTableSchemaText(table, cursor);
  }
}

void TShell::ShowIndexes(const std::vector<std::string>& args) {
  if (LocalOnly(".indexes")) return;
  if (args.size() > 1) {
    std::string table;
    if (!ResolveTable(args[1], table)) return;
    out_ << IndexNamesText(DefinitionOf(database_.Directory(), table));
    return;
  }
  for (const std::string& table : database_.TableNames()) {
    const std::string names = IndexNamesText(DefinitionOf(database_.Directory(), table));
    // Prefixes each listed name with its table. For example, names "a\nb\n" of table t print "t.a"
    // and "t.b".
    for (size_t at = 0; at < names.size();) {
      const size_t end = names.find('\n', at);
      out_ << table << "." << names.substr(at, end - at) << "\n";
      at = end + 1;
    }
  }
}

void TShell::Import(const std::vector<std::string>& args) {
  constexpr char kUsage[] = "usage: .import --csv [--skip N] FILE TABLE";
  TImportRequest request;
  std::vector<std::string> rest;
  bool csv = false;
  // --csv and --skip may appear anywhere. Other arguments are taken in order as FILE and TABLE.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--skip") {
      if (i + 1 >= args.size()) return Fail(kUsage);
      const std::string& count = args[++i];
      // At most 18 digits keeps the count below the range of unsigned long long, so stoull cannot
      // overflow.
      if (count.empty() || count.size() > 18 ||
          count.find_first_not_of("0123456789") != std::string::npos)
        return Fail("--skip takes a count of records (0 or more), not \"" + count + "\"");
      request.SkipLines = std::stoull(count);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (!csv || rest.size() != 2) return Fail(kUsage);
  request.File = rest[0];
  // "-" reads standard input through Input and names it "(standard input)" in messages.
  if (request.File == "-") {
    if (Input == nullptr) return Fail("standard input is not available to .import here");
    request.Input = Input;
    request.File = "(standard input)";
  }
  if (!ResolveTable(rest[1], request.Table)) return;
  if (output_.SeparatorGiven && output_.Separator.size() == 1)
    request.Separator = output_.Separator[0];
  // Progress bar and stop checks apply when interactive.
  request.Progress = Interactive;
  request.Stop = StopRequested;
  const TImportResult result = ImportCsv(database_.Directory(), request, err_);
  if (Interactive)
    out_ << "imported " << result.Imported << " records into " << request.Table << "\n";
  // Any rejected record makes the command report failure, even though the good records stay
  // imported.
  if (result.Rejected > 0)
    Fail(std::to_string(result.Rejected) + " bad records of " + request.File + " were left out; " +
         std::to_string(result.Imported) + " records were imported");
}

void TShell::Dump(const std::vector<std::string>& args) {
  std::vector<std::string> tables;
  if (!TablesNamedBy(args, tables)) return;
  for (const std::string& table : tables) {
    // A stop request is checked between tables and also passed on into each table's dump.
    if (StopRequested()) return;
    DumpTable(database_.Directory(), table, out_, StopRequested);
  }
}

void TShell::Blob(const std::vector<std::string>& args) {
  // An empty value has no BASE64 argument.
  if (args.size() < 4 || args.size() > 5 || args[2].empty() || args[2].size() > 9 ||
      args[2].find_first_not_of("0123456789") != std::string::npos)
    return Fail("usage: .blob TABLE N FIELD BASE64");
  std::string table, bytes;
  if (!ResolveTable(args[1], table)) return;
  // Without a fifth argument, bytes stays empty.
  if (args.size() == 5 && !FromBase64(args[4], bytes))
    return Fail(".blob: the value is no base64 text");
  StoreFieldBytes(database_.Directory(), table, static_cast<uint32_t>(std::stoul(args[2])), args[3],
                  bytes);
}

void TShell::SetOutput(const std::vector<std::string>& args) {
  if (args.size() > 2) return Fail("usage: .output [FILE]");
  // Output is flushed and reset to standard output first, so if the file does not open, results
  // still go to standard output.
  out_.flush();
  if (file_.is_open()) file_.close();
  out_.rdbuf(stdout_.rdbuf());
  if (args.size() == 1) return;
  if (!file_.open(args[1], std::ios::out | std::ios::trunc | std::ios::binary))
    return Fail("cannot open \"" + args[1] + "\" for writing");
  out_.rdbuf(&file_);
}

void TShell::Password(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[1] != "add" && args[1] != "remove"))
    return Fail("usage: .password add|remove");
  std::string password;
  bool got = false;
  // The hidden prompt is preferred. Otherwise the next line of the current source is used, and an
  // empty password is refused.
  if (ReadSecret != nullptr)
    got = ReadSecret("Password: ", password);
  else if (source_ != nullptr)
    got = source_->ReadLine("", password);
  if (!got || password.empty()) return Fail(".password: no password given");
  if (args[1] == "add")
    database_.Session().AddPassword(password);
  else
    database_.Session().RemovePassword(password);
}

void TShell::ReadFile(const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail("usage: .read FILE");
  // kMaxReadDepth nested .read files are the limit, which ends a file that reads itself.
  if (read_depth_ >= kMaxReadDepth)
    return Fail(".read nested more than " + std::to_string(kMaxReadDepth) + " deep");
  std::ifstream in(args[1]);
  if (!in) return Fail("cannot open \"" + args[1] + "\"");
  const std::unique_ptr<TLineSource> source = StreamLines(in);
  // The depth counts the files being read while their lines run.
  ++read_depth_;
  RunLines(*source);
  --read_depth_;
}

void TShell::Check(const std::vector<std::string>& args) {
  if (LocalOnly(".check")) return;
  std::vector<std::string> tables;
  if (!TablesNamedBy(args, tables)) return;
  bool damaged = false;
  for (const std::string& table : tables) {
    const std::vector<std::string> problems = database_.CheckTable(table);
    // A table prefix is shown only when all tables are checked.
    const std::string prefix = args.size() > 1 ? "" : table + ": ";
    if (problems.empty()) out_ << prefix << "ok\n";
    for (size_t i = 0; i < problems.size() && i < kMaxProblemsShown; ++i)
      out_ << prefix << problems[i] << "\n";
    if (problems.size() > kMaxProblemsShown)
      out_ << prefix << "... and " << problems.size() - kMaxProblemsShown << " more problems\n";
    damaged = damaged || !problems.empty();
  }
  // Failure is reported once, after every table has been printed.
  if (damaged) Fail(".check found damage");
}

void TShell::Repair(const std::vector<std::string>& args) {
  if (LocalOnly(".repair")) return;
  if (args.size() != 2) return Fail("usage: .repair TABLE");
  std::string table;
  if (!ResolveTable(args[1], table)) return;
  // The repair receives the database directory and its folder path.
  const TRepairReport report =
      RepairShellTable(database_.Directory(), database_.Folder().string(), table);
  for (const std::string& note : report.Notes) out_ << note << "\n";
  for (size_t i = 0; i < report.Remaining.size() && i < kMaxProblemsShown; ++i)
    out_ << report.Remaining[i] << "\n";
  if (report.Remaining.size() > kMaxProblemsShown)
    out_ << "... and " << report.Remaining.size() - kMaxProblemsShown << " more problems\n";
  // "ok" is printed only when the repair reports the table sound. Otherwise the command fails.
  if (report.Sound) {
    out_ << "ok\n";
  } else {
    Fail(".repair could not mend " + table);
  }
}

}  // namespace vuzode

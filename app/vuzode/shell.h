// TShell: runs SQL statements and dot commands against the shell's database and writes their
// results in the current output mode.
//
// Invariants:
//   (1) Every failure is written to the error stream as "Error: " and a message and sets
//       Failed(); with bail set it also stops the shell. Nothing that failed is reported done.
//   (2) A statement is run only when complete (its ";" read) or at the end of the input.
//   (3) A statement reported done outside a transaction has reached the table files: the
//       engine writes a change through (or commits the statement's own transaction) before
//       the statement returns.
//   (4) A stop asked for (Ctrl-C, SIGTERM) ends the running statement or command through the
//       statement's progress callback or a check between rows, and every line source being
//       read (.read files included); at a terminal the prompt comes back, otherwise the shell
//       ends. A transaction left open when the shell ends is rolled back and reported.
#pragma once

#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "app/vuzode/line_input.h"
#include "app/vuzode/output_modes.h"
#include "app/vuzode/result_values.h"

class TDataCursor;
class EVUZODEEngineError;

class TFolderDatabase;

namespace vuzode {

// The engine's message of error, with a hint where the shell can help (a table password).
std::string EngineMessage(const EVUZODEEngineError& error);

class TShell {
 public:
  TShell(TFolderDatabase& database, const TOutputSettings& output, std::ostream& out,
         std::ostream& err)
      : database_(database), output_(output), stdout_(out), out_(out.rdbuf()), err_(err) {}

  bool Bail = false;
  bool Echo = false;
  bool Changes = false;      // print the rows each INSERT, UPDATE or DELETE changed
  bool Interactive = false;  // a person at a terminal: progress bars, prompts
  // Standard input, for ".import --csv - TABLE" (none: "-" is refused).
  std::istream* Input = nullptr;
  // Reads a password without showing it; set for a terminal. Without it .password takes the
  // next line of the input.
  bool (*ReadSecret)(const char* prompt, std::string& text) = nullptr;

  // Runs a script of statements separated by ";", or one dot command when text starts with ".".
  void RunText(const std::string& text);
  // Runs the lines of source until its end, .quit or a bail.
  void RunLines(TLineSource& source);
  // One SQL statement (without its ";").
  void RunStatement(const std::string& sql);
  // One dot command line (dot_commands.cpp).
  void RunCommand(const std::string& line);

  // Ends the session: rolls back a transaction left open and says so (an error in a script).
  void Finish();

  bool Failed() const { return failed_; }
  bool Stopped() const { return stopped_ || interrupted_; }
  // A stop asked for by a signal ended the input (not at a terminal, or by SIGTERM).
  bool Interrupted() const { return interrupted_; }
  TOutputSettings& Output() { return output_; }

 private:
  void Fail(const std::string& message);
  // After a statement or command: a stop asked for ends the input being read.
  void NoteStop();
  // At the terminal's prompt: a Ctrl-C there clears the line; a second one in a row leaves.
  bool PromptInterrupted(std::string& pending, bool& lastWasInterrupt);
  void PrintResult(TDataCursor& cursor, const std::vector<TResultColumn>& columns);
  void ReportTime(double seconds);
  // Dot commands (dot_commands.cpp).
  void ShowTables();
  void ShowSchema(const std::vector<std::string>& args);
  void ShowIndexes(const std::vector<std::string>& args);
  void Import(const std::vector<std::string>& args);
  void ReadFile(const std::vector<std::string>& args);
  void Check(const std::vector<std::string>& args);
  void Repair(const std::vector<std::string>& args);
  void Dump(const std::vector<std::string>& args);
  void Blob(const std::vector<std::string>& args);
  void SetOutput(const std::vector<std::string>& args);
  void Password(const std::vector<std::string>& args);
  // Refuses command on a remote database (it reads the table files): answers true when so.
  bool LocalOnly(const char* command);
  // The table of that name as the folder spells it, or a failure when there is none.
  bool ResolveTable(const std::string& name, std::string& table);
  // The table args[1] names (resolved as above), or every table when args names none.
  bool TablesNamedBy(const std::vector<std::string>& args, std::vector<std::string>& tables);

  TFolderDatabase& database_;
  TOutputSettings output_;
  std::ostream& stdout_;
  std::ostream out_;  // writes to stdout_ or, after .output FILE, to file_
  std::filebuf file_;
  std::ostream& err_;
  TLineSource* source_ = nullptr;  // the lines being read, for .password without a terminal
  bool timer_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  bool interrupted_ = false;
  int read_depth_ = 0;
};

}  // namespace vuzode

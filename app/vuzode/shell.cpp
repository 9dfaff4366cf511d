// TShell: input, statements and results (see shell.h); the dot commands are in
// dot_commands.cpp.
#include "app/vuzode/shell.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/vuzode/interrupts.h"
#include "app/vuzode/result_values.h"
#include "app/vuzode/statement_splitter.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/folder_database.h"
#include "db/sql/execution/select_runner.h"
#include "db/sql/statements/query_statement.h"
#include "db/sql/statements/sql_keywords.h"

namespace vuzode {

std::string EngineMessage(const EVUZODEEngineError& error) {
  std::string message = error.what();
  if (error.EngineCode() == VUZODE_NOTSUFFTABLERIGHTS)
    message += " (give it with .password add, or in VUZODE_TABLE_PASSWORDS)";
  return message;
}

void TShell::Fail(const std::string& message) {
  err_ << "Error: " << message << "\n" << std::flush;
  failed_ = true;
  if (Bail) stopped_ = true;
}

void TShell::ReportTime(double seconds) {
  if (!timer_) return;
  char text[64];
  std::snprintf(text, sizeof text, "Run Time: real %.3f s\n", seconds);
  out_ << text;
}

void TShell::NoteStop() {
  if (!StopRequested() || interrupted_) return;
  interrupted_ = true;
  err_ << "Interrupted\n" << std::flush;
}

void TShell::RunText(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '.') {
    RunCommand(text.substr(first));
    NoteStop();
    return;
  }
  const TSplitText split = SplitStatements(text);
  for (const std::string& statement : split.Statements) {
    if (Stopped()) return;
    RunStatement(statement);
  }
  if (!Stopped() && !IsBlankSql(split.Rest)) RunStatement(StripLineComments(split.Rest));
}

bool TShell::PromptInterrupted(std::string& pending, bool& lastWasInterrupt) {
  if (!Interactive || read_depth_ > 0 || TerminateRequested() || !TakeInterrupt()) return false;
  interrupted_ = false;
  if (lastWasInterrupt && pending.empty()) {
    stopped_ = true;
    return true;
  }
  out_ << "\n" << std::flush;
  if (pending.empty()) err_ << "(Ctrl-C again to leave, or enter .quit)\n" << std::flush;
  pending.clear();
  lastWasInterrupt = true;
  return true;
}

void TShell::RunLines(TLineSource& source) {
  TLineSource* const outer = source_;
  source_ = &source;
  std::string pending;
  std::string line;
  bool lastWasInterrupt = false;
  for (;;) {
    // A statement or command stopped at the terminal gives the prompt back; the lines of a
    // .read file or of a script end.
    if (interrupted_ && Interactive && read_depth_ == 0 && !TerminateRequested()) {
      TakeInterrupt();
      interrupted_ = false;
      pending.clear();
    }
    if (Stopped()) break;
    const bool got = source.ReadLine(pending.empty() ? "vuzode> " : "   ...> ", line);
    if (PromptInterrupted(pending, lastWasInterrupt)) continue;
    NoteStop();
    if (!got || Stopped()) break;
    lastWasInterrupt = false;
    if (pending.empty()) {
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      if (line[first] == '.') {
        RunCommand(line.substr(first));
        NoteStop();
        continue;
      }
    }
    pending += line;
    pending += '\n';
    TSplitText split = SplitStatements(pending);
    for (const std::string& statement : split.Statements) {
      if (Stopped()) break;
      RunStatement(statement);
    }
    pending = IsBlankSql(split.Rest) ? std::string() : std::move(split.Rest);
  }
  if (!Stopped() && !pending.empty()) RunStatement(StripLineComments(pending));
  source_ = outer;
}

void TShell::RunStatement(const std::string& sql) {
  if (Echo) out_ << sql << ";\n";
  const auto start = std::chrono::steady_clock::now();
  try {
    TQueryStatement statement(&database_.Directory());
    // A live result reads the source table itself, without copying the rows into a result
    // table, and is the only way BLOB columns come out of a SELECT. Its cursor shows every
    // field of the table, so the select list's columns are picked from it here.
    // On a server the statement is planned there and its select list is not known here, so a
    // remote statement gives a result of its own columns instead.
    statement.RequestLive = !database_.Remote();
    // Ctrl-C stops the statement: a SELECT keeps the rows made so far, a change fails and
    // takes back its own transaction.
    statement.Callbacks.Progress = AbortWhenStopped;
    statement.Prepare(sql);
    std::unique_ptr<TDataCursor> result(statement.Execute());
    if (result) {
      std::vector<TResultColumn> columns = AllColumns(*result);
      const TQueryPlan* plan = SelectRunner().PlanOf(statement.Master());
      if (statement.ResultIsLive && plan != nullptr) {
        columns.clear();
        for (const auto& column : plan->Columns)
          columns.push_back({column.Name, static_cast<size_t>(column.SourceField - 1)});
      }
      PrintResult(*result, columns);
    }
    // A table this shell made (or changed to be) encrypted stays open to it.
    if (const TDataQuery* master = statement.Master();
        master != nullptr && master->Encrypted && !master->Password.empty())
      database_.Session().AddPassword(master->Password);
    const uint8_t kind = statement.Kind();
    if (Changes && statement.Master() != nullptr &&
        (kind == kStatementInsert || kind == kStatementUpdate || kind == kStatementDelete)) {
      const int64_t rows = statement.Master()->RowCount;
      out_ << rows << (rows == 1 ? " row\n" : " rows\n");
    }
  } catch (const EVUZODEEngineError& error) {
    out_ << std::flush;
    Fail(EngineMessage(error));
  } catch (const std::exception& error) {
    out_ << std::flush;
    Fail(error.what());
  }
  ReportTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  out_ << std::flush;
  NoteStop();
}

void TShell::Finish() {
  TDataDirectory& directory = database_.Directory();
  if (!directory.InTransaction()) return;
  try {
    directory.Rollback();
  } catch (const EVUZODEEngineError& error) {
    Fail(error.what());
  }
  if (Interactive)
    err_ << "The open transaction was rolled back\n" << std::flush;
  else
    Fail("the shell ended with a transaction open; it was rolled back");
}

void TShell::PrintResult(TDataCursor& cursor, const std::vector<TResultColumn>& columns) {
  std::unique_ptr<TResultWriter> writer = MakeResultWriter(output_, out_);
  std::vector<std::string> names;
  for (const TResultColumn& column : columns) names.push_back(column.Name);
  writer->Begin(names);
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<TCell> row;
  cursor.SetToBegin();
  while (!StopRequested() && cursor.GetNextRecord(record.data()) == 0) {
    ReadRow(cursor, record, columns, row);
    writer->Row(row);
  }
  writer->End();
}

}  // namespace vuzode

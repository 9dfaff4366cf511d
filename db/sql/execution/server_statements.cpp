// Statements run by the server of a remote session (see the header).
#include "db/sql/execution/server_statements.h"

#include <memory>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_statement.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/statements/query_statement.h"

namespace {

// Creates the server statement on first use and keeps it in RunnerState, so later prepares and
// executes of the same statement reuse it. The two callbacks are installed again on every call.
// They capture the statement by reference and forward to whatever callbacks it holds at that
// moment.
std::shared_ptr<TRemoteStatement> ServerStatementOf(TQueryStatement& statement) {
  if (!statement.RunnerState) {
    statement.RunnerState = std::make_shared<TRemoteStatement>(*statement.Database());
  }
  auto server = std::static_pointer_cast<TRemoteStatement>(statement.RunnerState);
  // Invariant 3: the callbacks of the statement now asking.
  server->PasswordCallback = [&statement] {
    const TStatementCallbacks& callbacks = statement.Callbacks;
    // Answers true only when a password callback is set and returns nonzero. Its second argument
    // is always null.
    return callbacks.Password != nullptr &&
           callbacks.Password(callbacks.PasswordData, nullptr) != 0;
  };
  server->ProgressCallback = [&statement](int percent, bool& abort) {
    const TStatementCallbacks& callbacks = statement.Callbacks;
    if (callbacks.Progress != nullptr) callbacks.Progress(callbacks.ProgressData, percent, abort);
  };
  return server;
}

}  // namespace

bool RunsOnServer(const TQueryStatement& statement) {
  return statement.Database() != nullptr && statement.Database()->Session().Remote();
}

void PrepareOnServer(TQueryStatement& statement, const TDataQuery& query) {
  // Only the master query goes to the server. The statement's other queries return without any
  // remote call.
  if (&query != statement.Master()) return;
  const std::shared_ptr<TRemoteStatement> server = ServerStatementOf(statement);
  const TRemoteStatement::TPrepared& prepared =
      server->Prepare(statement.Text(), statement.RequestLive, statement.MaxRowCount);
  // The live flags come from the server's prepare, not from anything planned locally.
  statement.ResultIsLive = prepared.ResultIsLive;
  statement.ResultIsLiveCursor = prepared.ResultIsLiveCursor;
}

TDataCursor* ExecuteOnServer(TQueryStatement& statement, bool returnResult) {
  const std::shared_ptr<TRemoteStatement> server = ServerStatementOf(statement);
  // Parameters are sent only when the statement has any. A statement without parameters runs with
  // none set.
  if (statement.ParameterCount() > 0) {
    server->SetParameters(statement.BoundDescriptors(), statement.BoundValues());
  }
  std::unique_ptr<TRemoteCursor> result = server->Execute();
  TDataQuery& master = *statement.Master();
  // Row count and execution time are stored before the result check. They are kept even when no
  // cursor is returned.
  master.RowCount = server->RowsAffected();
  master.ExecutionTime = server->ExecutionTime();
  // The server has already run. A missing result, or a caller that wants none, gives null.
  if (!result || !returnResult) return nullptr;
  auto cursor = std::make_unique<TDataCursor>(*statement.Database());
  // The cursor takes the remote result and a share of the server statement. This keeps the server
  // statement alive while the cursor is open.
  cursor->AdoptRemoteResult(std::move(result), server);
  // The caller owns the returned cursor.
  return cursor.release();
}

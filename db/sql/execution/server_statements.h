// Statements of a remote session: its server parses, plans and runs them on its own engine
// session. Here the statement's text and bound parameters are sent (TRemoteStatement) and a
// SELECT's result is read through the server's cursor, adopted by an engine cursor of the
// client so callers read it as they read a local result.
//
// Invariants:
//   (1) The server's statement lives in the statement's RunnerState from the first prepare on,
//       and as long as any result cursor it gave is open (each keeps it), so a result stays
//       readable after its statement is gone, as a local result does.
//   (2) The server runs the whole text at once (every statement of a script): the statement
//       does not parse and run the later ones itself.
//   (3) The statement's password and progress callbacks answer the server's callbacks during
//       prepare and execute.
#pragma once

class TDataCursor;
class TDataQuery;
class TQueryStatement;

// Whether the statement's database belongs to a remote session.
bool RunsOnServer(const TQueryStatement& statement);
// Prepares the statement's text on the server when query is the master (the other queries of
// the statement are the server's business) and takes its live flags.
void PrepareOnServer(TQueryStatement& statement, const TDataQuery& query);
// Runs the text on the server with the bound parameters; sets the master's row count and
// execution time; answers the SELECT's result as a new open cursor when returnResult.
TDataCursor* ExecuteOnServer(TQueryStatement& statement, bool returnResult);

// The statement requests of the server: SQL statements a client creates in one of its
// databases, prepares, gives parameters and runs on the session's engine session. A SELECT's
// result cursor waits in the statement until the client opens a cursor by the result's name
// (REQUEST_CREATECURSOR, then REQUEST_OPENCURSOR of that name); from then on it is one of the
// session's cursors.
//
// Invariants:
//   (1) A result not yet opened lives until the statement is prepared or run again, or freed.
//       Once opened it is the client's cursor: a new prepare or run lets it go (the client
//       frees it, so results of one statement can be read side by side, as locally), and
//       freeing the statement closes the one opened last.
//   (2) During a request the statement's callbacks reach the client through the session's
//       Exchange: 11 password, 12 progress with its abort flag. While the server waits for the
//       client's REQUEST_CALLBACKRESPONSE it serves REQUEST_ADDPASSWORD and REQUEST_DELPASSWORD
//       (a password callback adds the password it knows) and refuses every other request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/server/server_session.h"
#include "db/engine/remote/wire_frame.h"
#include "db/sql/statements/query_statement.h"

struct TServerStatement {
  TServerSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;
  int32_t Handle = 0;
  std::unique_ptr<TQueryStatement> Statement;
  // A SELECT's result before the client opens it; the handle of the cursor it became after.
  std::unique_ptr<TDataCursor> Result;
  int32_t ResultCursor = 0;
  // The BLOB parameters' contents, which the bound values point into.
  std::vector<std::vector<uint8_t>> BlobContents;
};

// The name a client opens statement handle's result by.
std::string StatementResultName(int32_t handle);

bool IsStatementRequest(uint16_t code);
// Runs it. REQUIRES: the engine lock held, the session's engine session current.
void RunStatementRequest(TServerSession& session, uint16_t code, TItemReader& items,
                         TFrameWriter& reply);
// When name is a statement result's name: puts that result in the place of cursor handle and
// answers true.
bool TakeStatementResult(TServerSession& session, int32_t handle, std::string_view name);
// Frees the statements of directory (before it closes).
void FreeStatementsOf(TServerSession& session, const TDataDirectory& directory);

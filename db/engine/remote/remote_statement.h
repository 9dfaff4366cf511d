// TRemoteStatement: an SQL statement of a remote session, kept and run by the server on its
// engine session. Each operation is one request: create (REQUEST_CREATESTMT), prepare
// (REQUEST_PREPARESTMT), parameters (inside the execute request; REQUEST_SETSTMTPARAMS for
// servers below 3.09), execute (REQUEST_EXECUTESTMT) and free (REQUEST_FREESTMT). A SELECT's
// result stays on the server as a cursor the client reads through a TRemoteCursor.
//
// Invariants:
//   (1) Handle() is non-zero from the create until Free; the destructor frees a statement still
//       held (a lost connection leaves it to the server, which frees a session's statements).
//   (2) The server's callbacks during prepare and execute reach this statement's callbacks:
//       11 password (its answer sent back as one byte), 12 progress (a percent and an abort
//       flag; the flag, possibly set by the callback, is sent back); the handler is installed
//       on the client only while the statement's own request is under way.
//   (3) A START TRANSACTION, ROLLBACK or COMMIT run on the server sets, rolls back or commits
//       the transaction flag of the client's database too, without a request of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/remote/remote_cursor.h"
#include "db/storage/data/field_types.h"

class TDataDirectory;
class TRemoteClient;
class TFrameWriter;
class TItemReader;

class TRemoteStatement {
 public:
  // What the prepare reply tells of the statement.
  struct TPrepared {
    uint8_t Kind = 0;  // 1 SELECT ... 12 COMMIT
    bool ResultIsLive = false;
    bool ResultIsLiveCursor = false;
    bool SingleStar = false;
    uint32_t ParameterCount = 0;
  };

  // Asked when a table needs a password the server's session does not know; the callback may
  // add passwords to the session; answers whether to try again.
  std::function<bool()> PasswordCallback;
  // Percent done; setting abort ends the work early.
  std::function<void(int percent, bool& abort)> ProgressCallback;

  // REQUEST_CREATESTMT in database (a directory of a remote session).
  explicit TRemoteStatement(TDataDirectory& database);
  ~TRemoteStatement();
  TRemoteStatement(const TRemoteStatement&) = delete;
  TRemoteStatement& operator=(const TRemoteStatement&) = delete;

  int32_t Handle() const { return handle_; }
  const TPrepared& Prepare(std::string_view text, bool requestLive = false,
                           int32_t maxRowCount = -1);
  const TPrepared& Prepared() const { return prepared_; }
  // The parameter values in text order, laid out as TQueryStatement::BindParameters takes
  // them: at each descriptor's Offset an indicator byte (0: NULL) and the value, for a BLOB a
  // 4-byte length and a pointer to the content. Copied here; sent with the next Execute.
  void SetParameters(std::span<const FieldDescriptor> descriptors, std::span<const uint8_t> values);
  // Runs the statement (and any further statements of its text). A SELECT's result comes back
  // as an open cursor; null for the other statements.
  std::unique_ptr<TRemoteCursor> Execute();
  double ExecutionTime() const { return execution_time_; }
  int32_t RowsAffected() const { return rows_affected_; }
  // REQUEST_FREESTMT; the server closes the statement's result cursor with it.
  void Free();

 private:
  // Sends the request built in the client, answering the server's callbacks meanwhile, and
  // raises the reply's error.
  void Transact();
  bool AnswerCallback(uint8_t kind, TItemReader& message, TFrameWriter& response);
  void AddParameters(TFrameWriter& request) const;

  TDataDirectory& database_;
  TRemoteClient& client_;
  int32_t handle_ = 0;
  TPrepared prepared_;
  // The parameters as they travel: descriptors, then one value item each (and a BLOB's
  // content as an item of its own).
  std::vector<FieldDescriptor> parameter_fields_;
  std::vector<std::vector<uint8_t>> parameter_items_;
  double execution_time_ = 0;
  int32_t rows_affected_ = 0;
};

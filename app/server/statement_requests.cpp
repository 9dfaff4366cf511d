// The server's statement requests (see the header). Parameters arrive as a count (2), each
// descriptor (768 bytes), then each value as its indicator byte and value bytes; a BLOB's value
// item is its indicator and 4-byte length, followed by an item with the content.
#include "app/server/statement_requests.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "app/server/client_callbacks.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_types.h"

namespace {

// Callback kinds, sent as the first value after the VUZODE_REMOTECALLBACK frame start and ahead of
// any values that kind carries.
constexpr uint8_t kCallbackPassword = 11;
constexpr uint8_t kCallbackProgress = 12;

// Never returns. It raises VUZODE_REMOTEINVREQUEST with the session's user and the detail text,
// which ends the current request.
[[noreturn]] void Refuse(const TServerSession& session, const std::string& detail) {
  RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, detail);
}

// A handle not in the session's statements is refused rather than created, so every later step
// works on a statement that exists.
TServerStatement& StatementOf(TServerSession& session, int32_t handle) {
  const auto it = session.Statements.find(handle);
  if (it == session.Statements.end()) Refuse(session, "unknown statement handle");
  return *it->second;
}

// A result the client opened is its own cursor from a new prepare or execute on: the client
// frees it when done, so an earlier result stays readable beside the next one.
void LetResultGo(TServerStatement& statement) {
  // Only the statement's link to the opened cursor is cleared. The cursor stays in session.Cursors
  // until the client frees it.
  statement.ResultCursor = 0;
  statement.Result.reset();
}

// Invariant 1: the result, and the cursor it became, go first.
void DropResult(TServerStatement& statement) {
  // The opened cursor is erased from the session before the link is cleared, because once cleared
  // its handle is no longer known.
  if (statement.ResultCursor != 0) statement.Session->Cursors.erase(statement.ResultCursor);
  statement.ResultCursor = 0;
  statement.Result.reset();
}


// Blocks until the client answers. The answer's first value, read as a bool, becomes 1 (true) or
// 0.
int PasswordCallback(void* data, TDataCursor*) {
  TFrameWriter message;
  message.Begin(VUZODE_REMOTECALLBACK);
  message.AddValue<uint8_t>(kCallbackPassword);
  const std::vector<uint8_t> answer =
      AskClient(*static_cast<TServerStatement*>(data)->Session, message);
  TItemReader reader(answer);
  return reader.ReadBool() ? 1 : 0;
}

// Sends the percent and the current abort flag. The client's bool replaces abort, so the client
// can both set and withdraw an abort.
void ProgressCallback(void* data, int percent, bool& abort) {
  TFrameWriter message;
  message.Begin(VUZODE_REMOTECALLBACK);
  message.AddValue<uint8_t>(kCallbackProgress);
  message.AddValue<int32_t>(percent);
  message.AddBool(abort);
  const std::vector<uint8_t> answer =
      AskClient(*static_cast<TServerStatement*>(data)->Session, message);
  TItemReader reader(answer);
  abort = reader.ReadBool();
}

// Reads the parameters and binds them to the statement.
void BindParameters(TServerStatement& statement, TItemReader& items) {
  const TServerSession& session = *statement.Session;
  const uint16_t count = items.ReadValue<uint16_t>();
  // All descriptors come before any value, so every field is decoded before the first value is
  // read.
  std::vector<FieldDescriptor> fields(count);
  for (FieldDescriptor& field : fields) {
    const std::span<const uint8_t> block = items.NextItem();
    if (block.size() != kFieldDescriptorSize || !DecodeFieldDescriptor(block.data(), field)) {
      Refuse(session, "a parameter descriptor that does not decode");
    }
  }
  std::vector<uint8_t> values;
  statement.BlobContents.clear();
  // At most count contents are added, one for each BLOB parameter.
  statement.BlobContents.reserve(count);
  for (FieldDescriptor& field : fields) {
    const bool blob = field.Type == kFieldBlob;
    const std::span<const uint8_t> value = items.NextItem();
    // A plain value item is its indicator byte plus StoredLength bytes, e.g. 5 for a StoredLength
    // of 4. A BLOB's item is its indicator plus the 4-byte length.
    if (value.size() != (blob ? 5u : 1u + field.StoredLength)) {
      Refuse(session, "a parameter value of a wrong size");
    }
    // Offset is 16 bits, so a value whose start would lie past 65535 is refused before it is
    // placed.
    if (values.size() > std::numeric_limits<uint16_t>::max()) {
      Refuse(session, "parameter values too long");
    }
    field.Offset = static_cast<uint16_t>(values.size());
    values.insert(values.end(), value.begin(), value.end());
    if (!blob) continue;
    uint32_t length = 0;
    // The length is copied in host byte order.
    std::memcpy(&length, value.data() + 1, 4);
    const std::span<const uint8_t> content = items.NextItem();
    // The content's size is checked only when the indicator is nonzero.
    if (value[0] != 0 && content.size() != length) Refuse(session, "a BLOB of a wrong length");
    statement.BlobContents.emplace_back(content.begin(), content.end());
    const uint8_t* pointer = statement.BlobContents.back().data();
    const size_t at = values.size();
    // Example: a 4-byte INT takes offsets 0..4. A BLOB then starts at 5, with its indicator and
    // length at 5..9, followed by its content's address (8 bytes on a 64-bit build), so the buffer
    // ends at 18.
    values.resize(at + sizeof pointer);
    std::memcpy(values.data() + at, &pointer, sizeof pointer);
  }
  // The engine gets the descriptors, whose Offsets now point into values.
  statement.Statement->BindParameters(fields, values);
}

}  // namespace

std::string StatementResultName(int32_t handle) {
  // For example, handle 7 gives "Remote_Query:7". TakeStatementResult matches these names.
  return "Remote_Query:" + std::to_string(handle);
}

bool IsStatementRequest(uint16_t code) {
  // Every code in this range is routed here. A code in the range that the switch below does not
  // handle reaches the default refusal.
  return code >= REQUEST_CREATESTMT && code <= REQUEST_FREESTMT;
}

void RunStatementRequest(TServerSession& session, uint16_t code, TItemReader& items,
                         TFrameWriter& reply) {
  if (code == REQUEST_CREATESTMT) {
    // Create carries a directory handle instead of a statement handle.
    const int32_t directoryHandle = items.ReadValue<int32_t>();
    const auto directory = session.Directories.find(directoryHandle);
    if (directory == session.Directories.end()) Refuse(session, "unknown directory handle");
    auto statement = std::make_unique<TServerStatement>();
    statement->Session = &session;
    statement->Directory = directory->second;
    statement->Handle = session.NextHandle++;
    statement->Statement = std::make_unique<TQueryStatement>(directory->second);
    TStatementCallbacks& callbacks = statement->Statement->Callbacks;
    callbacks.Password = PasswordCallback;
    // The raw pointer stays valid after the move into the map, because moving a unique_ptr leaves
    // the object in place. It lives as long as the map entry.
    callbacks.PasswordData = statement.get();
    callbacks.Progress = ProgressCallback;
    callbacks.ProgressData = statement.get();
    // The handle is read before the move, which leaves statement empty.
    const int32_t handle = statement->Handle;
    session.Statements[handle] = std::move(statement);
    reply.Begin(0);
    reply.AddValue<int32_t>(handle);
    return;
  }
  // Every other request starts with the statement's handle.
  TServerStatement& statement = StatementOf(session, items.ReadValue<int32_t>());
  TQueryStatement& query = *statement.Statement;
  switch (code) {
    case REQUEST_PREPARESTMT: {
      LetResultGo(statement);
      const uint32_t length = items.ReadValue<uint32_t>();
      const std::string text = items.ReadText();
      // The declared length must match the text actually read.
      if (text.size() != length) Refuse(session, "statement text of a wrong length");
      // These are set before Prepare so that the preparation sees them.
      query.RequestLive = items.ReadBool();
      query.MaxRowCount = items.ReadValue<int32_t>();
      query.Prepare(text);
      reply.Begin(0);
      reply.AddValue<uint8_t>(query.Kind());
      reply.AddBool(query.ResultIsLive);
      reply.AddBool(query.ResultIsLiveCursor);
      reply.AddBool(query.SingleStar());
      reply.AddValue<uint32_t>(static_cast<uint32_t>(query.ParameterCount()));
      return;
    }
    case REQUEST_SETSTMTPARAMS:
      BindParameters(statement, items);
      reply.Begin(0);
      return;
    case REQUEST_EXECUTESTMT: {
      LetResultGo(statement);
      // Clients that know servers from 3.09 send the parameters inside the request, before
      // the flag byte that ends it.
      TItemReader probe = items;
      size_t left = 0;
      for (; !probe.AtEnd(); probe.NextItem()) ++left;
      if (left > 1) BindParameters(statement, items);
      items.ReadBool();  // whether the client reads a result: it opens it by name when it does
      // The statement owns the cursor Execute returns. When there is none, no result name is added
      // to the reply.
      statement.Result.reset(query.Execute());
      reply.Begin(0);
      reply.AddValue<double>(query.ExecutionTime());
      // The row count is clamped to the int32 range. For example, -1 becomes 0 and 5000000000
      // becomes 2147483647.
      reply.AddValue<int32_t>(static_cast<int32_t>(
          std::clamp<int64_t>(query.RowsAffected(), 0, std::numeric_limits<int32_t>::max())));
      // Our own addition: the name the result's cursor is opened by.
      if (statement.Result) reply.AddText(StatementResultName(statement.Handle));
      return;
    }
    case REQUEST_FREESTMT: {
      // The result's cursor is closed first. The erase destroys the statement, after which the
      // statement reference must not be used.
      DropResult(statement);
      session.Statements.erase(statement.Handle);
      reply.Begin(0);
      return;
    }
    default:
      Refuse(session, "request " + std::to_string(code) + " is not served");
  }
}

bool TakeStatementResult(TServerSession& session, int32_t handle, std::string_view name) {
  // Scans every statement, comparing each one's result name with name.
  for (auto& [number, statement] : session.Statements) {
    if (name != StatementResultName(number)) continue;
    if (!statement->Result) Refuse(session, "the statement has no result to open");
    // The result moves into the session's cursor slot, and its handle is recorded so that
    // DropResult can close it later.
    session.Cursors[handle] = std::move(statement->Result);
    statement->ResultCursor = handle;
    return true;
  }
  // No statement's result has this name, and the session is left unchanged.
  return false;
}

void FreeStatementsOf(TServerSession& session, const TDataDirectory& directory) {
  for (auto it = session.Statements.begin(); it != session.Statements.end();) {
    // Statements are matched by the directory's address.
    if (it->second->Directory == &directory) {
      DropResult(*it->second);
      // erase returns the next iterator, which keeps the loop valid while entries are removed.
      it = session.Statements.erase(it);
    } else {
      ++it;
    }
  }
}

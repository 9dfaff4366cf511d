// TRemoteStatement: the statement requests of a remote session (see the header).
//
// Parameters travel as: count (2), each descriptor (768 bytes), then each value as an item of
// its indicator byte and value bytes (StoredLength + 1); a BLOB's item is its indicator and
// 4-byte length, followed by an item with the content.
#include "db/engine/remote/remote_statement.h"

#include <cstring>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"

namespace {

// The statement kinds that change the database's transaction.
constexpr uint8_t kKindStartTransaction = 10;
// These values are compared with TPrepared::Kind after a successful execute.
constexpr uint8_t kKindRollback = 11;
constexpr uint8_t kKindCommit = 12;
// The callback kinds of statements.
constexpr uint8_t kCallbackPassword = 11;
constexpr uint8_t kCallbackProgress = 12;
// Servers from this version take the parameters inside the execute request.
constexpr int64_t kParametersInExecute = 30900;

}  // namespace

// A failed create throws out of the constructor, so no object exists whose destructor would try to
// free a handle.
TRemoteStatement::TRemoteStatement(TDataDirectory& database)
    : database_(database), client_(database.Session().RemoteClient()) {
  client_.BeginRequest(REQUEST_CREATESTMT).AddValue<int32_t>(database.RemoteHandle());
  client_.TransactChecked();
  handle_ = client_.Reply().ReadValue<int32_t>();
}

// A zero handle means Free already ran, since Free zeroes it before sending, so nothing is freed
// twice. Engine errors from the free are swallowed here.
TRemoteStatement::~TRemoteStatement() {
  if (handle_ == 0) return;
  try {
    Free();
  } catch (const EVUZODEEngineError&) {
    // The server frees the statements of a session that ends; nobody is left to tell.
  }
}

// Each known kind answers true after writing the one Boolean the server waits for. Without a
// PasswordCallback the answer is false. abort starts as the server's flag, so a progress callback
// that leaves it alone echoes the flag back unchanged.
bool TRemoteStatement::AnswerCallback(uint8_t kind, TItemReader& message, TFrameWriter& response) {
  if (kind == kCallbackPassword) {
    const bool again = PasswordCallback ? PasswordCallback() : false;
    response.AddBool(again);
    return true;
  }
  if (kind == kCallbackProgress) {
    const int32_t percent = message.ReadValue<int32_t>();
    bool abort = message.ReadBool();
    if (ProgressCallback) ProgressCallback(percent, abort);
    response.AddBool(abort);
    return true;
  }
  // Any other kind raises VUZODE_REMOTECALLBACKERR naming the server, with the kind's number in
  // the text.
  RaiseEngineError(VUZODE_REMOTECALLBACKERR, client_.ServerItem(), {}, {}, {}, {}, {},
                   "statement callback " + std::to_string(kind) + " is not known");
}

void TRemoteStatement::Transact() {
  // The handler captures this, so it is removed on both paths below. Left on the client, it would
  // route a later request's callbacks to this statement even after the statement is gone.
  client_.SetCallbackHandler([this](uint8_t kind, TItemReader& message, TFrameWriter& response) {
    return AnswerCallback(kind, message, response);
  });
  try {
    client_.Transact();
  } catch (...) {
    client_.SetCallbackHandler(nullptr);
    throw;
  }
  client_.SetCallbackHandler(nullptr);
  // The reply's error is raised only after the handler is cleared, so the client is already back
  // in its plain state.
  client_.CheckReply();
}

const TRemoteStatement::TPrepared& TRemoteStatement::Prepare(std::string_view text,
                                                             bool requestLive,
                                                             int32_t maxRowCount) {
  TFrameWriter& request = client_.BeginRequest(REQUEST_PREPARESTMT);
  request.AddValue<int32_t>(handle_);
  // The text's byte length travels as a 32-bit item of its own ahead of the text item.
  request.AddValue<uint32_t>(static_cast<uint32_t>(text.size()));
  request.AddText(text);
  request.AddBool(requestLive);
  request.AddValue<int32_t>(maxRowCount);
  Transact();
  const int64_t version = client_.ServerVersion();
  TItemReader& reply = client_.Reply();
  // prepared_ is reset so that fields an older server leaves out keep their defaults. For example,
  // a server at 30500 sends neither SingleStar nor ParameterCount, so they stay false and 0.
  prepared_ = {};
  prepared_.Kind = reply.ReadValue<uint8_t>();
  prepared_.ResultIsLive = reply.ReadBool();
  prepared_.ResultIsLiveCursor = reply.ReadBool();
  if (version >= 30600) prepared_.SingleStar = reply.ReadBool();
  if (version >= 32800) prepared_.ParameterCount = reply.ReadValue<uint32_t>();
  // A new prepare drops the parameters of the previous text, so they must be set again before
  // Execute.
  parameter_fields_.clear();
  parameter_items_.clear();
  return prepared_;
}

void TRemoteStatement::SetParameters(std::span<const FieldDescriptor> descriptors,
                                     std::span<const uint8_t> values) {
  // Everything is built in locals first, so a parameter out of range raises while the members
  // still hold the previous set.
  std::vector<FieldDescriptor> fields(descriptors.begin(), descriptors.end());
  std::vector<std::vector<uint8_t>> items;
  for (const FieldDescriptor& field : fields) {
    const bool blob = field.Type == kFieldBlob;
    // A BLOB's slot is an indicator, a 4-byte length and a native pointer, e.g. 1 + 4 + 8 = 13
    // bytes with 8-byte pointers. A plain field takes the indicator plus StoredLength, e.g. 1 + 4
    // = 5.
    const size_t size = 1 + (blob ? 4 + sizeof(const uint8_t*) : field.StoredLength);
    // The check subtracts rather than adds, so Offset + size cannot overflow. With 100 value
    // bytes, Offset 96 and size 5, 5 > 4 raises.
    if (field.Offset > values.size() || size > values.size() - field.Offset) {
      RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, field.Name, {}, {},
                       "the parameter's value lies outside the values");
    }
    const uint8_t* at = values.data() + field.Offset;
    if (!blob) {
      items.emplace_back(at, at + size);
      continue;
    }
    uint32_t length = 0;
    const uint8_t* content = nullptr;
    // memcpy reads the length and pointer wherever they lie in the values, whatever their
    // alignment.
    std::memcpy(&length, at + 1, 4);
    std::memcpy(&content, at + 5, sizeof content);
    if (length > 0 && content == nullptr) {
      RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, field.Name, {}, {},
                       "a BLOB parameter without its content");
    }
    // Only the indicator and the length form the first item; the pointer itself never goes on the
    // wire.
    items.emplace_back(at, at + 5);
    // A NULL BLOB (indicator 0) sends an empty content item, whatever its length says.
    items.emplace_back(content, content + (at[0] == 0 ? 0 : length));
  }
  parameter_fields_ = std::move(fields);
  parameter_items_ = std::move(items);
  // Servers at 30900 and above get the parameters inside the execute request, so nothing is sent
  // here. Older servers get them now in a request of their own.
  if (client_.ServerVersion() >= kParametersInExecute) return;
  TFrameWriter& request = client_.BeginRequest(REQUEST_SETSTMTPARAMS);
  request.AddValue<int32_t>(handle_);
  AddParameters(request);
  Transact();
}

void TRemoteStatement::AddParameters(TFrameWriter& request) const {
  // A 16-bit count comes first, then every descriptor block, then the value items in the same
  // order (a BLOB gives two).
  request.AddValue<uint16_t>(static_cast<uint16_t>(parameter_fields_.size()));
  // One block is reused for every descriptor, since AddItem copies its bytes into the frame.
  std::vector<uint8_t> block(kFieldDescriptorSize);
  for (const FieldDescriptor& field : parameter_fields_) {
    EncodeFieldDescriptor(field, block.data());
    request.AddItem(block);
  }
  for (const std::vector<uint8_t>& item : parameter_items_) request.AddItem(item);
}

std::unique_ptr<TRemoteCursor> TRemoteStatement::Execute() {
  TFrameWriter& request = client_.BeginRequest(REQUEST_EXECUTESTMT);
  request.AddValue<int32_t>(handle_);
  if (client_.ServerVersion() >= kParametersInExecute) AddParameters(request);
  request.AddBool(true);  // the caller reads a SELECT's result
  Transact();
  TItemReader& reply = client_.Reply();
  execution_time_ = reply.ReadValue<double>();
  rows_affected_ = reply.ReadValue<int32_t>();
  // A result to read comes with the name its cursor is opened by.
  const std::string result = reply.AtEnd() ? std::string() : reply.ReadText();
  // This runs only after Transact returned without raising, so the local transaction state follows
  // the statement only when the server ran it.
  switch (prepared_.Kind) {
    case kKindStartTransaction:
      database_.StartTransaction(true);
      break;
    case kKindRollback:
      database_.Rollback(true);
      break;
    case kKindCommit:
      database_.Commit(true, false, true);
      break;
    default:
      break;
  }
  if (result.empty()) return nullptr;
  auto cursor = std::make_unique<TRemoteCursor>(client_);
  // The cursor opens the result by its name in the same server database, over the same client.
  cursor->Open(database_.RemoteHandle(), result, false, true, false);
  return cursor;
}

void TRemoteStatement::Free() {
  if (handle_ == 0) return;
  // handle_ is zeroed before the request, so a failed free is not tried again by the destructor.
  const int32_t handle = handle_;
  handle_ = 0;
  client_.BeginRequest(REQUEST_FREESTMT).AddValue<int32_t>(handle);
  client_.TransactChecked();
}

// Server callbacks to the client (see the header).
#include "app/server/client_callbacks.h"

#include <memory>
#include <utility>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/wire_frame.h"
#include "db/errors/engine_error.h"

namespace {

[[noreturn]] void Refuse(const TServerSession& session, const std::string& detail) {
  RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, detail);
}

// An engine error becomes the reply: its engine code as the reply code, then six context texts in
// a fixed order (user, database, table, field, index, detail).
void ErrorReply(TFrameWriter& reply, const EVUZODEEngineError& error) {
  reply.Begin(error.EngineCode());
  for (const std::string& text :
       {error.ContextUser(), error.ContextDatabase(), error.ContextTable(), error.ContextField(),
        error.ContextIndex(), error.ContextDetail()}) {
    reply.AddText(text);
  }
}

}  // namespace

void BeginCallback(TFrameWriter& message, uint8_t kind) {
  message.Begin(VUZODE_REMOTECALLBACK);
  message.AddValue<uint8_t>(kind);
}

// Exchange is called with true, so it waits for the client's next frame. A CALLBACKRESPONSE ends
// the loop. Any other frame is answered by rewriting message with its reply, and the loop sends
// that reply while waiting again. For example, an ADDPASSWORD followed by a response sends reply 0
// and then returns the response's items.
std::vector<uint8_t> AskClient(TServerSession& session, TFrameWriter& message) {
  if (session.Exchange == nullptr) Refuse(session, "no client to call back");
  for (;;) {
    auto [code, items] = (*session.Exchange)(message, true);
    if (code == REQUEST_CALLBACKRESPONSE) return std::move(items);
    // A request of its own: counted like any other the client got the reply of.
    ++session.RequestsRun;
    TItemReader reader(items);
    try {
      if (code == REQUEST_ADDPASSWORD) {
        session.Engine->AddPassword(reader.ReadText());
      } else if (code == REQUEST_DELPASSWORD) {
        session.Engine->RemovePassword(reader.ReadText());
      } else {
        // Refuse throws an engine error that the catch below turns into an error reply. The stray
        // request is refused, but the wait for the response goes on.
        Refuse(session, "request " + std::to_string(code) + " during a callback");
      }
      message.Begin(0);
    } catch (const EVUZODEEngineError& error) {
      ErrorReply(message, error);
    }
  }
}

void TellClient(TServerSession& session, TFrameWriter& message) {
  // Passing false means the server does not wait for a frame from the client.
  if (session.Exchange == nullptr) Refuse(session, "no client to call back");
  (*session.Exchange)(message, false);
}

void AskClientForPasswords(TServerSession& session, TDataCursor& cursor) {
  // The callback holds the session by reference, so it must not be used after the session is gone.
  // The client's answer is one Boolean.
  cursor.SetPasswordCallback([&session](TDataCursor&) {
    TFrameWriter message;
    BeginCallback(message, kCursorCallbackPassword);
    const std::vector<uint8_t> answer = AskClient(session, message);
    TItemReader reader(answer);
    return reader.ReadBool();
  });
}

TFilterCallback ClientFilter(TServerSession& session, uint32_t filterHandle) {
  return
      [&session, filterHandle](TDataCursor& cursor, const uint8_t* record, uint32_t recordNumber) {
        TFrameWriter message;
        BeginCallback(message, kCursorCallbackFilter);
        // The message carries the record (RecordSize bytes), its number and the filter handle. The
        // client's Boolean decides whether the record passes.
        message.AddItem(std::span<const uint8_t>(record, cursor.RecordSize()));
        message.AddValue<uint32_t>(recordNumber);
        message.AddValue<uint32_t>(filterHandle);
        const std::vector<uint8_t> answer = AskClient(session, message);
        TItemReader reader(answer);
        return reader.ReadBool();
      };
}

TPercentCallback ClientProgress(TServerSession& session, uint8_t kind) {
  // The callback always answers true, so progress never stops the engine's work.
  return [&session, kind](int percent) {
    TFrameWriter message;
    BeginCallback(message, kind);
    message.AddValue<int32_t>(percent);
    TellClient(session, message);
    return true;
  };
}

TRestructureCallbacks ClientRestructureCallbacks(TServerSession& session) {
  TRestructureCallbacks callbacks;
  callbacks.Progress = ClientProgress(session, kCursorCallbackRestructureProgress);
  // The counter is shared so that every copy of the callback numbers the losses 1, 2, 3 and so on.
  auto count = std::make_shared<uint32_t>(0);
  callbacks.DataLoss = [&session, count](TDataLossKind kind, std::string_view text,
                                         bool& stopAsking, bool& carryOn) {
    TFrameWriter message;
    BeginCallback(message, kCursorCallbackDataLoss);
    message.AddValue<int32_t>(kind);
    message.AddValue<uint32_t>(++*count);
    message.AddText(text);
    // The second text is sent empty. The response's two texts are read and dropped, so the two
    // Booleans that follow can be reached.
    message.AddText({});
    const std::vector<uint8_t> answer = AskClient(session, message);
    TItemReader reader(answer);
    reader.ReadText();
    reader.ReadText();
    stopAsking = reader.ReadBool();
    carryOn = reader.ReadBool();
  };
  return callbacks;
}

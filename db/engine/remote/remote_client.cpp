// TRemoteClient: connection, login, requests and replies of a remote session (see the header).
#include "db/engine/remote/remote_client.h"

#include <array>
#include <chrono>
#include <utility>

#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"
#include "platform/os/system.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string ClientName() {
  return platform::ComputerName() + std::to_string(platform::ProcessId());
}

}  // namespace

std::string TRemoteClient::ServerItem() const {
  return settings_.Host.empty() ? settings_.Address : settings_.Host;
}

void TRemoteClient::Trace(const std::string& line) {
  if (!settings_.Trace || !trace_callback_) return;
  // A trace line is a courtesy to the owner: its failure must not break the conversation.
  try {
    trace_callback_(line);
  } catch (...) {
  }
}

void TRemoteClient::Disconnect() {
  socket_.Close();
  settings_.Connected = false;
  // A reply sent ahead cannot arrive on a later connection.
  ahead_ticket_ = 0;
  ahead_lost_ = false;
}

void TRemoteClient::CommunicationLost(const std::string& detail) {
  Disconnect();
  RaiseEngineError(VUZODE_REMOTECOMMLOST, ServerItem(), {}, {}, {}, {}, {}, detail);
}

void TRemoteClient::OpenSocket(const char* prefix) {
  const Clock::time_point start = Clock::now();
  const std::string host = settings_.Host.empty() ? settings_.Address : settings_.Host;
  const std::string service =
      settings_.Service.empty() ? std::to_string(settings_.Port) : settings_.Service;
  if (!socket_.Open(host, service, settings_.ReplyTimeout * 1000)) {
    Disconnect();
    RaiseEngineError(VUZODE_REMOTECONNECT, ServerItem());
  }
  // A server that is not the one the CA file vouches for is never talked to: the failed
  // handshake is a failed connection.
  if (settings_.TLS &&
      !socket_.StartTls(settings_.TLSCAFile, host, settings_.ReplyTimeout * 1000)) {
    const std::string why = socket_.TlsError();
    Disconnect();
    RaiseEngineError(VUZODE_REMOTECONNECT, ServerItem(), {}, {}, {}, {}, {}, why);
  }
  settings_.Connected = true;
  const std::string where = settings_.Service.empty() ? "port " + std::to_string(settings_.Port)
                                                      : "service " + settings_.Service;
  Trace(std::string(prefix) + where + " at host " + host + " completed in " +
        std::to_string(MillisecondsSince(start)) + " msecs");
}

void TRemoteClient::SendFrame(std::span<const uint8_t> frame, uint16_t code) {
  const Clock::time_point start = Clock::now();
  if (!socket_.Connected() || !socket_.SendAll(frame, settings_.ReplyTimeout * 1000)) {
    CommunicationLost("Send request error");
  }
  if (!Tracing()) return;
  Trace("Send request - Code: " + std::string(RequestName(code)) +
        " Size: " + std::to_string(frame.size()) +
        " Total Time: " + std::to_string(MillisecondsSince(start)) + " msecs");
}

void TRemoteClient::ReceiveReply(bool compressed) {
  const Clock::time_point start = Clock::now();
  const int timeout = settings_.ReplyTimeout * 1000;
  std::array<uint8_t, kFrameHeaderSize> head;
  if (!socket_.Connected() || !socket_.ReceiveAll(head, timeout)) {
    CommunicationLost("Receive reply error");
  }
  TFrameHeader header;
  try {
    header = ParseFrameHeader(head, limits_, ServerItem());
    reply_ = TItemReader();  // the room below may move
    // Received into the last reply's room: a read-ahead reply is large, and fresh room for
    // each would be mapped and faulted in anew.
    reply_bytes_.resize(header.PayloadLength);
    if (!socket_.ReceiveAll(reply_bytes_, timeout, false)) CommunicationLost("Receive reply error");
    if (compressed) {
      reply_bytes_ = OpenPayload(std::move(reply_bytes_), compressed, limits_, ServerItem());
    }
  } catch (const EVUZODEEngineError&) {
    Disconnect();
    throw;
  }
  reply_code_ = header.Code;
  reply_ = TItemReader(reply_bytes_);
  if (!Tracing()) return;
  const std::string_view name = EngineErrorName(reply_code_);
  Trace("Receive reply - Code: " + std::string(reply_code_ == 0 ? "VUZODE_NONE" : name) +
        " Size: " + std::to_string(reply_bytes_.size() + kFrameHeaderSize) +
        " Total Time: " + std::to_string(MillisecondsSince(start)) + " msecs");
}

void TRemoteClient::SendAndReceive(bool compressed) {
  pending_sent_ = socket_.Connected();
  SendFrame(frame_, request_.Code());
  ReceiveReply(compressed);
}

void TRemoteClient::Connect() {
  if (settings_.Connected && socket_.Connected()) return;
  OpenSocket("Connection to ");
  TFrameWriter& request = control_;
  request.Begin(REQUEST_CONNECTPARAMS);
  request.AddValue<int64_t>(kClientEngineVersion);
  request.AddBool(settings_.Uncompressed);
  request.AddText(ClientName());
  request.AddValue<uint32_t>(platform::ThreadId());
  SendFrame(request.Finish(false), REQUEST_CONNECTPARAMS);
  ReceiveReply(false);
  if (reply_code_ != 0) {
    Disconnect();
    RaiseEngineError(reply_code_, ServerItem());
  }
  settings_.SessionNumber = reply_.ReadValue<int32_t>();
  replies_ = 0;
  settings_.ServerVersion = reply_.AtEnd() ? kOldestServerVersion : reply_.ReadValue<int64_t>();
}

void TRemoteClient::Reconnect() {
  Disconnect();
  OpenSocket("Re-connection to ");
  TFrameWriter& request = control_;
  request.Begin(REQUEST_RECONNECT);
  request.AddValue<int64_t>(kClientEngineVersion);
  request.AddValue<int32_t>(settings_.SessionNumber);
  request.AddBool(settings_.Uncompressed);
  request.AddText(ClientName());
  request.AddValue<uint32_t>(platform::ThreadId());
  // Our own addition after the listed items: the logged-in user (empty before the login), which
  // the server compares with the session's before it hands the session back.
  request.AddText(settings_.LoggedIn ? settings_.User : std::string());
  // And the replies received so far, and whether the request to be resent may have left
  // (invariant 5).
  request.AddValue<uint32_t>(replies_);
  request.AddBool(pending_sent_);
  SendFrame(request.Finish(false), REQUEST_RECONNECT);
  ReceiveReply(false);
  if (reply_code_ != 0) {
    const uint16_t code = reply_code_;
    Disconnect();
    RaiseEngineError(code, ServerItem());
  }
  if (!reply_.AtEnd()) {
    const uint32_t serverCount = reply_.ReadValue<uint32_t>();
    const bool ran = reply_.ReadBool();
    // The resend of a request that ran is answered without running it again: the count
    // reaches the server's when its reply arrives.
    replies_ = ran ? serverCount - 1 : serverCount;
  }
}

TFrameWriter& TRemoteClient::BeginRequest(uint16_t code) {
  // A reply still waiting for a request sent ahead comes first (invariant 6); nobody asks
  // for it any more, so it is dropped.
  if (ahead_ticket_ != 0) CollectAhead();
  request_.Begin(code);
  return request_;
}

uint64_t TRemoteClient::SendAhead() {
  frame_ = request_.Finish(Compressed());
  pending_sent_ = socket_.Connected();
  bool lost = false;
  try {
    SendFrame(frame_, request_.Code());
  } catch (const EVUZODEEngineError& error) {
    if (error.EngineCode() != VUZODE_REMOTECOMMLOST) throw;
    // As in Transact: the loss is dealt with by one reconnect and resend, at the collection.
    lost = true;
  }
  ahead_lost_ = lost;
  ahead_ticket_ = ++last_ticket_;
  return ahead_ticket_;
}

void TRemoteClient::CollectAhead() {
  ahead_ticket_ = 0;
  bool received = false;
  if (!std::exchange(ahead_lost_, false)) {
    try {
      ReceiveReply(Compressed());
      received = true;
    } catch (const EVUZODEEngineError& error) {
      if (error.EngineCode() != VUZODE_REMOTECOMMLOST) throw;
    }
  }
  if (!received) {
    Reconnect();
    SendAndReceive(Compressed());
  }
  if (reply_code_ == VUZODE_REMOTECALLBACK) AnswerCallbacks();
  ++replies_;
}

void TRemoteClient::Transact() {
  frame_ = request_.Finish(Compressed());
  try {
    SendAndReceive(Compressed());
  } catch (const EVUZODEEngineError& error) {
    if (error.EngineCode() != VUZODE_REMOTECOMMLOST) throw;
    Reconnect();
    SendAndReceive(Compressed());
  }
  if (reply_code_ == VUZODE_REMOTECALLBACK) AnswerCallbacks();
  ++replies_;
}

void TRemoteClient::AnswerCallbacks() {
  // A callback is part of the request under way: a connection lost now is not resent, since
  // the request has run in part (invariant 2).
  while (reply_code_ == VUZODE_REMOTECALLBACK) {
    if (!callback_handler_) {
      // Leaving the callback unanswered would hang the server's request: the conversation
      // ends here.
      Disconnect();
      RaiseEngineError(VUZODE_REMOTECALLBACKERR, ServerItem());
    }
    // The handler may run requests of its own (a password added), which reuse the reply:
    // the message is read before it runs and the response has a buffer of its own.
    std::vector<uint8_t> message = reply_bytes_;
    TItemReader reader(message);
    const uint8_t kind = reader.ReadValue<uint8_t>();
    callback_response_.Begin(REQUEST_CALLBACKRESPONSE);
    const TCallbackHandler handler = callback_handler_;
    bool respond = false;
    try {
      respond = handler(kind, reader, callback_response_);
    } catch (...) {
      // The server waits for an answer it will now never get.
      Disconnect();
      throw;
    }
    if (respond) SendFrame(callback_response_.Finish(Compressed()), REQUEST_CALLBACKRESPONSE);
    ReceiveReply(Compressed());
  }
}

void TRemoteClient::CheckReply() {
  if (reply_code_ == 0) return;
  std::array<std::string, 6> texts;
  for (std::string& text : texts) text = reply_.ReadText();
  RaiseEngineError(reply_code_, ServerItem(), texts[0], texts[1], texts[2], texts[3], texts[4],
                   texts[5]);
}

void TRemoteClient::Login() {
  int failures = 0;
  for (;;) {
    if (settings_.User.empty() || settings_.Password.empty()) {
      if (!login_callback_ || !login_callback_(settings_.User, settings_.Password)) {
        Disconnect();
        throw ERemoteLoginAborted();
      }
      settings_.User.resize(std::min(settings_.User.size(), kMaxErrorItemLength));
      settings_.Password.resize(std::min(settings_.Password.size(), kMaxErrorItemLength));
    }
    BeginRequest(REQUEST_LOGIN);
    request_.AddText(settings_.User);
    request_.AddText(settings_.Password);
    Transact();
    if (reply_code_ == 0) {
      settings_.LoggedIn = true;
      return;
    }
    const std::string user = settings_.User;
    if (reply_code_ == VUZODE_REMOTEINVLOGIN) {
      settings_.User.clear();
      settings_.Password.clear();
      if (++failures < 3) continue;
    }
    const uint16_t code = reply_code_;
    Disconnect();
    RaiseEngineError(code, ServerItem(), user);
  }
}

void TRemoteClient::Logout() {
  if (settings_.Connected) {
    BeginRequest(REQUEST_LOGOUT);
    frame_ = request_.Finish(Compressed());
    try {
      SendFrame(frame_, REQUEST_LOGOUT);
    } catch (const EVUZODEEngineError& error) {
      if (error.EngineCode() != VUZODE_REMOTECOMMLOST) throw;
      // The session is ending either way: one more try, and a second loss ends the attempt
      // (the server drops a session whose client never returns).
      try {
        Reconnect();
        SendFrame(frame_, REQUEST_LOGOUT);
      } catch (const EVUZODEEngineError&) {
      }
    }
  }
  settings_.LoggedIn = false;
  Disconnect();
}

void TRemoteClient::SendSessionParams(const TDataSession& session) {
  BeginRequest(REQUEST_SESSIONPARAMS);
  request_.AddBool(session.ForceBufferFlush());
  request_.AddBool(session.StrictChangeDetection());
  request_.AddValue<uint8_t>(session.LockRetryCount());
  request_.AddValue<uint16_t>(session.LockWaitTime());
  if (settings_.ServerVersion >= 30400) request_.AddValue<uint8_t>(session.LockProtocol());
  request_.AddValue<uint16_t>(session.ProgressSteps());
  TransactChecked();
}

// TRemoteClient: the conversation of one remote engine session with its database server:
// connection, login, reconnection, requests and their replies, and trace lines.
//
// Invariants:
//   (1) Every communication failure (send, receive, time-out, a frame refused by the limits)
//       closes the socket (connected := false) before VUZODE_REMOTECOMMLOST is raised with the
//       server item (host if set, else address); the next Transact reconnects once.
//   (2) Transact reconnects and resends only after a communication failure; any other error
//       (a reply's code, a callback of ours raising) passes on untouched, so a request whose
//       effects may have happened is never sent twice because our own code failed.
//   (3) The connect and reconnect exchanges are never compressed; every other request and reply
//       is, when the settings ask for compressed transport.
//   (4) The request being built survives a reconnect: Reconnect builds its own frame.
//   (5) The client counts the replies it received to requests of its session (not to connect
//       and reconnect) and tells the count at a reconnect, with whether the request it is about
//       to resend may have reached the server; the server answers its own count and whether
//       that request ran, and the client's count follows the server's from there. So a resend
//       is never run twice and a request repeated on purpose is never mistaken for a resend.
//   (6) At most one request is sent ahead, and only while no other is under way: its reply is
//       received before any other request begins, so requests and replies still alternate on
//       the wire and invariants 2 and 5 hold for it as for any other.
// One thread at a time uses a client (the component layer's engine lock).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "db/engine/remote/wire_frame.h"
#include "db/engine/session/data_session.h"
#include "platform/net/client_socket.h"

// The version this client announces: 3.30 as fixed point with four decimals.
inline constexpr int64_t kClientEngineVersion = 33000;
// The version of a server whose connect reply does not carry one.
inline constexpr int64_t kOldestServerVersion = 30300;

// Raised when login is declined (no credentials and no login callback, or it answered false):
// the start of the session is abandoned without an error message.
class ERemoteLoginAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "remote login aborted"; }
};

class TRemoteClient {
 public:
  // Asked for user name and password (both may be changed); answers whether to go on.
  using TLoginCallback = std::function<bool(std::string& user, std::string& password)>;
  using TTraceCallback = std::function<void(const std::string& line)>;
  // Answers one server callback: given its kind (the message's first byte) and the reader on
  // its further items, reads them and fills response (a REQUEST_CALLBACKRESPONSE being built);
  // answers whether the response is to be sent (false: the message wants none).
  using TCallbackHandler =
      std::function<bool(uint8_t kind, TItemReader& message, TFrameWriter& response)>;

  explicit TRemoteClient(TDataSession::TRemoteSettings& settings) : settings_(settings) {}
  ~TRemoteClient() { Disconnect(); }
  TRemoteClient(const TRemoteClient&) = delete;
  TRemoteClient& operator=(const TRemoteClient&) = delete;

  void SetLoginCallback(TLoginCallback callback) { login_callback_ = std::move(callback); }
  void SetTraceCallback(TTraceCallback callback) { trace_callback_ = std::move(callback); }
  // The handler of the server's callbacks during the requests to come (null: none); set by the
  // owner of a request that may call back, for its duration. A callback without a handler ends
  // the conversation (VUZODE_REMOTECALLBACKERR).
  void SetCallbackHandler(TCallbackHandler handler) { callback_handler_ = std::move(handler); }
  const TCallbackHandler& CallbackHandler() const { return callback_handler_; }
  // The largest frames accepted from the server (kDefaultMaxFrameBytes unless set).
  TWireLimits& Limits() { return limits_; }

  // The version the server announced at the connect.
  int64_t ServerVersion() const { return settings_.ServerVersion; }
  // The server item of errors: the host when set, else the address.
  std::string ServerItem() const;

  void Connect();
  void Reconnect();
  // Logs in (asking the login callback as needed); raises ERemoteLoginAborted when declined.
  void Login();
  void Logout();
  void Disconnect();
  // Sends the six session settings (lock protocol only to servers from 3.04).
  void SendSessionParams(const TDataSession& session);

  // Building a request: BeginRequest, then the items, then Transact.
  TFrameWriter& BeginRequest(uint16_t code);
  TFrameWriter& Request() { return request_; }
  void AddItem(std::span<const uint8_t> bytes) { request_.AddItem(bytes); }
  // Sends the request and receives its reply, reconnecting and resending once after a
  // communication failure (invariant 2).
  void Transact();
  uint16_t ReplyCode() const { return reply_code_; }
  // Raises the reply's error (with the server item and the reply's six texts) when its code is
  // not 0.
  void CheckReply();
  // Transact, then CheckReply.
  void TransactChecked() {
    Transact();
    CheckReply();
  }
  // Read-ahead of a walk: sends the request being built without waiting for its reply, so the
  // server prepares the next entries while the caller uses the last ones. Answers a ticket for
  // CollectAhead. The reply waits on the socket until then; beginning any other request (or
  // logging out) first receives and drops it (invariant 6).
  uint64_t SendAhead();
  // Whether the request sent ahead with ticket still waits for its reply.
  bool WaitingAhead(uint64_t ticket) const { return ticket != 0 && ahead_ticket_ == ticket; }
  // Receives the reply of the request sent ahead, as Transact would have: after a
  // communication failure the request is sent again once, on a new connection.
  void CollectAhead();
  TItemReader& Reply() { return reply_; }
  size_t ReadItem(std::span<uint8_t> out) { return reply_.ReadItem(out); }
  // The items of the last reply (cursors keep a copy for read-ahead).
  const std::vector<uint8_t>& ReplyBytes() const { return reply_bytes_; }

 private:
  bool Compressed() const { return !settings_.Uncompressed; }
  // Opens the socket (steps 2 to 5 of a connection); prefix starts the trace line.
  void OpenSocket(const char* prefix);
  void SendFrame(std::span<const uint8_t> frame, uint16_t code);
  void ReceiveReply(bool compressed);
  [[noreturn]] void CommunicationLost(const std::string& detail);
  void Trace(const std::string& line);
  // Whether trace lines go anywhere: per-request lines are not even built otherwise.
  bool Tracing() const { return settings_.Trace && trace_callback_; }
  void SendAndReceive(bool compressed);
  // Answers the server's callbacks until a reply that is not one arrives.
  void AnswerCallbacks();

  TDataSession::TRemoteSettings& settings_;
  TWireLimits limits_;
  TLoginCallback login_callback_;
  TTraceCallback trace_callback_;
  TCallbackHandler callback_handler_;
  TFrameWriter callback_response_;
  platform::TClientSocket socket_;
  TFrameWriter request_;
  TFrameWriter control_;
  std::span<const uint8_t> frame_;
  uint16_t reply_code_ = 0;
  uint32_t replies_ = 0;       // invariant 5
  bool pending_sent_ = false;  // some of the current request may have left on the socket
  uint64_t ahead_ticket_ = 0;  // the request sent ahead whose reply is not received; 0: none
  uint64_t last_ticket_ = 0;
  bool ahead_lost_ = false;  // sending it ahead failed: the collection reconnects and resends
  std::vector<uint8_t> reply_bytes_;
  TItemReader reply_;
};

// TRequestHandler: runs one request of a client on the engine and builds its reply.
//
// Invariants:
//   (1) Before REQUEST_CONNECTPARAMS or REQUEST_RECONNECT a connection has no session and every
//       other request is refused; before REQUEST_LOGIN only LOGIN and LOGOUT are served.
//   (2) An engine error becomes an error reply: its code, then the six texts user name,
//       database, table, field, index and detail; any other failure is VUZODE_REMOTEUNKNOWN
//       with its text as detail. The server never dies of a request.
//   (3) Engine work runs under the session's lock and the engine lock, with the session's
//       engine session as the thread's current one.
//   (4) Every request of a logged-in session passes Authorize before it runs: the rights
//       table (request_rights.h) against the user's rights on the database the request
//       concerns, as the configuration stands at that request. A refusal is
//       VUZODE_REMOTENOTAUTH (VUZODE_REMOTENOTADMIN for administration) naming the user and
//       the database, and a line of the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/server/server_config.h"
#include "app/server/server_session.h"
#include "app/server/server_state.h"
#include "db/engine/remote/wire_frame.h"

// What one connection knows of its client.
struct TConnectionState {
  std::string PeerAddress;
  bool Admin = false;  // accepted on the administration port
  std::shared_ptr<TServerSession> Session;
  uint64_t Generation = 0;
  bool Closing = false;  // after LOGOUT or a session taken over by another connection
  // Sends a callback to the client and reads its answer (TServerSession::Exchange).
  TServerSession::TExchange Exchange;
  // Ends the connection from any thread (TServerSession::CloseConnection).
  std::function<void()> Close;
};

class TRequestHandler {
 public:
  TRequestHandler(const TServerConfig& config, TSessionTable& sessions)
      : config_(config), sessions_(sessions), state_(config, sessions) {}

  // Runs the request and answers whether a reply is to be sent (LOGOUT has none). The reply's
  // items are to be compressed exactly when compress comes back true.
  bool Handle(TConnectionState& connection, uint16_t code, std::span<const uint8_t> items,
              TFrameWriter& reply, bool& compress);

  TServerState& State() { return state_; }

 private:
  void Connect(TConnectionState& connection, TItemReader& items, TFrameWriter& reply);
  void Reconnect(TConnectionState& connection, TItemReader& items, TFrameWriter& reply);
  // Runs a request of a connected, logged-in session into reply (without the kept-reply check).
  void Run(const TConnectionState& connection, TServerSession& session, uint16_t code,
           TItemReader& items, TFrameWriter& reply);
  void Login(const TConnectionState& connection, TServerSession& session, TItemReader& items,
             TFrameWriter& reply);
  // Invariant 4; items are read from a copy.
  void Authorize(const TConnectionState& connection, TServerSession& session, uint16_t code,
                 TItemReader items);
  void RunDirectory(TServerSession& session, uint16_t code, TItemReader& items,
                    TFrameWriter& reply);

  const TServerConfig& config_;
  TSessionTable& sessions_;
  TServerState state_;
};

// TServer: the listening socket and the connections of the database server, on standalone
// Asio. Each of the configured number of threads runs an I/O context of its own, and each
// connection lives on one of them (taken in turn): a request is read, run and answered on one
// thread, with no hand-over between threads on the way.
//
// Invariants:
//   (1) A connection has at most one request in flight: the next frame is read only after the
//       reply of the last one is written, so a session sees its requests in order.
//   (2) A frame header is checked against the configured limits before room is made for the
//       payload (ParseFrameHeader); a refused frame, a payload that does not inflate, or any
//       read or write error closes the connection and detaches its session (kept for a
//       reconnect).
//   (3) Sessions left detached longer than the keep time are swept once a second.
//   (4) A connection over the limits of connections in all or from its address is closed
//       when accepted; a connection is counted from its acceptance to its destruction. With a
//       certificate configured every connection speaks TLS from its first byte, after a
//       handshake bounded by the request time-out. A connection idle longer than the idle
//       time-out (between requests) is closed as a dropped one.
//   (5) A login from an address with failed logins waits as TConnectionGate says, on a timer
//       (no thread waits); the login's outcome is counted for the address.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/server/connection_gate.h"
#include "app/server/request_handler.h"
#include "app/server/server_config.h"
#include "app/server/server_session.h"

class TServer {
 public:
  explicit TServer(const TServerConfig& config);
  // The port listened on (the configured one, or the one the system chose for port 0).
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  // The administration port (connections there may send administration requests only).
  uint16_t AdminPort() const { return admin_acceptor_.local_endpoint().port(); }
  // Serves until Stop (or a signal the caller wires to it); maxSeconds > 0 stops by itself.
  void Run(uint32_t maxSeconds);
  void Stop();

 private:
  void Accept(asio::ip::tcp::acceptor& acceptor, bool admin);
  void ScheduleSweep();
  // The context the next connection lives on.
  asio::io_context& NextContext();

  const TServerConfig& config_;
  // Before the contexts: connections still queued in a context when it goes use both.
  std::unique_ptr<asio::ssl::context> tls_;  // null: plain TCP
  TConnectionGate gate_;
  // The first context (with the listening socket and the timers) and the others, each kept
  // running by its guard until Stop. The others are declared first, so they go last: an
  // accept still pending in the first holds a socket of one of them.
  std::vector<std::unique_ptr<asio::io_context>> more_;
  asio::io_context io_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  size_t next_context_ = 0;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::acceptor admin_acceptor_;
  asio::steady_timer sweep_timer_;
  asio::steady_timer lifetime_timer_;
  TSessionTable sessions_;
  size_t sessions_at_sweep_ = 0;  // the sessions after the last sweep
  TRequestHandler handler_;
};

// TClientSocket: a blocking TCP client socket with time-outs, optionally under TLS (OpenSSL),
// the socket and socket stream a remote engine session talks to its server through.
//
// Invariants:
//   (1) Open either leaves the socket connected or closed; Connected() tells which.
//   (2) Every wait (connect, each send piece, each receive piece) is bounded by the time-out
//       given, through poll; no call blocks longer.
//   (3) Every failure closes the socket and records a socket error number (SetLastSocketError):
//       the errno of the failing call, ETIMEDOUT for a time-out, ECONNRESET for a peer that
//       closed mid-transfer, EPROTO for a TLS handshake or record that fails (a certificate
//       that does not verify included).
//   (4) Once StartTls succeeded every byte goes through TLS; no byte is ever sent in clear
//       after a TLS start was asked for, and a write to a closed peer never raises SIGPIPE.
// One thread at a time uses a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace platform {

class TClientSocket {
 public:
  TClientSocket() = default;
  ~TClientSocket();
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  // Connects to host (a name or a numeric address) at service (a service name or a decimal
  // port), trying each address the resolver gives, each for at most timeoutMs. False on failure.
  bool Open(const std::string& host, const std::string& service, int timeoutMs);
  void Close();
  bool Connected() const { return fd_ >= 0; }
  // Runs the TLS handshake on the open socket within timeoutMs: the server's certificate must
  // chain to one in caFile (the system's trusted certificates when empty) and be issued to host
  // (a name, or a numeric address matched against the certificate's addresses). False (socket
  // closed, invariant 3) on failure; TlsError() then tells why.
  bool StartTls(const std::string& caFile, const std::string& host, int timeoutMs);
  const std::string& TlsError() const { return tls_error_; }

  // Writes all of data in pieces of at most 65536 bytes, waiting at most timeoutMs for room
  // whenever a piece would block. False (socket closed) when not everything could be written.
  bool SendAll(std::span<const uint8_t> data, int timeoutMs);
  // Reads exactly data.size() bytes in pieces of at most 65536 bytes, waiting at most timeoutMs
  // whenever nothing is there. False (socket closed) on a time-out, an error or the peer
  // closing first. With waitFirst false the bytes are expected to be there already (the rest
  // of a message whose start was read): the read is tried before any wait.
  bool ReceiveAll(std::span<uint8_t> data, int timeoutMs, bool waitFirst = true);

 private:
  void Fail(int error);
  // Waits until the descriptor is ready for events; false (after Fail) on time-out or error.
  bool Wait(short events, int timeoutMs);
  // After a TLS call answered result (not a success): waits for what it wants, or fails.
  bool WaitTls(int result, int timeoutMs);
  void TlsFail(const std::string& why);

  int fd_ = -1;
  ssl_ctx_st* tls_context_ = nullptr;
  ssl_st* tls_ = nullptr;
  std::string tls_error_;
};

}  // namespace platform

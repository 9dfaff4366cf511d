// TConnectionSettings: the server's settings of its connections, read from the same TOML file
// as the rest of its configuration (server_config.h):
//
//   max_connections = 1000             # connections at once, all clients together
//   max_connections_per_address = 256  # connections at once from one client address
//   idle_timeout_seconds = 0           # a connection without a request this long is closed
//                                      #   (its session is kept as for a dropped one); 0: never
//   login_delay_milliseconds = 1000    # after 3 failed logins from an address, each further
//                                      #   login from it waits this long, doubled per failure
//                                      #   (at most 30 seconds), until a login succeeds
//   tls_certificate = "server.pem"     # both set: the port speaks TLS only; the certificate
//   tls_key = "server.key"             #   chain and its private key (PEM), relative to the file
//
// Invariants: tls_certificate and tls_key are both set or both empty, and absolute when set;
// every number lies in its documented range (a file that says otherwise is refused).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct TConnectionSettings {
  uint32_t MaxConnections = 1000;
  uint32_t MaxConnectionsPerAddress = 256;
  uint32_t IdleTimeoutSeconds = 0;
  uint32_t LoginDelayMilliseconds = 1000;
  std::string TlsCertificate;
  std::string TlsKey;

  bool Tls() const { return !TlsCertificate.empty(); }
};

// Reads the connection settings of the TOML file path; throws std::runtime_error with the
// reason (a parse error of the file is left to the caller's own reading of it).
TConnectionSettings LoadConnectionSettings(const std::string& path);

// TClientSocket: POSIX sockets in non-blocking mode, every wait done by poll with a time-out;
// TLS through OpenSSL on the same descriptor (socket_bio.h), its waits done the same way.
#include "platform/net/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/socket_bio.h"
#include "platform/net/socket_error.h"

namespace platform {
namespace {

constexpr size_t kPiece = 65536;

// Connects fd (non-blocking) to one address within timeoutMs; 0 or an errno value.
int ConnectOne(int fd, const addrinfo& address, int timeoutMs) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

TClientSocket::~TClientSocket() {
  Close();
}

void TClientSocket::Close() {
  if (tls_ != nullptr) SSL_free(tls_);
  if (tls_context_ != nullptr) SSL_CTX_free(tls_context_);
  tls_ = nullptr;
  tls_context_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TClientSocket::TlsFail(const std::string& why) {
  // The library's own reason first: it names the failed check (certificate, host, protocol).
  const unsigned long code = ERR_peek_last_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  tls_error_ = why;
  if (tls_ != nullptr && SSL_get_verify_result(tls_) != X509_V_OK) {
    tls_error_ += std::string(": ") + X509_verify_cert_error_string(SSL_get_verify_result(tls_));
  } else if (code != 0) {
    tls_error_ += std::string(": ") + text;
  }
  ERR_clear_error();
  Fail(EPROTO);
}

bool TClientSocket::StartTls(const std::string& caFile, const std::string& host, int timeoutMs) {
  tls_error_.clear();
  if (fd_ < 0) return false;
  ERR_clear_error();
  tls_context_ = SSL_CTX_new(TLS_client_method());
  if (tls_context_ == nullptr) {
    TlsFail("no TLS context");
    return false;
  }
  SSL_CTX_set_min_proto_version(tls_context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(tls_context_, SSL_VERIFY_PEER, nullptr);
  const int trusted = caFile.empty()
                          ? SSL_CTX_set_default_verify_paths(tls_context_)
                          : SSL_CTX_load_verify_locations(tls_context_, caFile.c_str(), nullptr);
  if (trusted != 1) {
    TlsFail("cannot read the trusted certificates " + caFile);
    return false;
  }
  tls_ = SSL_new(tls_context_);
  BIO* bio = tls_ != nullptr ? NewSocketBio(fd_) : nullptr;
  if (bio == nullptr) {
    TlsFail("no TLS connection");
    return false;
  }
  SSL_set_bio(tls_, bio, bio);
  // The certificate must be the host's: its addresses for a numeric address, else its names
  // (and the name goes along for servers with several certificates).
  in6_addr numeric;
  const bool isAddress = inet_pton(AF_INET, host.c_str(), &numeric) == 1 ||
                         inet_pton(AF_INET6, host.c_str(), &numeric) == 1;
  const int named =
      isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_), host.c_str())
                : SSL_set1_host(tls_, host.c_str()) & SSL_set_tlsext_host_name(tls_, host.c_str());
  if (named != 1) {
    TlsFail("cannot check the host " + host);
    return false;
  }
  for (;;) {
    ERR_clear_error();
    const int result = SSL_connect(tls_);
    if (result == 1) return true;
    const int error = SSL_get_error(tls_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      TlsFail("TLS handshake with " + host + " failed");
      return false;
    }
    if (!Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeoutMs)) return false;
  }
}

bool TClientSocket::WaitTls(int result, int timeoutMs) {
  switch (SSL_get_error(tls_, result)) {
    case SSL_ERROR_WANT_READ:
      return Wait(POLLIN, timeoutMs);
    case SSL_ERROR_WANT_WRITE:
      return Wait(POLLOUT, timeoutMs);
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      Fail(ECONNRESET);
      return false;
    case SSL_ERROR_SYSCALL: {
      const int error = errno != 0 ? errno : ECONNRESET;
      ERR_clear_error();
      Fail(error);
      return false;
    }
    default:
      TlsFail("TLS record error");
      return false;
  }
}

void TClientSocket::Fail(int error) {
  Close();
  SetLastSocketError(error);
}

bool TClientSocket::Open(const std::string& host, const std::string& service, int timeoutMs) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    SetLastSocketError(resolved == EAI_SYSTEM ? errno : EHOSTUNREACH);
    return false;
  }
  int error = EHOSTUNREACH;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = ConnectOne(fd, *a, timeoutMs);
    if (error == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
  if (fd_ < 0) SetLastSocketError(error);
  return fd_ >= 0;
}

bool TClientSocket::Wait(short events, int timeoutMs) {
  pollfd p{fd_, events, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) return true;
  Fail(ready == 0 ? ETIMEDOUT : errno);
  return false;
}

bool TClientSocket::SendAll(std::span<const uint8_t> data, int timeoutMs) {
  size_t done = 0;
  while (done < data.size()) {
    if (fd_ < 0) return false;
    const size_t piece = std::min(kPiece, data.size() - done);
    if (tls_ != nullptr) {
      // A write that would block is repeated with the same bytes, as TLS asks.
      ERR_clear_error();
      errno = 0;
      const int sent = SSL_write(tls_, data.data() + done, static_cast<int>(piece));
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (!WaitTls(sent, timeoutMs)) {
        return false;
      }
      continue;
    }
    // Tried first: the socket's buffer almost always has room, and a poll that only says so
    // costs a system call per request. The wait comes when a send would block.
    const ssize_t sent = send(fd_, data.data() + done, piece, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!Wait(POLLOUT, timeoutMs)) return false;
        continue;
      }
      Fail(errno);
      return false;
    }
    done += static_cast<size_t>(sent);
  }
  return fd_ >= 0;
}

bool TClientSocket::ReceiveAll(std::span<uint8_t> data, int timeoutMs, bool waitFirst) {
  size_t done = 0;
  bool wait = waitFirst;
  while (done < data.size()) {
    if (fd_ < 0) return false;
    const size_t piece = std::min(kPiece, data.size() - done);
    if (tls_ != nullptr) {
      // Decrypted bytes may wait inside TLS with nothing on the socket: read first, then wait.
      ERR_clear_error();
      errno = 0;
      const int got = SSL_read(tls_, data.data() + done, static_cast<int>(piece));
      if (got > 0) {
        done += static_cast<size_t>(got);
      } else if (!WaitTls(got, timeoutMs)) {
        return false;
      }
      continue;
    }
    if (wait && !Wait(POLLIN, timeoutMs)) return false;
    const ssize_t got = recv(fd_, data.data() + done, piece, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      wait = errno == EAGAIN || errno == EWOULDBLOCK;
      if (wait) continue;
      Fail(errno);
      return false;
    }
    // More of a message usually follows at once: the next piece is read before any wait.
    wait = false;
    if (got == 0) {
      Fail(ECONNRESET);
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return fd_ >= 0;
}

}  // namespace platform

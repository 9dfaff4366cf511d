// TClientSocket: POSIX sockets in non-blocking mode, every wait done by poll with a time-out.
#include "platform/net/client_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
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
    if (!Wait(POLLOUT, timeoutMs)) return false;
    const size_t piece = std::min(kPiece, data.size() - done);
    const ssize_t sent = send(fd_, data.data() + done, piece, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Fail(errno);
      return false;
    }
    done += static_cast<size_t>(sent);
  }
  return fd_ >= 0;
}

bool TClientSocket::ReceiveAll(std::span<uint8_t> data, int timeoutMs) {
  size_t done = 0;
  while (done < data.size()) {
    if (fd_ < 0) return false;
    if (!Wait(POLLIN, timeoutMs)) return false;
    const size_t piece = std::min(kPiece, data.size() - done);
    const ssize_t got = recv(fd_, data.data() + done, piece, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Fail(errno);
      return false;
    }
    if (got == 0) {
      Fail(ECONNRESET);
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return fd_ >= 0;
}

}  // namespace platform

// The socket BIO of TLS client connections (see the header).
#include "platform/net/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

int Descriptor(BIO* bio) {
  // The descriptor travels in the BIO's data pointer as an integer cast, so no memory is allocated
  // for it.
  return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock() {
  // EINTR counts as would-block, so TLS reports a retry and the caller's wait loop calls again
  // instead of failing.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

int Write(BIO* bio, const char* data, int size) {
  // The flags are cleared first so that a retry flag left by an earlier call cannot turn a real
  // error into a would-block.
  BIO_clear_retry_flags(bio);
  const ssize_t sent = send(Descriptor(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && WouldBlock()) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int Read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = recv(Descriptor(bio), data, static_cast<size_t>(size), 0);
  // A recv result of 0 (the peer closed) sets no retry flag, so TLS sees the end of the stream.
  if (got < 0 && WouldBlock()) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long Control(BIO*, int command, long, void*) {
  // Writes go straight to send with nothing buffered, so a flush succeeds at once; every other
  // command answers 0.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int Create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* Method() {
  // Made once and kept for the life of the process (the library keeps no other reference).
  static BIO_METHOD* method = [] {
    // A failed creation is cached too, so every later NewSocketBio returns null.
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pebrio socket");
    if (made != nullptr) {
      BIO_meth_set_write(made, Write);
      BIO_meth_set_read(made, Read);
      BIO_meth_set_ctrl(made, Control);
      BIO_meth_set_create(made, Create);
    }
    return made;
  }();
  return method;
}

}  // namespace

BIO* NewSocketBio(int fd) {
  BIO_METHOD* method = Method();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return bio;
}

}  // namespace platform

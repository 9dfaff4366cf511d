// NewSocketBio: an OpenSSL BIO over a non-blocking socket descriptor that sends with
// MSG_NOSIGNAL, so a TLS write to a peer that has gone raises EPIPE, never SIGPIPE (the socket
// BIO of the library writes with write(2)). The BIO does not own the descriptor.
#pragma once

#include <openssl/bio.h>

namespace platform {

// A new BIO on fd (null when out of memory); would-block reads and writes set the retry flags.
BIO* NewSocketBio(int fd);

}  // namespace platform

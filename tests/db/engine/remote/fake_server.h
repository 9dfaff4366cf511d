// A scripted stand-in for the database server, for the client's tests: it listens on a free
// port of 127.0.0.1 and runs a script on its own thread that accepts connections, reads the
// client's frames byte for byte and answers (or drops the connection) as the test needs.
// Every wait is bounded (poll, 5 s), so a client that misbehaves fails the test instead of
// hanging it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "db/engine/remote/wire_frame.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"

namespace remote_test {

struct TFrame {
  uint16_t Code = 0;
  std::vector<uint8_t> Raw;    // the whole frame as received
  std::vector<uint8_t> Items;  // the payload, inflated when asked
};

class TFakeServer {
 public:
  using TScript = std::function<void(TFakeServer&)>;

  TFakeServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TFakeServer() {
    if (thread_.joinable()) thread_.join();
    for (int fd : open_) close(fd);
    close(listen_);
  }

  uint16_t Port() const { return port_; }
  void Run(TScript script) {
    thread_ = std::thread([this, script] { script(*this); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The next connection's descriptor, or -1 when none comes within the wait.
  int Accept() {
    if (!Wait(listen_)) return -1;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    open_.push_back(fd);
    return fd;
  }
  void Drop(int fd) { shutdown(fd, SHUT_RDWR); }

  // Reads one frame; Code 0xFFFF and no bytes when the client sent none within waitMs.
  TFrame Read(int fd, bool compressed = false, int waitMs = 5000) {
    TFrame frame;
    frame.Code = 0xFFFF;
    uint8_t head[kFrameHeaderSize];
    if (!ReadAll(fd, head, sizeof head, waitMs)) return frame;
    const uint32_t total = GetU32(head);
    frame.Raw.assign(head, head + sizeof head);
    frame.Raw.resize(total);
    if (!ReadAll(fd, frame.Raw.data() + sizeof head, total - sizeof head, 5000)) return frame;
    frame.Code = GetU16(head + 4);
    const std::vector<uint8_t> payload(frame.Raw.begin() + kFrameHeaderSize, frame.Raw.end());
    frame.Items = compressed ? Decompress(payload, 1 << 24) : payload;
    return frame;
  }

  void Write(int fd, uint16_t code, const TFrameWriter& items, bool compress = false) {
    TFrameWriter copy;
    copy.Begin(code);
    for (TItemReader reader(items.Items()); !reader.AtEnd();) copy.AddItem(reader.NextItem());
    WriteRaw(fd, copy.Finish(compress));
  }
  void WriteRaw(int fd, std::span<const uint8_t> bytes) {
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  static bool Wait(int fd, int waitMs = 5000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1;
  }
  static bool ReadAll(int fd, uint8_t* out, size_t size, int waitMs) {
    while (size > 0) {
      if (!Wait(fd, waitMs)) return false;
      const ssize_t got = recv(fd, out, size, 0);
      if (got <= 0) return false;
      out += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::vector<int> open_;
  std::thread thread_;
};

}  // namespace remote_test

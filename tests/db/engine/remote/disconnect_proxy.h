// Test support: a TCP proxy on a free port of 127.0.0.1 between a remote client and its server
// that cuts the connection at random moments: before a piece of a request or reply is passed
// on, after part of it, or just after it (so the server runs a request whose reply never
// arrives). One thread serves every connection pair with poll.
//
// Invariants:
//   (1) The cuts come from a seeded generator, at most MaxCuts in all, and only while Armed().
//   (2) A cut closes both sockets of its pair at once; the proxy never invents or reorders bytes.
//   (3) The proxy thread stops by itself when the proxy is destroyed (poll waits 50 ms at most).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace remote_test {

class TDisconnectProxy {
 public:
  // Each piece passed on is cut with probability 1/oneIn.
  TDisconnectProxy(int serverPort, uint32_t seed, int maxCuts, int oneIn)
      : server_port_(serverPort), random_(seed), max_cuts_(maxCuts), one_in_(oneIn) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof(address);
    if (listener_ < 0 || bind(listener_, Address(address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, Address(address), &size) != 0) {
      throw std::runtime_error("the proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TDisconnectProxy() {
    stop_ = true;
    thread_.join();
    for (TPair& pair : pairs_) Cut(pair);
    close(listener_);
  }

  int Port() const { return port_; }
  void Arm(bool armed) { armed_ = armed; }
  int Cuts() const { return cuts_; }

 private:
  struct TPair {
    int Client = -1;
    int Server = -1;
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static sockaddr* Address(sockaddr_in& address) { return reinterpret_cast<sockaddr*>(&address); }
  static void Cut(TPair& pair) {
    if (pair.Client >= 0) close(pair.Client);
    if (pair.Server >= 0) close(pair.Server);
    pair = {};
  }
  static bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }

  void Accept() {
    TPair pair;
    pair.Client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (pair.Client < 0) return;
    pair.Server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server = Loopback(server_port_);
    if (pair.Server < 0 || connect(pair.Server, Address(server), sizeof(server)) != 0) {
      Cut(pair);
      return;
    }
    pairs_.push_back(pair);
  }

  // Passes one piece from one side to the other, cutting the pair where the dice say
  // (invariant 1); false when the pair is gone.
  bool Pass(TPair& pair, int from, int to) {
    uint8_t buffer[16384];
    const ssize_t got = recv(from, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    size_t passed = static_cast<size_t>(got);
    bool cut = false;
    if (armed_ && cuts_ < max_cuts_ && random_() % static_cast<uint32_t>(one_in_) == 0) {
      cut = true;
      ++cuts_;
      // 0: nothing passes; 1: a part; 2: all of it, then the cut.
      switch (random_() % 3) {
        case 0:
          passed = 0;
          break;
        case 1:
          passed = random_() % passed;
          break;
        default:
          break;
      }
    }
    if (!SendAll(to, buffer, passed) || cut) {
      Cut(pair);
      return false;
    }
    return true;
  }

  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const TPair& pair : pairs_) {
        fds.push_back({pair.Client, POLLIN, 0});
        fds.push_back({pair.Server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        TPair& pair = pairs_[i];
        const short fromClient = fds[1 + 2 * i].revents;
        const short fromServer = fds[2 + 2 * i].revents;
        if (fromClient != 0 && !Pass(pair, pair.Client, pair.Server)) {
          Cut(pair);
          continue;
        }
        if (fromServer != 0 && !Pass(pair, pair.Server, pair.Client)) Cut(pair);
      }
      std::erase_if(pairs_, [](const TPair& pair) { return pair.Client < 0; });
      if (fds[0].revents != 0) Accept();
    }
  }

  int server_port_;
  int listener_ = -1;
  int port_ = 0;
  std::mt19937 random_;
  int max_cuts_;
  int one_in_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> cuts_{0};
  std::vector<TPair> pairs_;
  std::thread thread_;
};

}  // namespace remote_test

// TConnectionGate: the server's count of its connections, all together and per client address,
// and the failed logins per address that slow further logins from there.
//
// Invariants:
//   (1) Admit lets a connection in only while fewer than the maximum are open, in all and from
//       its address; every admitted connection leaves exactly once (Leave), so the counts are
//       the open connections.
//   (2) LoginDelay is 0 for an address with fewer than 3 failed logins in a row, then the
//       configured delay doubled per further failure, at most kMaxLoginDelay. A successful
//       login clears the address; an address without a failure for kForgetFailures is
//       forgotten (Sweep), and at most kMaxAddresses addresses are remembered.
// All calls are safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "app/server/connection_settings.h"

class TConnectionGate {
 public:
  static constexpr std::chrono::milliseconds kMaxLoginDelay{30000};
  static constexpr std::chrono::minutes kForgetFailures{15};
  static constexpr size_t kMaxAddresses = 65536;

  explicit TConnectionGate(const TConnectionSettings& settings) : settings_(settings) {}

  bool Admit(const std::string& address);
  void Leave(const std::string& address);
  size_t Open();

  std::chrono::milliseconds LoginDelay(const std::string& address);
  void LoginFailed(const std::string& address);
  void LoginSucceeded(const std::string& address);
  void Sweep();

 private:
  struct TFailures {
    uint32_t Count = 0;
    std::chrono::steady_clock::time_point Last;
  };

  const TConnectionSettings& settings_;
  std::mutex lock_;
  size_t open_ = 0;
  std::map<std::string, uint32_t> per_address_;
  std::map<std::string, TFailures> failures_;
};

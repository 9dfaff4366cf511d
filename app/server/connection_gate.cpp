// The server's connection counts and login slow-down (see the header).
#include "app/server/connection_gate.h"

#include <algorithm>

// The overall limit is checked first. operator[] creates a zero count for a new address; a refused
// new address is erased again so it does not stay in the map.
bool TConnectionGate::Admit(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  if (open_ >= settings_.MaxConnections) return false;
  uint32_t& count = per_address_[address];
  if (count >= settings_.MaxConnectionsPerAddress) {
    if (count == 0) per_address_.erase(address);
    return false;
  }
  ++count;
  ++open_;
  return true;
}

void TConnectionGate::Leave(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = per_address_.find(address);
  // Leave for an address with no open connection changes nothing, so open_ cannot be decremented
  // for it.
  if (it == per_address_.end()) return;
  --open_;
  if (--it->second == 0) per_address_.erase(it);
}

size_t TConnectionGate::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

std::chrono::milliseconds TConnectionGate::LoginDelay(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = failures_.find(address);
  if (it == failures_.end() || it->second.Count < 3) return std::chrono::milliseconds(0);
  // Three failures give 0 doublings and the base delay; with 1000 ms, five failures give 4000 ms.
  // Six failures give 8000 ms and eight give 32000 ms, which is cut to kMaxLoginDelay (30000 ms).
  // The 16-doubling cap keeps the shift small.
  const uint32_t doublings = std::min<uint32_t>(it->second.Count - 3, 16);
  const std::chrono::milliseconds delay(uint64_t{settings_.LoginDelayMilliseconds} << doublings);
  return std::min(delay, kMaxLoginDelay);
}

void TConnectionGate::LoginFailed(const std::string& address) {
  // The clock is read before the lock is taken, so waiting for the lock is not counted.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  // A linear scan picks the address with the oldest last failure. An address already known never
  // causes an eviction.
  if (failures_.size() >= kMaxAddresses && failures_.count(address) == 0) {
    // Full of addresses that keep failing: the oldest failure makes room.
    const auto oldest = std::min_element(
        failures_.begin(), failures_.end(),
        [](const auto& a, const auto& b) { return a.second.Last < b.second.Last; });
    failures_.erase(oldest);
  }
  TFailures& failures = failures_[address];
  ++failures.Count;
  failures.Last = now;
}

void TConnectionGate::LoginSucceeded(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  failures_.erase(address);
}

// Forgets addresses whose last failure is more than kForgetFailures old. Nothing here runs it, so
// the caller must call it from time to time.
void TConnectionGate::Sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(failures_,
                [&](const auto& entry) { return now - entry.second.Last > kForgetFailures; });
}

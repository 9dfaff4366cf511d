// TServerState: what the request handling of the server shares beyond one session: the
// configuration as it now stands (users, databases and rights change by administration),
// the session table, the ports listened on and the time of start.
//
// Invariants:
//   (1) Current() is a snapshot: a request checks its rights against one configuration even
//       when an administrator changes it meanwhile; changes take effect from the next request.
//   (2) Changes are made one at a time (the file is read, changed and written under lock_), and
//       the snapshot is replaced only after the file is written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/server/config_file_editor.h"
#include "app/server/server_config.h"
#include "app/server/server_session.h"

class TServerState {
 public:
  TServerState(const TServerConfig& config, TSessionTable& sessions);

  std::shared_ptr<const TServerConfig> Current() const;
  // Invariant 2: applies change to the configuration file and takes its result as current
  // (the log level at once; other settings from the next start).
  void Change(const TConfigFileEditor::TChange& change);

  TSessionTable& Sessions() { return sessions_; }
  std::chrono::steady_clock::time_point Started() const { return started_; }
  // The ports listened on (the ones chosen for port 0), set once the sockets are bound.
  std::atomic<uint16_t> MainPort{0};
  std::atomic<uint16_t> AdminPort{0};

 private:
  TSessionTable& sessions_;
  const std::chrono::steady_clock::time_point started_;
  mutable std::mutex lock_;
  std::shared_ptr<const TServerConfig> current_;
};

// The shared state of the server's request handling (see the header).
#include "app/server/server_state.h"

#include "app/server/server_log.h"

TServerState::TServerState(const TServerConfig& config, TSessionTable& sessions)
    : MainPort(config.Port),
      AdminPort(config.AdminPort),
      sessions_(sessions),
      started_(std::chrono::steady_clock::now()),
      current_(std::make_shared<const TServerConfig>(config)) {}

std::shared_ptr<const TServerConfig> TServerState::Current() const {
  // The pointer is copied under lock_, so a reader keeps its snapshot even after Change replaces
  // it.
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

void TServerState::Change(const TConfigFileEditor::TChange& change) {
  std::lock_guard<std::mutex> guard(lock_);
  // If reading or applying the file throws, current_ and the log level stay as they were.
  auto changed = std::make_shared<TServerConfig>(TConfigFileEditor(current_->Path).Apply(change));
  if (changed->LogLevel != current_->LogLevel) SetServerLogLevel(changed->LogLevel);
  current_ = std::move(changed);
}

// Session settings: those that may change while the session is active reach the engine session
// at once, under the session lock; the others need an inactive session.
#include <string>

#include "db/components/component_error.h"
#include "db/components/database_name.h"
#include "db/components/session.h"
#include "db/components/session_list.h"
#include "db/engine/session/data_session.h"

// While inactive or loading only the field is stored. Otherwise the lock is taken before
// comparing, an unchanged value never reaches the engine, and the field is stored before apply
// runs, so it keeps the new value if apply throws.
template <typename T, typename Apply>
void TVUZODESession::ChangeSetting(T& field, T value, Apply apply) {
  if (!Active() || Loading()) {
    field = value;
    return;
  }
  TSessionLock lock(*this);
  if (field == value) return;
  field = value;
  apply(*engine_session_);
}

// While loading this passes whatever Active() answers, so stored settings can be read in.
void TVUZODESession::CheckInactive() const {
  if (Active() && !Loading()) DatabaseError(kSessionActive);
}

void TVUZODESession::SetForceBufferFlush(bool value) {
  ChangeSetting(force_buffer_flush_, value,
                [value](TDataSession& engine) { engine.SetForceBufferFlush(value); });
}

void TVUZODESession::SetLockRetryCount(uint8_t value) {
  ChangeSetting(lock_retry_count_, value,
                [value](TDataSession& engine) { engine.SetLockRetryCount(value); });
}

void TVUZODESession::SetLockWaitTime(uint16_t value) {
  ChangeSetting(lock_wait_time_, value,
                [value](TDataSession& engine) { engine.SetLockWaitTime(value); });
}

void TVUZODESession::SetLockProtocol(TLockProtocol value) {
  ChangeSetting(lock_protocol_, value,
                [value](TDataSession& engine) { engine.SetLockProtocol(value); });
}

// The field keeps the full text while the engine receives at most 255 characters; the lambda takes
// text by reference, which lives until ChangeSetting returns.
void TVUZODESession::SetPrivateDir(std::string_view value) {
  std::string text(value);
  ChangeSetting(private_dir_, text,
                [&text](TDataSession& engine) { engine.SetPrivateDir(text.substr(0, 255)); });
}

void TVUZODESession::SetProgressSteps(uint16_t value) {
  // Values above 100 return silently and keep the old one; e.g. 150 leaves a fresh session at 20.
  if (value > 100) return;
  ChangeSetting(progress_steps_, value,
                [value](TDataSession& engine) { engine.SetProgressSteps(value); });
}

void TVUZODESession::SetStrictChangeDetection(bool value) {
  ChangeSetting(strict_change_detection_, value,
                [value](TDataSession& engine) { engine.SetStrictChangeDetection(value); });
}

void TVUZODESession::SetRemoteTrace(bool value) {
  ChangeSetting(remote_trace_, value,
                [value](TDataSession& engine) { engine.RemoteSettings().Trace = value; });
}

void TVUZODESession::SetSessionName(std::string_view value) {
  // While loading the name is stored without the auto-name, activity or uniqueness checks.
  if (Loading()) {
    session_name_ = value;
    return;
  }
  // An auto-named session refuses any name, even its own; the active check comes before the
  // equality test, so an active session fails even on an unchanged name.
  if (auto_session_name_) DatabaseError(kAutoSessionActive);
  CheckInactive();
  if (value == session_name_) return;
  // List() returns a copy taken under the list's lock, so the list's lock is not held while other
  // sessions' names are read; a name equal to another's ignoring case fails, e.g. "default"
  // against "Default".
  for (TVUZODESession* other : list_->List()) {
    if (other != this && SameNameIgnoringCase(other->SessionName(), value)) {
      DatabaseErrorFmt(kSessionNameExists, value);
    }
  }
  session_name_ = value;
}

void TVUZODESession::SetSessionType(TSessionType value) {
  // Outside loading, an active session raises the session-active error here before the field
  // changes; the setters below follow the same rule.
  CheckInactive();
  session_type_ = value;
}

void TVUZODESession::SetRemoteType(TRemoteType value) {
  CheckInactive();
  remote_type_ = value;
}

void TVUZODESession::SetRemoteHost(std::string_view value) {
  CheckInactive();
  remote_host_ = value;
}

void TVUZODESession::SetRemoteAddress(std::string_view value) {
  CheckInactive();
  remote_address_ = value;
}

void TVUZODESession::SetRemotePort(int32_t value) {
  CheckInactive();
  remote_port_ = value;
}

void TVUZODESession::SetRemoteService(std::string_view value) {
  CheckInactive();
  remote_service_ = value;
}

void TVUZODESession::SetRemoteUser(std::string_view value) {
  CheckInactive();
  remote_user_ = value;
}

void TVUZODESession::SetRemotePassword(std::string_view value) {
  CheckInactive();
  remote_password_ = value;
}

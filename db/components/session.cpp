// Session construction and destruction, start and stop, loading and automatic names (see the
// header). Settings are in session_settings.cpp, the lock in session_lock.cpp, databases and
// passwords in session_databases.cpp.
#include "db/components/session.h"

#include <mutex>

#include "db/components/component_error.h"
#include "db/components/database.h"
#include "db/components/session_list.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/session/data_session.h"
#include "db/engine/session/engine.h"
#include "db/errors/engine_error.h"

namespace {

// Text settings handed to the engine keep at most their first 255 characters.
std::string Cut255(std::string_view text) {
  return std::string(text.substr(0, 255));
}

template <typename T>
std::vector<T*> OwnedOf(platform::TComponent* owner) {
  std::vector<T*> found;
  if (owner == nullptr) return found;
  for (platform::TComponent* component : owner->Components()) {
    if (auto* typed = dynamic_cast<T*>(component)) found.push_back(typed);
  }
  return found;
}

}  // namespace

TVUZODESession::TVUZODESession(platform::TComponent* owner, TVUZODESessionList* list)
    : TComponent(owner), list_(list != nullptr ? list : &Sessions()) {
  // Checked before the component joins anything, so a refused session leaves no trace; the
  // base has joined the owner already, hence the skip of this.
  for (TVUZODESession* other : OwnedOf<TVUZODESession>(owner)) {
    if (other != this && other->AutoSessionName()) DatabaseError(kAutoSessionExists);
  }
  // Add answers whether this session became the list's default; that choice decides how Start gets
  // an engine session.
  is_default_ = list_->Add(this);
}

TVUZODESession::~TVUZODESession() {
  // Stop runs while the session is still in the list, so a default session can still stop the
  // others through list_.
  MarkDestroying();
  Stop();
  if (auto_number_ >= 0) {
    std::lock_guard<platform::TCriticalSection> guard(GlobalEngineLock());
    list_->FreeAutoNumber(auto_number_);
    auto_number_ = -1;
  }
  list_->Remove(this);
  // Permanent databases of other owners forget this session; temporary ones are owned
  // components and go with the base's destruction.
  while (!databases_.empty()) {
    TVUZODEDatabase* database = databases_.back();
    database->SessionDestroyed(*this);
    std::erase(databases_, database);
  }
}

void TVUZODESession::SetActive(bool value) {
  // While loading, only the wish is recorded; Loaded starts the session afterwards.
  if (Loading()) {
    stored_active_ = value;
    return;
  }
  if (value) {
    Start();
  } else {
    Stop();
  }
}

void TVUZODESession::Start() {
  std::lock_guard<platform::TCriticalSection> guard(GlobalEngineLock());
  if (Active()) return;
  // OnStartup runs before the name check, so the handler can still set the session name.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) DatabaseError(kSessionNameMissing);
  // A non-default session first starts the default one, since only the default starts the engine.
  if (!is_default_) {
    TVUZODESession* default_session = list_->DefaultSession();
    if (default_session != nullptr) default_session->Start();
  }
  if (is_default_) {
    StartEngine();
    engine_session_ = FirstEngineSession();
  } else {
    own_engine_session_ = std::make_unique<TDataSession>(0);
    engine_session_ = own_engine_session_.get();
  }
  try {
    SetCurrentEngineSession(engine_session_);
    HandSettings();
    if (session_type_ == stRemote) {
      StartRemote();
    } else {
      engine_session_->SetRemote(false);
    }
  } catch (...) {
    // A failure after an engine session was taken stops the session again before the error goes
    // on.
    Stop();
    throw;
  }
}

void TVUZODESession::HandSettings() {
  TDataSession& engine = *engine_session_;
  engine.SetPrivateDir(Cut255(private_dir_));
  engine.SetStrictChangeDetection(strict_change_detection_);
  engine.SetForceBufferFlush(force_buffer_flush_);
  engine.SetLockRetryCount(lock_retry_count_);
  engine.SetLockWaitTime(lock_wait_time_);
  engine.SetLockProtocol(lock_protocol_);
  engine.SetProgressSteps(progress_steps_);
  engine.SetBufferSettings(kBufferSizes[0], kBufferSizes[1], kBufferSizes[2], kBufferSizes[3],
                           kBufferSizes[4]);
}

void TVUZODESession::StartRemote() {
  TDataSession::TRemoteSettings& remote = engine_session_->RemoteSettings();
  // A LAN connection is sent uncompressed.
  remote.Uncompressed = remote_type_ == rtLAN;
  remote.Host = Cut255(remote_host_);
  remote.Address = Cut255(remote_address_);
  remote.Port = remote_port_;
  remote.Service = Cut255(remote_service_);
  remote.Trace = remote_trace_;
  remote.User = Cut255(remote_user_);
  remote.Password = Cut255(remote_password_);
  engine_session_->SetRemote(true);
  TRemoteClient& client = engine_session_->RemoteClient();
  client.SetTraceCallback([this](const std::string& line) {
    if (OnRemoteTrace) OnRemoteTrace(*this, line);
  });
  client.SetLoginCallback([this](std::string& user, std::string& password) {
    return RequestRemoteLogin(user, password);
  });
  try {
    client.Connect();
    client.Login();
  } catch (...) {
    // The login callback is cleared on failure as well as on success, so the client never keeps a
    // callback into this session past Login.
    client.SetLoginCallback(nullptr);
    throw;
  }
  client.SetLoginCallback(nullptr);
  client.SendSessionParams(*engine_session_);
}

void TVUZODESession::Stop() {
  std::lock_guard<platform::TCriticalSection> guard(GlobalEngineLock());
  if (!Active()) return;
  // (2): the engine stops with the default session, so every other session stops first.
  if (is_default_) {
    // Stopping proceeds in this order: the other sessions (for the default), the databases newest
    // first, the remote logout, then the engine or this session's own engine session.
    for (TVUZODESession* other : list_->List()) {
      if (other != this) other->Stop();
    }
  }
  SetCurrentEngineSession(engine_session_);
  // A copy: destroying a temporary database unregisters it.
  std::vector<TVUZODEDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TVUZODEDatabase* database = *it;
    if (database->Temporary()) {
      // A temporary database already being destroyed is left to its own destruction and not
      // deleted twice.
      if (!database->Destroying()) delete database;
    } else {
      database->Close();
    }
  }
  if (engine_session_->Remote()) {
    // Logging out disconnects too, and lets the server free the session at once instead of
    // keeping it for a reconnect.
    TRemoteClient& client = engine_session_->RemoteClient();
    client.Logout();
    client.SetTraceCallback(nullptr);
  }
  if (is_default_) {
    StopEngine();
  } else {
    own_engine_session_.reset();
    TVUZODESession* default_session = list_->DefaultSession();
    // The current engine session falls back to the default session's, or to null without one.
    SetCurrentEngineSession(default_session != nullptr ? default_session->engine_session_
                                                       : nullptr);
  }
  engine_session_ = nullptr;
}

void TVUZODESession::Loaded() {
  TComponent::Loaded();
  // The automatic name is applied before starting, so a session loaded as active starts under its
  // final name.
  if (auto_session_name_) ApplyAutoName();
  if (stored_active_) Start();
}

void TVUZODESession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (Loading()) {
    auto_session_name_ = value;
    return;
  }
  if (value) {
    // Turning the automatic name on needs an inactive session that is the only session of its
    // owner.
    CheckInactive();
    for (TVUZODESession* other : OwnedOf<TVUZODESession>(Owner())) {
      if (other != this) DatabaseError(kAutoSessionOnly);
    }
    auto_session_name_ = true;
    ApplyAutoName();
  } else {
    auto_session_name_ = false;
    std::lock_guard<platform::TCriticalSection> guard(GlobalEngineLock());
    list_->FreeAutoNumber(auto_number_);
    auto_number_ = -1;
  }
}

void TVUZODESession::ApplyAutoName() {
  {
    std::lock_guard<platform::TCriticalSection> guard(GlobalEngineLock());
    // The number is taken once and kept across renames; it goes back to the list only when the
    // automatic name is turned off or the session is destroyed.
    if (auto_number_ < 0) auto_number_ = list_->TakeAutoNumber();
  }
  // Number 0 with the name "Session1" gives "Session1_1"; every database of the same owner then
  // follows that name.
  session_name_ = Name() + "_" + std::to_string(auto_number_ + 1);
  for (TVUZODEDatabase* database : OwnedOf<TVUZODEDatabase>(Owner())) {
    if (database->SessionName() != session_name_) database->SetSessionName(session_name_);
  }
}

void TVUZODESession::SetName(const std::string& name) {
  TComponent::SetName(name);
  // Renaming an auto-named session renames its session name too, except while loading, where
  // Loaded does it.
  if (auto_session_name_ && !Loading()) ApplyAutoName();
}

// Database registration, properties, opening and closing (see the header). Transactions are in
// database_transactions.cpp.
#include "db/components/database.h"

#include <algorithm>

#include "db/components/component_error.h"
#include "db/components/database_name.h"
#include "db/components/session.h"
#include "db/components/session_list.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"

namespace {

// Keeps at most the first 255 characters of text; shorter text comes back whole. Every name handed
// to the engine's OpenDirectory goes through it.
std::string Cut255(std::string_view text) {
  return std::string(text.substr(0, 255));
}

}  // namespace

// When the owner is itself a session, the database also takes that session's name. If the owner
// holds several auto-named sessions, the last one in its component list wins, because the loop
// keeps overwriting the candidate.
TVUZODEDatabase::TVUZODEDatabase(platform::TComponent* owner) : TComponent(owner) {
  TVUZODESession* session = dynamic_cast<TVUZODESession*>(owner);
  if (session == nullptr && owner != nullptr) {
    // An auto-named session on the owner takes the database at once, name unchanged.
    for (platform::TComponent* component : owner->Components()) {
      auto* candidate = dynamic_cast<TVUZODESession*>(component);
      if (candidate != nullptr && candidate->AutoSessionName()) session = candidate;
    }
    if (session != nullptr) {
      Register(session);
      return;
    }
  }
  if (session == nullptr) session = Sessions().DefaultSession();
  if (session != nullptr) {
    session_name_ = session->SessionName();
    Register(session);
  }
}

// MarkDestroying comes first so that CheckUniqueName in another database skips this one instead of
// deleting it again. Disconnect runs before Unregister because it notifies and closes the
// directory through session_.
TVUZODEDatabase::~TVUZODEDatabase() {
  MarkDestroying();
  Disconnect();
  Unregister();
}

void TVUZODEDatabase::Register(TVUZODESession* session) {
  session_ = session;
  session_->RegisterDatabase(*this);
}

// session_ is cleared before the session is told, so a nested Unregister reached from
// UnregisterDatabase returns at once.
void TVUZODEDatabase::Unregister() {
  if (session_ == nullptr) return;
  TVUZODESession* session = session_;
  session_ = nullptr;
  session->UnregisterDatabase(*this);
}

// A database of a non-default session closes and forgets the session name. With the default
// session, only the link is dropped and the connection is kept.
void TVUZODEDatabase::SessionDestroyed(TVUZODESession& session) {
  if (session_ != &session) return;
  if (!session.IsDefault()) {
    Disconnect();
    session_name_.clear();
  }
  session_ = nullptr;
}

// The session is looked up by session_name_ on every call, and the database moves its registration
// whenever that session changes.
TVUZODESession& TVUZODEDatabase::Bind() {
  // A temporary database belongs to the session that made it, whatever the names.
  if (temporary_ && session_ != nullptr) return *session_;
  TVUZODESession& session = Sessions().GetSession(session_name_);
  if (&session != session_) {
    Unregister();
    Register(&session);
  }
  return session;
}

// Two databases that both share handles may carry the same name. An unused temporary database with
// the name is deleted to make room; any other clash fails.
void TVUZODEDatabase::CheckUniqueName(std::string_view name) {
  if (session_ == nullptr || name.empty()) return;
  // A copy: destroying a temporary database changes the list.
  std::vector<TVUZODEDatabase*> databases = session_->Databases();
  for (TVUZODEDatabase* other : databases) {
    if (other == this || !SameNameIgnoringCase(other->DatabaseName(), name)) continue;
    if (handle_shared_ && other->HandleShared()) continue;
    if (other->Temporary() && other->UserCount() == 0 && !other->Destroying()) {
      delete other;
    } else {
      DatabaseErrorFmt(kDatabaseNameExists, name);
    }
  }
}

void TVUZODEDatabase::CheckClosed() const {
  if (Connected()) DatabaseError(kDatabaseOpen);
}

void TVUZODEDatabase::CheckOpen() const {
  if (!Connected()) DatabaseError(kDatabaseClosed);
}

// While loading, the wanted state is only stored; Loaded applies it.
void TVUZODEDatabase::SetConnected(bool value) {
  if (Loading()) {
    stored_connected_ = value;
  } else if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

// Without a stored connect, Bind still registers with the session named by the loaded SessionName.
void TVUZODEDatabase::Loaded() {
  TComponent::Loaded();
  if (stored_connected_) {
    Connect();
  } else {
    Bind();
  }
}

// While loading, the name is stored without the closed, path or uniqueness checks. Outside
// loading, a path is refused as a name unless the database is temporary.
void TVUZODEDatabase::SetDatabaseName(std::string_view value) {
  std::string name = NormalizeDatabaseName(value);
  if (Loading()) {
    database_name_ = name;
    return;
  }
  if (name == database_name_) return;
  CheckClosed();
  if (!temporary_ && !name.empty() && IsDatabasePath(name)) {
    DatabaseErrorFmt(kDatabaseNameInvalid, name);
  }
  CheckUniqueName(name);
  database_name_ = name;
}

void TVUZODEDatabase::SetDirectory(std::string_view value) {
  std::string name = NormalizeDatabaseName(value);
  if (name == directory_name_) return;
  if (!Loading()) CheckClosed();
  directory_name_ = name;
}

void TVUZODEDatabase::SetRemoteDatabase(std::string_view value) {
  std::string name = NormalizeRemoteDatabase(value);
  if (name == remote_database_) return;
  if (!Loading()) CheckClosed();
  remote_database_ = name;
}

// Turning KeepConnection off closes the database at once, but only when no user holds it.
void TVUZODEDatabase::SetKeepConnection(bool value) {
  keep_connection_ = value;
  if (!value && !Loading() && user_count_ == 0) Disconnect();
}

void TVUZODEDatabase::SetSessionName(std::string_view value) {
  if (Loading()) {
    session_name_ = value;
    return;
  }
  if (value == session_name_) return;
  CheckClosed();
  session_name_ = value;
  Bind();
}

// BeforeConnect runs before the empty-name check, so a handler can still supply the name. A name
// clash clears database_name_ before the error goes on. A sharer reuses an open database's
// directory and returns early, without the deOpened notice. A remote engine opens by
// RemoteDatabase with an empty directory; locally a path-like name is passed as an empty name
// alongside Directory.
void TVUZODEDatabase::Connect() {
  if (Connected()) return;
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty() && !temporary_) DatabaseError(kDatabaseNameMissing);
  TVUZODESession& session = Bind();
  try {
    CheckUniqueName(database_name_);
  } catch (...) {
    database_name_.clear();
    throw;
  }
  session.Open();
  TSessionLock lock(session);
  TDataSession& engine = *session.EngineSession();
  if (handle_shared_) {
    for (TVUZODEDatabase* other : session.Databases()) {
      if (other != this && other->Connected() && other->HandleShared() &&
          SameNameIgnoringCase(other->DatabaseName(), database_name_)) {
        // Each sharer counts a use (2), so the directory outlives whichever opened it.
        directory_ = other->directory_;
        directory_->AddUser();
        shares_directory_ = true;
        return;
      }
    }
  }
  if (engine.Remote()) {
    directory_ = &engine.OpenDirectory(Cut255(remote_database_), "");
  } else {
    std::string engine_name = IsDatabasePath(database_name_) ? std::string() : database_name_;
    directory_ = &engine.OpenDirectory(Cut255(engine_name), Cut255(directory_name_));
  }
  session.NotifyDatabase(deOpened, *this);
}

// Clients close from the last opened to the first. The directory use is given back with
// CloseDirectory even when it was shared. Without a session or engine session, the pointer is only
// dropped.
void TVUZODEDatabase::Disconnect() {
  if (!Connected()) return;
  if (session_ != nullptr) session_->NotifyDatabase(deClosing, *this);
  while (!clients_.empty()) {
    TVUZODEDatabaseClient* last = clients_.back();
    last->CloseForDatabase();
    // A data set that stayed in the list despite closing is dropped, so the loop ends.
    if (!clients_.empty() && clients_.back() == last) clients_.pop_back();
  }
  TDataDirectory* directory = directory_;
  directory_ = nullptr;
  shares_directory_ = false;
  user_count_ = 0;
  if (session_ != nullptr && session_->EngineSession() != nullptr) {
    TSessionLock lock(*session_);
    session_->EngineSession()->CloseDirectory(directory);
  }
}

// Adding a client that is already listed does nothing.
void TVUZODEDatabase::AddClient(TVUZODEDatabaseClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(client);
  }
}

void TVUZODEDatabase::RemoveClient(TVUZODEDatabaseClient* client) {
  std::erase(clients_, client);
}

// The count never goes below zero; the new count is returned.
int TVUZODEDatabase::RemoveUser() {
  if (user_count_ > 0) --user_count_;
  return user_count_;
}

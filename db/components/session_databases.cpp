// A session's databases (registration, the notification hook, OpenDatabase and
// CloseDatabase) and its passwords.
#include <algorithm>
#include <mutex>
#include <utility>

#include "db/components/database.h"
#include "db/components/database_name.h"
#include "db/components/session.h"
#include "db/engine/session/data_session.h"
#include "platform/data/login_dialog.h"

namespace {

// The guard and the dialog are function-local statics, so both exist on first use whatever the
// order of static initialisation; the guard keeps installing the dialog apart from RequestPassword
// copying it.
std::mutex& DialogGuard() {
  static std::mutex guard;
  return guard;
}

TPasswordDialog& Dialog() {
  static TPasswordDialog dialog;
  return dialog;
}

}  // namespace

// Replaces any earlier dialog; installing an empty function brings back the "no retry" answer.
void SetPasswordDialog(TPasswordDialog dialog) {
  std::lock_guard<std::mutex> guard(DialogGuard());
  Dialog() = std::move(dialog);
}

// Registering a database already present does nothing and sends no second deJoined, so databases_
// holds each pointer once.
void TVUZODESession::RegisterDatabase(TVUZODEDatabase& database) {
  if (std::find(databases_.begin(), databases_.end(), &database) != databases_.end()) return;
  databases_.push_back(&database);
  NotifyDatabase(deJoined, database);
}

void TVUZODESession::UnregisterDatabase(TVUZODEDatabase& database) {
  auto it = std::find(databases_.begin(), databases_.end(), &database);
  if (it == databases_.end()) return;
  databases_.erase(it);
  NotifyDatabase(deLeft, database);
}

void TVUZODESession::NotifyDatabase(TDatabaseEvent event, TVUZODEDatabase& database) {
  if (DatabaseNotify) DatabaseNotify(event, database);
}

TVUZODEDatabase* TVUZODESession::FindDatabase(std::string_view name,
                                              platform::TComponent* asker) const {
  // Only when asker is given does this first pass run: a database it owns with HandleShared set
  // wins over any other of that name. In the second pass, a database with an empty name matches
  // only if temporary.
  for (TVUZODEDatabase* database : databases_) {
    if (asker != nullptr && database->Owner() == asker && database->HandleShared() &&
        SameNameIgnoringCase(database->DatabaseName(), name)) {
      return database;
    }
  }
  for (TVUZODEDatabase* database : databases_) {
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        SameNameIgnoringCase(database->DatabaseName(), name)) {
      return database;
    }
  }
  return nullptr;
}

// The session lock is held throughout and starts an inactive session, so finding, making and
// opening the database happen under one hold.
TVUZODEDatabase& TVUZODESession::OpenDatabase(std::string_view name, platform::TComponent* asker) {
  TSessionLock lock(*this);
  TVUZODEDatabase* database = FindDatabase(name, asker);
  bool made = false;
  if (database == nullptr) {
    // For a local session the directory is set to the given name unless the name is "Memory" (case
    // ignored); for a remote one the name becomes the remote database.
    database = new TVUZODEDatabase(this);
    made = true;
    try {
      database->MakeTemporary();
      database->SetDatabaseName(name);
      if (session_type_ == stLocal) {
        if (!SameNameIgnoringCase(database->DatabaseName(), "Memory")) {
          database->SetDirectory(name);
        }
      } else {
        database->SetRemoteDatabase(name);
      }
      database->SetKeepConnection(keep_connections_);
    } catch (...) {
      delete database;
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // A temporary database that never opened has no user to free it later.
    if (made) delete database;
    throw;
  }
  // Users are counted only after Open succeeds, so each successful OpenDatabase pairs with one
  // CloseDatabase.
  database->AddUser();
  return *database;
}

void TVUZODESession::CloseDatabase(TVUZODEDatabase& database) {
  if (database.RemoveUser() > 0 || database.KeepConnection()) return;
  if (database.Temporary()) {
    // A temporary database already being destroyed is not deleted a second time.
    if (!database.Destroying()) delete &database;
  } else {
    database.Close();
  }
}

void TVUZODESession::AddPassword(std::string_view password) {
  TSessionLock lock(*this);
  // Taking the lock starts an inactive session, so engine_session_ is set here; the engine gets at
  // most 255 characters.
  engine_session_->AddPassword(password.substr(0, 255));
}

void TVUZODESession::RemovePassword(std::string_view password) {
  TSessionLock lock(*this);
  engine_session_->RemovePassword(password.substr(0, 255));
}

void TVUZODESession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  engine_session_->RemoveAllPasswords();
}

bool TVUZODESession::RequestPassword() {
  if (OnPassword) return OnPassword(*this);
  // The dialog is copied under the guard and called outside it, so the guard is not held while the
  // dialog runs.
  TPasswordDialog dialog;
  {
    std::lock_guard<std::mutex> guard(DialogGuard());
    dialog = Dialog();
  }
  // Headless programs install no dialog: the answer is "no retry", and the engine raises its
  // insufficient-rights error instead of asking again.
  return dialog ? dialog(*this) : false;
}

bool TVUZODESession::RequestRemoteLogin(std::string& user, std::string& password) {
  // The dialog names the server the session logs in to.
  const std::string server = remote_host_.empty() ? remote_address_ : remote_host_;
  const bool go_on = OnRemoteLogin ? OnRemoteLogin(*this, user, password)
                                   : platform::LoginDialog(server, user, password);
  // Both values are cut to 255 characters after either handler, whatever answer it gave.
  user = user.substr(0, 255);
  password = password.substr(0, 255);
  return go_on;
}

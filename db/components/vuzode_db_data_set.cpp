// TVUZODEDBDataSet: database binding through the use flags, and opening and closing around it.
#include "db/components/vuzode_db_data_set.h"

#include <algorithm>

#include "db/components/component_error.h"
#include "db/components/session.h"
#include "db/components/session_list.h"

TVUZODEDBDataSet::TVUZODEDBDataSet(platform::TComponent* owner) : TVUZODEDataSet(owner) {}

// MarkDestroying comes first so that the Close below and the release of the database happen as a
// teardown. Close gives back flag 0. flags_.reset then drops every other flag without going
// through SetDBFlag, so a database still held, for example by a prepared query's flag 1, is
// released directly.
TVUZODEDBDataSet::~TVUZODEDBDataSet() {
  MarkDestroying();
  if (Active()) Close();
  flags_.reset();
  if (database_ != nullptr) ReleaseDatabase();
}

void TVUZODEDBDataSet::SetDatabaseName(std::string_view value) {
  std::string name(value);
  // Slashes are normalized before the comparison, so "a/b" and "a\b" count as the same name and
  // raise no error.
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == database_name_) return;
  // database_ is also set while the data set is closed but still holds a flag, for example a
  // prepared query, so that case is refused too.
  if (Active() || database_ != nullptr) DatabaseError(kDatabaseOpen);
  database_name_ = std::move(name);
}

void TVUZODEDBDataSet::SetSessionName(std::string_view value) {
  if (value == session_name_) return;
  if (Active()) DatabaseError(kDatabaseOpen);
  session_name_ = std::string(value);
}

void TVUZODEDBDataSet::SetDBFlag(int flag, bool value) {
  if (value) {
    // The database is bound before the flag is set. If BindDatabase throws, no flag is set and
    // database_ stays null.
    if (flags_.none()) BindDatabase();
    flags_.set(flag);
  } else {
    flags_.reset(flag);
    // Only clearing the last set flag releases the database. Clearing a flag that is already clear
    // while others are held changes nothing.
    if (flags_.none() && database_ != nullptr) ReleaseDatabase();
  }
}

void TVUZODEDBDataSet::BindDatabase() {
  TVUZODESession& session = Sessions().GetSession(session_name_);
  // A database component of that name still in the default session has not bound itself to
  // the session it names yet: opening it does, before the session is asked.
  TVUZODESession* fallback = Sessions().DefaultSession();
  if (session.FindDatabase(database_name_, Owner()) == nullptr && fallback != &session &&
      fallback != nullptr) {
    TVUZODEDatabase* other = fallback->FindDatabase(database_name_, Owner());
    if (other != nullptr && !other->Temporary()) {
      other->Open();
    }
  }
  // The database is recorded and this data set is registered as its client, so CloseForDatabase
  // reaches it when the database closes.
  TVUZODEDatabase& database = session.OpenDatabase(database_name_, Owner());
  database_ = &database;
  database.AddClient(this);
}

void TVUZODEDBDataSet::ReleaseDatabase() {
  TVUZODEDatabase* database = database_;
  // database_ is nulled before the session is told. Any call back into SetDBFlag during
  // RemoveClient or CloseDatabase then finds no database and does not release it a second time.
  database_ = nullptr;
  database->RemoveClient(this);
  if (TVUZODESession* session = database->Session()) session->CloseDatabase(*database);
}

void TVUZODEDBDataSet::OpenCursor() {
  // Flag 0 is set before the base opens, so the database is bound while the cursor is made. On
  // failure the flag is cleared again, which releases the database if no other flag holds it.
  SetDBFlag(0, true);
  try {
    TVUZODEDataSet::OpenCursor();
  } catch (...) {
    SetDBFlag(0, false);
    throw;
  }
}

void TVUZODEDBDataSet::CloseCursor() {
  // The cursor is closed before flag 0 is cleared, so it is gone before the database can be
  // released.
  TVUZODEDataSet::CloseCursor();
  SetDBFlag(0, false);
}

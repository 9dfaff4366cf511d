// Database transactions, carried by the engine directory under the session lock.
#include "db/components/component_error.h"
#include "db/components/database.h"
#include "db/components/session.h"
#include "db/engine/session/data_directory.h"

bool TVUZODEDatabase::InTransaction() const {
  // This is false rather than an error when no directory is held, while the other three methods
  // raise through CheckOpen.
  return directory_ != nullptr && directory_->InTransaction();
}

void TVUZODEDatabase::StartTransaction() {
  CheckOpen();
  // The lock is taken before the InTransaction test, so the test and the call that follows run as
  // one step under the session lock.
  TSessionLock lock(*session_);
  if (directory_->InTransaction()) DatabaseErrorFmt(kTransactionActive, database_name_);
  directory_->StartTransaction();
}

void TVUZODEDatabase::Commit(bool flush) {
  CheckOpen();
  TSessionLock lock(*session_);
  // Committing or rolling back with no transaction open raises kNoTransaction with the database
  // name. The directory is not called.
  if (!directory_->InTransaction()) DatabaseErrorFmt(kNoTransaction, database_name_);
  directory_->Commit(true, flush);
}

void TVUZODEDatabase::Rollback() {
  CheckOpen();
  TSessionLock lock(*session_);
  if (!directory_->InTransaction()) DatabaseErrorFmt(kNoTransaction, database_name_);
  directory_->Rollback();
}

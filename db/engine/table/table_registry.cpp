// The directory's table registry: open, create, close, delete and rename tables by name and
// kind, sharing one TDataTable among the cursors of the session (see data_directory.h).
#include <algorithm>
#include <cstdlib>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_directory.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/session/table_file_names.h"
#include "db/errors/engine_error.h"
#include "db/expressions/field_literal.h"
#include "db/storage/files/file_list.h"
#include "platform/os/system.h"

// The directory keeps a reference to the session it is given and uses it for remote calls,
// server-side checks and rollback.
TDataDirectory::TDataDirectory(TDataSession& session, std::string_view databaseName,
                               std::string path)
    : session_(session), database_name_(databaseName), path_(std::move(path)) {}

// An open transaction is rolled back before the tables are released, so the rollback still finds
// them registered. A failure is swallowed because an exception leaving the destructor would end
// the program.
TDataDirectory::~TDataDirectory() {
  if (in_transaction_) {
    try {
      Rollback(session_.Remote());  // the server rolls back with its own directory
    } catch (const EVUZODEEngineError&) {
      // Nobody is left to tell; each table's destructor closes its files regardless.
    }
  }
  // Destroys every registered table, since tables_ owns them. Any TDataTable pointer handed out
  // earlier dangles from here on.
  tables_.clear();
}

std::string_view TDataDirectory::ErrorDatabaseText() const {
  // A remote client or a server-side session names the database in messages; a local session names
  // its directory path instead.
  if (session_.Remote() || session_.ServerSide() != 0) return database_name_;
  return path_;
}

TDataTable* TDataDirectory::FindTable(std::string_view name, uint8_t kind) const {
  // Both sides go through TableFileName with the data extension before SameTableName compares
  // them, so the match is on the file name built from each table name. The kind must match too, so
  // the same name under another kind is not found.
  const std::string wanted = TableFileName(name, kDataExtension);
  for (const auto& table : tables_) {
    if (table->Kind() == kind &&
        SameTableName(TableFileName(table->Name(), kDataExtension), wanted)) {
      // The first match is returned. The pointer stays owned by tables_ and is valid only until
      // that entry is erased.
      return table.get();
    }
  }
  return nullptr;
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const auto& t) { return t.get() == table; });
  // Erasing destroys the table. A pointer not in the registry is ignored.
  if (it != tables_.end()) tables_.erase(it);
}

void TDataDirectory::ForgetWarmCaches(std::string_view name) {
  // Keyed by the full data file path (directory path plus file name). Create, delete and rename
  // call this first, so a later open does not get caches taken from the files they replace.
  warm_caches_.Forget(path_ + TableFileName(name, kDataExtension));
}

void TDataDirectory::FreeIdleTables() {
  // Every table that is no longer Active is destroyed; active ones stay, so their pointers remain
  // valid.
  std::erase_if(tables_, [](const auto& t) { return !t->Active(); });
}

TDataTable* TDataDirectory::OpenTable(std::string_view name, const TOpenTableOptions& options,
                                      int& result) {
  // result stays 0 on success. A refusal sets kTableHeld and returns nullptr instead of raising.
  result = 0;
  // Only the cursor that is the live result is counted against the table.
  const bool countsResult = options.ResultCursor == options.LiveResult;
  TDataTable* table = FindTable(name, options.Kind);
  if (table != nullptr && table->Active()) {
    // Refused when either side wants exclusive use and the table has open cursors or is outside a
    // transaction, unless the caller asks to share. For example, an exclusive request on a table
    // with OpenCount 0 that is in a transaction is let through.
    if ((table->Exclusive() || options.Exclusive) &&
        (table->OpenCount() > 0 || !table->InTransaction()) && !options.Sharing) {
      result = kTableHeld;
      return nullptr;
    }
    // The active table is shared: its files are opened again for this cursor, and none of this
    // open's options are applied.
    table->OpenFiles();
    if (countsResult) table->CountResultCursor(1);
    return table;
  }
  // A new table stays owned here and joins tables_ only at the end, so any failure before that
  // destroys it instead of leaving a half-opened entry.
  std::unique_ptr<TDataTable> created;
  if (table == nullptr) {
    created = std::make_unique<TDataTable>(*this, std::string(name), options.Kind);
    table = created.get();
  }
  // An inactive registered table is reused, but it takes this open's exclusive, kind and temporary
  // settings.
  table->SetExclusive(options.Exclusive);
  table->SetKind(options.Kind);
  table->SetTemporary(options.Temporary);
  table->OpenFiles();
  try {
    // A table opened while the directory is in a transaction joins that transaction at once.
    if (in_transaction_) table->StartTransaction();
  } catch (...) {
    table->CloseFiles(false);
    // On failure the files are closed. A reused entry is removed from the registry, while a new
    // one is destroyed by created as the exception unwinds. A throw from OpenFiles above leaves a
    // reused entry registered.
    if (created == nullptr) RemoveTable(table);
    throw;
  }
  if (countsResult) table->CountResultCursor(1);
  if (created != nullptr) tables_.push_back(std::move(created));
  return table;
}

TDataTable* TDataDirectory::CreateTable(std::string_view name, uint8_t kind, bool temporary,
                                        const TTableDefinition& definition, int& result) {
  result = 0;
  TDataTable* table = FindTable(name, kind);
  // Any active table of this name and kind blocks the create with kTableHeld; an inactive one is
  // reused.
  if (table != nullptr && table->Active()) {
    result = kTableHeld;
    return nullptr;
  }
  // Kept caches of earlier files with this name are dropped before the files are made anew.
  ForgetWarmCaches(name);
  std::unique_ptr<TDataTable> created;
  if (table == nullptr) {
    created = std::make_unique<TDataTable>(*this, std::string(name), kind);
    table = created.get();
  }
  // A created table is always held exclusively, whatever any earlier open of the entry set.
  table->SetExclusive(true);
  table->SetKind(kind);
  table->SetTemporary(temporary);
  try {
    table->CreateFiles(definition);
  } catch (...) {
    // As in OpenTable: a reused entry leaves the registry, and a new one dies with created.
    if (created == nullptr) RemoveTable(table);
    throw;
  }
  if (created != nullptr) tables_.push_back(std::move(created));
  return table;
}

int TDataDirectory::CloseTable(TDataTable* table, bool discard, bool resultCursorCounted) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const auto& t) { return t.get() == table; });
  // A table not in the registry is reported by code, not raised.
  if (it == tables_.end()) return kTableNotRegistered;
  // The count is lowered only while positive, so a second counted close cannot drive it below
  // zero.
  if (resultCursorCounted && table->ResultCursorCount() > 0) table->CountResultCursor(-1);
  std::exception_ptr failure;
  try {
    if (table->FilesOpen()) table->CloseFiles(discard);
  } catch (...) {
    // The failure is kept so that the registry is updated before it is rethrown.
    failure = std::current_exception();
  }
  // Once the table is inactive, its entry and the table itself are destroyed, even after a failed
  // close. The caller's pointer must not be used after that.
  if (!table->Active()) tables_.erase(it);
  if (failure) std::rethrow_exception(failure);
  return 0;
}

int TDataDirectory::DeleteTable(std::string_view name, uint8_t kind) {
  TDataTable* table = FindTable(name, kind);
  // An active table cannot be deleted; kTableHeld is returned rather than raised.
  if (table != nullptr && table->Active()) return kTableHeld;
  ForgetWarmCaches(name);
  if (table != nullptr) {
    table->DeleteFiles();
    RemoveTable(table);
    return 0;
  }
  // With no registered table, a scratch TDataTable deletes the files by name. It is never
  // registered and is destroyed on return.
  TDataTable scratch(*this, std::string(name), kind);
  scratch.DeleteFiles();
  return 0;
}

int TDataDirectory::RenameTable(std::string_view name, std::string_view newName, uint8_t kind,
                                bool backup) {
  TDataTable* table = FindTable(name, kind);
  if (table != nullptr && table->Active()) return kTableHeld;
  // Both names are forgotten, since after the rename neither name's files are those any kept set
  // was taken from.
  ForgetWarmCaches(name);
  ForgetWarmCaches(newName);
  if (table != nullptr) {
    table->RenameFiles(newName, backup);
    // The registered entry is dropped because it still carries the old name.
    RemoveTable(table);
    return 0;
  }
  TDataTable scratch(*this, std::string(name), kind);
  scratch.RenameFiles(newName, backup);
  return 0;
}

bool TDataDirectory::TableExists(std::string_view name, uint8_t kind) const {
  // A registered table counts as existing without any file check. Remote sessions ask the server,
  // and local ones look for the data file.
  if (FindTable(name, kind) != nullptr) return true;
  if (session_.Remote())
    return RemoteTableExists(session_.RemoteClient(), remote_handle_, name, kind);
  // The second argument tells FileList whether the kind is kMemoryTable.
  return FileList().FileExists(path_ + TableFileName(name, kDataExtension), kind == kMemoryTable);
}

namespace {

// The work table name with counter: the first five digits of the thread id, the counter, ".DAT".
std::string WorkTableName(uint32_t counter) {
  // The thread id's absolute value is cut to its first five digits. For example, id 1234567 with
  // counter 3 gives "12345", then "3", then kDataExtension.
  std::string prefix = std::to_string(std::abs(static_cast<int64_t>(platform::ThreadId())));
  if (prefix.size() > 5) prefix.resize(5);
  return prefix + std::to_string(counter) + std::string(kDataExtension);
}

}  // namespace

std::string TDataDirectory::UniqueTableName(uint8_t kind) const {
  // Counters are tried from 0 upward, with no bound, until a name is free for this kind.
  for (uint32_t counter = 0;; ++counter) {
    std::string name = WorkTableName(counter);
    if (!TableExists(name, kind)) return name;
  }
}

std::string TDataDirectory::CreateWorkTable(uint8_t kind, const TTableDefinition& given) {
  // The check runs once on a local copy of the definition, before any name is tried, with
  // WorkTableName(0) as the table named in any error.
  TTableDefinition definition = given;
  CheckTableDefinition(definition, &FieldLiteralValid, ErrorDatabaseText(), WorkTableName(0));
  constexpr uint32_t kAttempts = 10000;
  for (uint32_t counter = 0; counter < kAttempts; ++counter) {
    const std::string name = WorkTableName(counter);
    // A name that already exists moves on to the next counter, up to kAttempts tries.
    if (TableExists(name, kind)) continue;
    int result = 0;
    try {
      TDataTable* table = CreateTable(name, kind, true, definition, result);
      // A null return carries kTableHeld, meaning the name is held in this directory, so the next
      // name is tried.
      if (table == nullptr) continue;
      try {
        // The work table is only created here. It is closed at once, and the caller opens it later
        // by the returned name.
        CloseTable(table, false);
      } catch (...) {
        // A work table whose first write failed is of no use to anyone: it goes whole.
        try {
          DeleteTable(name, kind);
        } catch (const EVUZODEEngineError&) {
          // The write's failure is the one reported.
        }
        throw;
      }
      return name;
    } catch (const EVUZODEEngineError& e) {
      // Another process created the name between the look and the create: it holds the file
      // open exclusively, so the create is refused; take the next name.
      if (e.EngineCode() != VUZODE_OSEACCES) throw;
    }
  }
  // All 10000 counters were used up. The error names the table as WorkTableName(10000), the first
  // counter not tried.
  RaiseEngineError(VUZODE_TABLEEXISTS, {}, {}, ErrorDatabaseText(), WorkTableName(kAttempts));
}

// The result table of a canned result (see result_table.h).
#include "db/sql/execution/result_table.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/execution/definition_target.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/work_directories.h"

namespace {

std::mutex& SettingsGuard() {
  static std::mutex guard;
  return guard;
}
std::map<const TDataSession*, uint64_t>& Settings() {
  static std::map<const TDataSession*, uint64_t> settings;
  return settings;
}

std::string WithoutExtension(std::string name) {
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  return name;
}

// Creates the table of definition for cursor under a result name of directory and opens it.
// In memory, names are reused: a memory table's file stays registered after its last close
// (emptied), so fresh names would make the registry grow with every result; a name is taken
// when no table of this directory has it open, and one another session holds open is refused
// by the file registry and passed over.
void CreateResultTable(TDataCursor& cursor, TDataDirectory& directory, bool memory,
                       const TTableDefinition& definition) {
  if (!memory) {
    cursor.SetTableName(WithoutExtension(directory.UniqueTableName(kDiskTable)));
    cursor.CreateTable(definition, false);
    return;
  }
  const std::string prefix =
      "Sys__Result" +
      std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000) + "_";
  constexpr int kAttempts = 10000;
  for (int counter = 0; counter < kAttempts; ++counter) {
    const std::string name = prefix + std::to_string(counter);
    if (directory.FindTable(name, kMemoryTable) != nullptr) continue;
    cursor.SetTableName(name);
    try {
      cursor.CreateTable(definition, true);
      return;
    } catch (const EVUZODEEngineError& error) {
      if (error.EngineCode() != VUZODE_OSEACCES) throw;
    }
  }
  RaiseEngineError(VUZODE_TABLEEXISTS, {}, {}, {}, prefix);
}

}  // namespace

uint64_t CannedResultMemoryLimit(const TDataSession& session) {
  std::lock_guard hold(SettingsGuard());
  auto found = Settings().find(&session);
  return found == Settings().end() ? kDefaultCannedResultMemoryLimit : found->second;
}

void SetCannedResultMemoryLimit(const TDataSession& session, uint64_t bytes) {
  std::lock_guard hold(SettingsGuard());
  Settings()[&session] = bytes;
}

void ForgetCannedResultSettings(const TDataSession& session) {
  std::lock_guard hold(SettingsGuard());
  Settings().erase(&session);
}

namespace {

// A table of fields in the query's locale.
TTableDefinition LocaleDefinition(const TQueryPlan& plan,
                                  const std::vector<FieldDescriptor>& fields) {
  TTableDefinition definition;
  definition.Fields = fields;
  definition.LanguageId = static_cast<int16_t>(plan.LanguageId);
  definition.SortId = static_cast<int16_t>(plan.SortId);
  definition.LocaleGiven = plan.LanguageId != 0;
  return definition;
}

TTableDefinition DefinitionOf(const TDataQuery& query, const TQueryPlan& plan) {
  TTableDefinition definition = LocaleDefinition(plan, plan.Fields);
  definition.BlobBlockSize = static_cast<uint32_t>(query.BlobBlockSize);
  if (query.DescriptionGiven) definition.Description = query.Description;
  // The options of INTO: an encrypted result and its user versions.
  if (query.EncryptedGiven && query.Encrypted) {
    definition.Encrypted = true;
    definition.Password = query.Password;
  }
  if (query.UserMajorVersionGiven)
    definition.UserMajorVersion = static_cast<int16_t>(query.UserMajorVersion);
  if (query.UserMinorVersionGiven)
    definition.UserMinorVersion = static_cast<int16_t>(query.UserMinorVersion);
  return definition;
}

// Holds a password in the session while an encrypted result table is made and opened, when
// the session did not hold it already.
class TPasswordScope {
 public:
  TPasswordScope(TDataSession& session, const TTableDefinition& definition) : session_(session) {
    if (definition.Encrypted && !definition.Password.empty() &&
        !session.HasPassword(definition.Password)) {
      password_ = definition.Password;
      session_.AddPassword(password_);
    }
  }
  ~TPasswordScope() {
    if (!password_.empty()) session_.RemovePassword(password_);
  }
  TPasswordScope(const TPasswordScope&) = delete;
  TPasswordScope& operator=(const TPasswordScope&) = delete;

 private:
  TDataSession& session_;
  std::string password_;
};

// Deletes the INTO table cursor stands for, made by this execution, after it could not be
// opened or filled: a partly filled table would stay behind and refuse the next attempt.
void DropUnfilled(TDataCursor& cursor, TQueryPlan& plan) {
  plan.IntoMade = false;
  try {
    if (cursor.Opened()) cursor.CloseCursor();
    cursor.DeleteTable();
  } catch (const EVUZODEEngineError&) {
    // The failure that left the table unfilled is the error reported.
  }
}

}  // namespace

bool SpillTablesJoinATransaction(TQueryStatement& statement, bool memory) {
  TDataSession& session = statement.Database()->Session();
  if (PrivateDirectoryOf(session).InTransaction()) return true;
  return memory && MemoryDirectoryOf(session).InTransaction();
}

void CheckIntoTarget(TQueryStatement& statement, const TDataQuery& query) {
  if (query.TargetTable.empty()) return;
  const TDefinitionTarget target = DefinitionTargetOf(statement, query);
  if (target.Exists()) RaiseEngineError(VUZODE_TABLEEXISTS, {}, {}, {}, query.TargetTable);
}

std::unique_ptr<TDataCursor> CreateResultTable(TQueryStatement& statement, TDataQuery& query,
                                               TQueryPlan& plan, bool memory) {
  if (!statement.Database()) SqlFail("No database is given for the result table");
  TDataSession& session = statement.Database()->Session();
  const TTableDefinition definition = DefinitionOf(query, plan);
  const bool named = !query.TargetTable.empty();
  std::unique_ptr<TDataCursor> cursor;
  TPasswordScope password(session, definition);
  if (named) {
    const TDefinitionTarget target = DefinitionTargetOf(statement, query);
    cursor = std::make_unique<TDataCursor>(*target.Directory);
    cursor->SetInMemory(target.Memory);
    cursor->SetExclusive(true);
    cursor->SetTableName(target.Name);
    // Only the table this statement made before is replaced (a new execution refills it);
    // any other of that name was refused at prepare, and one made since is refused here.
    cursor->CreateTable(definition, plan.IntoMade);
    plan.IntoMade = true;
  } else {
    const bool inMemory = memory || query.Memory;
    TDataDirectory& directory = inMemory ? MemoryDirectoryOf(session) : PrivateDirectoryOf(session);
    cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetInMemory(inMemory);
    cursor->SetExclusive(true);
    CreateResultTable(*cursor, directory, inMemory, definition);
  }
  try {
    // A result without INTO goes away with its cursor.
    cursor->SetTemporary(!named);
    cursor->SetResultCursor(true);
    cursor->OpenCursor();
    if (cursor->RecordSize() != plan.RecordSize)
      SqlFail("Internal error: result record size differs from the result table's");
  } catch (...) {
    if (named) DropUnfilled(*cursor, plan);
    throw;
  }
  return cursor;
}

std::unique_ptr<TDataCursor> CreateWorkTable(TQueryStatement& statement, const TQueryPlan& plan,
                                             const std::vector<FieldDescriptor>& fields) {
  if (!statement.Database()) SqlFail("No database is given for the result table");
  TDataSession& session = statement.Database()->Session();
  const TTableDefinition definition = LocaleDefinition(plan, fields);
  TDataDirectory& directory = PrivateDirectoryOf(session);
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName(WithoutExtension(directory.CreateWorkTable(kDiskTable, definition)));
  cursor->SetExclusive(true);
  cursor->SetTemporary(true);
  cursor->OpenCursor();
  return cursor;
}

std::unique_ptr<TDataCursor> MakeResultCursor(TQueryStatement& statement, TDataQuery& query,
                                              TQueryPlan& plan) {
  const bool named = !query.TargetTable.empty();
  if (plan.Spill && !named) {
    // The rows went to the result table itself when they passed the memory budget.
    std::unique_ptr<TDataCursor> cursor = std::move(plan.Spill);
    // Rows still pending (a merge read as it goes) are the table's view already.
    if (!cursor->HasPendingRows()) cursor->Refresh();
    cursor->SetToBegin();
    return cursor;
  }
  TDataSession& session = statement.Database()->Session();
  if (plan.Spill) {
    // The finished rows of an INTO query past the budget move from their work table, written
    // out a megabyte at a time; inside a transaction the table keeps them until it ends.
    const TTableDefinition definition = DefinitionOf(query, plan);
    TPasswordScope password(session, definition);
    auto cursor = CreateResultTable(statement, query, plan, false);
    try {
      const bool writeOut = !cursor->Directory().InTransaction();
      const size_t step = std::max<size_t>(1, (size_t{1} << 20) / plan.RecordSize);
      size_t done = 0;
      ForEachRow(plan, [&](const uint8_t* row) {
        cursor->AppendRecord(row, false);
        if (writeOut && ++done % step == 0) WriteOut(*cursor);
      });
      ReleaseRows(plan);
      cursor->Refresh();
      cursor->SetToBegin();
    } catch (...) {
      DropUnfilled(*cursor, plan);
      throw;
    }
    return cursor;
  }
  const uint64_t bytes = static_cast<uint64_t>(plan.Rows.size());
  const bool memory = query.Memory || (!named && bytes <= CannedResultMemoryLimit(session));
  auto cursor = CreateResultTable(statement, query, plan, memory);
  const size_t size = plan.RecordSize;
  if (memory && !named && !query.Memory) {
    // A temporary result within the memory limit is read from memory until something needs
    // the table (TDataCursor::SetPendingRows); a larger one goes to its file as before, so
    // that the cursor does not hold it. The rows move into the cursor.
    const size_t count = plan.RowCount();
    cursor->SetPendingRows(std::move(plan.Rows), count);
    plan.Rows.clear();
    return cursor;
  }
  try {
    for (size_t i = 0; i < plan.RowCount(); ++i)
      cursor->AppendRecord(plan.Rows.data() + i * size, false);
    cursor->Refresh();
    cursor->SetToBegin();
  } catch (...) {
    if (named) DropUnfilled(*cursor, plan);
    throw;
  }
  return cursor;
}

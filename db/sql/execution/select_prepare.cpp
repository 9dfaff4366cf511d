// PrepareSelect: opens the source tables and runs the binding and planning steps in order
// (see select_prepare.h).
#include "db/sql/execution/select_prepare.h"

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/execution/auto_increment_tables.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/work_directories.h"

// The table's own directory comes first. Without one, the statement must have a database, from
// which an in-memory table takes the session's memory directory. An unnamed database is the
// statement's own, and a named one is looked up as a folder of the session.
TDataDirectory& SourceDirectoryOf(TQueryStatement& statement, const TSourceTable& table) {
  if (table.Database) return *table.Database;
  if (!statement.Database())
    SqlFail("No database is given for the table '" + table.TableName + "'");
  TDataSession& session = statement.Database()->Session();
  if (table.InMemory) return MemoryDirectoryOf(session);
  if (table.DatabaseName.empty()) return *statement.Database();
  return FolderDirectoryOf(session, table.DatabaseName);
}

namespace {

// Opens one source per FROM table, in order, each owning its cursor and a record buffer of the
// cursor's record size. The query's table is pointed at that cursor, and ReleaseQuery clears the
// pointer again. Number is zero-based where TableNumber starts at 1.
void OpenSources(TQueryStatement& statement, TDataQuery& query, TQueryPlan& plan) {
  plan.Sources.clear();
  for (const auto& table : query.SourceTables) {
    auto source = std::make_unique<TSourceState>();
    source->Table = table.get();
    source->Number = table->TableNumber - 1;
    source->Directory = &SourceDirectoryOf(statement, *table);
    source->ReadOnly = !query.LiveAllowed;
    source->Cursor = std::make_unique<TDataCursor>(*source->Directory);
    source->Cursor->SetTableName(table->TableName);
    source->Cursor->SetInMemory(table->InMemory);
    source->Cursor->SetReadOnly(!query.LiveAllowed);
    // An encrypted source whose password the session lacks asks the host, as the table
    // operations of the definition statements do.
    if (const TStatementCallbacks& callbacks = statement.Callbacks; callbacks.Password) {
      // The callback holds a reference to the statement's callbacks, so these must outlive the
      // cursor.
      source->Cursor->SetPasswordCallback([&callbacks](TDataCursor& asking) {
        return callbacks.Password(callbacks.PasswordData, &asking) != 0;
      });
    }
    source->Cursor->OpenCursor();
    source->Buffer.assign(source->Cursor->RecordSize(), 0);
    source->Environment = std::make_unique<TCursorEnvironment>(source->Cursor->FieldDescriptors(),
                                                               source->Cursor.get());
    table->Cursor = source->Cursor.get();
    source->Fresh = true;
    plan.Sources.push_back(std::move(source));
  }
  if (plan.Sources.empty()) SqlFail("FROM clause names no table");
  // The first source's header gives the language and sort order unless the query names them.
  const TDataFileHeader header = plan.Sources.front()->Cursor->ReadDataHeader();
  plan.LanguageId =
      query.LanguageGiven ? query.LanguageId : static_cast<uint16_t>(header.LanguageId);
  plan.SortId = query.SortGiven ? query.SortId : static_cast<uint16_t>(header.SortId);
}

}  // namespace

// The steps depend on their order. The resolver needs the open sources, and the result clauses
// refer to the bound select list. The BLOB check needs the live decision. Auto-increment tables
// are bound anew for the items, WHERE and join conditions, and they are refused in HAVING.
void PrepareSelect(TQueryStatement& statement, TDataQuery& query, TQueryPlan& plan,
                   const TPlanLookup& lookup) {
  plan.Query = &query;
  // When GROUP BY is present, DISTINCT is dropped and only the grouping is applied.
  if (query.Distinct && query.HasGroupBy) query.Distinct = false;
  OpenSources(statement, query, plan);
  TSourceResolver resolver(plan, lookup);
  BindSelectList(query, plan, resolver);
  BindResultClauses(query, plan);
  plan.Live = DecideLive(statement, query, plan);
  // A canned row holds a BLOB column's reference into the source table's BLOB file, which
  // means nothing in the result table's: such results are refused rather than made wrong.
  if (!plan.Live)
    for (const FieldDescriptor& field : plan.Fields)
      if (field.Type == kFieldBlob)
        SqlFail("BLOB column '" + field.Name +
                "' cannot be copied into a result table; request a live result");
  PlanConditions(query, plan, resolver);
  plan.AutoIncrementTables.clear();
  for (TResultField& item : query.ResultFields)
    BindAutoIncrementTables(statement, plan, item.Expression.get());
  BindAutoIncrementTables(statement, plan, query.Where.get());
  for (TJoinExpression& join : query.Joins)
    BindAutoIncrementTables(statement, plan, join.Condition.get());
  RefuseAutoIncrementTables(query.Having.get());
}

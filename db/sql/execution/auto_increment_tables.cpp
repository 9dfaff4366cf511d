// The tables of LASTAUTOINC and IDENT_CURRENT (see auto_increment_tables.h).
#include "db/sql/execution/auto_increment_tables.h"

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/execution/source_binding.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/statement_headers.h"
#include "db/sql/execution/work_directories.h"
#include "db/sql/statements/sql_reader.h"

namespace {

// A node counts only when it is a function node; the two opcodes are handled alike throughout.
bool IsAutoIncrementFunction(const TExpToken& node) {
  return node.NodeClass == kNodeFunction &&
         (node.OpCode == kOpLastAutoInc || node.OpCode == kOpIdentCurrent);
}

// Binding a call without a table name, refusing a tree and reading an unbound node all end here,
// so each reports the same message.
[[noreturn]] void IllegalUse() {
  SqlFail("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
}

// A name this plan has already opened, matched by SameSqlName, returns that table, so one cursor
// serves every mention. The returned reference stays valid as the vector grows, because the plan
// holds each table through a unique_ptr.
TAutoIncrementTable& TableNamed(TQueryStatement& statement, TQueryPlan& plan,
                                const std::string& name) {
  for (const auto& table : plan.AutoIncrementTables)
    if (SameSqlName(table->Name, name)) return *table;
  // The check comes before the name is split, since a table in a folder is also reached through
  // the database's session.
  if (!statement.Database()) SqlFail("No database is given for the table '" + name + "'");
  // Named as a source table is: a folder may come before the name, "Memory" for the
  // in-memory database.
  std::string folder, bare;
  SplitTablePath(name, folder, bare);
  TDataSession& session = statement.Database()->Session();
  TDataDirectory& directory =
      folder.empty() ? *statement.Database() : FolderDirectoryOf(session, folder);
  auto table = std::make_unique<TAutoIncrementTable>();
  table->Name = name;
  table->Cursor = std::make_unique<TDataCursor>(directory);
  table->Cursor->SetTableName(bare);
  // An empty directory path is what marks the in-memory database.
  table->Cursor->SetInMemory(directory.Path().empty());
  table->Cursor->SetReadOnly(true);
  // A forwarder is installed only when the statement has a password callback; it passes on the
  // asking cursor and turns a nonzero answer into true.
  if (const TStatementCallbacks& callbacks = statement.Callbacks; callbacks.Password) {
    table->Cursor->SetPasswordCallback([&callbacks](TDataCursor& asking) {
      return callbacks.Password(callbacks.PasswordData, &asking) != 0;
    });
  }
  // Opening before push_back means a table that fails to open is never kept in the plan.
  table->Cursor->OpenCursor();
  plan.AutoIncrementTables.push_back(std::move(table));
  return *plan.AutoIncrementTables.back();
}

}  // namespace

void BindAutoIncrementTables(TQueryStatement& statement, TQueryPlan& plan, TExpToken* tree) {
  if (!tree) return;
  if (IsAutoIncrementFunction(*tree)) {
    // The first argument carries the table name; a call without one cannot be bound.
    if (tree->Args.empty() || !tree->Args[0]) IllegalUse();
    // The walk stops at the bound node, so its arguments are not visited.
    tree->SourceTable = &TableNamed(statement, plan, std::string(tree->Args[0]->StringValue()));
    return;
  }
  BindAutoIncrementTables(statement, plan, tree->Left);
  BindAutoIncrementTables(statement, plan, tree->Right);
  for (TExpToken* arg : tree->Args) BindAutoIncrementTables(statement, plan, arg);
}

void RefuseAutoIncrementTables(const TExpToken* tree) {
  if (!tree) return;
  if (IsAutoIncrementFunction(*tree)) IllegalUse();
  RefuseAutoIncrementTables(tree->Left);
  RefuseAutoIncrementTables(tree->Right);
  for (const TExpToken* arg : tree->Args) RefuseAutoIncrementTables(arg);
}

void RefreshAutoIncrementTables(TQueryPlan& plan) {
  for (const auto& table : plan.AutoIncrementTables) table->Cursor->Refresh();
}

// The header is read at each call, so the value is the table's as of this evaluation. The cast
// relies on invariant (1).
int32_t LastAutoIncrementOf(const TExpToken& node) {
  if (!node.SourceTable) IllegalUse();
  auto& table = *static_cast<TAutoIncrementTable*>(node.SourceTable);
  return table.Cursor->ReadDataHeader().LastRowId;
}

void FoldAutoIncrementValues(TExpToken* tree, TExpTokenStack& pool) {
  if (!tree) return;
  if (IsAutoIncrementFunction(*tree) && tree->SourceTable) {
    const int32_t value = LastAutoIncrementOf(*tree);
    // The arguments go back to the pool before the node becomes a constant.
    for (TExpToken*& arg : tree->Args) ReleaseExpTree(pool, arg);
    tree->Args.clear();
    tree->NodeClass = kNodeConstant;
    // With OpCode and SourceTable cleared, the node neither matches IsAutoIncrementFunction nor
    // points at the plan's table.
    tree->OpCode = 0;
    tree->SourceTable = nullptr;
    tree->SetInteger(value);
    return;
  }
  FoldAutoIncrementValues(tree->Left, pool);
  FoldAutoIncrementValues(tree->Right, pool);
  for (TExpToken* arg : tree->Args) FoldAutoIncrementValues(arg, pool);
}

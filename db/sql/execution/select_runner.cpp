// The statement runner of SELECT statements (see select_runner.h).
#include "db/sql/execution/select_runner.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/expressions/value_conversion.h"
#include "db/sql/execution/change_statements.h"
#include "db/sql/execution/definition_statements.h"
#include "db/sql/execution/live_result.h"
#include "db/sql/execution/result_table.h"
#include "db/sql/execution/row_collector.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/row_walker.h"
#include "db/sql/execution/select_prepare.h"
#include "db/sql/execution/server_statements.h"
#include "db/sql/execution/source_binding.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/value_compare.h"

namespace {

// The query read brackets of WITH LOCKS, ended also when the execution fails.
class TQueryReadScope {
 public:
  TQueryReadScope(TQueryPlan& plan, bool take) {
    if (!take) return;
    for (auto& source : plan.Sources) {
      source->Cursor->BeginQueryRead();
      taken_.push_back(source->Cursor.get());
    }
  }
  ~TQueryReadScope() {
    for (TDataCursor* cursor : taken_) {
      try {
        cursor->EndQueryRead();
      } catch (const EVUZODEEngineError&) {
        // The execution's own outcome is reported; the bracket is left either way.
      }
    }
  }
  TQueryReadScope(const TQueryReadScope&) = delete;
  TQueryReadScope& operator=(const TQueryReadScope&) = delete;

 private:
  std::vector<TDataCursor*> taken_;
};

// Writes row, a record of member's layout, into master's layout (same types in order).
void AppendConverted(const TQueryPlan& member, const uint8_t* row, TQueryPlan& master) {
  const size_t at = master.Rows.size();
  master.Rows.resize(at + master.RecordSize, 0);
  uint8_t* out = master.Rows.data() + at;
  for (size_t i = 0; i < master.Fields.size(); ++i) {
    const FieldDescriptor& from = member.Fields[i];
    const FieldDescriptor& to = master.Fields[i];
    std::memcpy(out + to.Offset, row + from.Offset,
                1u + std::min(from.StoredLength, to.StoredLength));
    NormaliseField(to, out);
  }
  SpillIfOverBudget(master);
}

// Where the rows of plan go once they pass the session's memory budget: the temporary result
// table of the statement's master query, else a work table of the query's own (also for the
// INTO table, which is filled once the rows are finished: it may be in the user's transaction,
// where a table cannot be sorted). A table the rows would go to that joins a transaction (the
// private directory being the database's own folder) could not be sorted either: then the
// rows stay in memory whatever their size.
void PrepareSpill(TQueryPlan& plan) {
  ReleaseRows(plan);
  TDataQuery& query = *plan.Query;
  TQueryStatement& statement = query.Statement;
  plan.MemoryBudget = statement.Database()
                          ? CannedResultMemoryLimit(statement.Database()->Session())
                          : kDefaultCannedResultMemoryLimit;
  const bool result = &query == statement.Master() && query.TargetTable.empty();
  if (statement.Database() && SpillTablesJoinATransaction(statement, result && query.Memory))
    plan.MemoryBudget = UINT64_MAX;
  // Room for the budget at once: growing by doubling would hold the old rows and twice as
  // many at the moment of each move. Pages the rows never reach are never touched.
  if (plan.MemoryBudget <= (uint64_t{1} << 30))
    plan.Rows.reserve(static_cast<size_t>(plan.MemoryBudget) + plan.RecordSize);
  if (result)
    plan.MakeSpill = [&plan, &statement, &query] {
      return CreateResultTable(statement, query, plan, false);
    };
  else
    plan.MakeSpill = [&plan, &statement] { return CreateWorkTable(statement, plan, plan.Fields); };
}

void CheckUnionMember(const TQueryPlan& master, const TQueryPlan& member, bool all) {
  if (member.Fields.size() != master.Fields.size())
    SqlFail(std::string("The number of columns  in the ") + (all ? "UNION ALL" : "UNION") +
            " query must match the  number of columns in the master query");
  for (size_t i = 0; i < master.Fields.size(); ++i)
    if (member.Fields[i].Type != master.Fields[i].Type)
      SqlFail("Type mismatch between column expression '" + member.Fields[i].Name +
              "' in the UNION query and column expression '" + master.Fields[i].Name +
              "' in the master query");
}

// Whether the conditions that name no column hold; the same for every row, so decided once.
bool ResidualHolds(const TQueryPlan& plan, TExpEvaluator& evaluator) {
  for (const TExpToken* condition : plan.Residual)
    if (!evaluator.Holds(*condition, nullptr)) return false;
  return true;
}

// A query of one table whose only item is COUNT(*) (no GROUP BY, no HAVING, no join) is
// answered from the record count of the table's view under its conditions: the engine counts
// a filter's or a key range's records, often from the indexes alone, without reading rows.
bool CountFromRecordCount(TQueryPlan& plan, TExpEvaluator& evaluator) {
  const TDataQuery& query = *plan.Query;
  if (plan.Sources.size() != 1 || plan.Columns.size() != 1 || plan.Levels.size() != 1 ||
      !query.GroupBy.empty() || query.Having)
    return false;
  const TResultColumn& column = plan.Columns.front();
  const TJoinLevel& level = plan.Levels.front();
  if (column.Aggregate != kAggregateCount || column.Expression != nullptr || !level.Match.empty() ||
      !level.After.empty() || level.SeekIndex >= 0)
    return false;
  int64_t count = 0;
  if (ResidualHolds(plan, evaluator)) {
    TDataCursor& cursor = *plan.Sources.front()->Cursor;
    // The view is a key range when the WHERE is one, else the WHERE's filters; either is
    // taken down again whether the count succeeds or not.
    const bool ranged = plan.Residual.empty() && ApplyWhereKeyRange(plan, ThreadExpTokenPool());
    // Filter trees live as long as their filters: they come from the statement's pool.
    if (!ranged) TRowWalker::InstallFilters(plan, plan.Query->Statement.Pool());
    const auto takeDown = [&] {
      if (ranged)
        cursor.ResetRange();
      else
        TRowWalker::DropFilters(plan);
    };
    try {
      count = cursor.RecordCount();
    } catch (...) {
      takeDown();
      throw;
    }
    takeDown();
  }
  std::vector<uint8_t> row(plan.RecordSize, 0);
  TExpToken value, scratch;
  value.SetInteger(static_cast<int32_t>(count));
  StoreValue(plan.Fields.front(), value, scratch, row.data());
  AddRow(plan, row.data());
  return true;
}

TResultFieldOrigin OriginOf(const TSourceState& source, const FieldDescriptor& field) {
  constexpr size_t kMost = TResultFieldOrigin::kMaxOriginLength;
  TResultFieldOrigin origin;
  origin.Origin = (source.Table->TableName + "." + field.Name).substr(0, kMost);
  const TDataDirectory& directory = *source.Directory;
  origin.Database =
      (directory.Path().empty() ? directory.DatabaseName() : directory.Path()).substr(0, kMost);
  return origin;
}

// The origins of plan's result fields: a live result's are its table's fields, a canned
// result's the source columns its plain columns copy.
std::vector<TResultFieldOrigin> ResultOriginsOf(const TQueryPlan& plan) {
  std::vector<TResultFieldOrigin> origins;
  if (plan.Live) {
    const TSourceState& source = *plan.Sources.front();
    for (const FieldDescriptor& field : source.Cursor->FieldDescriptors())
      origins.push_back(OriginOf(source, field));
    return origins;
  }
  for (const TResultColumn& column : plan.Columns) {
    if (!column.Source || column.Aggregate != kAggregateNone) {
      origins.emplace_back();
      continue;
    }
    origins.push_back(OriginOf(*column.Source,
                               column.Source->Cursor->FieldDescriptors()[column.SourceField - 1]));
  }
  return origins;
}

// An ordered query of one table read through its primary index gives equal ORDER BY values
// in key order. When that index is unique, ascending and made of integer fields the select
// list copies, ORDER BY with those columns added (those missing, ascending) orders the rows
// exactly so whatever order they come in: the table is then read in record order, without a
// visit to the index per record. Returns whether it is.
bool OrderOnKeyInRecordOrder(TQueryPlan& plan, TDataCursor& cursor) {
  if (cursor.IndexNumber() != 0) return false;
  const IndexDescriptor& index = cursor.Table()->IndexFile().Descriptor(0);
  if (!index.Unique || index.Descending || index.FieldCount == 0) return false;
  const TSourceState* source = plan.Levels.front().Source;
  const auto& fields = cursor.FieldDescriptors();
  std::vector<int> keyColumns;
  for (size_t i = 0; i < index.FieldCount; ++i) {
    const uint16_t number = index.FieldNumbers[i];
    if (index.FieldDescending[i] || number == 0 || number > fields.size()) return false;
    const FieldDescriptor& field = fields[number - 1];
    if (!IsIntegerKind(field.Type) || field.Computed || field.IsAutoIncrement()) return false;
    int found = -1;
    for (size_t c = 0; c < plan.Columns.size() && found < 0; ++c) {
      const TResultColumn& column = plan.Columns[c];
      if (column.Aggregate == kAggregateNone && column.Source == source &&
          column.SourceField == number && plan.Fields[c].Type == field.Type)
        found = static_cast<int>(c);
    }
    if (found < 0) return false;
    keyColumns.push_back(found);
  }
  // Rows in key order need no sort when ORDER BY starts with the key.
  if (plan.OrderColumns.front() == keyColumns.front()) return false;
  plan.OrderDescending.resize(plan.OrderColumns.size(), false);
  for (int c : keyColumns) {
    if (std::find(plan.OrderColumns.begin(), plan.OrderColumns.end(), c) != plan.OrderColumns.end())
      continue;
    plan.OrderColumns.push_back(c);
    plan.OrderDescending.push_back(false);
  }
  cursor.SetIndexNumber(kRecordOrder);
  return true;
}

}  // namespace

TSelectRunner& SelectRunner() {
  static TSelectRunner runner;
  return runner;
}

void InstallSelectRunner() {
  SetStatementRunner(&SelectRunner());
}

TQueryPlan* TSelectRunner::PlanOf(const TDataQuery* query) {
  std::lock_guard hold(guard_);
  auto found = plans_.find(query);
  return found == plans_.end() ? nullptr : found->second.get();
}

void TSelectRunner::PrepareQuery(TQueryStatement& statement, TDataQuery& query) {
  if (RunsOnServer(statement)) return PrepareOnServer(statement, query);
  if (IsChangeStatement(query.Kind)) {
    PrepareChangeQuery(*this, statement, query);
    return;
  }
  if (query.Kind != kStatementSelect) return;
  auto plan = std::make_unique<TQueryPlan>();
  TQueryPlan& made = *plan;
  {
    std::lock_guard hold(guard_);
    plans_[&query] = std::move(plan);
  }
  PrepareSelect(statement, query, made, [this](const TDataQuery* q) { return PlanOf(q); });
  if (&query == statement.Master()) {
    CheckIntoTarget(statement, query);
    statement.ResultIsLive = made.Live;
    statement.ResultIsLiveCursor = made.Live;
    statement.ResultOrigins = ResultOriginsOf(made);
  }
}

void TSelectRunner::ReleaseQuery(TDataQuery& query) noexcept {
  if (IsChangeStatement(query.Kind)) ReleaseChangeQuery(*this, query);
  std::unique_ptr<TQueryPlan> plan;
  {
    std::lock_guard hold(guard_);
    auto found = plans_.find(&query);
    if (found == plans_.end()) return;
    plan = std::move(found->second);
    plans_.erase(found);
  }
  try {
    TRowWalker::DropFilters(*plan);
  } catch (const EVUZODEEngineError&) {
    // The query goes away with its cursors, whose filters go with them.
  }
  for (auto& table : query.SourceTables) table->Cursor = nullptr;
}

void TSelectRunner::CollectRows(TQueryPlan& plan, int64_t earlyLimit, bool ordered) {
  // The host hears of the master query's progress.
  TProgressReporter progress;
  TDataQuery& owner = *plan.Query;
  if (&owner == owner.Statement.Master()) {
    progress.Callback = owner.Statement.Callbacks.Progress;
    progress.UserData = owner.Statement.Callbacks.ProgressData;
    if (owner.Statement.Database())
      progress.Step = owner.Statement.Database()->Session().ProgressPercentStep();
  }
  TDataQuery& query = *plan.Query;
  PrepareSpill(plan);
  EnsureSourcesOpen(plan);
  TQueryReadScope bracket(plan, query.WithLocks);
  TExpTokenStack& pool = ThreadExpTokenPool();
  TJoinEnvironment environment([this](const TDataQuery* q) { return PlanOf(q); });
  TExpEvaluator evaluator(&environment, plan.SortId, plan.LanguageId, pool);
  if (earlyLimit != 0 && CountFromRecordCount(plan, evaluator)) {
    progress.Finish();
    return;
  }
  // A single table whose order cannot change the result is read in record order: a walk
  // through the primary index costs a page visit per key on top of the records. (Before the
  // collector is made: the ORDER BY columns may grow.)
  if (earlyLimit != 0 && plan.Levels.size() == 1 && plan.Levels.front().SeekIndex < 0) {
    TDataCursor& cursor = *plan.Levels.front().Source->Cursor;
    if (!cursor.InRecordOrder() && ResultIgnoresRowOrder(plan, cursor.RecordCount()))
      cursor.SetIndexNumber(kRecordOrder);
    else if (!cursor.InRecordOrder() && ordered && !plan.OrderColumns.empty())
      OrderOnKeyInRecordOrder(plan, cursor);
  }
  // Sorted runs for an ordered query whose every row is kept (no TOP, no maximum count).
  plan.OrderedRuns = false;
  if (ordered && plan.KeepBest < 0) AllowOrderedRuns(plan);
  TRowCollector collector(plan, evaluator, pool);
  collector.SetEarlyLimit(earlyLimit);
  if (earlyLimit != 0) {
    TRowWalker walker(plan, evaluator, pool, &progress);
    walker.ReadDrivingTableInBlocks();  // the collector reads the sources' buffers only
    walker.Walk([&] { return collector.Add(); });
  } else {
    progress.Finish();
  }
  collector.FinishGroups();
  MergeRuns(plan);
}

void TSelectRunner::RunChain(TQueryPlan& plan, int32_t maxRows) {
  TDataQuery& query = *plan.Query;
  const bool alone = !query.UnionFollows;
  const bool reorders = plan.Grouped || query.Distinct || !plan.OrderColumns.empty();
  int64_t early = -1;
  int64_t first = query.Top;  // the rows the result keeps at most (-1: all)
  if (maxRows >= 0 && (first < 0 || maxRows < first)) first = maxRows;
  if (alone && !reorders) early = first;
  plan.KeepBest =
      alone && !plan.Grouped && !query.Distinct && !plan.OrderColumns.empty() ? first : -1;
  CollectRows(plan, early, alone && !plan.Grouped && !query.Distinct);
  if (alone) {
    FinishRows(plan, query.Distinct, query.Top, maxRows, query.OrderByNoCase);
    return;
  }
  FinishRows(plan, query.Distinct, -1, -1, false);
  // The whole union is ordered and cut as the first query asks.
  for (TDataQuery* q = &query; q->UnionFollows && q->NextUnion; q = q->NextUnion) {
    TQueryPlan* member = PlanOf(q->NextUnion);
    if (!member) SqlFail("UNION query is not prepared");
    CollectRows(*member, -1);
    const auto order = std::move(member->OrderColumns);
    member->OrderColumns.clear();
    FinishRows(*member, q->NextUnion->Distinct, q->NextUnion->Top, -1, false);
    member->OrderColumns = order;
    CheckUnionMember(plan, *member, q->UnionAll);
    ForEachRow(*member, [&](const uint8_t* row) { AppendConverted(*member, row, plan); });
    ReleaseRows(*member);
    if (!q->UnionAll) RemoveDuplicateRows(plan);
  }
  // Ordered and cut as a query alone, DISTINCT having been applied already.
  FinishRows(plan, false, query.Top, maxRows, query.OrderByNoCase);
}

void TSelectRunner::RunSubSelects(TQueryStatement& statement, const TDataQuery* skip) {
  // The last made is the innermost.
  const auto& queries = statement.Queries();
  for (size_t i = queries.size(); i-- > 1;) {
    TDataQuery& query = *queries[i];
    if (!query.IsSubQuery || query.Kind != kStatementSelect || &query == skip) continue;
    TQueryPlan* plan = PlanOf(&query);
    if (!plan) SqlFail("Sub-select query is not prepared");
    RunChain(*plan, -1);
    plan->Values.clear();
    if (!plan->Fields.empty())
      ForEachRow(*plan, [&](const uint8_t* row) {
        plan->Values.insert(FieldKeyOf(plan->Fields.front(), row));
      });
    ReleaseRows(*plan);
  }
}

TDataCursor* TSelectRunner::ExecuteStatement(TQueryStatement& statement, bool returnResult) {
  if (RunsOnServer(statement)) return ExecuteOnServer(statement, returnResult);
  TDataQuery& master = *statement.Master();
  if (IsDefinitionStatement(master.Kind)) {
    ExecuteDefinitionStatement(statement);
    return nullptr;
  }
  if (IsChangeStatement(master.Kind)) {
    ExecuteChangeStatement(*this, statement);
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  RunSubSelects(statement, nullptr);
  TQueryPlan* plan = PlanOf(&master);
  if (!plan) SqlFail("SELECT statement is not prepared");
  std::unique_ptr<TDataCursor> result;
  if (plan->Live) {
    EnsureSourcesOpen(*plan);
    TJoinEnvironment environment([this](const TDataQuery* q) { return PlanOf(q); });
    TExpEvaluator evaluator(&environment, plan->SortId, plan->LanguageId, ThreadExpTokenPool());
    result = MakeLiveResult(*plan, statement.Pool(), !master.UnionMember,
                            ResidualHolds(*plan, evaluator));
    master.RowCount = result->RecordCount();
  } else {
    RunChain(*plan, master.MaxRowCount);
    master.RowCount = static_cast<int64_t>(TotalRows(*plan));
    // The result cursor may take the rows themselves.
    result = MakeResultCursor(statement, master, *plan);
    plan->Rows.clear();
    plan->Rows.shrink_to_fit();
  }
  master.ExecutionTime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!returnResult) return nullptr;
  return result.release();
}

bool TSelectRunner::RanWholeScript(const TQueryStatement& statement) const {
  return RunsOnServer(statement);
}

// INSERT: one row of VALUES, appended on its own (no transaction of its own); several rows of
// VALUES, appended in the statement's transaction, all or none; or the rows of a
// SELECT, collected whole before the first is appended (so a SELECT over the target reads none
// of the statement's own rows) and appended in the statement's transaction. A stop asked for
// through the progress callback fails the statement like any error: its own transaction is
// rolled back, and only rows of earlier interval commits stay.
#include <cstring>
#include <vector>

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/execution/auto_increment_tables.h"
#include "db/sql/execution/change_plan.h"
#include "db/sql/execution/change_transaction.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/row_walker.h"
#include "db/sql/execution/select_runner.h"
#include "db/sql/execution/sql_failure.h"

namespace {

// Appends values as a new record of the target; the BLOB values opened for it are let go when
// the append fails. With reposition the cursor stands on the new record.
void AppendRow(const TChangePlan& plan, TRowValues& values, bool reposition = false) {
  TDataCursor& cursor = *plan.Target->Cursor;
  try {
    ApplyAssignments(plan, cursor, values, values.Image.data());
    cursor.AppendRecord(values.Image.data(), reposition);
  } catch (...) {
    cursor.FreeAllBlobs(false);
    throw;
  }
}

// The rows of a VALUES list with more than one row, in one transaction: all of them or, when
// one fails or the host asks to stop, none (no interval commits unless the statement gives
// COMMIT INTERVAL). Inside the user's transaction, which a failure does not roll back, the
// rows already appended are deleted again before the error goes on.
void InsertValueRows(TChangePlan& plan, TExpEvaluator& evaluator, TRowValues& values,
                     const std::vector<uint8_t>& blank) {
  TDataQuery& query = *plan.Query;
  if (!query.CommitIntervalGiven) {
    query.CommitIntervalGiven = true;
    query.CommitInterval = 0;
  }
  TProgressReporter progress;
  progress.Callback = query.Statement.Callbacks.Progress;
  progress.UserData = query.Statement.Callbacks.ProgressData;
  progress.Total = query.InsertRows;
  const size_t width = plan.Assignments.size();
  TDataCursor& cursor = *plan.Target->Cursor;
  const bool joined = plan.Target->Directory->InTransaction();
  std::vector<uint32_t> appended;  // inside the user's transaction: the records made
  TChangeTransaction transaction(*plan.Target->Directory, query, cursor.RecordSize());
  try {
    for (size_t r = 0; r < query.InsertRows; ++r) {
      for (size_t i = 0; i < width; ++i)
        plan.Assignments[i].Value = query.UpdateValues[r * width + i].Value.get();
      std::memcpy(values.Image.data(), blank.data(), blank.size());
      EvaluateAssignments(plan, evaluator, nullptr, values);
      AppendRow(plan, values, joined);
      if (joined) appended.push_back(cursor.CurrentRecordNumber());
      transaction.RowDone();
      if (!progress.Advance()) SqlFail("INSERT stopped by the host");
    }
    progress.Finish();
    transaction.Finish();
  } catch (...) {
    if (!appended.empty()) {
      try {
        cursor.DeleteRecordsAt(appended);
      } catch (const EVUZODEEngineError&) {
        // The statement's own error is the one reported.
      }
    }
    transaction.Fail();
  }
}

}  // namespace

void ExecuteInsert(TSelectRunner& runner, TChangePlan& plan) {
  TDataQuery& query = *plan.Query;
  RefreshAutoIncrementTables(plan.Select);
  TExpTokenStack& pool = ThreadExpTokenPool();
  TJoinEnvironment environment([&runner](const TDataQuery* q) { return runner.PlanOf(q); });
  TExpEvaluator evaluator(&environment, plan.Select.SortId, plan.Select.LanguageId, pool);
  TRowValues values;
  values.Image.swap(plan.Record);
  struct TGiveBack {
    TChangePlan& Plan;
    TRowValues& Values;
    ~TGiveBack() { Plan.Record.swap(Values.Image); }
  } giveBack{plan, values};
  // Every row starts from the columns' defaults.
  std::vector<uint8_t> blank(values.Image.size(), 0);
  PutDefaults(plan, blank.data());
  if (!plan.Source && query.InsertRows <= 1) {
    std::memcpy(values.Image.data(), blank.data(), blank.size());
    EvaluateAssignments(plan, evaluator, nullptr, values);
    AppendRow(plan, values);
    query.RowCount = 1;
    return;
  }
  if (!plan.Source) {
    InsertValueRows(plan, evaluator, values, blank);
    return;
  }
  TQueryPlan& source = *plan.Source;
  runner.RunQueryRows(source);
  struct TRelease {
    TQueryPlan& Source;
    ~TRelease() { ReleaseRows(Source); }
  } release{source};
  TProgressReporter progress;
  if (&query == query.Statement.Master()) {
    progress.Callback = query.Statement.Callbacks.Progress;
    progress.UserData = query.Statement.Callbacks.ProgressData;
    progress.Total = static_cast<uint32_t>(TotalRows(source));
    if (query.Statement.Database())
      progress.Step = query.Statement.Database()->Session().ProgressPercentStep();
  }
  TChangeTransaction transaction(*plan.Target->Directory, query, plan.Target->Cursor->RecordSize());
  try {
    ForEachRow(source, [&](const uint8_t* row) {
      std::memcpy(values.Image.data(), blank.data(), blank.size());
      EvaluateAssignments(plan, evaluator, row, values);
      AppendRow(plan, values);
      transaction.RowDone();
      // A stop asked for by the host undoes the statement's own rows, as any failure does.
      if (!progress.Advance()) SqlFail("INSERT stopped by the host");
    });
    progress.Finish();
    transaction.Finish();
  } catch (...) {
    transaction.Fail();
  }
}

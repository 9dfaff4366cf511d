// Rows past the memory budget. A query's rows stay in memory (TQueryPlan::Rows) while they
// take at most the session's budget; past it every row goes to a table (TQueryPlan::Spill,
// made by the plan's MakeSpill) and the finishing steps (DISTINCT, ORDER BY, TOP, UNION's
// de-duplication) run on that table through the engine's sort (TDataCursor::SortTable), which
// works in runs bounded by the session's buffer figures. So a query holds at most about its
// budget of rows whatever the size of its result.
//
// Invariants:
//   (1) Once Spill exists, the rows of the query are Spill's records followed by Rows, in the
//       order they were made; SpillRows moves Rows into Spill and leaves Rows empty.
//   (2) The spilled finishing steps give the rows the in-memory ones give, in the same order
//       for ORDER BY (ties in the order the rows were made) and for DISTINCT without ORDER BY
//       (ordered by all columns); UNION's de-duplication orders by all columns too.
//   (3) With OrderedRuns no row goes to Spill while rows are made: each budget-full is sorted
//       as the in-memory rows are (SortRows) and becomes the next run of Runs; MergeRuns then
//       merges the runs and the last rows (ties to the earlier run, as they were made) into
//       Spill, which is thereafter in ORDER BY order (SpillOrdered).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/execution/query_plan.h"

// Appends row (RecordSize bytes) to plan's rows, spilling when they pass the budget.
void AddRow(TQueryPlan& plan, const uint8_t* row);
// Spills when the rows in memory take more than the budget.
void SpillIfOverBudget(TQueryPlan& plan);
// Writes the rows in memory to plan's Spill (made first when missing) and empties Rows.
void SpillRows(TQueryPlan& plan);
// Writes the appended records of an exclusive table to its files and lets their cache shrink
// back to the session's figures: an exclusive table otherwise keeps every changed record.
void WriteOut(TDataCursor& table);
// Every row of plan, in order.
uint64_t TotalRows(const TQueryPlan& plan);
void ForEachRow(TQueryPlan& plan, const std::function<void(const uint8_t* row)>& visit);
// Lets go of the rows: memory, runs and the spilled table.
void ReleaseRows(TQueryPlan& plan);
// With OrderedRuns: whether plan may write its rows as sorted runs (no source table, nor the
// result, is encrypted: a run file holds its rows plain), and then sets OrderedRuns.
void AllowOrderedRuns(TQueryPlan& plan);
// The rows of plan's runs and memory merged into Spill in ORDER BY order (invariant (3));
// nothing without runs.
void MergeRuns(TQueryPlan& plan);

// The finishing steps on spilled rows (see row_collector.h for the in-memory ones).
void SortSpilledRows(TQueryPlan& plan, const std::vector<int>& columns,
                     const std::vector<bool>& descending, bool noCase, bool distinct,
                     int64_t limit);
void KeepSpilledRows(TQueryPlan& plan, int64_t count);
// Keeps one of each set of equal rows (all columns), ordered by all columns, at most limit.
void RemoveDuplicateSpilledRows(TQueryPlan& plan, int64_t limit);
void FinishSpilledRows(TQueryPlan& plan, bool distinct, int32_t top, int32_t maxRows, bool noCase);

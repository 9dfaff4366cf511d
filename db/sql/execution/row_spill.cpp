// Rows past the memory budget (see row_spill.h).
#include "db/sql/execution/row_spill.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/sql/execution/merged_runs.h"
#include "db/sql/execution/row_collector.h"
#include "db/sql/execution/sql_failure.h"
#include "db/storage/sort/record_sort.h"

namespace {

// Rows of a run written with one append.
constexpr size_t kRunAppendRows = 65536;

// The rows in memory, sorted, as the next run (invariant (3)).
void WriteRun(TQueryPlan& plan) {
  const size_t count = plan.RowCount();
  if (count == 0) return;
  SortRows(plan, plan.OrderColumns, plan.OrderDescending, plan.Query->OrderByNoCase);
  if (!plan.Runs) {
    const TDataSession& session = plan.Query->Statement.Database()->Session();
    plan.Runs = std::make_unique<TRunFile>(session.GetPrivateDir(), false,
                                           static_cast<uint32_t>(plan.RecordSize), 0, false);
  }
  plan.Runs->BeginRun();
  for (size_t at = 0; at < count; at += kRunAppendRows) {
    const size_t n = std::min(kRunAppendRows, count - at);
    plan.Runs->Append(plan.Rows.data() + at * plan.RecordSize, static_cast<uint32_t>(n));
  }
  plan.Rows.clear();
}

}  // namespace

void SpillRows(TQueryPlan& plan) {
  // Nothing to add to rows still pending (a merge read as it goes): they stay pending.
  if (plan.Spill && plan.RowCount() == 0 && plan.Spill->HasPendingRows()) return;
  if (!plan.Spill) {
    if (!plan.MakeSpill) SqlFail("Internal error: no table for the rows past the memory budget");
    plan.Spill = plan.MakeSpill();
  }
  const size_t size = plan.RecordSize;
  // Written out a megabyte at a time, so the table's cache never holds a whole batch.
  const size_t step = std::max<size_t>(1, (size_t{1} << 20) / std::max<size_t>(size, 1));
  for (size_t i = 0; i < plan.RowCount(); ++i) {
    plan.Spill->AppendRecord(plan.Rows.data() + i * size, false);
    if ((i + 1) % step == 0) WriteOut(*plan.Spill);
  }
  plan.Rows.clear();
  WriteOut(*plan.Spill);
}

void WriteOut(TDataCursor& table) {
  table.MaterializePendingRows();
  table.Table()->FlushBuffers(true);
}

void SpillIfOverBudget(TQueryPlan& plan) {
  if (plan.Rows.size() <= plan.MemoryBudget) return;
  if (plan.OrderedRuns && !plan.Spill)
    WriteRun(plan);
  else
    SpillRows(plan);
}

void AllowOrderedRuns(TQueryPlan& plan) {
  plan.OrderedRuns = false;
  const TDataQuery& query = *plan.Query;
  if (query.Encrypted || !query.Statement.Database() || plan.OrderColumns.empty()) return;
  for (const auto& source : plan.Sources)
    if (!source->Cursor || source->Cursor->Table() == nullptr ||
        source->Cursor->Table()->DataFile().Encrypted())
      return;
  plan.OrderedRuns = true;
}

void MergeRuns(TQueryPlan& plan) {
  if (!plan.Runs) return;
  // The last rows are the last run, merged from memory.
  SortRows(plan, plan.OrderColumns, plan.OrderDescending, plan.Query->OrderByNoCase);
  const TCompareOptions options{plan.Query->OrderByNoCase, plan.LanguageId, plan.SortId};
  auto merged =
      std::make_unique<TMergedRuns>(std::move(plan.Runs), std::move(plan.Rows), plan.RecordSize,
                                    plan.Fields, plan.OrderColumns, plan.OrderDescending, options);
  plan.Rows.clear();
  const uint64_t count = merged->Count();
  // The result's cursor merges as it reads (or its table takes the rows when it cannot).
  plan.Spill = plan.MakeSpill();
  plan.Spill->SetPendingSource(std::move(merged), count);
  plan.SpillOrdered = true;
}

void AddRow(TQueryPlan& plan, const uint8_t* row) {
  plan.Rows.insert(plan.Rows.end(), row, row + plan.RecordSize);
  SpillIfOverBudget(plan);
}

uint64_t TotalRows(const TQueryPlan& plan) {
  return plan.RowCount() + (plan.Spill ? plan.Spill->RecordCount() : 0);
}

void ForEachRow(TQueryPlan& plan, const std::function<void(const uint8_t* row)>& visit) {
  if (plan.Spill) {
    std::vector<uint8_t> record(plan.Spill->RecordSize());
    plan.Spill->SetIndexNumber(kRecordOrder);
    plan.Spill->SetToBegin();
    while (plan.Spill->GetNextRecord(record.data()) == 0) visit(record.data());
  }
  for (size_t i = 0; i < plan.RowCount(); ++i) visit(plan.Rows.data() + i * plan.RecordSize);
}

void ReleaseRows(TQueryPlan& plan) {
  plan.Rows.clear();
  plan.Rows.shrink_to_fit();
  plan.Runs.reset();
  plan.Spill.reset();
  plan.SpillOrdered = false;
}

void SortSpilledRows(TQueryPlan& plan, const std::vector<int>& columns,
                     const std::vector<bool>& descending, bool noCase, bool distinct,
                     int64_t limit) {
  SpillRows(plan);
  TSortRequest request;
  for (size_t i = 0; i < columns.size(); ++i)
    request.Fields.push_back({plan.Fields[columns[i]], i < descending.size() && descending[i]});
  request.Distinct = distinct;
  request.CaseInsensitive = noCase;
  request.Limit = limit;
  plan.Spill->SortTable(request);
}

void KeepSpilledRows(TQueryPlan& plan, int64_t count) {
  if (count < 0 || static_cast<uint64_t>(count) >= TotalRows(plan)) return;
  // Sorting on no field keeps the order (ties go by row id, the order of appending).
  SortSpilledRows(plan, {}, {}, false, false, count);
}

void RemoveDuplicateSpilledRows(TQueryPlan& plan, int64_t limit) {
  std::vector<int> all(plan.Fields.size());
  std::iota(all.begin(), all.end(), 0);
  SortSpilledRows(plan, all, {}, false, true, limit);
}

void FinishSpilledRows(TQueryPlan& plan, bool distinct, int32_t top, int32_t maxRows, bool noCase) {
  int64_t limit = top;
  if (maxRows >= 0 && (limit < 0 || maxRows < limit)) limit = maxRows;
  if (distinct) RemoveDuplicateSpilledRows(plan, plan.OrderColumns.empty() ? limit : -1);
  // Merged runs are in ORDER BY order already, and no DISTINCT follows them.
  if (!plan.OrderColumns.empty() && !(plan.SpillOrdered && !distinct))
    SortSpilledRows(plan, plan.OrderColumns, plan.OrderDescending, noCase, false, limit);
  KeepSpilledRows(plan, limit);
  SpillRows(plan);
}

// Rows past the memory budget (see row_spill.h).
#include "db/sql/execution/row_spill.h"

#include <algorithm>
#include <numeric>

#include "db/sql/execution/sql_failure.h"
#include "db/storage/sort/record_sort.h"

void SpillRows(TQueryPlan& plan) {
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
  if (plan.Rows.size() > plan.MemoryBudget) SpillRows(plan);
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
  plan.Spill.reset();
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
  if (!plan.OrderColumns.empty())
    SortSpilledRows(plan, plan.OrderColumns, plan.OrderDescending, noCase, false, limit);
  KeepSpilledRows(plan, limit);
  SpillRows(plan);
}

// TRowCollector: turns the joined rows of one query into its result rows (the plan's Rows):
// projection, then grouping with the aggregates (explicit GROUP BY, or the implicit group of a
// select list of aggregates, which yields one row even over no rows), HAVING, DISTINCT,
// ORDER BY, TOP and finally the statement's maximum row count. Groups are found by hashing
// their key bytes (an open-addressing table of group numbers; every key has the same length,
// the group columns' stored bytes) and come out ordered by their keys; DISTINCT rows without ORDER
// BY come out ordered by all columns.
//
// Invariants:
//   (1) Every stored row is normalised (value_compare.h), so equal rows have equal bytes.
//   (2) The maximum row count and TOP cut the result only after grouping, DISTINCT and
//       ORDER BY; rows stop being collected early only when nothing after would reorder or
//       merge them.
//   (3) Rows and groups stay within the plan's memory budget: past it rows go to the plan's
//       Spill (row_spill.h) and groups to a work table (row_group_spill.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/expressions/evaluate.h"
#include "db/sql/execution/query_plan.h"

class TRowCollector {
 public:
  TRowCollector(TQueryPlan& plan, TExpEvaluator& evaluator, TExpTokenStack& pool);
  // The limit on collected rows below which collecting may stop (-1: none).
  void SetEarlyLimit(int64_t limit) { early_limit_ = limit; }
  // Takes the current joined row; false when no more rows are needed.
  bool Add();
  // Completes the groups (aggregates, HAVING) and leaves the rows in the plan.
  void FinishGroups();

 private:
  // How aggregate a finds its argument, decided once: straight from its source record, or
  // (kEvaluate) through the evaluator.
  enum class TArgument : uint8_t { kCountAll, kRowId, kInteger, kFloat, kBcd, kPresent, kEvaluate };
  struct TDirect {
    TArgument Kind = TArgument::kEvaluate;
    const TSourceState* Source = nullptr;
    uint32_t Offset = 0;
    uint8_t Type = 0;
    bool AsFloat = false;  // the sum is kept as a double
    bool CountOnly = false;
  };
  struct TAccumulator {
    int64_t Count = 0;
    int64_t Integer = 0;
    double Float = 0;
    bool Overflow = false;  // Integer went past its range
  };
  void Project(uint8_t* row, bool aggregatesToo);
  void ProjectColumn(size_t c, uint8_t* row);
  // ORDER BY ... TOP n: takes the current row only when it beats the worst of the best n kept
  // at the last pruning (its ORDER BY columns are projected first, the rest only then).
  bool AddIfAmongBest();
  // The argument of an aggregate that reads it straight from its source record (direct.Kind
  // neither kCountAll nor kEvaluate): false for NULL.
  static bool DirectArgument(const TDirect& direct, double& asFloat, int64_t& asInteger);
  void Accumulate(size_t group, const uint8_t* row);
  void PlanDirectArguments();
  // The group whose key is key_ (key_size_ bytes), added with scratch_row_ as its row when new.
  size_t GroupOf();
  void GrowGroupSlots();
  void FinishGroup(size_t group, std::vector<TAccumulator>& running);
  // Completes row's aggregates from accumulators (one per aggregate column).
  void FinishRowImage(uint8_t* row, std::vector<TAccumulator> accumulators,
                      std::vector<TAccumulator>& running);
  // Groups past the memory budget (row_group_spill.cpp): the groups so far, each its row with
  // its accumulators in fields after the result's, go to a work table and the hash starts
  // afresh; at the end the table is sorted on the group columns, which folds the partial rows
  // of each group into one, finishes it and tests HAVING.
  size_t GroupMemory() const;
  void SpillGroups();
  void FinishSpilledGroups();
  void ReadAccumulators(const uint8_t* record, std::vector<TAccumulator>& out) const;
  void WriteAccumulators(uint8_t* record, const std::vector<TAccumulator>& in) const;

  TQueryPlan& plan_;
  TExpEvaluator& evaluator_;
  TExpTokenStack& pool_;
  int64_t early_limit_ = -1;
  std::vector<uint8_t> scratch_row_;
  std::vector<bool> order_column_;   // per result column: an ORDER BY column
  std::vector<uint8_t> best_worst_;  // a copy of the worst row kept at the last pruning
  TExpToken scratch_;
  // Per slot the high half of a group's hash and its number + 1 (0: empty); a power of two of
  // slots, at most half used. The key bytes and hash of group g are at g * key_size_ and g.
  std::vector<uint64_t> group_slots_;
  std::vector<uint8_t> group_keys_;
  std::vector<uint64_t> group_hashes_;
  std::vector<uint8_t> key_;
  size_t key_size_ = 0;
  std::vector<TAccumulator> accumulators_;  // groups x columns
  std::vector<int> aggregate_columns_;
  std::vector<TDirect> direct_;  // per aggregate column
  std::unique_ptr<TDataCursor> group_spill_;
  std::vector<FieldDescriptor> spill_fields_;  // count, integer, float, overflow per aggregate
};

// The row numbers of plan's rows in their stable order on columns (descending flags in
// parallel, missing ones ascending): the first `first` of them (all by default).
std::vector<uint32_t> SortedOrder(const TQueryPlan& plan, const std::vector<int>& columns,
                                  const std::vector<bool>& descending, bool noCase,
                                  size_t first = SIZE_MAX);
// Sorts plan's rows on columns (descending flags in parallel), keeping the first `first`.
void SortRows(TQueryPlan& plan, const std::vector<int>& columns,
              const std::vector<bool>& descending, bool noCase, size_t first = SIZE_MAX);
// Removes repeated rows (all columns), keeping the first of each (spilled rows: ordered by all
// columns, row_spill.h).
void RemoveDuplicateRows(TQueryPlan& plan);
// Keeps the first count rows (count < 0: all).
void KeepRows(TQueryPlan& plan, int64_t count);
// Keeps, of the rows in memory, the first count in ORDER BY order (count < 0: all), in the
// order they were made: rows made later then still lose ties to them, as the final sort has it.
// Returns the place of the last of them in ORDER BY order (SIZE_MAX when none was dropped).
size_t KeepBestRows(TQueryPlan& plan, int64_t count, bool noCase);
// Compares rows x and y of plan on columns (descending flags in parallel, missing ones
// ascending) as ORDER BY does, without the tie-break on arrival.
int CompareOnColumns(const TQueryPlan& plan, const uint8_t* x, const uint8_t* y,
                     const std::vector<int>& columns, const std::vector<bool>& descending,
                     bool noCase);
// Orders, de-duplicates and cuts the finished rows of a query as its clauses ask.
void FinishRows(TQueryPlan& plan, bool distinct, int32_t top, int32_t maxRows, bool noCase);
// Whether plan's result is the same whatever order its rows arrive in (records: how many the
// driving table holds), so the table may be read in record order instead of through an
// index: grouped rows (GROUP BY or aggregates alone) whose other columns all belong to the
// group key, and whose aggregates all give exact, order-free values (row_collector.cpp).
bool ResultIgnoresRowOrder(const TQueryPlan& plan, uint32_t records);

// The finishing steps of a query's rows: ordering, removing repeated rows, and cutting to
// TOP and the maximum row count (see row_collector.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "db/sql/execution/row_collector.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/value_compare.h"

namespace {

// A row to sort with its first key column taken out when that column is of an integer kind:
// most comparisons then read the key beside the row number instead of the row.
struct TSortEntry {
  int64_t Value;
  uint32_t Row;
  bool Present;  // not NULL
};

// Sorts entries (all with a value) by their values, down: largest first, with an LSD radix
// sort on the value's bytes. Each pass is stable, so equal values keep their order; passes
// over a byte every value shares are left out.
void RadixSortByValue(std::vector<TSortEntry>::iterator begin,
                      std::vector<TSortEntry>::iterator end, bool down) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 2) return;
  const uint64_t flip = down ? ~uint64_t{0} : 0;
  const auto keyOf = [flip](const TSortEntry& e) {
    return (static_cast<uint64_t>(e.Value) ^ (uint64_t{1} << 63)) ^ flip;
  };
  std::vector<TSortEntry> spare(n);
  TSortEntry* from = &*begin;
  TSortEntry* to = spare.data();
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<size_t, 256> count{};
    for (size_t i = 0; i < n; ++i) ++count[(keyOf(from[i]) >> shift) & 0xFF];
    if (count[(keyOf(from[0]) >> shift) & 0xFF] == n) continue;
    size_t at = 0;
    for (size_t& c : count) {
      const size_t here = c;
      c = at;
      at += here;
    }
    for (size_t i = 0; i < n; ++i) to[count[(keyOf(from[i]) >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != &*begin) std::copy(from, from + n, begin);
}

}  // namespace

std::vector<uint32_t> SortedOrder(const TQueryPlan& plan, const std::vector<int>& columns,
                                  const std::vector<bool>& descending, bool noCase, size_t first) {
  const size_t size = plan.RecordSize, count = plan.RowCount();
  const TCompareOptions options{noCase, plan.LanguageId, plan.SortId};
  const uint8_t* rows = plan.Rows.data();
  // Compares rows x and y on the key columns from first on.
  auto compareFrom = [&](size_t first, uint32_t x, uint32_t y) {
    for (size_t i = first; i < columns.size(); ++i) {
      int r =
          CompareFieldValues(plan.Fields[columns[i]], rows + x * size, rows + y * size, options);
      if (i < descending.size() && descending[i]) r = -r;
      if (r != 0) return r;
    }
    return 0;
  };
  std::vector<TSortEntry> order(count);
  const bool keyed = !columns.empty() && IsIntegerKind(plan.Fields[columns[0]].Type);
  for (size_t i = 0; i < count; ++i) {
    TSortEntry& entry = order[i];
    entry.Row = static_cast<uint32_t>(i);
    entry.Value = 0;
    entry.Present = false;
    if (!keyed) continue;
    const FieldDescriptor& field = plan.Fields[columns[0]];
    const uint8_t* at = rows + i * size + field.Offset;
    entry.Present = at[0] != 0;
    if (entry.Present) entry.Value = StoredInteger(field.Type, at + 1);
  }
  // Both comparisons end with the row number, which makes the order total and the stable one:
  // the first rows of a partial sort are then those of the whole sort.
  const auto sortOrder = [&](auto less) {
    if (first < count)
      std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(first), order.end(),
                        less);
    else
      std::sort(order.begin(), order.end(), less);
  };
  if (keyed) {
    // Invariant (2) of value_compare.h: NULL first, then by value; later columns break ties.
    const bool down = !descending.empty() && descending[0];
    const auto less = [&](const TSortEntry& x, const TSortEntry& y) {
      int r = x.Present != y.Present ? (x.Present ? 1 : -1)
                                     : (x.Value < y.Value ? -1 : (y.Value < x.Value ? 1 : 0));
      if (down) r = -r;
      if (r == 0) r = compareFrom(1, x.Row, y.Row);
      return r != 0 ? r < 0 : x.Row < y.Row;
    };
    if (first < count) {
      sortOrder(less);
    } else {
      // The whole order: NULLs to their end and the values radix sorted, both keeping the row
      // order (the entries are in it); then each run of equal values (and the NULLs) is
      // ordered on the later columns, the same order the comparison gives.
      const auto nulls = std::stable_partition(
          order.begin(), order.end(),
          [down](const TSortEntry& e) { return down ? e.Present : !e.Present; });
      const auto values = down ? order.begin() : nulls;
      const auto valuesEnd = down ? nulls : order.end();
      RadixSortByValue(values, valuesEnd, down);
      if (columns.size() > 1) {
        for (auto at = order.begin(); at != order.end();) {
          auto end = at + 1;
          while (end != order.end() && end->Present == at->Present && end->Value == at->Value)
            ++end;
          if (end - at > 1) std::sort(at, end, less);
          at = end;
        }
      }
    }
  } else {
    sortOrder([&](const TSortEntry& x, const TSortEntry& y) {
      const int r = compareFrom(0, x.Row, y.Row);
      return r != 0 ? r < 0 : x.Row < y.Row;
    });
  }
  const size_t kept = std::min(first, count);
  std::vector<uint32_t> rowOrder(kept);
  for (size_t i = 0; i < kept; ++i) rowOrder[i] = order[i].Row;
  return rowOrder;
}

void SortRows(TQueryPlan& plan, const std::vector<int>& columns,
              const std::vector<bool>& descending, bool noCase, size_t first) {
  const size_t size = plan.RecordSize;
  const std::vector<uint32_t> order = SortedOrder(plan, columns, descending, noCase, first);
  const size_t count = order.size();
  std::vector<uint8_t> sorted(count * size);
  for (size_t i = 0; i < count; ++i)
    std::memcpy(sorted.data() + i * size, plan.Rows.data() + size_t{order[i]} * size, size);
  plan.Rows = std::move(sorted);
}

void RemoveDuplicateRows(TQueryPlan& plan) {
  if (plan.Spill) {
    RemoveDuplicateSpilledRows(plan, -1);
    return;
  }
  const size_t size = plan.RecordSize, count = plan.RowCount();
  std::unordered_set<std::string_view> seen;
  seen.reserve(count);
  std::vector<uint8_t> kept;
  kept.reserve(plan.Rows.size());
  for (size_t i = 0; i < count; ++i) {
    const auto* row = reinterpret_cast<const char*>(plan.Rows.data() + i * size);
    if (seen.insert(std::string_view(row, size)).second)
      kept.insert(kept.end(), plan.Rows.data() + i * size, plan.Rows.data() + (i + 1) * size);
  }
  plan.Rows = std::move(kept);
}

void KeepRows(TQueryPlan& plan, int64_t count) {
  if (count >= 0 && static_cast<size_t>(count) < plan.RowCount())
    plan.Rows.resize(static_cast<size_t>(count) * plan.RecordSize);
}

int CompareOnColumns(const TQueryPlan& plan, const uint8_t* x, const uint8_t* y,
                     const std::vector<int>& columns, const std::vector<bool>& descending,
                     bool noCase) {
  return CompareOnFields(plan.Fields, columns, descending, x, y,
                         {noCase, plan.LanguageId, plan.SortId});
}

size_t KeepBestRows(TQueryPlan& plan, int64_t count, bool noCase) {
  if (count < 0 || static_cast<size_t>(count) >= plan.RowCount()) return SIZE_MAX;
  std::vector<uint32_t> order = SortedOrder(plan, plan.OrderColumns, plan.OrderDescending, noCase,
                                            static_cast<size_t>(count));
  const uint32_t worst = order.empty() ? 0 : order.back();
  std::sort(order.begin(), order.end());
  const size_t worst_place =
      static_cast<size_t>(std::lower_bound(order.begin(), order.end(), worst) - order.begin());
  const size_t size = plan.RecordSize;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i)
      std::memmove(plan.Rows.data() + i * size, plan.Rows.data() + size_t{order[i]} * size, size);
  }
  plan.Rows.resize(order.size() * size);
  return order.empty() ? SIZE_MAX : worst_place;
}

void FinishRows(TQueryPlan& plan, bool distinct, int32_t top, int32_t maxRows, bool noCase) {
  if (plan.Spill) {
    FinishSpilledRows(plan, distinct, top, maxRows, noCase);
    return;
  }
  if (distinct) {
    RemoveDuplicateRows(plan);
    if (plan.OrderColumns.empty()) {
      std::vector<int> all(plan.Fields.size());
      std::iota(all.begin(), all.end(), 0);
      SortRows(plan, all, {}, false);
    }
  }
  if (!plan.OrderColumns.empty()) {
    // Only the rows TOP and the maximum row count keep need their places.
    size_t first = SIZE_MAX;
    if (top >= 0) first = static_cast<size_t>(top);
    if (maxRows >= 0) first = std::min(first, static_cast<size_t>(maxRows));
    SortRows(plan, plan.OrderColumns, plan.OrderDescending, noCase, first);
  }
  KeepRows(plan, top);
  KeepRows(plan, maxRows);
}

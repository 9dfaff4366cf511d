// Projection, grouping and the finishing steps of a query's rows (see row_collector.h).
#include "db/sql/execution/row_collector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "db/engine/cursor/cursor_environment.h"
#include "db/expressions/value_conversion.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/value_compare.h"
#include "db/storage/index/index_key.h"

namespace {

// Rows held before the first pruning of ORDER BY ... TOP n (with a small n).
constexpr uint64_t kPruneRows = 4096;

bool SumsAsFloat(const FieldDescriptor& field, uint8_t aggregate) {
  return aggregate == kAggregateAvg || field.Type == kFieldFloat || field.Type == kFieldTimestamp;
}

// Whether aggregate column c gives the same value whatever order its rows arrive in (see
// ResultIgnoresRowOrder): true for counts, for sums of integers no wider than 32 bits (an
// int64 sum of fewer than 2^32 of them never overflows), for averages of such integers while
// their double sum stays exact (below 2^53: fewer than 2^22 records), and for the minimum or
// maximum of integers, dates and times, whose equal values have equal bytes.
bool AggregateIgnoresOrder(const TResultColumn& column, uint32_t records) {
  if (!column.Expression) return true;  // COUNT(*)
  if (column.Aggregate == kAggregateCount) return true;
  const TExpToken& node = *column.Expression;
  if (node.NodeClass != kNodeColumn || !node.SourceTable || node.FieldNo == 0) return false;
  const auto& source = *static_cast<const TSourceState*>(node.SourceTable);
  const FieldDescriptor& field = source.Cursor->FieldDescriptors()[node.FieldNo - 1];
  if (field.Computed) return false;
  const bool narrowInteger =
      field.IsAutoIncrement() || (IsIntegerKind(field.Type) && field.StoredLength <= 4);
  switch (column.Aggregate) {
    case kAggregateSum:
    case kAggregateRunSum:
      return narrowInteger;
    case kAggregateAvg:
      return narrowInteger && records < (1u << 22);
    case kAggregateMin:
    case kAggregateMax:
      return field.IsAutoIncrement() || IsIntegerKind(field.Type) || field.Type == kFieldDate ||
             field.Type == kFieldTime;
    default:
      return false;
  }
}

}  // namespace

TRowCollector::TRowCollector(TQueryPlan& plan, TExpEvaluator& evaluator, TExpTokenStack& pool)
    : plan_(plan), evaluator_(evaluator), pool_(pool) {
  plan_.Rows.clear();
  scratch_row_.assign(plan_.RecordSize, 0);
  order_column_.assign(plan_.Columns.size(), false);
  for (int c : plan_.OrderColumns) order_column_[static_cast<size_t>(c)] = true;
  for (size_t c = 0; c < plan_.Columns.size(); ++c)
    if (plan_.Columns[c].Aggregate != kAggregateNone)
      aggregate_columns_.push_back(static_cast<int>(c));
  for (int c : plan_.GroupColumns) key_size_ += 1u + plan_.Fields[c].StoredLength;
  key_.assign(key_size_, 0);
  PlanDirectArguments();
}

void TRowCollector::Project(uint8_t* row, bool aggregatesToo) {
  for (size_t c = 0; c < plan_.Columns.size(); ++c) {
    if (plan_.Columns[c].Aggregate != kAggregateNone && !aggregatesToo) continue;
    ProjectColumn(c, row);
  }
}

void TRowCollector::ProjectColumn(size_t c, uint8_t* row) {
  const TResultColumn& column = plan_.Columns[c];
  const FieldDescriptor& field = plan_.Fields[c];
  if (column.Source) {
    if (column.Source->NullRow) {
      std::memset(row + field.Offset, 0, 1u + field.StoredLength);
      return;
    }
    CopyField(column.Source->Cursor->FieldDescriptors()[column.SourceField - 1],
              column.Source->Buffer.data(), field, row);
    return;
  }
  TExpToken* value = evaluator_.Evaluate(*column.Expression, nullptr);
  StoreValue(field, *value, scratch_, row);
  pool_.Return(value);
}

bool TRowCollector::AddIfAmongBest() {
  // The ORDER BY columns alone decide whether the row can be among the best: one that does
  // not beat the worst of the best kept so far never will (a tie goes to the earlier row).
  const size_t size = plan_.RecordSize;
  for (int c : plan_.OrderColumns) ProjectColumn(static_cast<size_t>(c), scratch_row_.data());
  if (!best_worst_.empty() &&
      CompareOnColumns(plan_, scratch_row_.data(), best_worst_.data(), plan_.OrderColumns,
                       plan_.OrderDescending, plan_.Query->OrderByNoCase) >= 0)
    return true;
  plan_.Rows.insert(plan_.Rows.end(), scratch_row_.begin(), scratch_row_.end());
  uint8_t* row = plan_.Rows.data() + plan_.Rows.size() - size;
  for (size_t c = 0; c < plan_.Columns.size(); ++c)
    if (!order_column_[c]) ProjectColumn(c, row);
  // Every so often only the best n rows so far are kept, so the rows held stay below
  // max(2n, kPruneRows) and the cost per row is about log n.
  if (plan_.RowCount() >= std::max<uint64_t>(2 * uint64_t(plan_.KeepBest), kPruneRows)) {
    const size_t worst = KeepBestRows(plan_, plan_.KeepBest, plan_.Query->OrderByNoCase);
    if (worst < plan_.RowCount())
      best_worst_.assign(plan_.Rows.data() + worst * size, plan_.Rows.data() + (worst + 1) * size);
  }
  SpillIfOverBudget(plan_);
  return true;
}

bool TRowCollector::Add() {
  const size_t size = plan_.RecordSize;
  if (!plan_.Grouped && plan_.KeepBest > 0 && !plan_.Spill) return AddIfAmongBest();
  if (!plan_.Grouped) {
    plan_.Rows.resize(plan_.Rows.size() + size, 0);
    Project(plan_.Rows.data() + plan_.Rows.size() - size, false);
    // ORDER BY ... TOP n: every so often only the best n rows so far are kept, so the rows
    // held stay below max(2n, kPruneRows) and the cost per row is about log n.
    if (plan_.KeepBest >= 0 &&
        plan_.RowCount() >= std::max<uint64_t>(2 * uint64_t(plan_.KeepBest), kPruneRows)) {
      KeepBestRows(plan_, plan_.KeepBest, plan_.Query->OrderByNoCase);
    }
    SpillIfOverBudget(plan_);
    return early_limit_ < 0 || static_cast<int64_t>(TotalRows(plan_)) < early_limit_;
  }
  if (plan_.GroupColumns.empty() && plan_.RowCount() == 1 && !group_spill_) {
    // The one group of a select list of aggregates: its row (the first row's other columns)
    // is made, so only its aggregates take the row.
    Accumulate(0, plan_.Rows.data());
    return true;
  }
  std::fill(scratch_row_.begin(), scratch_row_.end(), 0);
  Project(scratch_row_.data(), false);
  uint8_t* key = key_.data();
  for (int c : plan_.GroupColumns) {
    const FieldDescriptor& field = plan_.Fields[c];
    std::memcpy(key, scratch_row_.data() + field.Offset, 1u + field.StoredLength);
    key += 1u + field.StoredLength;
  }
  const size_t group = GroupOf();
  Accumulate(group, plan_.Rows.data() + group * size);
  if (GroupMemory() > plan_.MemoryBudget) SpillGroups();
  return true;
}

namespace {

uint64_t HashKey(const uint8_t* key, size_t size) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, key + i, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  uint64_t tail = 0;
  if (i < size) std::memcpy(&tail, key + i, size - i);
  hash = (hash ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 29);
}

// A used slot: the high half of the group's hash (compared before its key) and its number + 1.
uint64_t SlotOf(uint64_t hash, size_t group) {
  return (hash >> 32 << 32) | (group + 1);
}

}  // namespace

size_t TRowCollector::GroupOf() {
  const uint64_t hash = HashKey(key_.data(), key_size_);
  if (group_slots_.empty()) GrowGroupSlots();
  size_t mask = group_slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = group_slots_[i];
    if (slot == 0) break;
    const size_t group = static_cast<uint32_t>(slot) - 1u;
    if ((slot >> 32) == (hash >> 32) &&
        (key_size_ == 0 ||
         std::memcmp(group_keys_.data() + group * key_size_, key_.data(), key_size_) == 0))
      return group;
  }
  const size_t group = plan_.RowCount();
  if (group >= 0xFFFFFFFEu) SqlFail("Too many groups");
  plan_.Rows.insert(plan_.Rows.end(), scratch_row_.begin(), scratch_row_.end());
  accumulators_.resize(accumulators_.size() + aggregate_columns_.size());
  if ((group + 1) * 2 > group_slots_.size()) GrowGroupSlots();
  group_keys_.insert(group_keys_.end(), key_.begin(), key_.end());
  group_hashes_.push_back(hash);
  mask = group_slots_.size() - 1;
  size_t i = hash & mask;
  while (group_slots_[i] != 0) i = (i + 1) & mask;
  group_slots_[i] = SlotOf(hash, group);
  return group;
}

void TRowCollector::GrowGroupSlots() {
  // Twice the slots, refilled from the hashes of the groups so far.
  const size_t capacity = group_slots_.empty() ? 64 : group_slots_.size() * 2;
  group_slots_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t g = 0; g < group_hashes_.size(); ++g) {
    size_t i = group_hashes_[g] & mask;
    while (group_slots_[i] != 0) i = (i + 1) & mask;
    group_slots_[i] = SlotOf(group_hashes_[g], g);
  }
}

void TRowCollector::Accumulate(size_t group, const uint8_t* row) {
  uint8_t* image = const_cast<uint8_t*>(row);
  for (size_t a = 0; a < aggregate_columns_.size(); ++a) {
    const int c = aggregate_columns_[a];
    const TResultColumn& column = plan_.Columns[c];
    const FieldDescriptor& field = plan_.Fields[c];
    TAccumulator& acc = accumulators_[group * aggregate_columns_.size() + a];
    const TDirect& direct = direct_[a];
    if (direct.Kind == TArgument::kCountAll) {
      ++acc.Count;
      continue;
    }
    if (direct.Kind != TArgument::kEvaluate) {
      double directFloat = 0;
      int64_t directInteger = 0;
      if (direct.Source->NullRow || !DirectArgument(direct, directFloat, directInteger)) continue;
      ++acc.Count;
      if (direct.CountOnly) continue;
      if (direct.AsFloat)
        acc.Float += directFloat;
      else
        acc.Overflow |= __builtin_add_overflow(acc.Integer, directInteger, &acc.Integer);
      continue;
    }
    TExpToken* value = evaluator_.Evaluate(*column.Expression, nullptr);
    if (value->IsNull || (value->ValueType == kFieldString && value->StringValue().empty())) {
      pool_.Return(value);
      continue;
    }
    ++acc.Count;
    switch (column.Aggregate) {
      case kAggregateCount:
        break;
      case kAggregateMin:
      case kAggregateMax: {
        StoreValue(field, *value, scratch_, scratch_row_.data());
        // Texts compare by the query's locale, as ORDER BY sorts them.
        const int order = CompareFieldValues(field, scratch_row_.data(), image,
                                             {false, plan_.LanguageId, plan_.SortId});
        if (image[field.Offset] == 0 || (column.Aggregate == kAggregateMin ? order < 0 : order > 0))
          std::memcpy(image + field.Offset, scratch_row_.data() + field.Offset,
                      1u + field.StoredLength);
        break;
      }
      default: {
        TNumber number;
        double asFloat = 0;
        int64_t asInteger = 0;
        if (NumberOf(*value, number)) {
          asFloat = NumberAsDouble(number);
          asInteger =
              number.Kind == TNumber::kFloat ? static_cast<int64_t>(number.Float) : number.Integer;
          if (field.Type == kFieldBcd && number.Kind != TNumber::kBcd)
            asInteger = std::llround(asFloat * 10000.0);
        } else {
          asFloat = StoredNumber(value->ValueType, value->Value());
          asInteger = static_cast<int64_t>(asFloat);
        }
        if (SumsAsFloat(field, column.Aggregate))
          acc.Float += asFloat;
        else
          acc.Overflow |= __builtin_add_overflow(acc.Integer, asInteger, &acc.Integer);
      }
    }
    pool_.Return(value);
  }
}

void TRowCollector::PlanDirectArguments() {
  direct_.assign(aggregate_columns_.size(), {});
  for (size_t a = 0; a < aggregate_columns_.size(); ++a) {
    const TResultColumn& column = plan_.Columns[aggregate_columns_[a]];
    TDirect& direct = direct_[a];
    if (!column.Expression) {  // COUNT(*)
      direct.Kind = TArgument::kCountAll;
      continue;
    }
    const TExpToken& node = *column.Expression;
    if (node.NodeClass != kNodeColumn || !node.SourceTable || node.FieldNo == 0 ||
        column.Aggregate == kAggregateMin || column.Aggregate == kAggregateMax)
      continue;
    const auto& source = *static_cast<const TSourceState*>(node.SourceTable);
    const FieldDescriptor& field = source.Cursor->FieldDescriptors()[node.FieldNo - 1];
    if (field.Computed || field.Type == kFieldBlob) continue;
    const bool count = column.Aggregate == kAggregateCount;
    direct.Source = &source;
    direct.Offset = field.Offset;
    direct.Type = field.Type;
    direct.CountOnly = count;
    direct.AsFloat = SumsAsFloat(plan_.Fields[aggregate_columns_[a]], column.Aggregate);
    if (field.IsAutoIncrement())
      direct.Kind = TArgument::kRowId;
    else if (IsIntegerKind(field.Type))
      direct.Kind = TArgument::kInteger;
    else if (field.Type == kFieldFloat || field.Type == kFieldTimestamp)
      direct.Kind = TArgument::kFloat;
    else if (field.Type == kFieldBcd)
      direct.Kind = TArgument::kBcd;
    else if (count)
      direct.Kind = TArgument::kPresent;  // a text counts when not empty, as NULL does not
  }
}

bool TRowCollector::DirectArgument(const TDirect& direct, double& asFloat, int64_t& asInteger) {
  const uint8_t* record = direct.Source->Buffer.data();
  if (direct.Kind == TArgument::kRowId) {
    int32_t id;
    std::memcpy(&id, record + kRowIdOffset, 4);
    asFloat = id, asInteger = id;
    return true;
  }
  const uint8_t* at = record + direct.Offset;
  if (at[0] == 0) return false;
  switch (direct.Kind) {
    case TArgument::kInteger:
      asInteger = StoredInteger(direct.Type, at + 1);
      asFloat = static_cast<double>(asInteger);
      return true;
    case TArgument::kFloat:
      std::memcpy(&asFloat, at + 1, 8);
      asInteger = static_cast<int64_t>(asFloat);
      return true;
    case TArgument::kBcd:
      asInteger = BcdToTenThousandths(at + 1);
      asFloat = static_cast<double>(asInteger) / 10000.0;
      return true;
    default:  // kPresent
      return direct.Type != kFieldString || at[1] != 0;
  }
}

void TRowCollector::FinishGroup(size_t group, std::vector<TAccumulator>& running) {
  const size_t width = aggregate_columns_.size();
  const auto first = accumulators_.begin() + static_cast<std::ptrdiff_t>(group * width);
  FinishRowImage(plan_.Rows.data() + group * plan_.RecordSize,
                 std::vector<TAccumulator>(first, first + static_cast<std::ptrdiff_t>(width)),
                 running);
}

void TRowCollector::FinishRowImage(uint8_t* row, std::vector<TAccumulator> accumulators,
                                   std::vector<TAccumulator>& running) {
  for (size_t a = 0; a < aggregate_columns_.size(); ++a) {
    const int c = aggregate_columns_[a];
    const uint8_t aggregate = plan_.Columns[c].Aggregate;
    const FieldDescriptor& field = plan_.Fields[c];
    TAccumulator acc = accumulators[a];
    if (aggregate == kAggregateMin || aggregate == kAggregateMax) continue;
    if (aggregate == kAggregateRunSum) {
      running[a].Count += acc.Count;
      running[a].Overflow |= acc.Overflow || __builtin_add_overflow(running[a].Integer, acc.Integer,
                                                                    &running[a].Integer);
      running[a].Float += acc.Float;
      acc = running[a];
    }
    // A sum its column cannot hold is an error, never a NULL that reads as "no values".
    auto overflow = [&] {
      SqlFail("The sum in column '" + field.Name + "' is too large for its result type");
    };
    if (acc.Overflow && aggregate != kAggregateCount && aggregate != kAggregateAvg) overflow();
    TExpToken& out = scratch_;
    if (aggregate == kAggregateCount) {
      out.SetInteger(static_cast<int32_t>(acc.Count));
    } else if (aggregate == kAggregateAvg) {
      // An average over no values is 0, as the averaging step gives for a count of 0.
      const double average = acc.Count == 0 ? 0 : acc.Float / static_cast<double>(acc.Count);
      if (field.Type == kFieldBcd)
        StoreBcd(out, std::llround(average * 10000.0), field.Scale);
      else if (field.Type == kFieldFloat || field.Type == kFieldTimestamp)
        out.SetFloat(average), out.ValueType = field.Type;
      else
        StoreInteger(out, field.Type, std::llround(average));
    } else if (acc.Count == 0) {
      out.SetNull();
    } else if (field.Type == kFieldBcd) {
      StoreBcd(out, acc.Integer, field.Scale);
    } else if (SumsAsFloat(field, aggregate)) {
      out.SetFloat(acc.Float), out.ValueType = field.Type;
    } else if (!StoreInteger(out, field.Type, acc.Integer)) {
      overflow();
    }
    StoreValue(field, out, scratch_, row);
  }
}

void TRowCollector::FinishGroups() {
  if (!plan_.Grouped) {
    if (plan_.Spill) SpillRows(plan_);  // the rows after the last spill join the others
    return;
  }
  if (group_spill_) {
    FinishSpilledGroups();
    return;
  }
  if (plan_.RowCount() == 0 && plan_.Query->GroupBy.empty()) {
    // The implicit group over no rows is still one row.
    for (auto& source : plan_.Sources) source->NullRow = true;
    std::fill(scratch_row_.begin(), scratch_row_.end(), 0);
    Project(scratch_row_.data(), false);
    for (auto& source : plan_.Sources) source->NullRow = false;
    plan_.Rows.assign(scratch_row_.begin(), scratch_row_.end());
    accumulators_.assign(aggregate_columns_.size(), {});
  }
  // Groups in key order, then their aggregates (the running sums follow that order).
  const size_t count = plan_.RowCount();
  const std::vector<uint32_t> order = SortedOrder(plan_, plan_.GroupColumns, {}, false);
  const size_t size = plan_.RecordSize;
  std::vector<uint8_t> rows(count * size);
  std::vector<TAccumulator> accumulators(accumulators_.size());
  const size_t width = aggregate_columns_.size();
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(rows.data() + i * size, plan_.Rows.data() + order[i] * size, size);
    std::copy_n(accumulators_.begin() + static_cast<std::ptrdiff_t>(order[i] * width), width,
                accumulators.begin() + static_cast<std::ptrdiff_t>(i * width));
  }
  plan_.Rows = std::move(rows);
  accumulators_ = std::move(accumulators);
  std::vector<TAccumulator> running(width);
  for (size_t g = 0; g < count; ++g) FinishGroup(g, running);

  const TExpToken* having = plan_.Query->Having.get();
  if (!having) return;
  TCursorEnvironment environment(plan_.Fields);
  TExpEvaluator evaluator(&environment, plan_.SortId, plan_.LanguageId, pool_);
  size_t kept = 0;
  for (size_t g = 0; g < count; ++g) {
    const uint8_t* row = plan_.Rows.data() + g * size;
    if (!evaluator.Holds(*having, row)) continue;
    if (kept != g) std::memmove(plan_.Rows.data() + kept * size, row, size);
    ++kept;
  }
  plan_.Rows.resize(kept * size);
}

bool ResultIgnoresRowOrder(const TQueryPlan& plan, uint32_t records) {
  if (!plan.Grouped) return false;
  for (size_t c = 0; c < plan.Columns.size(); ++c) {
    const TResultColumn& column = plan.Columns[c];
    if (column.Aggregate == kAggregateNone) {
      // A column outside the group key takes the value of its group's first row.
      if (std::find(plan.GroupColumns.begin(), plan.GroupColumns.end(), static_cast<int>(c)) ==
          plan.GroupColumns.end())
        return false;
    } else if (!AggregateIgnoresOrder(column, records)) {
      return false;
    }
  }
  return true;
}

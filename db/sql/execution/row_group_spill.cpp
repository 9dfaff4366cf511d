// Groups past the memory budget (see row_collector.h).
//
// The work table's record is a result row followed by four fields per aggregate column: the
// count of values, the integer sum, the float sum and an overflow flag. A partial row holds
// the aggregates of the rows one hash round saw of its group; folding two partial rows adds
// their counts and sums and keeps the extreme of MIN and MAX, so the order rows arrive in
// does not change the result. The sort on the group columns brings a group's partial rows
// together in key order, the order the in-memory groups come out in (and running sums follow).
#include <algorithm>
#include <cstring>

#include "db/engine/cursor/cursor_environment.h"
#include "db/engine/table/table_definition.h"
#include "db/expressions/field_literal.h"
#include "db/sql/execution/result_table.h"
#include "db/sql/execution/row_collector.h"
#include "db/sql/execution/row_spill.h"
#include "db/sql/execution/sql_failure.h"
#include "db/sql/execution/value_compare.h"
#include "db/storage/sort/record_sort.h"

size_t TRowCollector::GroupMemory() const {
  return plan_.Rows.size() + accumulators_.size() * sizeof(TAccumulator) + group_keys_.size() +
         group_slots_.size() * sizeof(uint64_t) + group_hashes_.size() * sizeof(uint64_t);
}

void TRowCollector::ReadAccumulators(const uint8_t* record, std::vector<TAccumulator>& out) const {
  const TConstRecordImage image(record, group_spill_->RecordSize());
  out.resize(aggregate_columns_.size());
  for (size_t a = 0; a < out.size(); ++a) {
    int64_t overflow = 0;
    GetFieldInteger(image, spill_fields_[a * 4], out[a].Count);
    GetFieldInteger(image, spill_fields_[a * 4 + 1], out[a].Integer);
    GetFieldFloat(image, spill_fields_[a * 4 + 2], out[a].Float);
    GetFieldInteger(image, spill_fields_[a * 4 + 3], overflow);
    out[a].Overflow = overflow != 0;
  }
}

void TRowCollector::WriteAccumulators(uint8_t* record, const std::vector<TAccumulator>& in) const {
  const TRecordImage image(record, group_spill_->RecordSize());
  for (size_t a = 0; a < in.size(); ++a) {
    SetFieldInteger(image, spill_fields_[a * 4], in[a].Count);
    SetFieldInteger(image, spill_fields_[a * 4 + 1], in[a].Integer);
    SetFieldFloat(image, spill_fields_[a * 4 + 2], in[a].Float);
    SetFieldInteger(image, spill_fields_[a * 4 + 3], in[a].Overflow ? 1 : 0);
  }
}

void TRowCollector::SpillGroups() {
  if (!group_spill_) {
    TTableDefinition definition;
    definition.Fields = plan_.Fields;
    for (size_t a = 0; a < aggregate_columns_.size(); ++a) {
      static const char* const kParts[] = {"Count", "Integer", "Float", "Overflow"};
      static const uint8_t kTypes[] = {kFieldLargeInt, kFieldLargeInt, kFieldFloat, kFieldSmallInt};
      for (int part = 0; part < 4; ++part) {
        FieldDescriptor field;
        field.FieldNumber = static_cast<uint16_t>(definition.Fields.size() + 1);
        field.Name = "Sys__" + std::string(kParts[part]) + std::to_string(a);
        field.Type = kTypes[part];
        definition.Fields.push_back(field);
      }
    }
    CheckTableDefinition(definition, &FieldLiteralValid, "", "result");
    for (size_t i = 0; i < plan_.Fields.size(); ++i)
      if (definition.Fields[i].Offset != plan_.Fields[i].Offset)
        SqlFail("Internal error: the group work table does not extend the result's layout");
    spill_fields_.assign(
        definition.Fields.begin() + static_cast<std::ptrdiff_t>(plan_.Fields.size()),
        definition.Fields.end());
    group_spill_ = CreateWorkTable(plan_.Query->Statement, plan_, definition.Fields);
  }
  const size_t size = plan_.RecordSize, width = aggregate_columns_.size();
  std::vector<uint8_t> record(group_spill_->RecordSize(), 0);
  std::vector<TAccumulator> accumulators(width);
  for (size_t g = 0; g < plan_.RowCount(); ++g) {
    std::fill(record.begin(), record.end(), 0);
    std::memcpy(record.data(), plan_.Rows.data() + g * size, size);
    std::copy_n(accumulators_.begin() + static_cast<std::ptrdiff_t>(g * width), width,
                accumulators.begin());
    WriteAccumulators(record.data(), accumulators);
    group_spill_->AppendRecord(record.data(), false);
    if ((g + 1) % 4096 == 0) WriteOut(*group_spill_);
  }
  WriteOut(*group_spill_);
  plan_.Rows.clear();
  plan_.Rows.shrink_to_fit();
  accumulators_.clear();
  accumulators_.shrink_to_fit();
  group_keys_.clear();
  group_keys_.shrink_to_fit();
  group_hashes_.clear();
  group_hashes_.shrink_to_fit();
  group_slots_.clear();
  group_slots_.shrink_to_fit();
}

void TRowCollector::FinishSpilledGroups() {
  SpillGroups();  // the groups of the last round
  const size_t width = aggregate_columns_.size();
  const TCompareOptions locale{false, plan_.LanguageId, plan_.SortId};
  std::vector<TAccumulator> into(width), from(width), running(width), finished(width);
  TSortRequest request;
  for (int c : plan_.GroupColumns) request.Fields.push_back({plan_.Fields[c], false});
  request.AccumulateRow = [&](bool startsGroup, TConstRecordImage record, TRecordImage row) {
    if (startsGroup) return;
    ReadAccumulators(row.data(), into);
    ReadAccumulators(record.data(), from);
    for (size_t a = 0; a < width; ++a) {
      TAccumulator& acc = into[a];
      acc.Count += from[a].Count;
      acc.Overflow = acc.Overflow || from[a].Overflow ||
                     __builtin_add_overflow(acc.Integer, from[a].Integer, &acc.Integer);
      acc.Float += from[a].Float;
      const int c = aggregate_columns_[a];
      const uint8_t aggregate = plan_.Columns[c].Aggregate;
      if (aggregate != kAggregateMin && aggregate != kAggregateMax) continue;
      const FieldDescriptor& field = plan_.Fields[c];
      if (record[field.Offset] == 0) continue;
      const int order = CompareFieldValues(field, record.data(), row.data(), locale);
      if (row[field.Offset] == 0 || (aggregate == kAggregateMin ? order < 0 : order > 0))
        std::memcpy(row.data() + field.Offset, record.data() + field.Offset,
                    1u + field.StoredLength);
    }
    WriteAccumulators(row.data(), into);
  };
  request.FinishRow = [&](TRecordImage row) {
    ReadAccumulators(row.data(), finished);
    FinishRowImage(row.data(), finished, running);
  };
  TCursorEnvironment environment(plan_.Fields);
  TExpEvaluator evaluator(&environment, plan_.SortId, plan_.LanguageId, pool_);
  const TExpToken* having = plan_.Query->Having.get();
  if (having)
    request.AcceptRow = [&](TConstRecordImage row) { return evaluator.Holds(*having, row.data()); };
  group_spill_->SortTable(request);
  // The finished groups are the query's rows, each the result's part of its record.
  std::vector<uint8_t> record(group_spill_->RecordSize());
  std::vector<uint8_t> row(plan_.RecordSize);
  group_spill_->SetToBegin();
  while (group_spill_->GetNextRecord(record.data()) == 0) {
    std::memcpy(row.data(), record.data(), row.size());
    std::fill_n(row.begin(), kRecordHeaderSize, 0);
    AddRow(plan_, row.data());
  }
  group_spill_.reset();
}

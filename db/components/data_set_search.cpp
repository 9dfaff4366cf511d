// TVUZODEDataSet's searching: Locate and Lookup. A search goes through an index when one
// leads with the key fields: the data set's own cursor when its current index does, else a
// lookup cursor (GetLookupCursor); otherwise through a temporary filter on the data set's own
// cursor, built as an expression tree of one comparison per key field.
//
// The two roads treat a string key value alike except for one character: with the partial-key
// option a string is a prefix of the values looked for, and a trailing "*" is, in the filter,
// removed (the prefix is the text before it) while through an index it is an ordinary
// character of the prefix. An empty string is NULL on both roads (the record image stores it
// so, and the filter compares with NULL).
//
// Invariant (the header's (5)): the temporary filter is dropped whichever way the search ends.
#include <algorithm>
#include <exception>

#include "db/components/component_error.h"
#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/expressions/exp_token_stack.h"
#include "platform/data/field_defs.h"

using platform::TDataSetState;
using platform::TField;
using platform::TFieldType;
using platform::TLocateOption;
using platform::TLocateOptions;
using platform::TVariant;

namespace {

bool IsStringField(const TField& field) {
  return field.DataType() == TFieldType::ftString || field.DataType() == TFieldType::ftFixedChar;
}

}  // namespace

TDataCursor* TVUZODEDataSet::GetLookupCursor(const std::string&, bool) {
  return nullptr;
}

bool TVUZODEDataSet::Locate(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                            const TLocateOptions& options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, options, true, nullptr);
  if (found) {
    Resync();
    DoAfterScroll();
  }
  return found;
}

std::vector<TVariant> TVUZODEDataSet::Lookup(const std::string& keyFields,
                                             const std::vector<TVariant>& keyValues,
                                             const std::string& resultFields) {
  std::vector<TVariant> result;
  std::vector<uint8_t> record(RecordBufferSize(), 0);
  if (!LocateRecord(keyFields, keyValues, {}, false, record.data())) return result;
  if (AutoCalcFields) CalculateFields(record.data());
  std::vector<TField*> fields;
  for (const std::string& name : platform::SplitFieldNames(resultFields))
    fields.push_back(&FieldByName(name));
  uint8_t* const savedRecord = filter_record_;
  filter_record_ = record.data();
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  try {
    for (TField* field : fields) result.push_back(field->Value());
  } catch (...) {
    RestoreState(saved);
    filter_record_ = savedRecord;
    throw;
  }
  RestoreState(saved);
  filter_record_ = savedRecord;
  return result;
}

bool TVUZODEDataSet::LocateRecord(const std::string& keyFields, const std::vector<TVariant>& values,
                                  const TLocateOptions& options, bool syncCursor,
                                  uint8_t* foundRecord) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  for (const std::string& name : platform::SplitFieldNames(keyFields))
    fields.push_back(&FieldByName(name));
  if (fields.empty() || fields.size() != values.size()) DatabaseError(kFieldIndexOutOfRange);

  const bool caseInsensitive = options.contains(TLocateOption::loCaseInsensitive);
  bool leading = static_cast<int>(fields.size()) <= key_field_count_;
  bool anyString = false;
  for (size_t i = 0; i < fields.size() && leading; ++i) {
    leading = fields[i]->FieldNo() == key_fields_[i];
    anyString = anyString || IsStringField(*fields[i]);
  }
  if (leading && (!anyString || caseInsensitive == key_case_insensitive_)) {
    return FindThroughCursor(*handle_, fields, values, options, foundRecord);
  }
  if (TDataCursor* lookup = GetLookupCursor(keyFields, caseInsensitive)) {
    std::vector<uint8_t> own;
    uint8_t* record = foundRecord;
    if (record == nullptr) {
      own.assign(RecordBufferSize(), 0);
      record = own.data();
    }
    if (!FindThroughCursor(*lookup, fields, values, options, record)) return false;
    // The data set's view may not hold what the lookup cursor's does.
    return !syncCursor || handle_->SetToCursor(*lookup) == 0;
  }
  return FindThroughFilter(fields, values, options, foundRecord);
}

bool TVUZODEDataSet::FindThroughCursor(TDataCursor& cursor, const std::vector<TField*>& fields,
                                       const std::vector<TVariant>& values,
                                       const TLocateOptions& options, uint8_t* record) {
  // The key record: a blank record with the key values in their fields, written in dsFilter.
  std::vector<uint8_t> key(RecordBufferSize(), 0);
  const bool partial = options.contains(TLocateOption::loPartialKey);
  uint16_t wholeFields = static_cast<uint16_t>(fields.size());
  uint16_t prefixLength = 0;
  uint8_t* const savedRecord = filter_record_;
  filter_record_ = key.data();
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  try {
    for (size_t i = 0; i < fields.size(); ++i) {
      TField& field = *fields[i];
      if (field.DataType() == TFieldType::ftLargeint && !values[i].IsNull()) {
        field.SetValue(TVariant(values[i].AsInteger()));
      } else {
        field.SetValue(values[i]);
      }
    }
    TField& last = *fields.back();
    if (partial && IsStringField(last)) {
      // A prefix of nothing is NULL, compared whole: a prefix length of 0 means "all".
      const std::string text = values.back().IsNull() ? std::string() : values.back().AsString();
      if (!text.empty()) {
        prefixLength = static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX));
        --wholeFields;
      }
    }
  } catch (...) {
    RestoreState(saved);
    filter_record_ = savedRecord;
    throw;
  }
  RestoreState(saved);
  filter_record_ = savedRecord;
  return cursor.FindKey(key.data(), false, record, prefixLength, false, wholeFields);
}
bool TVUZODEDataSet::FindThroughFilter(const std::vector<TField*>& fields,
                                       const std::vector<TVariant>& values,
                                       const TLocateOptions& options, uint8_t* record) {
  TExpToken* tree = LocateTree(fields, values, options);
  ::TFilterOptions filterOptions;
  filterOptions.CaseInsensitive = options.contains(TLocateOption::loCaseInsensitive);
  filterOptions.NoPartialCompare = !options.contains(TLocateOption::loPartialKey);
  filterOptions.OwnsExpression = true;
  TFilter* filter = nullptr;
  try {
    filter = handle_->AddFilter(filterOptions, tree);
  } catch (...) {
    // A failed add leaves the tree with the caller.
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    throw;
  }
  uint16_t code = 0;
  try {
    handle_->ActivateFilter(filter);
    handle_->SetToBegin();
    code = handle_->GetNextRecord(record);
  } catch (...) {
    handle_->DropFilter(filter);
    throw;
  }
  handle_->DropFilter(filter);
  if (code == VUZODE_BOF || code == VUZODE_EOF) return false;
  if (code != 0) RaiseEngineError(code, {}, {}, {}, handle_->TableName());
  return true;
}

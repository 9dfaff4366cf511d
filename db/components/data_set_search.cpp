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
#include <cstring>
#include <exception>

#include "db/components/component_error.h"
#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/expressions/exp_token.h"
#include "db/expressions/exp_token_stack.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/data/field_types.h"
#include "db/storage/names.h"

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

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= names.size()) {
    size_t end = names.find(';', from);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(from, end - from);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
    from = end + 1;
  }
  return parts;
}

// Owns a tree of the expression node pool until it is handed on.
class TTreeHolder {
 public:
  ~TTreeHolder() { ReleaseExpTree(GlobalExpTokenStack(), tree_); }
  TExpToken*& Get() { return tree_; }
  TExpToken* Release() {
    TExpToken* tree = tree_;
    tree_ = nullptr;
    return tree;
  }

 private:
  TExpToken* tree_ = nullptr;
};

TExpToken* NewNode(uint8_t nodeClass, uint8_t op, std::string_view text) {
  TExpToken* node = GlobalExpTokenStack().Take();
  node->NodeClass = nodeClass;
  node->OpCode = op;
  node->Text = std::string(text);
  return node;
}

void Join(TExpToken& parent, TExpToken* left, TExpToken* right) {
  parent.Left = left;
  parent.Right = right;
  if (left != nullptr) left->Parent = &parent;
  if (right != nullptr) right->Parent = &parent;
  parent.Height = ExpHeightOf(parent);
}

// The key value's text as a string field takes it: the prefix for a partial key.
struct TStringKey {
  std::string Text;
  bool Null = false;          // compare with NULL
  bool AnyValue = false;      // a partial key of nothing: every value that is not NULL
  int32_t PartialLength = 0;  // 0: the whole text
};

TStringKey FilterStringKey(const TVariant& value, bool partial) {
  TStringKey key;
  key.Text = value.IsNull() ? std::string() : value.AsString();
  if (key.Text.empty()) {
    key.Null = true;
    return key;
  }
  if (!partial) return key;
  if (key.Text.back() == '*') key.Text.pop_back();
  if (key.Text.empty()) {
    key.AnyValue = true;
    return key;
  }
  key.PartialLength = static_cast<int32_t>(key.Text.size());
  return key;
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
  for (const std::string& name : SplitNames(resultFields)) fields.push_back(&FieldByName(name));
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
  for (const std::string& name : SplitNames(keyFields)) fields.push_back(&FieldByName(name));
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

TExpToken* TVUZODEDataSet::LocateTree(const std::vector<TField*>& fields,
                                      const std::vector<TVariant>& values,
                                      const TLocateOptions& options) {
  const bool partial = options.contains(TLocateOption::loPartialKey);
  const uint8_t noCase = options.contains(TLocateOption::loCaseInsensitive) ? 1 : 0;
  const std::vector<FieldDescriptor>& descriptors = handle_->FieldDescriptors();
  TTreeHolder tree;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField& field = *fields[i];
    size_t at = descriptors.size();
    for (size_t d = 0; d < descriptors.size(); ++d) {
      if (SameNameIgnoringCase(descriptors[d].Name, field.FieldName())) at = d;
    }
    if (field.FieldNo() > 0 && static_cast<size_t>(field.FieldNo()) <= descriptors.size()) {
      at = static_cast<size_t>(field.FieldNo()) - 1;
    }
    if (at == descriptors.size()) DatabaseErrorFmt(kLocateFieldUnknown, field.FieldName());
    const FieldDescriptor& d = descriptors[at];
    const TVariant value = values[i].IsNull() ? TVariant() : field.Convert(values[i]);

    TTreeHolder column;
    column.Get() = NewNode(kNodeColumn, 0, d.Name);
    TExpToken& c = *column.Get();
    c.ColumnName = d.Name;
    c.FieldNo = static_cast<uint16_t>(at + 1);
    c.ValueType = d.Type;
    c.SubType = d.SubType;
    c.Scale = d.Scale;
    c.SetValueSize(StoredLengthOf(d.Type, d.Size));
    c.SourceTable = handle_.get();

    TTreeHolder comparison;
    TTreeHolder constant;
    if (d.Type == kFieldString) {
      const TStringKey key = FilterStringKey(value, partial);
      if (key.AnyValue) {
        comparison.Get() = NewNode(kNodeUnary, kOpIsNotNull, "IS NOT NULL");
        Join(*comparison.Get(), column.Release(), nullptr);
      } else {
        constant.Get() = NewNode(kNodeConstant, 0, key.Null ? "NULL" : key.Text);
        if (key.Null) {
          constant.Get()->SetNull();
        } else {
          constant.Get()->SetString(key.Text);
        }
        comparison.Get() = NewNode(kNodeStringMatch, kOpEqual, "=");
        comparison.Get()->PartialLength = key.PartialLength;
      }
    } else {
      constant.Get() = NewNode(kNodeConstant, 0, value.IsNull() ? "NULL" : value.AsString());
      TExpToken& k = *constant.Get();
      if (value.IsNull()) {
        k.SetNull();
      } else {
        switch (d.Type) {
          case kFieldDate:
            k.SetDate(value.AsDate().Day);
            break;
          case kFieldTime:
            k.SetTime(value.AsTime().Milliseconds);
            break;
          case kFieldTimestamp:
            k.SetTimestamp(value.AsTimestamp().Milliseconds);
            break;
          case kFieldBcd:
            StoreBcd(k, value.AsBcd().TenThousandths, d.Scale);
            break;
          case kFieldBoolean:
            k.SetBoolean(value.AsBoolean());
            break;
          case kFieldFloat:
            k.SetFloat(value.AsFloat());
            break;
          case kFieldLargeInt:
            k.SetLargeInt(value.AsInteger());
            break;
          case kFieldSmallInt:
          case kFieldInteger:
          case kFieldWord:
          case kFieldInt32:
            if (!StoreInteger(k, d.Type, value.AsInteger())) {
              handle_->CheckFieldCode(VUZODE_OUTOFRANGE, d.Name);
            }
            break;
          default:
            handle_->CheckFieldCode(VUZODE_INVALIDFLDTYPE, d.Name);
        }
      }
      comparison.Get() = NewNode(kNodeBinary, kOpEqual, "=");
    }
    if (constant.Get() != nullptr) {
      comparison.Get()->NoCase = noCase;
      Join(*comparison.Get(), column.Release(), constant.Release());
    }
    if (tree.Get() == nullptr) {
      tree.Get() = comparison.Release();
    } else {
      TExpToken* both = NewNode(kNodeBinary, kOpAnd, "AND");
      Join(*both, tree.Release(), comparison.Release());
      tree.Get() = both;
    }
  }
  return tree.Release();
}

bool TVUZODEDataSet::FindThroughFilter(const std::vector<TField*>& fields,
                                       const std::vector<TVariant>& values,
                                       const TLocateOptions& options, uint8_t* record) {
  TTreeHolder tree;
  tree.Get() = LocateTree(fields, values, options);
  ::TFilterOptions filterOptions;
  filterOptions.CaseInsensitive = options.contains(TLocateOption::loCaseInsensitive);
  filterOptions.NoPartialCompare = !options.contains(TLocateOption::loPartialKey);
  filterOptions.OwnsExpression = true;
  // A failed add leaves the tree with the caller (the holder frees it).
  TFilter* filter = handle_->AddFilter(filterOptions, tree.Get());
  tree.Release();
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

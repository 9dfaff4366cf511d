// TVUZODEDataSet::LocateTree: the expression tree of a filter-scan search, one comparison per
// key field joined left to right by AND, in the prepared form a filter keeps (the roads of a
// search and their rules are in data_set_search.cpp).
//
// Each comparison has the key field's column (by name and number, bound to the data set's
// cursor) on the left and the key value as a constant of the field's engine type on the right:
//   - a NULL value, or an empty string, compares with the NULL constant;
//   - a string is a string match: with the partial-key option a trailing "*" is removed and the
//     text left is a prefix (PartialLength), a partial key of nothing ("*") admits every value
//     that is not NULL (IS NOT NULL); without the option the whole text must match;
//   - the case-insensitive option is carried by every comparison (NoCase);
//   - other values go through the field's own conversion (as a field write does) and are
//     stored in the engine's form: dates as day numbers, times as milliseconds of the day,
//     timestamps as milliseconds, BCD in the field's scale, the others as such.
// A field the cursor does not know fails with "項目 '%s' が見つかりません". The tree is the
// caller's; on a failure nothing is left behind.
#include "db/components/component_error.h"
#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error_codes.h"
#include "db/expressions/exp_token.h"
#include "db/expressions/exp_token_stack.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/data/field_types.h"
#include "db/storage/names.h"

using platform::TField;
using platform::TLocateOption;
using platform::TLocateOptions;
using platform::TVariant;

namespace {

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

// PrepareFilterText and NormaliseComparisons (see filter_parse.h).
#include "db/engine/filter/filter_parse.h"

#include <utility>

#include "db/errors/engine_error.h"
#include "db/expressions/expression_parser.h"
#include "db/expressions/prepare_filter.h"
#include "db/expressions/type_check.h"
#include "db/storage/names.h"

namespace {

// Binds column names to the cursor's fields.
class TFieldResolver : public TColumnResolver {
 public:
  // Keeps a reference to fields, so the vector must outlive the resolver; source is what each
  // bound column node records as its SourceTable.
  TFieldResolver(const std::vector<FieldDescriptor>& fields, void* source)
      : fields_(fields), source_(source) {}

  // Binds node to the first field whose name matches regardless of case, copying its type,
  // subtype, scale and stored length. FieldNo is 1-based, so the third field gives 3. Answers
  // false when no field matches.
  bool ResolveColumn(TExpToken& node) override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldDescriptor& f = fields_[i];
      if (!SameNameIgnoringCase(f.Name, node.ColumnName)) continue;
      node.ValueType = f.Type;
      node.SubType = f.SubType;
      node.Scale = f.Scale;
      node.SetValueSize(StoredLengthOf(f.Type, f.Size));
      node.FieldNo = static_cast<uint16_t>(i + 1);
      node.SourceTable = source_;
      return true;
    }
    return false;
  }

 private:
  const std::vector<FieldDescriptor>& fields_;
  void* source_;
};

// A column itself, or UPPER or LOWER applied directly to one column.
bool IsColumnOperand(const TExpToken& node) {
  if (node.NodeClass == kNodeColumn) return true;
  return node.NodeClass == kNodeFunction && (node.OpCode == kOpUpper || node.OpCode == kOpLower) &&
         node.Args.size() == 1 && node.Args[0]->NodeClass == kNodeColumn;
}

// Never returns; the error carries the context's database and table names.
[[noreturn]] void Invalid(const TFilterTextContext& context, std::string_view detail) {
  RaiseEngineError(VUZODE_INVALIDFILTER, {}, {}, context.Database, context.Table, {}, {}, detail);
}

}  // namespace

// Recurses only through AND, OR and NOT. A comparison with a column-free left side and a column
// operand on the right is turned around, so the column always stands on the left where the index
// paths look for it. For example, "5 < K" becomes "K > 5".
void NormaliseComparisons(TExpToken& node) {
  if ((node.NodeClass == kNodeBinary && (node.OpCode == kOpAnd || node.OpCode == kOpOr)) ||
      (node.NodeClass == kNodeUnary && node.OpCode == kOpNot)) {
    if (node.Left) NormaliseComparisons(*node.Left);
    if (node.Right) NormaliseComparisons(*node.Right);
    return;
  }
  if (node.NodeClass != kNodeBinary || node.OpCode < kOpEqual || node.OpCode > kOpLessEqual ||
      !node.Left || !node.Right) {
    return;
  }
  if (!IsColumnFree(*node.Left) || !IsColumnOperand(*node.Right)) return;
  // After the swap, the order operators are mirrored; equality and inequality are symmetric and
  // stay as they are.
  std::swap(node.Left, node.Right);
  switch (node.OpCode) {
    case kOpLess:
      node.OpCode = kOpGreater;
      break;
    case kOpGreater:
      node.OpCode = kOpLess;
      break;
    case kOpLessEqual:
      node.OpCode = kOpGreaterEqual;
      break;
    case kOpGreaterEqual:
      node.OpCode = kOpLessEqual;
      break;
    default:
      break;
  }
}

// Parses, type-checks with column binding, requires a boolean result, normalises comparisons, then
// prepares.
TExpToken* PrepareFilterText(std::string_view text, const TFilterOptions& options,
                             const TFilterTextContext& context) {
  TExpressionParser parser;
  parser.ErrorDatabase = std::string(context.Database);
  parser.ErrorTable = std::string(context.Table);
  TExpToken* tree = parser.ParseFilter(text);
  try {
    TFieldResolver resolver(*context.Fields, context.Source);
    TTypeCheckOptions check;
    check.ErrorCode = VUZODE_INVALIDFILTER;
    check.Database = std::string(context.Database);
    check.Table = std::string(context.Table);
    check.RewriteBooleanColumns = true;
    check.Resolver = &resolver;
    check.ContextName = "filter expression";
    CheckTypes(check, nullptr, tree);
    // A non-boolean expression such as "Amount + 1" is rejected here.
    if (tree->ValueType != kFieldBoolean) {
      Invalid(context, "filter expression must be a boolean expression");
    }
    NormaliseComparisons(*tree);
    TFilterPrepareOptions prepare;
    prepare.NoPartialCompare = options.NoPartialCompare;
    prepare.CaseInsensitive = options.CaseInsensitive;
    prepare.SortId = context.SortId;
    prepare.LanguageId = context.LanguageId;
    TExpToken* prepared = PrepareFilter(*tree, prepare);
    // The parsed tree is released whether preparation succeeds or throws; the caller receives only
    // the prepared tree.
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    return prepared;
  } catch (...) {
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    throw;
  }
}

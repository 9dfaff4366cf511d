// CheckTypes for columns, constants, unary and two-operand nodes and sub-selects; functions and
// predicates are in type_check_functions.cpp. The rules themselves are tables in
// type_rules.cpp.
#include "db/expressions/type_check.h"

#include "db/errors/engine_error.h"
#include "db/expressions/type_check_internal.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/value_conversion.h"

// Parameters and the NULL constant are excluded, so neither is converted to a date type nor tried
// as a column name.
bool IsStringConstant(const TExpToken& node) {
  return node.NodeClass == kNodeConstant && node.ValueType == kFieldString && !node.IsParam &&
         !node.IsNull;
}

void ApplyShape(TExpToken& node, const TValueShape& shape) {
  node.ValueType = shape.Type;
  node.SubType = shape.SubType;
  node.Scale = shape.Scale;
  node.SetValueSize(shape.Size);
}

void TTypeChecker::Fail(const std::string& message) const {
  // The message is cut to its first 255 characters before it is raised, and the error carries the
  // caller's database and table names as context.
  RaiseEngineError(options_.ErrorCode, {}, {}, options_.Database, options_.Table, {}, {},
                   std::string_view(message).substr(0, 255));
}

void TTypeChecker::FailIn(std::string_view text) const {
  Fail(std::string(text) + " in " + options_.ContextName);
}

// A column node with text Name gives "column 'Name'"; unary, binary, sub-select and predicate
// nodes all read as "expression".
std::string TTypeChecker::Describe(const TExpToken& node) {
  const char* kind = "expression";
  if (node.NodeClass == kNodeColumn)
    kind = "column";
  else if (node.NodeClass == kNodeConstant)
    kind = "constant";
  else if (node.NodeClass == kNodeFunction)
    kind = "function";
  return std::string(kind) + " '" + node.Text + "'";
}

void TTypeChecker::ConvertAgainstDateTime(const TExpToken& typed, TExpToken& other) const {
  // Only a date, time or timestamp on the typed side against a string constant on the other side
  // is touched. The text is copied first because the conversion writes into other itself, and the
  // message must show the string as written.
  if (!IsDateTimeType(RuleTypeOf(typed)) || !IsStringConstant(other)) return;
  const std::string text(other.StringValue());
  if (!ConvertValue(other, other, typed.ValueType, 0, 0, 0))
    FailIn("Date, time, or timestamp expression expected, instead found '" + text + "'");
}

// Date, then time, then timestamp are tried. Each trial converts into a scratch token, so a failed
// attempt leaves the constant as it was. Only the first type that reads the string is applied in
// place, so a string that reads as both a date and a timestamp becomes a date.
bool TTypeChecker::ConvertToAnyDateTime(TExpToken& constant) const {
  for (uint8_t type : {kFieldDate, kFieldTime, kFieldTimestamp}) {
    TExpToken trial;
    if (ConvertValue(constant, trial, type, 0, 0, 0)) {
      ConvertValue(constant, constant, type, 0, 0, 0);
      return true;
    }
  }
  return false;
}

void TTypeChecker::OfferAsColumn(TExpToken& node) {
  // Nothing is tried without a resolver, for a constant that is not a string, or for the text "*",
  // which CheckColumn passes as it is.
  if (!options_.Resolver || !IsStringConstant(node) || node.Text == "*") return;
  // The node is tried as a column under its own text; on a miss everything is put back.
  node.SavedType = node.ValueType;
  node.SavedSubType = node.SubType;
  node.SavedSize = node.ValueSize();
  node.SavedScale = node.Scale;
  const std::string name(node.StringValue());
  // The earlier column name is kept so that a miss can restore it.
  std::string savedColumn = node.ColumnName;
  node.ColumnName = name;
  node.NodeClass = kNodeColumn;
  // A successful lookup has already filled the type data from the field. IsNull is cleared because
  // the node now stands for a column value.
  if (options_.Resolver->ResolveColumn(node)) {
    node.Resolved = 1;
    node.IsNull = 0;
    return;
  }
  // The saved fields are zeroed after the restore, so a constant that stays a constant keeps no
  // trace of the trial.
  node.NodeClass = kNodeConstant;
  node.ColumnName = std::move(savedColumn);
  node.ValueType = node.SavedType;
  node.SubType = node.SavedSubType;
  node.Scale = node.SavedScale;
  node.SavedType = node.SavedSubType = node.SavedScale = 0;
  node.SavedSize = 0;
}

void TTypeChecker::CheckColumn(TExpToken& node) {
  // A missing resolver gives the same invalid-name error as a failed lookup.
  if (node.ColumnName == "*") return;
  if (!options_.Resolver || !options_.Resolver->ResolveColumn(node))
    Fail("Invalid column name '" + node.ColumnName + "' or table correlation name '" +
         node.TableAlias + "' specified in " + options_.ContextName);
}

void TTypeChecker::CheckUnary(TExpToken& node, bool namesAllowed) {
  // Only NOT makes its operand a boolean slot, so a lone boolean column under NOT becomes column =
  // TRUE.
  const bool logical = node.OpCode == kOpNot;
  Check(&node, node.Left, namesAllowed, logical);
  const uint8_t operand = RuleTypeOf(*node.Left);
  bool allowed;
  switch (node.OpCode) {
    case kOpNot:
    case kOpIsNull:
    case kOpIsNotNull:
      // An untyped operand (the NULL constant or a parameter, rule type kRuleNone) passes every
      // operator here.
      allowed = operand == kRuleNone || operand == kFieldBoolean;
      break;
    case kOpNegate:
      // Negation refuses kFieldWord even though it is numeric, while unary plus accepts it.
      allowed = operand == kRuleNone ||
                (operand != kFieldWord && (IsNumericType(operand) || IsDateTimeType(operand)));
      break;
    case kOpPlusSign:
      allowed = operand == kRuleNone || IsNumericType(operand) || IsDateTimeType(operand);
      break;
    default:
      allowed = false;
  }
  if (!allowed)
    FailIn("Type mismatch between '" + node.Text + "' operator and '" + node.Left->Text + "'");
  // The sign operators take the operand's whole shape; every other unary operator yields a 2-byte
  // boolean.
  if (node.OpCode == kOpNegate || node.OpCode == kOpPlusSign)
    ApplyShape(
        node, {node.Left->ValueType, node.Left->SubType, node.Left->ValueSize(), node.Left->Scale});
  else
    ApplyShape(node, {kFieldBoolean, 0, 2, 0});
}

void TTypeChecker::CheckBinary(TExpToken& node, bool namesAllowed) {
  // Only AND and OR make their operands boolean slots; the operands of comparisons and arithmetic
  // are never rewritten.
  const bool logical = node.OpCode == kOpAnd || node.OpCode == kOpOr;
  Check(&node, node.Left, namesAllowed, logical);
  Check(&node, node.Right, namesAllowed, logical);
  // Both orders are tried, so a string constant is converted whichever side the date value stands
  // on. This happens before the rule check, so BinaryOperandsAllowed sees the converted type.
  ConvertAgainstDateTime(*node.Left, *node.Right);
  ConvertAgainstDateTime(*node.Right, *node.Left);
  if (!BinaryOperandsAllowed(node.OpCode, RuleTypeOf(*node.Left), RuleTypeOf(*node.Right)))
    FailIn("Type mismatch between " + Describe(*node.Left) + " and " + Describe(*node.Right));
  ApplyShape(node, BinaryResultShape(node.OpCode, *node.Left, *node.Right));
}

void TTypeChecker::RewriteBoolean(TExpToken*& slot) {
  TExpTokenStack& pool = options_.Pool ? *options_.Pool : GlobalExpTokenStack();
  TExpToken* column = slot;
  TExpToken* truth = pool.Take();
  TExpToken* comparison = pool.Take();
  truth->NodeClass = kNodeConstant;
  truth->Text = "TRUE";
  truth->SetBoolean(true);
  comparison->NodeClass = kNodeBinary;
  comparison->OpCode = kOpEqual;
  comparison->Text = "=";
  comparison->Left = column;
  comparison->Right = truth;
  // The comparison takes the column's place under the column's parent. The column and TRUE hang
  // below it, and its height is computed from the new children.
  comparison->Parent = column->Parent;
  column->Parent = truth->Parent = comparison;
  comparison->Height = ExpHeightOf(*comparison);
  ApplyShape(*comparison, {kFieldBoolean, 0, 2, 0});
  // Writing through the slot makes the parent's pointer refer to the comparison instead of the
  // column.
  slot = comparison;
}

void TTypeChecker::Check(TExpToken* parent, TExpToken*& slot, bool namesAllowed, bool booleanSlot) {
  TExpToken& node = *slot;
  // Parent is set on every visit, which keeps invariant (3) for nodes that were moved or rebuilt.
  node.Parent = parent;
  switch (node.NodeClass) {
    case kNodeConstant:
      if (namesAllowed) OfferAsColumn(node);
      break;
    case kNodeColumn:
      CheckColumn(node);
      break;
    case kNodeUnary:
      CheckUnary(node, namesAllowed);
      break;
    case kNodeBinary:
    case kNodeStringMatch:
      CheckBinary(node, namesAllowed);
      break;
    case kNodeSubSelect: {
      // Without a resolver the answer is -1, so sub-selects are refused. An answer of 0 or of 2 or
      // more gives the "more than 1 column" message.
      const int columns = options_.Resolver ? options_.Resolver->BindSubSelect(node) : -1;
      if (columns < 0) FailIn("Sub-select queries are not allowed");
      if (columns != 1) FailIn("More than 1 column for sub-select  specified");
      break;
    }
    case kNodeFunction:
      CheckFunction(node, namesAllowed);
      break;
    case kNodePredicate:
      CheckPredicate(node, namesAllowed);
      break;
    default:
      FailIn("Internal error: unknown expression node '" + node.Text + "'");
  }
  // This is tested after the node's own check. A string constant that OfferAsColumn has just
  // turned into a boolean column is therefore rewritten as well.
  if (booleanSlot && options_.RewriteBooleanColumns && slot->NodeClass == kNodeColumn &&
      slot->ValueType == kFieldBoolean)
    RewriteBoolean(slot);
}

void CheckTypes(const TTypeCheckOptions& options, TExpToken* parent, TExpToken*& node) {
  TTypeChecker checker(options);
  // The top of the tree is always a boolean slot.
  checker.Check(parent, node, options.StringsMayBeColumns, true);
}

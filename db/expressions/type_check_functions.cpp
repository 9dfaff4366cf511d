// CheckTypes for functions (class 10) and extended predicates (class 12). Argument positions
// follow the parser: SUBSTRING (s, from, for), REPLACE (search, with, in), POS and OCCURS
// (search, in), TRIM (character, from), CAST (operand, type arguments...), ROUND (x, to),
// IF (condition, then, else), IFNULL (x, then, else), TEXTSEARCH (words, column), predicates
// (left, values...).
#include <algorithm>

#include "db/expressions/exp_tree_text.h"
#include "db/expressions/type_check_internal.h"
#include "db/expressions/type_groups.h"

namespace {

// Tests the rule type against the kStrings mask; an untyped node does not count.
bool IsStringLike(const TExpToken& node) {
  return InMask(kStrings, RuleTypeOf(node));
}
// Untyped nodes pass, so NULL and parameters are accepted wherever a string argument is required.
bool IsStringOrNone(const TExpToken& node) {
  return RuleTypeOf(node) == kRuleNone || IsStringLike(node);
}
// A null pointer answers false, so a missing argument fails the same test as a wrong one.
// Parameters and NULL are refused even when their type is an integer type.
bool IsIntegerConstant(const TExpToken* node) {
  return node && node->NodeClass == kNodeConstant && !node->IsParam && !node->IsNull &&
         (node->ValueType == kFieldInteger || node->ValueType == kFieldLargeInt ||
          node->ValueType == kFieldSmallInt || node->ValueType == kFieldWord);
}
// Every type other than LargeInt and Integer is read through SmallIntValue; IsIntegerConstant
// limits that to kFieldSmallInt and kFieldWord.
int64_t ConstantInteger(const TExpToken& node) {
  return node.ValueType == kFieldLargeInt  ? node.LargeIntValue()
         : node.ValueType == kFieldInteger ? node.IntegerValue()
                                           : node.SmallIntValue();
}

// The operator's name is upper-cased byte by byte for use in messages.
std::string UpperName(const TExpToken& node) {
  std::string name = ExpOpName(node.OpCode);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

}  // namespace

void TTypeChecker::CheckFunction(TExpToken& node, bool namesAllowed) {
  std::vector<TExpToken*>& args = node.Args;
  const std::string name = UpperName(node);
  // check skips a missing or null argument. arg answers null past the end, and rule answers
  // kRuleNone for such an argument. The cases that dereference first, or arg(n), rely on the
  // parser having supplied that argument.
  auto check = [&](size_t index, bool names) {
    if (index < args.size() && args[index]) Check(&node, args[index], names, false);
  };
  auto arg = [&](size_t index) -> TExpToken* {
    return index < args.size() ? args[index] : nullptr;
  };
  auto rule = [&](size_t index) { return arg(index) ? RuleTypeOf(*arg(index)) : kRuleNone; };
  TExpToken* first = arg(0);
  switch (node.OpCode) {
    // SUM widens the type: smallint and word become integer, and integer becomes largeint. An
    // integer column therefore sums into a largeint of FixedSizeOf(kFieldLargeInt) bytes. The
    // subtype is kept only when the type is unchanged.
    case kOpSum:
    case kOpRunSum: {
      check(0, namesAllowed);
      if (!IsNumericType(rule(0)))
        FailIn(name + " aggregate function must contain a numeric expression");
      uint8_t type = first->ValueType;
      if (type == kFieldSmallInt || type == kFieldWord)
        type = kFieldInteger;
      else if (type == kFieldInteger)
        type = kFieldLargeInt;
      ApplyShape(node, {type, type == first->ValueType ? first->SubType : uint8_t{0},
                        FixedSizeOf(type), first->Scale});
      return;
    }
    // COUNT is a 4-byte integer whatever its argument, including when there is none.
    case kOpCount:
      check(0, namesAllowed);
      ApplyShape(node, {kFieldInteger, 0, 4, 0});
      return;
    case kOpMin:
    case kOpMax:
    case kOpAvg: {
      check(0, namesAllowed);
      if (!IsNumericType(rule(0)) && !IsDateTimeType(rule(0)))
        FailIn(name +
               " aggregate function must contain a numeric, date, time, or timestamp expression");
      uint8_t type = first->ValueType;
      // The auto-increment subtype is dropped from the result. AVG of any integer kind becomes a
      // float.
      uint8_t subType = first->SubType == kSubtypeAutoIncrement ? 0 : first->SubType;
      if (node.OpCode == kOpAvg && IsIntegerKind(type)) type = kFieldFloat, subType = 0;
      ApplyShape(node, {type, subType, FixedSizeOf(type), first->Scale});
      return;
    }
    // An untyped argument yields a string result that keeps the argument's size and subtype.
    case kOpUpper:
    case kOpLower:
      check(0, namesAllowed);
      if (!IsStringOrNone(*first))
        FailIn("Type mismatch between " + name + " function and function argument");
      ApplyShape(node, {first->ValueType ? first->ValueType : kFieldString, first->SubType,
                        first->ValueSize(), 0});
      return;
    case kOpLength:
      check(0, namesAllowed);
      if (!IsStringOrNone(*first))
        FailIn("Type mismatch between LENGTH function and function argument");
      ApplyShape(node, {kFieldInteger, 0, 4, 0});
      return;
    // Only the string argument may name a column; FROM and FOR never do. FOR is optional, so it is
    // tested only when present.
    case kOpSubstring:
      check(0, namesAllowed);
      check(1, false);
      check(2, false);
      if (!IsStringOrNone(*first))
        FailIn("Expression argument of SUBSTRING function must be a string or memo");
      if (rule(1) != kRuleNone && !IsIntegerKind(rule(1)))
        FailIn("FROM argument of SUBSTRING function must be an integer value");
      if (arg(2) && rule(2) != kRuleNone && !IsIntegerKind(rule(2)))
        FailIn("FOR argument of SUBSTRING function must be an integer value");
      ApplyShape(node, {first->ValueType ? first->ValueType : kFieldString, first->SubType,
                        first->ValueSize(), 0});
      return;
    // Only the IN argument may name a column. The checks run IN first, so its error is the one
    // reported when several arguments are wrong.
    case kOpReplace:
      check(0, false);
      check(1, false);
      check(2, namesAllowed);
      if (!IsStringOrNone(*arg(2)))
        FailIn("IN argument of REPLACE function must be a string or memo");
      if (!IsStringOrNone(*arg(0)))
        FailIn("Type mismatch between REPLACE function and search string argument");
      if (!IsStringOrNone(*arg(1)))
        FailIn("Type mismatch between REPLACE function and WITH string argument");
      ApplyShape(node, {arg(2)->ValueType ? arg(2)->ValueType : kFieldString, arg(2)->SubType,
                        arg(2)->ValueSize(), 0});
      return;
    case kOpPos:
    case kOpOccurs:
      check(0, false);
      check(1, namesAllowed);
      if (!IsStringOrNone(*arg(1)))
        FailIn("Type mismatch between " + name + " function and IN argument");
      if (!IsStringOrNone(*arg(0)))
        FailIn("Type mismatch between " + name + " function and search string argument");
      ApplyShape(node, {kFieldInteger, 0, 4, 0});
      return;
    // The result takes the shape of the FROM argument; the trim character must be a one-character
    // string constant.
    case kOpTrimLeading:
    case kOpTrimTrailing:
    case kOpTrimBoth:
      check(0, namesAllowed);
      check(1, namesAllowed);
      if (!IsStringOrNone(*arg(1)))
        FailIn("FROM argument of TRIM function must be a string or memo");
      if (!IsStringConstant(*arg(0)) || arg(0)->StringValue().size() != 1)
        FailIn("Trim character argument of TRIM function must be a single character constant");
      ApplyShape(node, {arg(1)->ValueType ? arg(1)->ValueType : kFieldString, arg(1)->SubType,
                        arg(1)->ValueSize(), 0});
      return;
    // The parser has already put the target type in node.ValueType; CheckCast validates it against
    // the operand and sets the size and scale.
    case kOpCast:
      check(0, namesAllowed);
      CheckCast(node);
      return;
    case kOpAbs:
      check(0, namesAllowed);
      if (rule(0) != kRuleNone && !IsNumericType(rule(0)))
        FailIn(
            "Expression argument of ABS function must be an integer, floating-point, or BCD "
            "type");
      ApplyShape(node, {first->ValueType, first->SubType, first->ValueSize(), first->Scale});
      return;
    // The decimal places, when given, must be a non-parameter integer constant from 0 to 32
    // inclusive. The result keeps the shape of the argument.
    case kOpRound:
      check(0, namesAllowed);
      if (rule(0) != kRuleNone && rule(0) != kFieldFloat && rule(0) != kFieldBcd)
        FailIn("Expression argument of ROUND function must be a floating-point or BCD type");
      if (arg(1)) {
        check(1, false);
        if (!IsIntegerConstant(arg(1)))
          FailIn("Decimal places argument of ROUND function must be an integer constant");
        const int64_t places = ConstantInteger(*arg(1));
        if (places < 0 || places > 32)
          FailIn(
              "Decimal places argument of ROUND function must be an integer constant between "
              "0 and 32");
      }
      ApplyShape(node, {first->ValueType, first->SubType, first->ValueSize(), first->Scale});
      return;
    // The condition is not part of the common type (from = 1). The then and else arguments may
    // always name columns, whatever namesAllowed says.
    case kOpIf:
      check(0, false);
      check(1, true);
      check(2, true);
      if (rule(0) != kRuleNone && rule(0) != kFieldBoolean)
        FailIn("First expression argument of IF function must be a boolean type");
      CheckCommonType(node, name, 1);
      return;
    // IFNULL's first argument is checked but left out of the common type, which is taken from its
    // then and else arguments only.
    case kOpIfNull:
      check(0, namesAllowed);
      check(1, true);
      check(2, true);
      CheckCommonType(node, name, 1);
      return;
    // Every COALESCE argument shares the common type, and none of them may name a column.
    case kOpCoalesce:
      for (size_t i = 0; i < args.size(); ++i) check(i, false);
      CheckCommonType(node, name, 0);
      return;
    case kOpTextSearch:
    case kOpTextOccurs: {
      check(0, false);
      check(1, true);
      if (!IsStringOrNone(*arg(0)))
        FailIn("Type mismatch between " + name + " function and search text function argument");
      if (!IsStringConstant(*arg(0)))
        FailIn(name + " search text function argument must be a string constant");
      // The column argument must be a real string-typed column; an untyped argument fails
      // IsStringLike.
      if (arg(1)->NodeClass != kNodeColumn)
        FailIn(name + " function column argument must be a valid column name");
      if (!IsStringLike(*arg(1)))
        FailIn("Type mismatch between " + name + " function and column function argument");
      if (node.OpCode == kOpTextSearch)
        ApplyShape(node, {kFieldBoolean, 0, 2, 0});
      else
        ApplyShape(node, {kFieldInteger, 0, 4, 0});
      return;
    }
    case kOpLastAutoInc:
    case kOpIdentCurrent:
      check(0, false);
      if (!IsStringOrNone(*arg(0)))
        FailIn("Type mismatch between " + name + " function and table name function argument");
      if (!IsStringConstant(*arg(0)))
        FailIn(name + " table name function argument must be a string constant");
      ApplyShape(node, {kFieldInteger, 0, 4, 0});
      return;
    default:
      // The EXTRACT opcodes form one contiguous range. A string constant is first converted to
      // whichever date type reads it, so the type test that follows sees a date type.
      if (node.OpCode >= kOpExtractYear && node.OpCode <= kOpExtractSecond) {
        check(0, namesAllowed);
        if (IsStringConstant(*first) && !ConvertToAnyDateTime(*first))
          FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp");
        if (rule(0) != kRuleNone && !IsDateTimeType(rule(0)))
          FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp");
        ApplyShape(node, {kFieldInteger, 0, 4, 0});
        return;
      }
      FailIn("Unknown function '" + node.Text + "'");
  }
}

// Args[0] is the operand. The optional Args[1] and Args[2] are the type arguments, whose meaning
// depends on the target type. The size starts at the target's fixed size.
void TTypeChecker::CheckCast(TExpToken& node) {
  const TExpToken& operand = *node.Args[0];
  const TExpToken* first = node.Args.size() > 1 ? node.Args[1] : nullptr;
  const TExpToken* second = node.Args.size() > 2 ? node.Args[2] : nullptr;
  if (!CastAllowed(node.ValueType, RuleTypeOf(operand)))
    FailIn("Type mismatch between " + Describe(operand) + " and AS argument");
  int32_t size = FixedSizeOf(node.ValueType);
  uint8_t scale = 0;
  switch (node.ValueType) {
    case kFieldString:
    case kFieldBytes:
    case kFieldVarBytes: {
      if (!first) {
        // Without a length, an untyped operand gets size 10; any other operand passes on its own
        // size.
        size = RuleTypeOf(operand) == kRuleNone ? 10 : operand.ValueSize();
        break;
      }
      if (!IsIntegerConstant(first)) FailIn("Length argument must be an integer");
      const int64_t length = ConstantInteger(*first);
      if (length < 1 || length > 250)
        FailIn("Length argument must be an integer greater than 0 and less than or equal to 250");
      // A string gets one extra byte, so a length of 20 gives size 21 for kFieldString and 20 for
      // the byte types.
      size = static_cast<int32_t>(length) + (node.ValueType == kFieldString ? 1 : 0);
      break;
    }
    case kFieldBcd:
      // Only the second type argument, the scale, is checked, and it must lie in 0..4. A BCD cast
      // without it keeps scale 0.
      if (second) {
        if (!IsIntegerConstant(second)) FailIn("Scale argument must be an integer");
        const int64_t places = ConstantInteger(*second);
        if (places < 0 || places > 4)
          Fail(
              "Scale argument must be an integer less than or equal to 4 but greater than or "
              "equal to 0 for the BCD data type " +
              Context());
        scale = static_cast<uint8_t>(places);
      }
      break;
    case kFieldBlob:
      // The size is 8 whether or not type arguments are given. With arguments, the second must be
      // 1, 2, 3, 5 or 7, and the subtype becomes 21 plus that value; 3 gives subtype 24.
      size = 8;
      if (first) {
        if (!IsIntegerConstant(first)) FailIn("First BLOB type argument must be an integer");
        if (!IsIntegerConstant(second)) FailIn("BLOB type argument must be an integer");
        const int64_t blobType = ConstantInteger(*second);
        if (blobType != 1 && blobType != 2 && blobType != 3 && blobType != 5 && blobType != 7)
          FailIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7");
        node.SubType = static_cast<uint8_t>(21 + blobType);
      }
      break;
    default:
      break;
  }
  // The scale is 0 for every target except a BCD with a scale argument.
  node.Scale = scale;
  node.SetValueSize(size);
}

void TTypeChecker::CheckCommonType(TExpToken& node, const std::string& name, size_t from) {
  const TExpToken* typed = nullptr;
  bool anyBlob = false;
  int32_t largest = 0;
  // Each argument must be equality-comparable with the next one, so a chain a, b, c checks a with
  // b and b with c. typed records the first argument that has a type.
  for (size_t i = from; i < node.Args.size(); ++i) {
    const TExpToken& value = *node.Args[i];
    if (RuleTypeOf(value) != kRuleNone && !typed) typed = &value;
    if (value.ValueType == kFieldBlob) anyBlob = true;
    largest = std::max(largest, value.ValueSize());
    if (i + 1 < node.Args.size() &&
        !BinaryOperandsAllowed(kOpEqual, RuleTypeOf(value), RuleTypeOf(*node.Args[i + 1])))
      FailIn("Type mismatch between " + name + " expression arguments");
  }
  // The check fails when every argument is untyped, because no result type can be chosen.
  if (!typed)
    Fail("At least one of the " + name + " expression arguments in " + Context() +
         " must be a non-NULL value");
  const TExpToken& lead = *node.Args[from];
  // The shape comes from the first argument in the range when it is typed, otherwise from the
  // first typed argument.
  const TExpToken& shape = RuleTypeOf(lead) == kRuleNone ? *typed : lead;
  int32_t size = shape.ValueSize();
  // A string result is widened to the largest argument size, unless any argument is a BLOB. Sizes
  // 11 and 31 give 31.
  if (shape.ValueType == kFieldString && !anyBlob) size = largest;
  ApplyShape(node, {shape.ValueType, shape.SubType, size, shape.Scale});
}

void TTypeChecker::CheckPredicate(TExpToken& node, bool namesAllowed) {
  std::vector<TExpToken*>& args = node.Args;
  const std::string name = UpperName(node);
  // Only the left operand may name a column; the values after it never do.
  Check(&node, args[0], namesAllowed, false);
  const TExpToken& left = *args[0];
  auto mismatch = [&](const TExpToken& operand) {
    FailIn("Type mismatch between " + name + " operator and expression '" + operand.Text + "'");
  };
  switch (node.OpCode) {
    case kOpLike:
    case kOpNotLike:
      Check(&node, args[1], false, false);
      if (!IsStringOrNone(left)) mismatch(left);
      if (!IsStringOrNone(*args[1])) mismatch(*args[1]);
      break;
    // The sub-select's single column must be equality-comparable with the left operand.
    case kOpInSelect:
    case kOpNotInSelect:
      Check(&node, args[1], false, false);
      if (!BinaryOperandsAllowed(kOpEqual, RuleTypeOf(left), RuleTypeOf(*args[1])))
        mismatch(*args[1]);
      break;
    default:  // IN and BETWEEN with their negations
      for (size_t i = 1; i < args.size(); ++i) {
        Check(&node, args[i], false, false);
        // A string constant among the values is converted to the left operand's date type before
        // the comparison test. A date on the value side does not convert the left operand.
        ConvertAgainstDateTime(left, *args[i]);
        if (!BinaryOperandsAllowed(kOpEqual, RuleTypeOf(left), RuleTypeOf(*args[i])))
          mismatch(*args[i]);
      }
  }
  ApplyShape(node, {kFieldBoolean, 0, 2, 0});
}

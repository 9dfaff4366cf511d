// Compilation and running of filter programs. The in-place comparisons mirror CompareForOp
// (evaluate_values.cpp) and the string match of the evaluator for the operand types they
// accept; everything else runs through the evaluator.
#include "db/expressions/filter_program.h"

#include <cstring>

#include "db/expressions/evaluate_values.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/data/field_types.h"
#include "db/storage/locale/locale_compare.h"

namespace {

// Types whose values compare as 64-bit integers with each other (NumberOf gives kInteger).
bool IsIntegerNumber(uint8_t type) {
  // Boolean counts as an integer number here; ReadInteger reads it as a 16-bit value and turns any
  // nonzero value into 1.
  return type == kFieldBoolean || type == kFieldSmallInt || type == kFieldInteger ||
         type == kFieldWord || type == kFieldInt32 || type == kFieldLargeInt;
}

// Adds date and time, which the record holds as 32-bit integers; IntegerComparable only pairs them
// with their own type.
bool IsIntegerValued(uint8_t type) {
  return IsIntegerNumber(type) || type == kFieldDate || type == kFieldTime;
}

// Two integer-valued types CompareValues orders by their integer values.
bool IntegerComparable(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return true;  // the NULL constant: only the NULL rules apply
  if (IsIntegerNumber(a)) return IsIntegerNumber(b);
  return a == b;  // date with date, time with time
}

bool IsNullConstant(const TExpToken& node) {
  return node.NodeClass == kNodeConstant && IsNullValue(node);
}

// Copies sizeof(T) bytes from any position in the record image, so a field at an odd offset needs
// no alignment.
template <typename T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// Compiles the whole tree once; steps_ starts empty, so the root's step gets index 0, where Run
// starts.
TFilterProgram::TFilterProgram(const TExpToken& root, TEvalEnvironment* env, uint16_t sortId,
                               uint16_t languageId, TExpTokenStack& pool)
    : env_(env),
      sort_id_(sortId),
      language_id_(languageId),
      evaluator_(env, sortId, languageId, pool) {
  Compile(root);
}

uint32_t TFilterProgram::Compile(const TExpToken& node) {
  // The slot is reserved before the children compile so each parent's index is below its
  // children's; the step is stored by index at the end because the children's emplace_back may
  // reallocate steps_ and invalidate any reference into it.
  const uint32_t index = static_cast<uint32_t>(steps_.size());
  steps_.emplace_back();
  TStep step;
  step.Node = &node;
  // AND and OR become steps only when both sides exist; a node missing a side falls through to
  // kTree.
  if (node.NodeClass == kNodeBinary && (node.OpCode == kOpAnd || node.OpCode == kOpOr) &&
      node.Left && node.Right) {
    step.Kind = node.OpCode == kOpAnd ? TStep::kAnd : TStep::kOr;
    step.Left = Compile(*node.Left);
    step.Right = Compile(*node.Right);
  } else if (node.NodeClass == kNodeUnary && node.OpCode == kOpNot && node.Left) {
    step.Kind = TStep::kNot;
    step.Left = Compile(*node.Left);
  } else if (node.NodeClass == kNodeBinary && node.OpCode >= kOpEqual &&
             node.OpCode <= kOpLessEqual && CompileComparison(node, step)) {
    // Counts the comparisons and string matches that run in place on the record image instead of
    // through the evaluator.
    ++compiled_terms_;
  } else if (node.NodeClass == kNodeStringMatch && CompileStringMatch(node, step)) {
    ++compiled_terms_;
  } else {
    step.Kind = TStep::kTree;
  }
  steps_[index] = step;
  return index;
}

// Accepts a non-parameter integer-valued constant or NULL, an integer-valued column whose image
// offset the environment supplies, or LENGTH of such a text column; anything else returns false
// and the comparison runs through the evaluator.
bool TFilterProgram::IntegerOperand(const TExpToken& node, TOperand& operand) {
  if (node.NodeClass == kNodeConstant && !node.IsParam) {
    if (IsNullValue(node)) {
      operand.Null = true;
      operand.Type = node.ValueType;
      // An untyped NULL (type 0) is accepted too; IntegerComparable lets it pair with any type.
      return node.ValueType == 0 || IsIntegerValued(node.ValueType);
    }
    if (!IsIntegerValued(node.ValueType)) return false;
    operand.Type = node.ValueType;
    operand.Integer = IntegerOf(node);
    return true;
  }
  size_t offset = 0;
  if (node.NodeClass == kNodeColumn && IsIntegerValued(node.ValueType) && env_ &&
      env_->ColumnImage(node, offset)) {
    operand.Kind = TOperand::kIntegerColumn;
    operand.Type = node.ValueType;
    operand.Offset = offset;
    return true;
  }
  // LENGTH(column) is read straight from the record as the strnlen of the column's text, bounded
  // by MaxLength, with the text column's offset and length copied from TextOperand.
  if (node.NodeClass == kNodeFunction && node.OpCode == kOpLength && node.Args.size() == 1) {
    TOperand text;
    if (!TextOperand(*node.Args[0], text) || text.Kind != TOperand::kTextColumn) return false;
    operand = text;
    operand.Kind = TOperand::kLengthOfText;
    operand.Type = kFieldInteger;
    return true;
  }
  return false;
}

// Accepts a non-parameter string or NULL constant, or a string column with a positive size; the
// size check keeps MaxLength from wrapping around when one is subtracted from a zero size.
bool TFilterProgram::TextOperand(const TExpToken& node, TOperand& operand) {
  if (node.NodeClass == kNodeConstant && !node.IsParam) {
    if (node.ValueType != kFieldString && !IsNullValue(node)) return false;
    operand.Null = IsNullValue(node);
    operand.Text = TextOf(node);
    return true;
  }
  size_t offset = 0;
  if (node.NodeClass == kNodeColumn && node.ValueType == kFieldString && node.ValueSize() > 0 &&
      env_ && env_->ColumnImage(node, offset)) {
    operand.Kind = TOperand::kTextColumn;
    operand.Offset = offset;
    operand.MaxLength = static_cast<size_t>(node.ValueSize()) - 1;
    return true;
  }
  return false;
}

// Chooses the comparison kind as CompareValues would: text when either side is text, otherwise
// float when either side is float, otherwise integer; the step runs in place only when both
// operands can be read from the record image or held as constants.
bool TFilterProgram::CompileComparison(const TExpToken& node, TStep& step) {
  if (!node.Left || !node.Right) return false;
  step.Op = node.OpCode;
  step.NoCase = node.NoCase != 0;
  const TExpToken& left = *node.Left;
  const TExpToken& right = *node.Right;
  // Text when either side is text, as CompareValues decides; the other side must then be text
  // or the NULL constant.
  const bool leftText = left.ValueType == kFieldString;
  const bool rightText = right.ValueType == kFieldString;
  if (leftText || rightText) {
    if ((!leftText && !IsNullConstant(left)) || (!rightText && !IsNullConstant(right)))
      return false;
    step.Kind = TStep::kTextCompare;
    return TextOperand(left, step.A) && TextOperand(right, step.B);
  }
  // A float with another number compares as doubles (CompareNumbers).
  if (left.ValueType == kFieldFloat || right.ValueType == kFieldFloat) {
    step.Kind = TStep::kFloatCompare;
    return FloatOperand(left, step.A) && FloatOperand(right, step.B);
  }
  step.Kind = TStep::kIntegerCompare;
  // A date column against an integer constant, for example, fails IntegerComparable and is left to
  // the evaluator.
  return IntegerOperand(left, step.A) && IntegerOperand(right, step.B) &&
         IntegerComparable(step.A.Type, step.B.Type);
}

// Accepts a non-parameter constant that NumberOf reads, held as a double, a float column, or an
// integer-number column, which RunFloatCompare reads as an integer and widens.
bool TFilterProgram::FloatOperand(const TExpToken& node, TOperand& operand) {
  if (node.NodeClass == kNodeConstant && !node.IsParam) {
    if (IsNullValue(node)) {
      operand.Null = true;
      return true;
    }
    TNumber number;
    if (!NumberOf(node, number)) return false;
    operand.Float = NumberAsDouble(number);
    return true;
  }
  size_t offset = 0;
  if (node.NodeClass == kNodeColumn && node.ValueType == kFieldFloat && env_ &&
      env_->ColumnImage(node, offset)) {
    operand.Kind = TOperand::kFloatColumn;
    operand.Offset = offset;
    return true;
  }
  // Integer columns (not dates or times, which compare as timestamps).
  return IsIntegerNumber(node.ValueType) && node.NodeClass == kNodeColumn &&
         IntegerOperand(node, operand);
}

// Takes its operands from Left and Right, or failing those from the first two Args; both must be
// text or the NULL constant.
bool TFilterProgram::CompileStringMatch(const TExpToken& node, TStep& step) {
  const TExpToken* left = node.Left ? node.Left : (node.Args.size() > 0 ? node.Args[0] : nullptr);
  const TExpToken* right =
      node.Right ? node.Right : (node.Args.size() > 1 ? node.Args[1] : nullptr);
  if (!left || !right) return false;
  // Operands of another type than text go through the evaluator's reading of their bytes.
  if ((left->ValueType != kFieldString && !IsNullConstant(*left)) ||
      (right->ValueType != kFieldString && !IsNullConstant(*right)))
    return false;
  step.Kind = TStep::kTextMatch;
  step.NoCase = node.NoCase != 0;
  // Equal and LIKE keep the match result; any other opcode inverts it in RunTextMatch.
  step.WantEqual = node.OpCode == kOpEqual || node.OpCode == kOpLike;
  // Zero or a negative PartialLength means the whole texts are compared.
  step.PartialLength = node.PartialLength > 0 ? static_cast<size_t>(node.PartialLength) : 0;
  return TextOperand(*left, step.A) && TextOperand(*right, step.B);
}

// Evaluates the step at index against one record image; in-place kinds never touch the evaluator,
// and kTree hands the step's subtree to evaluator_.Holds.
bool TFilterProgram::Run(uint32_t index, const uint8_t* record) {
  const TStep& step = steps_[index];
  switch (step.Kind) {
    case TStep::kAnd:  // right first, as the evaluator does
      // Short-circuits: the left side is evaluated only when the right side holds.
      return Run(step.Right, record) && Run(step.Left, record);
    case TStep::kOr:
      return Run(step.Right, record) || Run(step.Left, record);
    case TStep::kNot:
      return !Run(step.Left, record);
    case TStep::kIntegerCompare:
      return RunIntegerCompare(step, record);
    case TStep::kFloatCompare:
      return RunFloatCompare(step, record);
    case TStep::kTextCompare:
      return RunTextCompare(step, record);
    case TStep::kTextMatch:
      return RunTextMatch(step, record);
    case TStep::kTree:
      break;
  }
  return evaluator_.Holds(*step.Node, record);
}

// A column's byte at Offset is its flag, zero meaning NULL, and the value follows at Offset + 1;
// constants return their stored value and flag without reading the record.
TFilterProgram::TRead TFilterProgram::ReadInteger(const uint8_t* record, const TOperand& operand) {
  if (operand.Kind == TOperand::kConstant) return {operand.Integer, operand.Null};
  const uint8_t* at = record + operand.Offset;
  if (at[0] == 0) return {0, true};
  if (operand.Kind == TOperand::kLengthOfText)
    return {static_cast<int64_t>(strnlen(reinterpret_cast<const char*>(at + 1), operand.MaxLength)),
            false};
  switch (operand.Type) {
    case kFieldBoolean:
      return {Load<uint16_t>(at + 1) != 0, false};
    case kFieldSmallInt:
      return {Load<int16_t>(at + 1), false};
    case kFieldWord:
      return {Load<uint16_t>(at + 1), false};
    case kFieldLargeInt:
      return {Load<int64_t>(at + 1), false};
    default:  // date, integer, time, 32-bit integer
      return {Load<int32_t>(at + 1), false};
  }
}

bool TFilterProgram::RunIntegerCompare(const TStep& step, const uint8_t* record) const {
  const TRead a = ReadInteger(record, step.A), b = ReadInteger(record, step.B);
  // Equal holds only for two NULLs and not-equal for exactly one, so NULL = NULL is true and NULL
  // <> 5 is true, while an ordering is false against one NULL and, for two NULLs, holds exactly
  // when it holds for equal values.
  if (a.Null || b.Null) {
    if (step.Op == kOpEqual) return a.Null && b.Null;
    if (step.Op == kOpNotEqual) return a.Null != b.Null;
    // Orderings: false against exactly one NULL; two NULLs compare equal zero-filled values.
    return a.Null == b.Null && OrderHolds(step.Op, 0);
  }
  return OrderHolds(step.Op, Order(a.Value, b.Value));
}

bool TFilterProgram::RunFloatCompare(const TStep& step, const uint8_t* record) const {
  // Returns the NULL flag and writes the value; operands that are neither constants nor float
  // columns read through ReadInteger and widen to double.
  auto read = [record](const TOperand& operand, double& value) {
    if (operand.Kind == TOperand::kConstant) {
      value = operand.Float;
      return operand.Null;
    }
    if (operand.Kind != TOperand::kFloatColumn) {
      const TRead integer = ReadInteger(record, operand);
      value = static_cast<double>(integer.Value);
      return integer.Null;
    }
    const uint8_t* at = record + operand.Offset;
    if (at[0] == 0) return true;
    value = Load<double>(at + 1);
    return false;
  };
  double a = 0, b = 0;
  const bool aNull = read(step.A, a), bNull = read(step.B, b);
  if (aNull || bNull) {
    if (step.Op == kOpEqual) return aNull && bNull;
    if (step.Op == kOpNotEqual) return aNull != bNull;
    return aNull == bNull && OrderHolds(step.Op, 0);
  }
  return OrderHolds(step.Op, Order(a, b));
}

namespace {

// The text and NULL flag of a text operand in record.
std::string_view TextIn(const uint8_t* record, bool constant, std::string_view text, size_t offset,
                        size_t maxLength, bool& null) {
  // For a constant the null flag is left as the caller seeded it; a column reads its flag byte and
  // then its text up to the first zero byte or MaxLength bytes.
  if (constant) return text;
  const uint8_t* at = record + offset;
  null = at[0] == 0;
  if (null) return {};
  const char* value = reinterpret_cast<const char*>(at + 1);
  return {value, strnlen(value, maxLength)};
}

}  // namespace

bool TFilterProgram::RunTextCompare(const TStep& step, const uint8_t* record) const {
  // Seeded from the operands so a NULL constant keeps its flag, since TextIn overwrites it only
  // for columns.
  bool aNull = step.A.Null, bNull = step.B.Null;
  const std::string_view a = TextIn(record, step.A.Kind == TOperand::kConstant, step.A.Text,
                                    step.A.Offset, step.A.MaxLength, aNull);
  const std::string_view b = TextIn(record, step.B.Kind == TOperand::kConstant, step.B.Text,
                                    step.B.Offset, step.B.MaxLength, bNull);
  // Only equal and not-equal treat NULL apart; orderings fall through and compare a NULL side as
  // empty text.
  if ((aNull || bNull) && (step.Op == kOpEqual || step.Op == kOpNotEqual))
    return step.Op == kOpEqual ? aNull && bNull : aNull != bNull;
  // A NULL text orders as the empty one.
  int order;
  // With no language and case-sensitive, texts compare bytewise via string_view::compare, reduced
  // to an order by Order; otherwise LocaleCompare orders them by the language, sort and case flag.
  if (language_id_ == 0 && !step.NoCase)
    order = Order(a.compare(b), 0);
  else
    order = LocaleCompare(language_id_, sort_id_, a, b, step.NoCase);
  return OrderHolds(step.Op, order);
}

bool TFilterProgram::RunTextMatch(const TStep& step, const uint8_t* record) const {
  bool aNull = step.A.Null, bNull = step.B.Null;
  std::string_view a = TextIn(record, step.A.Kind == TOperand::kConstant, step.A.Text,
                              step.A.Offset, step.A.MaxLength, aNull);
  std::string_view b = TextIn(record, step.B.Kind == TOperand::kConstant, step.B.Text,
                              step.B.Offset, step.B.MaxLength, bNull);
  bool equal;
  // A NULL side matches only another NULL, so with WantEqual false a NULL against a non-NULL text
  // holds.
  if (aNull || bNull) {
    equal = aNull && bNull;
  } else {
    // Only the first PartialLength bytes are compared; with 3, "ABCD" and "ABCX" both cut to "ABC"
    // and match, and substr keeps shorter texts whole.
    if (step.PartialLength > 0) {
      a = a.substr(0, step.PartialLength);
      b = b.substr(0, step.PartialLength);
    }
    if (language_id_ == 0 && !step.NoCase)
      equal = a == b;
    else
      equal = LocaleCompare(language_id_, sort_id_, a, b, step.NoCase) == 0;
  }
  return step.WantEqual ? equal : !equal;
}

// ExpTreeShapeFault: the shape check of trees read from outside (see the header's table).
#include "db/expressions/exp_tree_check.h"

#include <limits>

#include "db/expressions/type_groups.h"
#include "db/storage/data/field_types.h"

namespace {

// Upper bound for argument lists that have no fixed maximum (IN, COALESCE); a size test against it
// never fails, so only the minimum limits such lists.
constexpr size_t kMany = std::numeric_limits<size_t>::max();

// Relies on the comparison codes being one contiguous range from kOpEqual to kOpLessEqual.
bool IsComparison(uint8_t op) {
  return op >= kOpEqual && op <= kOpLessEqual;
}

// Bytes of a non-null constant of a fixed-width type; 0 for types whose size varies. An
// internal value is a constant of its own fixed size, though no column type takes it.
int32_t FixedWidthOf(uint8_t type) {
  return type == kFieldInternal ? 10 : FixedSizeOf(type);
}

// Null constants, parameters and untyped constants (ValueType 0) carry no value to check, so they
// pass.
std::string ConstantFault(const TExpToken& node) {
  if (node.IsNull || node.IsParam || node.ValueType == 0) return {};
  int32_t width = FixedWidthOf(node.ValueType);
  // A fixed-width value must be exactly its width: a type of 8 bytes whose value holds 4 yields
  // the message naming both numbers.
  if (width != 0)
    return node.ValueSize() == width
               ? std::string()
               : "constant of type " + std::to_string(node.ValueType) + " with a value of " +
                     std::to_string(node.ValueSize()) + " bytes";
  // Strings, and blobs of the memo subtype, must end in a zero byte. For example, "ab" stored as
  // the three bytes a, b, 0 passes, while the same text in two bytes fails.
  bool terminated = node.ValueType == kFieldString ||
                    (node.ValueType == kFieldBlob && node.SubType == kSubtypeMemo);
  // The size test comes first so that an empty value is rejected before its last byte is indexed.
  if (terminated && (node.ValueSize() < 1 || node.Value()[node.ValueSize() - 1] != 0))
    return "text constant without its terminating zero";
  return {};
}

// Judges one node only, without following its links; ExpTreeShapeFault walks the tree. A case
// whose op belongs to its class returns its verdict directly, and an unknown op breaks out to the
// closing "unknown operator" message.
std::string NodeFault(const TExpToken& node) {
  // The argument-list form never uses Child.
  if (node.Child) return "node with a third link";
  for (const TExpToken* arg : node.Args)
    if (!arg) return "missing argument";
  // A ValueType of 0 is accepted as untyped.
  if (!IsValidFieldType(node.ValueType) && node.ValueType != 0)
    return "unknown value type " + std::to_string(node.ValueType);
  bool operands = node.Left || node.Right;
  size_t minimum = 0, maximum = 0;
  switch (node.NodeClass) {
    case kNodeUnary:
      if (node.OpCode != kOpIsNull && node.OpCode != kOpIsNotNull && node.OpCode != kOpNot &&
          node.OpCode != kOpNegate && node.OpCode != kOpPlusSign)
        break;
      if (!node.Left || node.Right || !node.Args.empty())
        return "unary operator without one operand";
      return {};
    case kNodeBinary:
      if (!IsComparison(node.OpCode) && node.OpCode != kOpAnd && node.OpCode != kOpOr &&
          (node.OpCode < kOpAdd || node.OpCode > kOpDivide))
        break;
      if (!node.Left || !node.Right || !node.Args.empty()) return "operator without two operands";
      return {};
    case kNodeStringMatch:
      if (node.OpCode != kOpEqual && node.OpCode != kOpNotEqual && node.OpCode != kOpLike &&
          node.OpCode != kOpNotLike)
        break;
      // Either Left and Right with no Args, or exactly two Args with no operand links. For
      // example, two Args plus a Left link fails.
      if (node.Args.empty() ? !(node.Left && node.Right) : (operands || node.Args.size() != 2))
        return "string match without two operands";
      return {};
    case kNodeColumn:
    case kNodeConstant:
      if (operands || !node.Args.empty()) return "value with operands";
      return node.NodeClass == kNodeConstant ? ConstantFault(node) : std::string();
    case kNodeFunction:
    case kNodePredicate:
      // ExpArgumentRange also reports whether the op is a function or predicate of this class at
      // all, so a false result falls through to "unknown operator".
      if (!ExpArgumentRange(node.NodeClass, node.OpCode, minimum, maximum)) break;
      if (operands) return "function with operand links";
      if (node.Args.size() < minimum || node.Args.size() > maximum)
        return "function or predicate with " + std::to_string(node.Args.size()) + " arguments";
      return {};
    // Sub-selects are always refused, whatever their links.
    case kNodeSubSelect:
      return "sub-select";
    default:
      return "unknown node class " + std::to_string(node.NodeClass);
  }
  return "unknown operator " + std::to_string(node.OpCode) + " of node class " +
         std::to_string(node.NodeClass);
}

}  // namespace

// Both outputs are zeroed first, and success is signalled by a nonzero maximum, so every accepted
// code has a maximum of at least 1. For example, SUBSTRING yields [2, 3] and IN yields [2, kMany].
bool ExpArgumentRange(uint8_t cls, uint8_t op, size_t& minimum, size_t& maximum) {
  minimum = maximum = 0;
  if (cls == kNodePredicate) {
    if (op == kOpBetween || op == kOpNotBetween) minimum = maximum = 3;
    if (op == kOpLike || op == kOpNotLike) minimum = maximum = 2;
    if (op == kOpIn || op == kOpNotIn) minimum = 2, maximum = kMany;
    return maximum != 0;
  }
  if (cls != kNodeFunction) return false;
  if ((op >= kOpSum && op <= kOpAvg) || op == kOpUpper || op == kOpLower || op == kOpLength ||
      op == kOpAbs || (op >= kOpExtractYear && op <= kOpExtractSecond) || op == kOpLastAutoInc ||
      op == kOpIdentCurrent)
    minimum = maximum = 1;
  else if (op == kOpSubstring)
    minimum = 2, maximum = 3;
  else if (op == kOpReplace || op == kOpIf || op == kOpIfNull)
    minimum = maximum = 3;
  else if (op == kOpPos || op == kOpOccurs || op == kOpTextSearch || op == kOpTextOccurs ||
           (op >= kOpTrimLeading && op <= kOpTrimBoth))
    minimum = maximum = 2;
  else if (op == kOpCast)
    minimum = 1, maximum = 3;
  else if (op == kOpRound)
    minimum = 1, maximum = 2;
  else if (op == kOpCoalesce)
    minimum = 1, maximum = kMany;
  return maximum != 0;
}

// Walks the tree in pre-order, checking each node before its Left, Right and Args, and returns the
// first non-empty message. The recursion goes as deep as the tree is high, hence the header's
// height limit.
std::string ExpTreeShapeFault(const TExpToken* root) {
  if (!root) return "empty tree";
  std::string fault = NodeFault(*root);
  if (!fault.empty()) return fault;
  for (const TExpToken* below : {root->Left, root->Right})
    if (below && !(fault = ExpTreeShapeFault(below)).empty()) return fault;
  // No null test is needed here, because NodeFault has already rejected null arguments.
  for (const TExpToken* arg : root->Args)
    if (!(fault = ExpTreeShapeFault(arg)).empty()) return fault;
  return {};
}

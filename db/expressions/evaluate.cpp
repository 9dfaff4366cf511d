// The evaluator: slots, columns, constants, unary and two-operand nodes, string matches and
// predicates. Functions are in evaluate_functions.cpp, the value operations in
// evaluate_values.cpp.
#include "db/expressions/evaluate.h"

#include <algorithm>

#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/expressions/evaluate_values.h"
#include "db/expressions/like_match.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/locale/locale_compare.h"

// This version raises VUZODE_SQLPARSE for any sub-select and never returns; the six empty items
// are server, user, database, table, field and index, and the text fills the detail item.
bool TEvalEnvironment::SubSelectHolds(const TExpToken& subSelect, const TExpToken& value) {
  (void)value;
  RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                   "Internal error: sub-select '" + subSelect.Text + "' is not bound");
}

// The evaluator borrows its working tokens from pool and hands them all back in its destructor.
TExpEvaluator::TExpEvaluator(TEvalEnvironment* env, uint16_t sortId, uint16_t languageId,
                             TExpTokenStack& pool)
    : env_(env), sort_id_(sortId), language_id_(languageId), pool_(pool) {}

TExpEvaluator::~TExpEvaluator() {
  // Every slot ever taken goes back, including those above top_ left by deeper earlier
  // evaluations.
  for (TExpToken*& slot : slots_) pool_.Return(slot);
}

TExpToken& TExpEvaluator::NewSlot() {
  // slots_ grows only when every slot is in use; it holds pointers, so growing it never moves a
  // token already handed out.
  if (top_ == slots_.size()) slots_.push_back(pool_.Take());
  return *slots_[top_++];
}

const TExpToken* TExpEvaluator::Boolean(TExpToken& slot, bool value) {
  slot.SetBoolean(value);
  return &slot;
}

namespace {

// Frees the working slots an evaluation took when it ends, however it ends; their contents stay
// until the next evaluation.
class TSlotMark {
 public:
  explicit TSlotMark(size_t& top) : top_(top), mark_(top) {}
  ~TSlotMark() { top_ = mark_; }
  TSlotMark(const TSlotMark&) = delete;
  TSlotMark& operator=(const TSlotMark&) = delete;

 private:
  size_t& top_;
  size_t mark_;
};

}  // namespace

TExpToken* TExpEvaluator::Evaluate(const TExpToken& node, const uint8_t* record) {
  record_ = record;
  const TSlotMark mark(top_);
  // The result comes from the pool apart from the slots, so it outlives the mark's reset and later
  // evaluations; the value is copied byte for byte and the token becomes a constant carrying the
  // expression text.
  TExpToken* result = pool_.Take();
  try {
    const TExpToken* value = Eval(node);
    result->Text = node.Text;
    result->NodeClass = kNodeConstant;
    result->SetValueSize(value->ValueSize());
    std::copy_n(value->Value(), value->ValueSize(), result->Value());
    result->ValueType = value->ValueType;
    result->SubType = value->SubType;
    result->Scale = value->Scale;
    result->IsNull = value->IsNull;
    // A column, constant or sub-result typed by the checks keeps the checked type when the
    // value is NULL and untyped.
    if (result->ValueType == 0 && node.ValueType != 0) {
      result->ValueType = node.ValueType;
      result->SubType = node.SubType;
    }
  } catch (...) {
    // On any exception the result token goes back to the pool before rethrowing, while the mark
    // frees the slots.
    pool_.Return(result);
    throw;
  }
  return result;
}

// Returns the node itself or a slot, which stays valid only until a later evaluation reuses the
// slots.
const TExpToken* TExpEvaluator::EvaluateInPlace(const TExpToken& node, const uint8_t* record) {
  record_ = record;
  const TSlotMark mark(top_);
  const TExpToken* value = Eval(node);
  // nullptr where Evaluate would apply the checked type, since a borrowed token is not changed
  // here.
  if (value->ValueType == 0 && node.ValueType != 0) return nullptr;
  return value;
}

bool TExpEvaluator::Holds(const TExpToken& node, const uint8_t* record) {
  record_ = record;
  const TSlotMark mark(top_);
  return Truth(node);
}

bool TExpEvaluator::Truth(const TExpToken& node) {
  const size_t mark = top_;
  const TExpToken* value = Eval(node);
  // NULL counts as false, and any non-zero integer value as true.
  const bool truth = !IsNullValue(*value) && IntegerOf(*value) != 0;
  // Frees the operand's slots at once, so a long AND or OR chain does not keep them.
  top_ = mark;
  return truth;
}

const TExpToken* TExpEvaluator::Eval(const TExpToken& node) {
  switch (node.NodeClass) {
    case kNodeConstant:
      // A constant is returned as the node itself and takes no slot.
      return &node;
    case kNodeColumn:
      return EvalColumn(node);
    case kNodeUnary:
      return EvalUnary(node);
    case kNodeBinary:
      // AND and OR are split off so the left operand can be skipped.
      if (node.OpCode == kOpAnd || node.OpCode == kOpOr) return EvalLogic(node);
      return EvalBinary(node);
    case kNodeStringMatch:
      return EvalStringMatch(node);
    case kNodePredicate:
      return EvalPredicate(node);
    case kNodeFunction:
      return EvalFunction(node);
    default:
      RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                       "Internal error: expression '" + node.Text + "' cannot be evaluated");
  }
}

const TExpToken* TExpEvaluator::EvalColumn(const TExpToken& node) {
  if (!env_) {
    if (node.Resolved) return &node;  // a column given its value beforehand
    RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                     "Internal error: Column '" + node.ColumnName + "' specified illegally");
  }
  TExpToken& slot = NewSlot();
  slot.ValueType = node.ValueType;
  slot.SubType = node.SubType;
  slot.Scale = node.Scale;
  // Cleared because reused slots keep their old contents; type, scale and size also come from the
  // node before the fetch fills the value.
  slot.IsNull = 0;
  slot.SetValueSize(node.ValueSize());
  env_->FetchColumn(record_, node, slot);
  return &slot;
}

const TExpToken* TExpEvaluator::EvalUnary(const TExpToken& node) {
  const size_t mark = top_;
  // The output slot is taken first so it sits at mark; resetting top_ to mark + 1 then frees the
  // operand slots above it while keeping the result.
  TExpToken& out = NewSlot();
  switch (node.OpCode) {
    case kOpNot: {
      const bool truth = Truth(*node.Left);
      top_ = mark + 1;
      return Boolean(out, !truth);
    }
    case kOpIsNull:
    case kOpIsNotNull: {
      const bool null = IsNullValue(*Eval(*node.Left));
      top_ = mark + 1;
      return Boolean(out, node.OpCode == kOpIsNull ? null : !null);
    }
    default:
      // Every other unary opcode is handled by Negate.
      Negate(node, *Eval(*node.Left), out);
      top_ = mark + 1;
      return &out;
  }
}

const TExpToken* TExpEvaluator::EvalLogic(const TExpToken& node) {
  // The right operand first: the filter places the cheaper condition there, and it alone
  // decides when it is false (AND) or true (OR).
  const size_t mark = top_;
  TExpToken& out = NewSlot();
  // Truth counts NULL as false, so x AND NULL is false and NULL OR NULL is false.
  const bool right = Truth(*node.Right);
  bool result;
  if (node.OpCode == kOpAnd)
    result = right && Truth(*node.Left);
  else
    result = right || Truth(*node.Left);
  top_ = mark + 1;
  return Boolean(out, result);
}

const TExpToken* TExpEvaluator::EvalBinary(const TExpToken& node) {
  const size_t mark = top_;
  TExpToken& out = NewSlot();
  const TExpToken& left = *Eval(*node.Left);
  const TExpToken& right = *Eval(*node.Right);
  // The comparison opcodes form one contiguous range; every other opcode reaching here is
  // arithmetic.
  if (node.OpCode >= kOpEqual && node.OpCode <= kOpLessEqual) {
    if (left.ValueType == kFieldInteger && right.ValueType == kFieldInteger && !left.IsNull &&
        !right.IsNull) {  // the common case, without the general dispatch
      const int32_t a = left.IntegerValue(), b = right.IntegerValue();
      bool holds = false;
      switch (node.OpCode) {
        case kOpEqual:
          holds = a == b;
          break;
        case kOpNotEqual:
          holds = a != b;
          break;
        case kOpGreater:
          holds = a > b;
          break;
        case kOpLess:
          holds = a < b;
          break;
        case kOpGreaterEqual:
          holds = a >= b;
          break;
        default:
          // Only kOpLessEqual reaches this default, as the range test above admits nothing else.
          holds = a <= b;
      }
      top_ = mark + 1;
      return Boolean(out, holds);
    }
    // NULL operands and all other type pairs go through CompareForOp with the collation and the
    // case flag.
    const bool holds =
        CompareForOp(node.OpCode, left, right, {language_id_, sort_id_}, node.NoCase != 0);
    top_ = mark + 1;
    return Boolean(out, holds);
  }
  Arithmetic(node, left, right, out);
  top_ = mark + 1;
  return &out;
}

const TExpToken* TExpEvaluator::EvalStringMatch(const TExpToken& node) {
  const size_t mark = top_;
  TExpToken& out = NewSlot();
  // The operands come from Left and Right when set, else from the first two arguments.
  const TExpToken* leftNode = node.Left ? node.Left : node.Args[0];
  const TExpToken* rightNode = node.Right ? node.Right : node.Args[1];
  const TExpToken& left = *Eval(*leftNode);
  const TExpToken& right = *Eval(*rightNode);
  // Only kOpEqual and kOpLike test for equality; any other opcode tests the opposite.
  const bool wantEqual = node.OpCode == kOpEqual || node.OpCode == kOpLike;
  const bool leftNull = IsNullValue(left), rightNull = IsNullValue(right);
  bool equal;
  if (leftNull || rightNull) {
    // Unlike the comparisons, two NULLs count as equal here, and a NULL against a value as
    // unequal.
    equal = leftNull && rightNull;
  } else {
    std::string_view a = TextOf(left), b = TextOf(right);
    // Compares prefixes only: with PartialLength 3, "abcd" and "abcx" are equal.
    if (node.PartialLength > 0) {
      const size_t n = static_cast<size_t>(node.PartialLength);
      a = a.substr(0, n);
      b = b.substr(0, n);
    }
    // A plain byte comparison needs no locale when none is set and case matters.
    if (language_id_ == 0 && !node.NoCase)
      equal = a == b;
    else
      equal = LocaleCompare(language_id_, sort_id_, a, b, node.NoCase != 0) == 0;
  }
  top_ = mark + 1;
  return Boolean(out, wantEqual ? equal : !equal);
}

const TExpToken* TExpEvaluator::EvalPredicate(const TExpToken& node) {
  const size_t mark = top_;
  TExpToken& out = NewSlot();
  // left keeps its slot throughout, as each inner mark below is taken after it was evaluated.
  const TExpToken& left = *Eval(*node.Args[0]);
  const TCollation collation{language_id_, sort_id_};
  const bool noCase = node.NoCase != 0;
  bool result = false;
  switch (node.OpCode) {
    case kOpLike:
    case kOpNotLike: {
      const TExpToken& pattern = *Eval(*node.Args[1]);
      // A NULL text or pattern never matches, so NOT LIKE with a NULL operand holds.
      const bool matches = !IsNullValue(left) && !IsNullValue(pattern) &&
                           LikeMatches(TextOf(left), TextOf(pattern), language_id_, sort_id_);
      result = node.OpCode == kOpLike ? matches : !matches;
      break;
    }
    case kOpIn:
    case kOpNotIn:
      // Stops at the first equal value; each value's slots are freed before the next is evaluated.
      for (size_t i = 1; i < node.Args.size() && !result; ++i) {
        const size_t inner = top_;
        result = CompareForOp(kOpEqual, left, *Eval(*node.Args[i]), collation, noCase);
        top_ = inner;
      }
      if (node.OpCode == kOpNotIn) result = !result;
      break;
    case kOpInSelect:
    case kOpNotInSelect:
      if (!env_)
        RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                         "Internal error: sub-select '" + node.Args[1]->Text + "' is not bound");
      result = env_->SubSelectHolds(*node.Args[1], left);
      if (node.OpCode == kOpNotInSelect) result = !result;
      break;
    case kOpBetween:
    case kOpNotBetween: {
      // Example: 5 BETWEEN 1 AND 3 passes 5 >= 1 but fails 5 <= 3; when the lower test fails the
      // upper bound is never evaluated.
      const size_t inner = top_;
      result = CompareForOp(kOpGreaterEqual, left, *Eval(*node.Args[1]), collation, noCase);
      top_ = inner;
      if (result)
        result = CompareForOp(kOpLessEqual, left, *Eval(*node.Args[2]), collation, noCase);
      if (node.OpCode == kOpNotBetween) result = !result;
      break;
    }
    default:
      RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                       "Internal error: predicate '" + node.Text + "' cannot be evaluated");
  }
  top_ = mark + 1;
  return Boolean(out, result);
}

TExpToken* Evaluate(const TExpToken& node, const uint8_t* record, TEvalEnvironment* env,
                    uint16_t sortId, uint16_t languageId, TExpTokenStack& pool) {
  // The temporary evaluator returns its slots when it goes out of scope, but the result was taken
  // apart from them, so the caller gets a token that survives it.
  TExpEvaluator evaluator(env, sortId, languageId, pool);
  return evaluator.Evaluate(node, record);
}

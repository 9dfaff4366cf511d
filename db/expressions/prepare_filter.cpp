// PrepareFilter and FoldConstant (see prepare_filter.h). The exact-bound rewrite of
// invariant (1) is in BringToType.
#include "db/expressions/prepare_filter.h"

#include <cmath>

#include "db/expressions/evaluate.h"
#include "db/expressions/evaluate_values.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/value_conversion.h"

namespace {

// Owns a partly built tree until it is handed on, so an error leaves nothing behind.
class TTreeGuard {
 public:
  // The guard gives its tree back to the pool when it is destroyed, so an early return of a Truth
  // constant also frees the operands already prepared.
  TTreeGuard(TExpTokenStack& pool, TExpToken* tree) : pool_(pool), tree_(tree) {}
  ~TTreeGuard() { ReleaseExpTree(pool_, tree_); }
  TExpToken* Get() const { return tree_; }
  // Clears the guard's pointer, so the tree is no longer the guard's to release.
  TExpToken* Release() {
    TExpToken* tree = tree_;
    tree_ = nullptr;
    return tree;
  }

 private:
  TExpTokenStack& pool_;
  TExpToken* tree_;
};

bool IsWrappedColumn(const TExpToken& node, uint8_t op) {
  return node.NodeClass == kNodeFunction && node.OpCode == op && node.Args.size() == 1 &&
         node.Args[0]->NodeClass == kNodeColumn;
}
// UPPER or LOWER of one column: that function's code, else 0.
uint8_t CaseWrapping(const TExpToken& node) {
  if (IsWrappedColumn(node, kOpUpper)) return kOpUpper;
  if (IsWrappedColumn(node, kOpLower)) return kOpLower;
  return 0;
}

class TPreparer {
 public:
  TPreparer(const TFilterPrepareOptions& options, TExpTokenStack& pool)
      : options_(options), pool_(pool) {}

  TExpToken* Prepare(const TExpToken& node);

 private:
  // Copies one node without its links or arguments; the caller attaches freshly prepared children,
  // so the source tree is never changed.
  TExpToken* Shallow(const TExpToken& node) {
    TExpToken* copy = pool_.Take();
    copy->CopyFrom(node);
    copy->Left = copy->Right = copy->Child = copy->Parent = nullptr;
    copy->Args.clear();
    return copy;
  }
  // Builds the boolean constant that replaces a comparison whose answer is the same for every
  // record.
  TExpToken* Truth(const TExpToken& node, bool value) {
    TExpToken* constant = pool_.Take();
    constant->NodeClass = kNodeConstant;
    constant->Text = value ? "TRUE" : "FALSE";
    constant->SetBoolean(value);
    (void)node;
    return constant;
  }
  // A column-free operand folded, else prepared.
  TExpToken* Operand(const TExpToken& node) {
    // A column-free operand is folded to its value now; a constant is already a value and is only
    // copied.
    return IsColumnFree(node) && node.NodeClass != kNodeConstant
               ? FoldConstant(node, options_, pool_)
               : Prepare(node);
  }
  TExpToken* Comparison(const TExpToken& node);
  TExpToken* Like(const TExpToken& node);
  TExpToken* ListOrRange(const TExpToken& node);
  void Link(TExpToken* parent, TExpToken* child) {
    if (child) child->Parent = parent;
  }

  const TFilterPrepareOptions& options_;
  TExpTokenStack& pool_;
};

// How a constant that the typed side cannot hold exactly is rewritten.
enum class TBound { kExact, kConverted, kNever, kAlways };

// Brings constant to typed's type for op (a comparison). kConverted: constant now holds a
// value of that type and op may have changed (< to <=, > to >=); kExact: left as it was;
// kNever / kAlways: the comparison has the same answer for every record.
TBound BringToType(const TExpToken& typed, TExpToken& constant, uint8_t& op) {
  const uint8_t type = typed.ValueType;
  // Nothing to convert: a NULL, untyped or string constant, an untyped side, or types that already
  // agree.
  if (constant.IsNull || constant.ValueType == 0 || constant.ValueType == kFieldString ||
      type == 0 || type == constant.ValueType)
    return TBound::kExact;
  // Stepped types have discrete values, so a lost fraction can be absorbed by moving to a
  // neighbouring value.
  const bool stepped = IsIntegerKind(type) || type == kFieldDate || type == kFieldTime;
  TExpToken converted;
  const bool fits =
      ConvertValue(constant, converted, type, typed.SubType, typed.ValueSize(), typed.Scale);
  bool comparable = true;
  // The converted value is compared with the original, and an order of 0 means nothing was lost,
  // e.g. 5.0 against an integer column becomes 5.
  const int order = fits ? CompareValues(converted, constant, {}, false, comparable) : 0;
  if (fits && comparable && order == 0) {  // nothing lost
    ConvertValue(constant, constant, type, typed.SubType, typed.ValueSize(), typed.Scale);
    return TBound::kConverted;
  }
  // Other types and time constants are left for the exact comparison of each record.
  if (!stepped || constant.ValueType == kFieldTime) return TBound::kExact;
  if (constant.ValueType == kFieldFloat && std::isnan(constant.FloatValue())) return TBound::kExact;
  // A value the type cannot hold is never equal: an integer column = 2.5 becomes FALSE, and <> 2.5
  // becomes TRUE.
  if (op == kOpEqual) return TBound::kNever;
  if (op == kOpNotEqual) return TBound::kAlways;
  const bool below = op == kOpLess || op == kOpLessEqual;  // the answer lies below the bound
  if (!fits) {
    // Out of the type's range: the nearest representable value is the type's end on the
    // constant's side.
    TExpToken zero;
    StoreInteger(zero, kFieldInteger, 0);
    bool unused = true;
    // The sign of the constant tells at which end of the range it lies.
    const bool high = CompareValues(constant, zero, {}, false, unused) > 0;
    int64_t end = 0;
    switch (type) {
      case kFieldSmallInt:
        end = high ? INT16_MAX : INT16_MIN;
        break;
      case kFieldWord:
        end = high ? UINT16_MAX : 0;
        break;
      case kFieldLargeInt:
        end = high ? INT64_MAX : INT64_MIN;
        break;
      case kFieldDate:
        end = high ? 3652059 : 1;
        break;
      default:
        end = high ? INT32_MAX : INT32_MIN;
    }
    StoreInteger(constant, type, end);
    constant.SubType = typed.SubType;
    // Above the range: "<" and "<=" hold for every value up to the end, ">" ">=" for none.
    if (high)
      op = below ? kOpLessEqual : kOpGreater;
    else
      op = below ? kOpLess : kOpGreaterEqual;
    return TBound::kConverted;
  }
  // The converted value lies on one side of the constant; step to the nearest value on the
  // side the comparison keeps.
  int64_t value = IntegerOf(converted);
  // E.g. an integer column < 2.5 becomes <= 2 whether 2.5 converted to 2 or to 3, and > 2.5
  // becomes >= 3.
  if (below) {
    if (order > 0) --value;  // converted above the constant: the one below it
    op = kOpLessEqual;
  } else {
    if (order < 0) ++value;
    op = kOpGreaterEqual;
  }
  // If the stepped value cannot be stored, the comparison is left exact.
  if (!StoreInteger(constant, type, value)) return TBound::kExact;
  constant.SubType = typed.SubType;
  return TBound::kConverted;
}

TExpToken* TPreparer::Comparison(const TExpToken& node) {
  // Both operands are prepared under guards first, so returning a Truth constant frees them.
  TTreeGuard left(pool_, Prepare(*node.Left));
  TTreeGuard right(pool_, Operand(*node.Right));
  uint8_t op = node.OpCode;
  // Only a constant on the right is brought to the type of the left side.
  if (right.Get()->NodeClass == kNodeConstant) {
    const TBound bound = BringToType(*left.Get(), *right.Get(), op);
    if (bound == TBound::kNever) return Truth(node, false);
    if (bound == TBound::kAlways) return Truth(node, true);
  }
  TExpToken* copy = Shallow(node);
  copy->OpCode = op;
  const uint8_t wrapping = CaseWrapping(*node.Left);
  // The case wrapping is read from the unprepared operands.
  if (wrapping && wrapping == CaseWrapping(*node.Right)) copy->NoCase = 1;
  const TExpToken& constant = *right.Get();
  if (constant.NodeClass == kNodeConstant && constant.ValueType == kFieldString &&
      !constant.IsNull && (op == kOpEqual || op == kOpNotEqual)) {
    const std::string_view text = constant.StringValue();
    // A single trailing "*" marks a prefix compare: "abc*" becomes prefix "abc" of length 3, while
    // "ab**" is compared whole.
    const bool star = text.size() > 1 && text.back() == '*' && text[text.size() - 2] != '*';
    // With the case-insensitive option, = and <> also become string matches, with PartialLength 0
    // comparing the whole value.
    if (options_.CaseInsensitive || star) {
      copy->NodeClass = kNodeStringMatch;
      copy->NoCase = options_.CaseInsensitive ? 1 : 0;
      copy->PartialLength = 0;
      // With NoPartialCompare the "*" stays in the constant and is compared as an ordinary
      // character.
      if (star && !options_.NoPartialCompare) {
        const std::string prefix(text.substr(0, text.size() - 1));
        right.Get()->SetString(prefix);
        copy->PartialLength = static_cast<int32_t>(prefix.size());
      }
    }
  }
  // Ownership moves from the guards to the copy only once nothing else can fail.
  copy->Left = left.Release();
  copy->Right = right.Release();
  Link(copy, copy->Left);
  Link(copy, copy->Right);
  return copy;
}

TExpToken* TPreparer::Like(const TExpToken& node) {
  TTreeGuard left(pool_, Prepare(*node.Args[0]));
  TTreeGuard pattern(pool_, Operand(*node.Args[1]));
  const uint8_t wrapping = CaseWrapping(*node.Args[0]);
  const bool noCase = wrapping && wrapping == CaseWrapping(*node.Args[1]);
  const TExpToken& p = *pattern.Get();
  if (p.NodeClass == kNodeConstant && p.ValueType == kFieldString && !p.IsNull) {
    const std::string_view text = p.StringValue();
    const size_t firstWild = text.find_first_of("%_");
    // Only a pattern whose sole wildcard is one final "%" is rewritten: "abc%" becomes a prefix
    // match on "abc", while "a_c%" and "%abc" stay LIKE, and "%" alone is excluded by the size
    // check.
    if (text.size() > 1 && firstWild == text.size() - 1 && text.back() == '%') {
      TExpToken* match = Shallow(node);
      match->NodeClass = kNodeStringMatch;
      // LIKE becomes = and NOT LIKE becomes <> over the prefix.
      match->OpCode = node.OpCode == kOpLike ? kOpEqual : kOpNotEqual;
      match->NoCase = noCase;
      const std::string prefix(text.substr(0, text.size() - 1));
      pattern.Get()->SetString(prefix);
      match->PartialLength = static_cast<int32_t>(prefix.size());
      match->Left = left.Release();
      match->Right = pattern.Release();
      Link(match, match->Left);
      Link(match, match->Right);
      return match;
    }
  }
  TExpToken* copy = Shallow(node);
  copy->NoCase = noCase;
  copy->Args = {left.Release(), pattern.Release()};
  Link(copy, copy->Args[0]);
  Link(copy, copy->Args[1]);
  return copy;
}

TExpToken* TPreparer::ListOrRange(const TExpToken& node) {
  TTreeGuard copy(pool_, Shallow(node));
  TExpToken& result = *copy.Get();
  result.Args.reserve(node.Args.size());
  const uint8_t wrapping = CaseWrapping(*node.Args[0]);
  // NoCase is set only when every argument wraps a column in the same function as the first, e.g.
  // UPPER(a) IN (UPPER(b), UPPER(c)).
  bool allWrapped = wrapping != 0;
  for (size_t i = 0; i < node.Args.size(); ++i) {
    result.Args.push_back(i == 0 ? Prepare(*node.Args[0]) : Operand(*node.Args[i]));
    Link(&result, result.Args.back());
    if (i > 0 && CaseWrapping(*node.Args[i]) != wrapping) allWrapped = false;
  }
  result.NoCase = allWrapped;
  const bool range = node.OpCode == kOpBetween || node.OpCode == kOpNotBetween;
  const bool negated = node.OpCode == kOpNotBetween || node.OpCode == kOpNotIn;
  // The values of IN (SELECT ...) are not constants here and are not converted.
  if (node.OpCode == kOpInSelect || node.OpCode == kOpNotInSelect) return copy.Release();
  const TExpToken& left = *result.Args[0];
  for (size_t i = 1; i < result.Args.size(); ++i) {
    TExpToken& value = *result.Args[i];
    if (value.NodeClass != kNodeConstant) continue;
    // The first BETWEEN bound acts as >= and the second as <=; every IN value acts as =.
    uint8_t op = range ? (i == 1 ? kOpGreaterEqual : kOpLessEqual) : kOpEqual;
    const uint8_t asked = op;
    TExpToken saved;
    saved.CopyFrom(value);
    const TBound bound = BringToType(left, value, op);
    // A range bound that moved past the type's end (the op turned strict) cannot hold at all.
    const bool rangeNever =
        range && bound == TBound::kConverted && op != asked && (op == kOpLess || op == kOpGreater);
    if (rangeNever) return Truth(node, negated);
    if (bound == TBound::kNever && !range) {
      // This value can never equal the left operand; as a listed value it is kept unconverted,
      // which compares exactly.
      value.CopyFrom(saved);
      value.Left = value.Right = value.Child = nullptr;
      value.Args.clear();
    }
  }
  return copy.Release();
}

TExpToken* TPreparer::Prepare(const TExpToken& node) {
  switch (node.NodeClass) {
    case kNodeBinary:
      // Only the comparison codes take this path; AND, OR and the other binary operators fall
      // through to the generic copy.
      if (node.OpCode >= kOpEqual && node.OpCode <= kOpLessEqual) return Comparison(node);
      [[fallthrough]];
    case kNodeUnary:
    case kNodeStringMatch: {
      // A column-free binary other than AND or OR is folded to a constant, while AND and OR are
      // copied so that each side is prepared on its own.
      if (node.NodeClass == kNodeBinary && node.OpCode != kOpAnd && node.OpCode != kOpOr &&
          IsColumnFree(node))
        return FoldConstant(node, options_, pool_);
      TTreeGuard copy(pool_, Shallow(node));
      if (node.Left) copy.Get()->Left = Prepare(*node.Left);
      Link(copy.Get(), copy.Get()->Left);
      if (node.Right) copy.Get()->Right = Prepare(*node.Right);
      Link(copy.Get(), copy.Get()->Right);
      for (const TExpToken* arg : node.Args) {
        copy.Get()->Args.push_back(Prepare(*arg));
        Link(copy.Get(), copy.Get()->Args.back());
      }
      return copy.Release();
    }
    case kNodePredicate:
      if (node.OpCode == kOpLike || node.OpCode == kOpNotLike) return Like(node);
      return ListOrRange(node);
    case kNodeFunction: {
      TTreeGuard copy(pool_, Shallow(node));
      for (const TExpToken* arg : node.Args) {
        // Arguments go through Operand, so column-free arguments are folded.
        copy.Get()->Args.push_back(Operand(*arg));
        Link(copy.Get(), copy.Get()->Args.back());
      }
      return copy.Release();
    }
    default:
      return Shallow(node);
  }
}

}  // namespace

bool IsColumnFree(const TExpToken& node) {
  switch (node.NodeClass) {
    case kNodeColumn:
    case kNodeSubSelect:
      return false;
    case kNodeConstant:
      return !node.IsParam;
    case kNodeFunction:
      // Functions with codes in these two ranges never count as column-free, whatever their
      // arguments.
      if (node.OpCode >= kOpTextSearch && node.OpCode <= kOpIdentCurrent) return false;
      if (node.OpCode >= kOpSum && node.OpCode <= kOpAvg) return false;
      break;
    default:
      break;
  }
  // Every link and argument is checked recursively, so a node without links or arguments is
  // column-free.
  for (const TExpToken* below : {node.Left, node.Right, node.Child})
    if (below && !IsColumnFree(*below)) return false;
  for (const TExpToken* arg : node.Args)
    if (arg && !IsColumnFree(*arg)) return false;
  return true;
}

TExpToken* FoldConstant(const TExpToken& node, const TFilterPrepareOptions& options,
                        TExpTokenStack& pool) {
  // The evaluator has no environment and gets no record, so folding is meant only for column-free
  // nodes, which the callers check first.
  TExpEvaluator evaluator(nullptr, options.SortId, options.LanguageId, pool);
  return evaluator.Evaluate(node, nullptr);
}

TExpToken* PrepareFilter(const TExpToken& root, const TFilterPrepareOptions& options,
                         TExpTokenStack& pool) {
  TPreparer preparer(options, pool);
  // Builds a new tree from the pool and leaves root unchanged.
  return preparer.Prepare(root);
}

// TestServability (see filter_servability.h).
#include "db/expressions/filter_servability.h"

#include <algorithm>
#include <utility>

#include "db/expressions/prepare_filter.h"
#include "db/storage/data/field_types.h"

namespace {

// Verdicts kept in a node's Servability, ordered 0 < 1 < 2 so that And can pick the more servable
// side with a plain comparison of the two values.
constexpr uint8_t kNotServable = 0;
constexpr uint8_t kPartly = 1;
constexpr uint8_t kFully = 2;

// A parameter is not a plain constant here, so only literal constants reach the key-range counts
// of the index source.
bool IsPlainConstant(const TExpToken* node) {
  return node != nullptr && node->NodeClass == kNodeConstant && !node->IsParam;
}

class TTester {
 public:
  TTester(TFilterIndexSource& source, bool estimate, bool threshold)
      : source_(source), estimate_(estimate), threshold_(threshold) {
    // The total is fetched only when estimates or the threshold need it; otherwise it stays 0, so
    // Outside answers 0 and a column-free node gets estimate 0.
    if (threshold_ || estimate_) total_ = source_.TotalRecordCount();
  }

  void Test(TExpToken& node);

 private:
  bool Counting() const { return estimate_ || threshold_; }
  void Verdict(TExpToken& node, uint8_t verdict, int64_t estimate, int64_t keyLength) {
    node.Servability = verdict;
    node.HeldBack = 0;
    // Estimate and Cost are filled only with estimate set and a known estimate, otherwise -1; e.g.
    // 200 records through a 12-byte key give Estimate 200 and Cost 2400.
    node.Estimate = estimate_ && estimate >= 0 ? static_cast<int32_t>(estimate) : -1;
    node.Cost = estimate_ && estimate >= 0 ? static_cast<int32_t>(estimate * keyLength) : -1;
  }
  // A leaf the index answers with estimate records (-1: it cannot).
  void Leaf(TExpToken& node, int64_t estimate) {
    if (estimate < 0) {
      Verdict(node, kNotServable, -1, 0);
      return;
    }
    // The key length is read before the threshold test because a refused leaf still records its
    // estimate and cost.
    const int64_t keyLength = source_.ActiveKeyLength();
    // Refuses a leaf that selects over 90 % of the records, compared in integers without division:
    // with 1000 records, 901 gives 9010 > 9000 and is held back, 900 gives 9000 and is kept.
    if (threshold_ && estimate * 10 > total_ * 9) {
      Verdict(node, kNotServable, estimate, keyLength);
      node.HeldBack = 1;
      return;
    }
    Verdict(node, kFully, estimate, keyLength);
  }
  // Selects the index for a comparison of operand (under noCase); null when there is none.
  const TExpToken* Column(const TExpToken& operand, bool noCase) {
    bool caseInsensitive = false;
    const TExpToken* column = ServableColumn(operand, noCase, caseInsensitive);
    if (column == nullptr) return nullptr;
    // A non-string column has no case option in its index, so any index led by it may be chosen.
    const bool anyCase = column->ValueType != kFieldString;
    return source_.SelectIndexLedBy(column->FieldNo, caseInsensitive, anyCase) ? column : nullptr;
  }
  int64_t Count(uint8_t op, const TExpToken& column, const TExpToken* constant, int32_t partial,
                bool noCase) {
    return source_.CountKeyRange(op, column, constant, partial, noCase, Counting());
  }
  // The records outside a range of count records (for <>, NOT IN and the like).
  int64_t Outside(int64_t count) const {
    // An unanswerable count (-1) stays -1 so the leaf is refused; e.g. 30 of 1000 records inside
    // gives 970 outside.
    return count < 0 ? -1 : (Counting() ? std::max<int64_t>(total_ - count, 0) : 0);
  }
  void NullTest(TExpToken& node);
  void Comparison(TExpToken& node);
  void StringMatch(TExpToken& node);
  void Predicate(TExpToken& node);
  void TextSearch(TExpToken& node, const TExpToken& search, bool matching);
  // NOT, unary minus and unary plus: the verdict and estimates of the operand.
  void PassThrough(TExpToken& node);
  void And(TExpToken& node);
  void Or(TExpToken& node);

  TFilterIndexSource& source_;
  bool estimate_;
  bool threshold_;
  int64_t total_ = 0;
};

void TTester::NullTest(TExpToken& node) {
  // Only a bare column can be null-tested through an index; the index is selected with anyCase, so
  // its case option does not matter.
  const TExpToken* column = node.Left && node.Left->NodeClass == kNodeColumn ? node.Left : nullptr;
  if (column == nullptr || !source_.SelectIndexLedBy(column->FieldNo, false, true)) {
    Leaf(node, -1);
    return;
  }
  Leaf(node, Count(node.OpCode, *column, nullptr, 0, false));
}

void TTester::Comparison(TExpToken& node) {
  // Column also makes the chosen index active, which the Count calls below rely on.
  const TExpToken* column = node.Left ? Column(*node.Left, node.NoCase != 0) : nullptr;
  if (column == nullptr || !IsPlainConstant(node.Right)) {
    Leaf(node, -1);
    return;
  }
  const bool noCase = node.NoCase != 0;
  // <> is counted as the records outside the = range, since an index range covers only the equal
  // keys.
  if (node.OpCode == kOpNotEqual) {
    Leaf(node, Outside(Count(kOpEqual, *column, node.Right, 0, noCase)));
  } else {
    Leaf(node, Count(node.OpCode, *column, node.Right, 0, noCase));
  }
}

void TTester::StringMatch(TExpToken& node) {
  // A string match carries its operands either in Left and Right or as its first two arguments.
  const TExpToken* left = node.Left ? node.Left : (node.Args.size() > 0 ? node.Args[0] : nullptr);
  const TExpToken* right =
      node.Right ? node.Right : (node.Args.size() > 1 ? node.Args[1] : nullptr);
  const TExpToken* column = left ? Column(*left, node.NoCase != 0) : nullptr;
  const bool equal = node.OpCode == kOpEqual || node.OpCode == kOpLike;
  const bool notEqual = node.OpCode == kOpNotEqual || node.OpCode == kOpNotLike;
  // Only the equality-like forms (=, LIKE, <> and NOT LIKE) are answered; any other operation is
  // refused.
  if (column == nullptr || !IsPlainConstant(right) || (!equal && !notEqual)) {
    Leaf(node, -1);
    return;
  }
  // Counted as equality over the first PartialLength characters, so a prefix match counts every
  // key that begins with the constant.
  const int64_t count = Count(kOpEqual, *column, right, node.PartialLength, node.NoCase != 0);
  Leaf(node, equal ? count : Outside(count));
}

void TTester::Predicate(TExpToken& node) {
  const bool in = node.OpCode == kOpIn || node.OpCode == kOpNotIn;
  const bool between = node.OpCode == kOpBetween || node.OpCode == kOpNotBetween;
  const TExpToken* column =
      (in || between) && !node.Args.empty() ? Column(*node.Args[0], node.NoCase != 0) : nullptr;
  // IN needs at least one listed value, BETWEEN exactly a low and a high bound.
  if (column == nullptr || node.Args.size() < 2 || (between && node.Args.size() != 3)) {
    Leaf(node, -1);
    return;
  }
  for (size_t i = 1; i < node.Args.size(); ++i) {
    if (!IsPlainConstant(node.Args[i])) {
      Leaf(node, -1);
      return;
    }
  }
  const bool noCase = node.NoCase != 0;
  int64_t estimate = -1;
  if (in) {
    for (size_t i = 1; i < node.Args.size(); ++i) {
      const int64_t count = Count(kOpEqual, *column, node.Args[i], 0, noCase);
      if (count < 0) {
        Leaf(node, -1);
        return;
      }
      // The IN estimate is the smallest count among its values; e.g. counts 5, 40 and 12 give 5.
      estimate = estimate < 0 ? count : std::min(estimate, count);
    }
  } else {
    const int64_t low = Count(kOpGreaterEqual, *column, node.Args[1], 0, noCase);
    const int64_t high = Count(kOpLessEqual, *column, node.Args[2], 0, noCase);
    if (low < 0 || high < 0) {
      Leaf(node, -1);
      return;
    }
    // The BETWEEN estimate is the smaller of the two one-sided counts; e.g. 600 records at or
    // above low and 300 at or below high give 300.
    estimate = std::min(low, high);
  }
  const bool negated = node.OpCode == kOpNotIn || node.OpCode == kOpNotBetween;
  Leaf(node, negated ? Outside(estimate) : estimate);
}

void TTester::TextSearch(TExpToken& node, const TExpToken& search, bool matching) {
  // The search text is a string constant and the column one of the table (type checks).
  const TExpToken& words = *search.Args[0];
  // IsTextSearch has already checked that there are exactly two arguments: the search text first,
  // then the column.
  const TExpToken& column = *search.Args[1];
  if (!IsPlainConstant(&words) || words.IsNull || words.ValueType != kFieldString ||
      column.NodeClass != kNodeColumn || !source_.InTextIndex(column.FieldNo)) {
    Leaf(node, -1);
    return;
  }
  const int64_t count = source_.CountTextSearch(column.FieldNo, words.StringValue(), Counting());
  // Compared with FALSE, or <> TRUE, the node holds where the search fails, so the complement is
  // taken.
  Leaf(node, matching ? count : Outside(count));
}

void TTester::PassThrough(TExpToken& node) {
  // The operand is tested first so that its fields are set before they are copied up.
  Test(*node.Left);
  node.Servability = node.Left->Servability;
  node.HeldBack = node.Left->HeldBack;
  node.Estimate = node.Left->Estimate;
  node.Cost = node.Left->Cost;
}

void TTester::And(TExpToken& node) {
  Test(*node.Left);
  Test(*node.Right);
  TExpToken* sides[2] = {node.Left, node.Right};
  for (int i = 0; i < 2; ++i) {
    TExpToken& side = *sides[i];
    const TExpToken& other = *sides[1 - i];
    // A side refused only by the threshold is taken back when the other side is fully servable,
    // because that side already narrows the AND through the index.
    if (side.Servability == kNotServable && side.HeldBack && other.Servability == kFully) {
      side.Servability = kFully;
      side.HeldBack = 0;
    }
  }
  const TExpToken& l = *node.Left;
  const TExpToken& r = *node.Right;
  // Takes the smaller of the known side estimates, or the one side that is known; e.g. -1 and 50
  // give 50, and 80 and 50 give 50.
  const int64_t estimate = l.Estimate < 0
                               ? r.Estimate
                               : (r.Estimate < 0 ? l.Estimate : std::min(l.Estimate, r.Estimate));
  node.Servability = kNotServable;
  node.HeldBack = 0;
  node.Estimate = estimate_ ? static_cast<int32_t>(estimate) : -1;
  // Cost is the sum of both sides, and -1 as soon as either side has none.
  node.Cost = (l.Cost < 0 || r.Cost < 0) ? -1 : l.Cost + r.Cost;
  if (l.Servability == kFully && r.Servability == kFully) {
    node.Servability = kFully;
  } else if (l.Servability != kNotServable || r.Servability != kNotServable) {
    node.Servability = kPartly;
    // With one side servable, the more servable side is moved to the left, which keeps invariant
    // (2) of the header.
    if (r.Servability > l.Servability) std::swap(node.Left, node.Right);
  }
}

void TTester::Or(TExpToken& node) {
  Test(*node.Left);
  Test(*node.Right);
  const TExpToken& l = *node.Left;
  const TExpToken& r = *node.Right;
  // An OR is served only when both sides are fully served; a partly served side makes the whole OR
  // not servable.
  node.Servability = l.Servability == kFully && r.Servability == kFully ? kFully : kNotServable;
  node.HeldBack = 0;
  // An OR selects at least as many records as its larger side; e.g. 30 and 70 give 70.
  node.Estimate =
      estimate_ && l.Estimate >= 0 && r.Estimate >= 0 ? std::max(l.Estimate, r.Estimate) : -1;
  node.Cost = (l.Cost < 0 || r.Cost < 0) ? -1 : l.Cost + r.Cost;
}

void TTester::Test(TExpToken& node) {
  // Checked before anything else, so a constant subtree gets a full verdict with the whole table
  // as estimate and a cost of 0.
  if (IsColumnFree(node)) {
    // Its value is the same for every record: answered once, without reading any.
    Verdict(node, kFully, total_, 0);
    return;
  }
  bool matching = false;
  // Checked before the switch, because an = or <> of TEXTSEARCH with TRUE or FALSE would otherwise
  // be handled as an ordinary comparison and refused.
  if (const TExpToken* search = TextSearchOf(node, matching)) {
    TextSearch(node, *search, matching);
    return;
  }
  switch (node.NodeClass) {
    case kNodeUnary:
      if (node.OpCode == kOpIsNull || node.OpCode == kOpIsNotNull) {
        NullTest(node);
      } else if ((node.OpCode == kOpNot || node.OpCode == kOpNegate ||
                  node.OpCode == kOpPlusSign) &&
                 node.Left) {
        PassThrough(node);
      } else {
        Leaf(node, -1);
      }
      return;
    case kNodeBinary:
      if (node.OpCode == kOpAnd && node.Left && node.Right) {
        And(node);
      } else if (node.OpCode == kOpOr && node.Left && node.Right) {
        Or(node);
      } else if (node.OpCode >= kOpEqual && node.OpCode <= kOpLessEqual) {
        Comparison(node);
      } else {
        Leaf(node, -1);
      }
      return;
    case kNodeStringMatch:
      StringMatch(node);
      return;
    case kNodePredicate:
      Predicate(node);
      return;
    default:
      Leaf(node, -1);
      return;
  }
}

// A column under unary plus holds the column's own values for these types (for the others
// the plus turns an edge value, such as the lowest large integer or a date out of range, into
// NULL, which the index would not know).
bool PlusKeepsValues(uint8_t type) {
  return type == kFieldSmallInt || type == kFieldInteger || type == kFieldWord ||
         type == kFieldFloat || type == kFieldTimestamp;
}

// operand without the unary plus signs over a column whose values they keep.
const TExpToken* WithoutPlus(const TExpToken& operand) {
  const TExpToken* at = &operand;
  // Any stack of plus signs is peeled, but the result is used only when it ends at a column of a
  // type the plus leaves unchanged; otherwise the operand comes back as given.
  while (at->NodeClass == kNodeUnary && at->OpCode == kOpPlusSign && at->Left != nullptr) {
    at = at->Left;
  }
  return at != &operand && at->NodeClass == kNodeColumn && PlusKeepsValues(at->ValueType)
             ? at
             : &operand;
}

bool IsBooleanConstant(const TExpToken* node) {
  return IsPlainConstant(node) && !node->IsNull && node->ValueType == kFieldBoolean;
}

bool IsTextSearch(const TExpToken* node) {
  // Exactly two arguments are required because TextSearch reads the search text and the column
  // from them.
  return node != nullptr && node->NodeClass == kNodeFunction && node->OpCode == kOpTextSearch &&
         node->Args.size() == 2;
}

}  // namespace

const TExpToken* TextSearchOf(const TExpToken& node, bool& matching) {
  // Preset to true so that a bare TEXTSEARCH reports matching.
  matching = true;
  if (IsTextSearch(&node)) return &node;
  if (node.NodeClass != kNodeBinary || (node.OpCode != kOpEqual && node.OpCode != kOpNotEqual)) {
    return nullptr;
  }
  // The search may sit on either side; when neither side is one, the check below returns null.
  const TExpToken* search = IsTextSearch(node.Left) ? node.Left : node.Right;
  const TExpToken* constant = search == node.Left ? node.Right : node.Left;
  if (!IsTextSearch(search) || !IsBooleanConstant(constant)) return nullptr;
  // The constant counts as TRUE when either of its first two value bytes is nonzero.
  const bool truth = constant->Value()[0] != 0 || constant->Value()[1] != 0;
  // = TRUE and <> FALSE match; = FALSE and <> TRUE invert: for = FALSE, (true) == false gives
  // false.
  matching = (node.OpCode == kOpEqual) == truth;
  return search;
}

const TExpToken* ServableColumn(const TExpToken& given, bool noCase, bool& caseInsensitive) {
  // A bare column keeps the comparison's own case option.
  caseInsensitive = noCase;
  const TExpToken& operand = *WithoutPlus(given);
  if (operand.NodeClass == kNodeColumn) return &operand;
  const bool wrapped = operand.NodeClass == kNodeFunction &&
                       (operand.OpCode == kOpUpper || operand.OpCode == kOpLower) &&
                       operand.Args.size() == 1 && operand.Args[0]->NodeClass == kNodeColumn;
  // UPPER or LOWER of a column can be served only in a case-insensitive comparison, and then only
  // by a case-insensitive index.
  if (wrapped && noCase) {
    caseInsensitive = true;
    return operand.Args[0];
  }
  return nullptr;
}

void TestServability(TExpToken& root, TFilterIndexSource& source, bool estimate, bool threshold) {
  // Each call builds a new tester, so the total record count is read once per test.
  TTester tester(source, estimate, threshold);
  tester.Test(root);
}

// Comparison and arithmetic over value nodes (see evaluate_values.h). Integer arithmetic is
// done in 64 bits with overflow checks, so a result that leaves its type is NULL rather than a
// wrapped number; division by zero is NULL for every numeric type.
#include "db/expressions/evaluate_values.h"

#include <cmath>
#include <cstring>
#include <string>

#include "db/expressions/bcd_value.h"
#include "db/expressions/date_time_text.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/locale/locale_compare.h"

namespace {

// Value bytes are copied rather than cast in place, so the stored value need not be aligned for T.
template <typename T>
T Read(const TExpToken& node) {
  T value;
  std::memcpy(&value, node.Value(), sizeof value);
  return value;
}

// Only strings and memo BLOBs compare as text; other BLOBs compare as bytes.
bool IsText(const TExpToken& value) {
  return value.ValueType == kFieldString ||
         (value.ValueType == kFieldBlob && value.SubType == kSubtypeMemo);
}

// Values of the same kind compare their Integer fields directly, since both are plain integers or
// both are ten-thousandths. In a mixed pair, the integer is scaled by kBcdOne in 128 bits so the
// product cannot overflow. For example, integer 3 against BCD 2.5 (25000) compares 30000 with
// 25000.
int CompareNumbers(const TNumber& a, const TNumber& b) {
  if (a.Kind == TNumber::kFloat || b.Kind == TNumber::kFloat)
    return Order(NumberAsDouble(a), NumberAsDouble(b));
  if (a.Kind == b.Kind) return Order(a.Integer, b.Integer);
  // One BCD (ten-thousandths) and one integer: compare exactly in 128 bits.
  const __int128 left =
      a.Kind == TNumber::kBcd ? a.Integer : static_cast<__int128>(a.Integer) * kBcdOne;
  const __int128 right =
      b.Kind == TNumber::kBcd ? b.Integer : static_cast<__int128>(b.Integer) * kBcdOne;
  return Order(left, right);
}

// A date, time or timestamp as a timestamp double.
double AsTimestamp(const TExpToken& value) {
  // A date becomes its day at zero milliseconds, and a time becomes its milliseconds on
  // kTimeBaseDay. Mixed date-time values can then be ordered and subtracted on one scale.
  if (value.ValueType == kFieldTimestamp) return Read<double>(value);
  if (value.ValueType == kFieldDate) return JoinTimestamp(Read<int32_t>(value), 0);
  return JoinTimestamp(kTimeBaseDay, Read<int32_t>(value));
}

// The NULL keeps the node's checked type, size and scale, so it can still be ordered and converted
// like a typed value.
void SetNull(const TExpToken& node, TExpToken& out) {
  StoreNull(out, node.ValueType, node.SubType, node.ValueSize());
  out.Scale = node.Scale;
}

// BCD results keep the scale StoreBcd wrote; every other type takes the node's scale.
void Finish(const TExpToken& node, TExpToken& out) {
  out.SubType = node.SubType;
  if (node.ValueType != kFieldBcd) out.Scale = node.Scale;
}

// Integer arithmetic in 64 bits; false on overflow or division by zero.
bool IntegerOp(uint8_t op, int64_t a, int64_t b, int64_t& result) {
  // Only addition, subtraction and multiplication produce a result here; any other operator gives
  // false.
  switch (op) {
    case kOpAdd:
      return !__builtin_add_overflow(a, b, &result);
    case kOpSubtract:
      return !__builtin_sub_overflow(a, b, &result);
    case kOpMultiply:
      return !__builtin_mul_overflow(a, b, &result);
    default:
      return false;
  }
}

// BCD arithmetic on ten-thousandths; false on overflow or division by zero.
bool BcdOp(uint8_t op, int64_t a, int64_t b, int64_t& result) {
  // Operands are ten-thousandths. A product therefore carries 10^8 and is divided back by kBcdOne,
  // with half added away from zero. For example, 1.5 * 2.5 is 15000 * 25000 = 375000000, plus
  // 5000, divided by 10000, which gives 37500, or 3.75.
  __int128 wide;
  switch (op) {
    case kOpAdd:
    case kOpSubtract:
      return IntegerOp(op, a, b, result);
    case kOpMultiply:
      wide = static_cast<__int128>(a) * b;
      wide = (wide + (wide < 0 ? -kBcdOne / 2 : kBcdOne / 2)) / kBcdOne;
      break;
    case kOpDivide: {
      if (b == 0) return false;
      // The dividend is scaled up first so the quotient stays in ten-thousandths. For example, 2 /
      // 3 is 200000000 / 30000 = 6666 remainder 20000; twice the remainder (40000) is at least
      // 30000, so the quotient rounds to 6667. For 1 / 3, twice the remainder of 10000 is 20000,
      // which stays at 3333.
      const __int128 scaled = static_cast<__int128>(a) * kBcdOne;
      wide = scaled / b;
      const __int128 rest = scaled % b;
      // Round half away from zero: compare twice the remainder with the divisor.
      const __int128 twice = (rest < 0 ? -rest : rest) * 2;
      if (twice >= (b < 0 ? -static_cast<__int128>(b) : b))
        wide += (scaled < 0) != (b < 0) ? -1 : 1;
      break;
    }
    default:
      return false;
  }
  // The 128-bit result must fit 64 bits, otherwise the operation fails and the value becomes NULL.
  if (wide > INT64_MAX || wide < INT64_MIN) return false;
  result = static_cast<int64_t>(wide);
  return true;
}

void TextConcat(const TExpToken& node, const TExpToken& left, const TExpToken& right,
                TExpToken& out) {
  const std::string_view a = TextOf(left), b = TextOf(right);
  // A NULL operand reads as empty text, so "abc" concatenated with NULL gives "abc". Only two
  // empty operands give NULL.
  if (a.empty() && b.empty()) {  // the empty text is the NULL string
    SetNull(node, out);
    return;
  }
  const bool memo = node.ValueType == kFieldBlob;
  const size_t length = a.size() + b.size();
  out.SetValueSize(static_cast<int32_t>(length + 1));
  // a or b may live in out itself only if out were an operand slot; the evaluator never
  // passes an operand as out, so copying in place is safe.
  if (!a.empty()) std::memcpy(out.Value(), a.data(), a.size());
  if (!b.empty()) std::memcpy(out.Value() + a.size(), b.data(), b.size());
  out.Value()[length] = 0;
  out.ValueType = memo ? kFieldBlob : kFieldString;
  out.SubType = memo ? kSubtypeMemo : 0;
  out.IsNull = 0;
}

void DateTimeArithmetic(const TExpToken& node, const TExpToken& left, const TExpToken& right,
                        TExpToken& out) {
  const uint8_t l = left.ValueType, r = right.ValueType;
  bool ok = false;
  // Either operand may hold the date, so a number of days plus a date gives the same result as the
  // date plus those days.
  if (node.ValueType == kFieldDate) {  // date +- days
    const bool dateLeft = l == kFieldDate;
    const int64_t day = IntegerOf(dateLeft ? left : right);
    const int64_t days = IntegerOf(dateLeft ? right : left);
    int64_t result = 0;
    ok = IntegerOp(node.OpCode, day, days, result) && StoreInteger(out, kFieldDate, result);
  } else if (node.ValueType == kFieldTime) {  // time +- milliseconds, around the clock
    const bool timeLeft = l == kFieldTime;
    const int64_t ms = IntegerOf(timeLeft ? left : right);
    const int64_t delta = IntegerOf(timeLeft ? right : left);
    int64_t result = 0;
    ok = IntegerOp(node.OpCode, ms, delta, result);
    if (ok) {
      // The time wraps around midnight. For example, 23:00 plus two hours is 90000000 ms, which
      // modulo one day's milliseconds is 3600000, or 01:00. Likewise, 01:00 minus two hours is
      // -3600000, which becomes 82800000, or 23:00.
      result %= kDayMilliseconds;
      if (result < 0) result += kDayMilliseconds;
      ok = StoreInteger(out, kFieldTime, result);
    }
  } else if (node.ValueType == kFieldTimestamp) {  // timestamp +- milliseconds
    const bool stampLeft = l == kFieldTimestamp;
    const double stamp = Read<double>(stampLeft ? left : right);
    const double delta = static_cast<double>(IntegerOf(stampLeft ? right : left));
    const double result = node.OpCode == kOpAdd ? stamp + delta : stamp - delta;
    int32_t day = 0, ms = 0;
    // The split only checks that the result is still a valid timestamp; the day and milliseconds
    // are discarded.
    ok = SplitTimestamp(result, day, ms);
    if (ok) {
      out.SetTimestamp(result);
    }
  } else if (node.ValueType == kFieldFloat) {  // timestamp - timestamp: milliseconds
    out.SetFloat(AsTimestamp(left) - AsTimestamp(right));
    ok = true;
  } else {  // date - date in days, time - time and timestamp - date/time in milliseconds
    int64_t result = 0;
    if (l == kFieldDate || (l == kFieldTime && r == kFieldTime)) {
      ok = IntegerOp(kOpSubtract, IntegerOf(left), IntegerOf(right), result);
    } else {
      const double difference = AsTimestamp(left) - AsTimestamp(right);
      // The bound keeps the conversion to int64_t within range, since INT64_MAX is about 9.22e18;
      // larger differences give NULL.
      ok = std::fabs(difference) < 9e18;
      if (ok) result = static_cast<int64_t>(difference);
    }
    ok = ok && StoreInteger(out, node.ValueType, result);
  }
  if (!ok) SetNull(node, out);
}

}  // namespace

std::string_view TextOf(const TExpToken& value) {
  if (value.IsNull) return {};
  return value.StringValue();
}

bool IsNullValue(const TExpToken& value) {
  // A value with type 0, a NULL with no type of its own, also counts as NULL.
  return value.IsNull || value.ValueType == 0;
}

int CompareValues(const TExpToken& left, const TExpToken& right, TCollation collation, bool noCase,
                  bool& comparable) {
  comparable = true;
  if (IsText(left) || IsText(right)) {
    const std::string_view a = TextOf(left), b = TextOf(right);
    // Byte order applies only for language 0 compared case-sensitively. Order reduces the result
    // of compare to its sign.
    if (collation.LanguageId == 0 && !noCase) return Order(a.compare(b), 0);
    return LocaleCompare(collation.LanguageId, collation.SortId, a, b, noCase);
  }
  const uint8_t l = left.ValueType, r = right.ValueType;
  if (IsDateTimeType(l) || IsDateTimeType(r)) {
    // Two dates compare their day numbers, and two times their milliseconds. Any mixed pair, or a
    // pair of timestamps, is ordered as timestamps.
    if (l == r && l != kFieldTimestamp) return Order(Read<int32_t>(left), Read<int32_t>(right));
    return Order(AsTimestamp(left), AsTimestamp(right));
  }
  if (l == kFieldBytes || l == kFieldVarBytes || l == kFieldBlob) {
    const size_t a = static_cast<size_t>(left.ValueSize()),
                 b = static_cast<size_t>(right.ValueSize());
    const int order = std::memcmp(left.Value(), right.Value(), std::min(a, b));
    // The common prefix is compared first; if it is equal, the shorter value sorts first, so "ab"
    // comes before "abc".
    return order != 0 ? Order(order, 0) : Order(a, b);
  }
  TNumber a, b;
  // Values that cannot be read as numbers are reported as not comparable, and the caller answers
  // false.
  if (!NumberOf(left, a) || !NumberOf(right, b)) {
    comparable = false;
    return 0;
  }
  return CompareNumbers(a, b);
}

bool CompareForOp(uint8_t op, const TExpToken& left, const TExpToken& right, TCollation collation,
                  bool noCase) {
  const bool leftNull = IsNullValue(left), rightNull = IsNullValue(right);
  int order = 0;
  bool comparable = true;
  // For text, a NULL compares as empty text, so a NULL string is less than "a". Two non-text NULLs
  // leave order at 0, so "<=" and ">=" hold for them while "<" and ">" do not.
  if (leftNull || rightNull) {
    if (op == kOpEqual) return leftNull && rightNull;
    if (op == kOpNotEqual) return leftNull != rightNull;
    const bool text = IsText(left) || IsText(right);
    if (!text && leftNull != rightNull) return false;
    // A NULL string is the empty text; two other NULLs compare their zero-filled values.
    if (text) order = CompareValues(left, right, collation, noCase, comparable);
  } else {
    order = CompareValues(left, right, collation, noCase, comparable);
    if (!comparable) return false;
  }
  return OrderHolds(op, order);
}

bool OrderHolds(uint8_t op, int order) {
  switch (op) {
    case kOpEqual:
      return order == 0;
    case kOpNotEqual:
      return order != 0;
    case kOpLess:
      return order < 0;
    case kOpGreater:
      return order > 0;
    case kOpLessEqual:
      return order <= 0;
    case kOpGreaterEqual:
      return order >= 0;
    // Any operator that is not a comparison gives false.
    default:
      return false;
  }
}

void Arithmetic(const TExpToken& node, const TExpToken& left, const TExpToken& right,
                TExpToken& out) {
  // Concatenation is handled before the NULL test because it treats NULL as empty text rather than
  // propagating it.
  if (node.ValueType == kFieldString || node.ValueType == kFieldBlob) {
    TextConcat(node, left, right, out);
    return;
  }
  if (IsNullValue(left) || IsNullValue(right)) {
    SetNull(node, out);
    return;
  }
  if (IsDateTimeType(left.ValueType) || IsDateTimeType(right.ValueType)) {
    DateTimeArithmetic(node, left, right, out);
    return;
  }
  TNumber a, b;
  if (!NumberOf(left, a) || !NumberOf(right, b)) {
    SetNull(node, out);
    return;
  }
  const uint8_t op = node.OpCode;
  bool ok = true;
  switch (node.ValueType) {
    case kFieldFloat: {
      const double x = NumberAsDouble(a), y = NumberAsDouble(b);
      double result = 0;
      if (op == kOpAdd)
        result = x + y;
      else if (op == kOpSubtract)
        result = x - y;
      else if (op == kOpMultiply)
        result = x * y;
      else if (y == 0)
        ok = false;
      else
        result = x / y;
      // Division by zero, and results that are infinite or not a number, give NULL.
      ok = ok && std::isfinite(result);
      if (ok) out.SetFloat(result);
      break;
    }
    case kFieldBcd: {
      int64_t x = a.Integer, y = b.Integer, result = 0;
      // An integer operand is scaled to ten-thousandths, with an overflow check, before BcdOp. The
      // result is then rounded to the node's scale.
      if (a.Kind == TNumber::kInteger) ok = !__builtin_mul_overflow(a.Integer, kBcdOne, &x);
      if (b.Kind == TNumber::kInteger) ok = ok && !__builtin_mul_overflow(b.Integer, kBcdOne, &y);
      ok = ok && BcdOp(op, x, y, result) && RoundTenThousandths(result, node.Scale, result);
      if (ok) StoreBcd(out, result, node.Scale);
      break;
    }
    default: {  // integer kinds
      int64_t result = 0;
      // StoreInteger fails when the result leaves the node's integer type, and the result is then
      // NULL.
      ok = IntegerOp(op, a.Integer, b.Integer, result) && StoreInteger(out, node.ValueType, result);
    }
  }
  if (!ok) {
    SetNull(node, out);
    return;
  }
  Finish(node, out);
}

void Negate(const TExpToken& node, const TExpToken& value, TExpToken& out) {
  if (IsNullValue(value)) {
    SetNull(node, out);
    return;
  }
  // Any opcode other than kOpNegate copies the value unchanged, with its sign kept.
  const bool minus = node.OpCode == kOpNegate;
  bool ok = true;
  switch (value.ValueType) {
    case kFieldFloat:
      out.SetFloat(minus ? -Read<double>(value) : Read<double>(value));
      break;
    case kFieldTimestamp:
      out.SetTimestamp(minus ? -Read<double>(value) : Read<double>(value));
      break;
    case kFieldBcd: {
      TNumber number;
      ok = NumberOf(value, number) && number.Integer != INT64_MIN;
      if (ok) StoreBcd(out, minus ? -number.Integer : number.Integer, value.Scale);
      break;
    }
    default: {
      const int64_t integer = IntegerOf(value);
      // INT64_MIN is rejected because its negation has no 64-bit value. StoreInteger also fails
      // when the negated value leaves the type, as with the smallest smallint.
      ok = integer != INT64_MIN && StoreInteger(out, value.ValueType, minus ? -integer : integer);
    }
  }
  if (!ok) {
    SetNull(node, out);
    return;
  }
  Finish(node, out);
}

// Value readers and writers by type, and ConvertValue (see value_conversion.h).
#include "db/expressions/value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "db/expressions/bcd_value.h"
#include "db/expressions/date_time_text.h"
#include "db/expressions/type_groups.h"

namespace {

// Copies sizeof(T) bytes out of the node's value with memcpy, so the stored bytes need no
// alignment; the caller must make sure the value holds at least that many bytes.
template <typename T>
T Read(const TExpToken& node) {
  T value;
  std::memcpy(&value, node.Value(), sizeof value);
  return value;
}

// Sets the size before copying into Value(), then resets SubType and Scale to 0 and clears IsNull;
// ConvertValue puts the requested subtype back afterwards.
template <typename T>
void Write(TExpToken& node, uint8_t type, T value) {
  node.SetValueSize(sizeof value);
  std::memcpy(node.Value(), &value, sizeof value);
  node.ValueType = type;
  node.SubType = 0;
  node.Scale = 0;
  node.IsNull = 0;
}

// Strips only the space character, not tabs or other blanks: "  12 " gives "12".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A leading '+' is dropped here because std::from_chars does not take one. The whole trimmed text
// must be consumed, so "12x" fails, and a value beyond int64 fails through the error code.
bool IntegerFromText(std::string_view text, int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// std::from_chars accepts "inf" and "nan" and reports out-of-range for "1e400"; both come back
// false here, through isfinite or the error code.
bool FloatFromText(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A double's integer part when it lies inside int64 (the cast is undefined otherwise).
bool TruncateDouble(double value, int64_t& result) {
  if (!std::isfinite(value)) return false;
  // trunc rounds toward zero: -2.7 becomes -2, 2.7 becomes 2.
  const double whole = std::trunc(value);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return false;
  result = static_cast<int64_t>(whole);
  return true;
}

// Folds case by setting bit 0x20. For the letter-only words it is given here, that lets only the
// upper and lower case of each letter match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// The source value, copied out so that the target may be the source node.
struct TSource {
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint8_t Scale = 0;
  std::string Bytes;  // raw value bytes (strings and memos without the zero)
};

// Text values are copied as their string, without the zero. Every other value copies its raw
// bytes, clamped to the capacity so that a size larger than the buffer is never read past.
TSource Snapshot(const TExpToken& node) {
  TSource source;
  source.Type = node.ValueType;
  source.SubType = node.SubType;
  source.Scale = node.Scale;
  const bool text = node.ValueType == kFieldString ||
                    (node.ValueType == kFieldBlob && node.SubType == kSubtypeMemo);
  if (text) {
    source.Bytes = std::string(node.StringValue());
  } else {
    const int32_t size = std::min(node.ValueSize(), node.ValueCapacity());
    source.Bytes.assign(reinterpret_cast<const char*>(node.Value()), static_cast<size_t>(size));
  }
  return source;
}

// A scratch node that views a snapshot as a typed value (readers above want a node).
class TSnapshotNode {
 public:
  // Sizes the scratch value one byte past the copied bytes. The readers below then find at least
  // the width of a fixed type, since the snapshot of a fixed type holds that width.
  explicit TSnapshotNode(const TSource& source) {
    node_.SetValueSize(static_cast<int32_t>(source.Bytes.size()) + 1);
    if (!source.Bytes.empty()) std::memcpy(node_.Value(), source.Bytes.data(), source.Bytes.size());
    node_.ValueType = source.Type;
    node_.SubType = source.SubType;
    node_.Scale = source.Scale;
  }
  const TExpToken& Node() const { return node_; }

 private:
  TExpToken node_;
};

bool IsTextType(uint8_t type, uint8_t subType) {
  return type == kFieldString || (type == kFieldBlob && subType == kSubtypeMemo);
}

// For a string, size counts the terminating zero, so text is cut to size - 1 characters: size 5
// and "abcdef" store "abcd". A size of 0 or less means no cut.
void StoreText(TExpToken& target, uint8_t type, uint8_t subType, int32_t size,
               std::string_view text) {
  if (type == kFieldString) {
    if (size > 0 && text.size() > static_cast<size_t>(size - 1)) text = text.substr(0, size - 1);
    target.SetString(text);
  } else {  // BLOB: a memo keeps its terminating zero, other BLOBs are the bare bytes
    const bool memo = subType == kSubtypeMemo;
    target.SetValueSize(static_cast<int32_t>(text.size()) + (memo ? 1 : 0));
    // The reserve is one byte larger than the text, so the zero written after the bytes has a slot
    // even for a non-memo BLOB whose size excludes it.
    target.ReserveValue(static_cast<int32_t>(text.size()) + 1);
    if (!text.empty()) std::memcpy(target.Value(), text.data(), text.size());
    target.Value()[text.size()] = 0;
    target.IsNull = 0;
  }
  target.ValueType = type;
  target.SubType = subType;
  target.Scale = 0;
}

// Text must be a plain decimal integer, so "1.5" fails. BCD ten-thousandths are divided by kBcdOne
// with C++ truncation toward zero: -2.5 held as -25000 gives -2. The target's range is checked
// later by StoreInteger. Dates, times and non-memo BLOBs give false.
bool ToInteger(const TSource& source, const TExpToken& view, int64_t& value) {
  if (IsTextType(source.Type, source.SubType)) return IntegerFromText(source.Bytes, value);
  TNumber number;
  if (source.Type == kFieldBoolean || IsNumericType(source.Type)) {
    if (!NumberOf(view, number)) return false;
    switch (number.Kind) {
      case TNumber::kInteger:
        value = number.Integer;
        return true;
      case TNumber::kFloat:
        return TruncateDouble(number.Float, value);
      case TNumber::kBcd:
        value = number.Integer / kBcdOne;
        return true;
    }
  }
  return false;
}

// Booleans and integer kinds become doubles. A large integer beyond 2^53 may round.
bool ToFloat(const TSource& source, const TExpToken& view, double& value) {
  if (IsTextType(source.Type, source.SubType)) return FloatFromText(source.Bytes, value);
  TNumber number;
  if ((source.Type == kFieldBoolean || IsNumericType(source.Type)) && NumberOf(view, number)) {
    value = NumberAsDouble(number);
    return true;
  }
  return false;
}

// Integers are scaled to ten-thousandths, and __builtin_mul_overflow rejects a product beyond
// int64. Floats are rounded half away from zero at the fourth decimal: 1.23456 gives 12345.6, then
// 12346.
bool ToBcd(const TSource& source, const TExpToken& view, int64_t& value) {
  if (IsTextType(source.Type, source.SubType)) return TenThousandthsFromText(source.Bytes, value);
  TNumber number;
  if (!(source.Type == kFieldBoolean || IsNumericType(source.Type)) || !NumberOf(view, number))
    return false;
  switch (number.Kind) {
    case TNumber::kInteger:
      return !__builtin_mul_overflow(number.Integer, kBcdOne, &value);
    case TNumber::kFloat:
      return TruncateDouble(std::round(number.Float * kBcdOne), value);
    case TNumber::kBcd:
      value = number.Integer;
      return true;
  }
  return false;
}

// A date source passes its stored day number unchecked; StoreInteger later enforces
// 1..kLastDayNumber. A timestamp keeps only its day, and ms is scratch.
bool ToDayNumber(const TSource& source, const TExpToken& view, int32_t& day) {
  if (IsTextType(source.Type, source.SubType)) return ParseDateText(source.Bytes, day);
  if (source.Type == kFieldDate) {
    day = static_cast<int32_t>(IntegerOf(view));
    return true;
  }
  int32_t ms = 0;
  if (source.Type == kFieldTimestamp) return SplitTimestamp(Read<double>(view), day, ms);
  return false;
}

// Unlike the date case, a stored time is range-checked here to [0, kDayMilliseconds). A timestamp
// gives its time of day.
bool ToMilliseconds(const TSource& source, const TExpToken& view, int32_t& ms) {
  if (IsTextType(source.Type, source.SubType)) return ParseTimeText(source.Bytes, ms);
  if (source.Type == kFieldTime) {
    ms = static_cast<int32_t>(IntegerOf(view));
    return ms >= 0 && ms < kDayMilliseconds;
  }
  int32_t day = 0;
  if (source.Type == kFieldTimestamp) return SplitTimestamp(Read<double>(view), day, ms);
  return false;
}

// A date becomes that day at millisecond 0, and a time is placed on kTimeBaseDay. A timestamp
// source is re-validated by SplitTimestamp, so a stored double that does not split fails.
bool ToTimestamp(const TSource& source, const TExpToken& view, double& timestamp) {
  if (IsTextType(source.Type, source.SubType)) return ParseTimestampText(source.Bytes, timestamp);
  switch (source.Type) {
    case kFieldDate:
      timestamp = JoinTimestamp(static_cast<int32_t>(IntegerOf(view)), 0);
      return true;
    case kFieldTime:
      timestamp = JoinTimestamp(kTimeBaseDay, static_cast<int32_t>(IntegerOf(view)));
      return true;
    case kFieldTimestamp: {
      int32_t day = 0, ms = 0;
      timestamp = Read<double>(view);
      return SplitTimestamp(timestamp, day, ms);
    }
    default:
      return false;
  }
}

// Text must be TRUE or FALSE in any case after trimming spaces, so "1" fails. For numbers, any
// nonzero value is true: BCD compares ten-thousandths, so 0.0001 is true.
bool ToBoolean(const TSource& source, const TExpToken& view, bool& value) {
  if (IsTextType(source.Type, source.SubType)) {
    const std::string_view text = Trim(source.Bytes);
    if (EqualsIgnoringCase(text, "TRUE"))
      value = true;
    else if (EqualsIgnoringCase(text, "FALSE"))
      value = false;
    else
      return false;
    return true;
  }
  TNumber number;
  if ((source.Type == kFieldBoolean || IsNumericType(source.Type)) && NumberOf(view, number)) {
    value = number.Kind == TNumber::kFloat ? number.Float != 0 : number.Integer != 0;
    return true;
  }
  return false;
}

// Raw bytes of a bytes source read as a fixed-width type: only an exact fit is a value.
bool FromRawBytes(const TSource& source, TExpToken& target, uint8_t type) {
  const int32_t width = FixedSizeOf(type);
  // Variable-width targets have width 0 and fail, as does any size mismatch: three bytes cast to
  // integer give false.
  if (width == 0 || source.Bytes.size() != static_cast<size_t>(width)) return false;
  target.SetValueSize(width);
  std::memcpy(target.Value(), source.Bytes.data(), static_cast<size_t>(width));
  target.ValueType = type;
  target.IsNull = 0;
  // BCD bytes are checked only after the copy. On failure the target still holds them until
  // ConvertValue replaces it with a NULL.
  if (type == kFieldBcd) {
    int64_t check = 0;
    if (!BcdToTenThousandths(target.Value(), check)) return false;
  }
  return true;
}

bool Convert(const TSource& source, TExpToken& target, uint8_t type, uint8_t subType, int32_t size,
             uint8_t scale) {
  TSnapshotNode snapshot(source);
  const TExpToken& view = snapshot.Node();
  const bool fromBytes = source.Type == kFieldBytes || source.Type == kFieldVarBytes;
  // A bytes source going to a fixed-width target is reinterpreted as that type's raw value, not
  // parsed as text.
  if (fromBytes && type != kFieldString && type != kFieldBlob && type != kFieldBytes &&
      type != kFieldVarBytes)
    return FromRawBytes(source, target, type);
  switch (type) {
    case kFieldString:
    case kFieldBlob: {
      std::string text;
      // Text, bytes and BLOB sources are copied byte for byte. Other types are formatted by
      // ValueText.
      if (IsTextType(source.Type, source.SubType) || fromBytes || source.Type == kFieldBlob)
        text = source.Bytes;
      else if (!ValueText(view, text))
        return false;
      StoreText(target, type, subType, size, text);
      return true;
    }
    case kFieldBytes:
    case kFieldVarBytes: {
      std::string bytes = source.Bytes;
      // A positive size pads with zeros or cuts the bytes to exactly that length; size 0 keeps the
      // source length.
      if (size > 0) bytes.resize(static_cast<size_t>(size), '\0');
      target.SetValueSize(static_cast<int32_t>(bytes.size()));
      if (!bytes.empty()) std::memcpy(target.Value(), bytes.data(), bytes.size());
      target.ValueType = type;
      target.IsNull = 0;
      return true;
    }
    case kFieldBoolean: {
      bool value = false;
      if (!ToBoolean(source, view, value)) return false;
      return StoreInteger(target, type, value ? 1 : 0);
    }
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldWord:
    case kFieldInt32:
    case kFieldLargeInt: {
      int64_t value = 0;
      // The range check falls to StoreInteger: 70000 cast to smallint fails.
      return ToInteger(source, view, value) && StoreInteger(target, type, value);
    }
    case kFieldFloat: {
      double value = 0;
      if (!ToFloat(source, view, value)) return false;
      Write(target, type, value);
      return true;
    }
    case kFieldBcd: {
      int64_t value = 0;
      if (!ToBcd(source, view, value)) return false;
      // StoreBcd receives the requested scale and records it capped at 4.
      StoreBcd(target, value, scale);
      return true;
    }
    case kFieldDate: {
      int32_t day = 0;
      return ToDayNumber(source, view, day) && StoreInteger(target, type, day);
    }
    case kFieldTime: {
      int32_t ms = 0;
      return ToMilliseconds(source, view, ms) && StoreInteger(target, type, ms);
    }
    case kFieldTimestamp: {
      double timestamp = 0;
      if (!ToTimestamp(source, view, timestamp)) return false;
      Write(target, type, timestamp);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// The width read follows the type. Any nonzero 16-bit boolean reads as 1. The default reads 32
// bits, so only the 32-bit integer-valued types belong there.
int64_t IntegerOf(const TExpToken& node) {
  switch (node.ValueType) {
    case kFieldBoolean:
      return Read<uint16_t>(node) != 0;
    case kFieldSmallInt:
      return Read<int16_t>(node);
    case kFieldWord:
      return Read<uint16_t>(node);
    case kFieldLargeInt:
      return Read<int64_t>(node);
    default:  // date, integer, time, 32-bit integer
      return Read<int32_t>(node);
  }
}

// Booleans count as integers 0 or 1. BCD is the only kind whose decoding can fail.
bool NumberOf(const TExpToken& node, TNumber& number) {
  switch (node.ValueType) {
    case kFieldFloat:
      number.Kind = TNumber::kFloat;
      number.Float = Read<double>(node);
      return true;
    case kFieldBcd:
      number.Kind = TNumber::kBcd;
      return BcdToTenThousandths(node.Value(), number.Integer);
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldWord:
    case kFieldInt32:
    case kFieldLargeInt:
      number.Kind = TNumber::kInteger;
      number.Integer = IntegerOf(node);
      return true;
    default:
      return false;
  }
}

// BCD ten-thousandths are divided by kBcdOne: 12345 gives 1.2345.
double NumberAsDouble(const TNumber& number) {
  switch (number.Kind) {
    case TNumber::kInteger:
      return static_cast<double>(number.Integer);
    case TNumber::kFloat:
      return number.Float;
    case TNumber::kBcd:
      return static_cast<double>(number.Integer) / kBcdOne;
  }
  return 0;
}

// Each range is checked before Write, so a failing call leaves the node unchanged: -1 to word
// fails. A date must lie in 1..kLastDayNumber and a time in [0, kDayMilliseconds). A largeint
// takes any int64.
bool StoreInteger(TExpToken& node, uint8_t type, int64_t value) {
  switch (type) {
    case kFieldBoolean:
      Write<uint16_t>(node, type, value != 0);
      return true;
    case kFieldSmallInt:
      if (value < INT16_MIN || value > INT16_MAX) return false;
      Write(node, type, static_cast<int16_t>(value));
      return true;
    case kFieldWord:
      if (value < 0 || value > UINT16_MAX) return false;
      Write(node, type, static_cast<uint16_t>(value));
      return true;
    case kFieldLargeInt:
      Write(node, type, value);
      return true;
    case kFieldDate:
      if (value < 1 || value > kLastDayNumber) return false;
      Write(node, type, static_cast<int32_t>(value));
      return true;
    case kFieldTime:
      if (value < 0 || value >= kDayMilliseconds) return false;
      Write(node, type, static_cast<int32_t>(value));
      return true;
    case kFieldInteger:
    case kFieldInt32:
      if (value < INT32_MIN || value > INT32_MAX) return false;
      Write(node, type, static_cast<int32_t>(value));
      return true;
    default:
      return false;
  }
}

// The ten-thousandths count holds at most four decimals, so the recorded Scale is capped at 4,
// while the encoder gets the scale as given.
void StoreBcd(TExpToken& node, int64_t tenThousandths, uint8_t scale) {
  node.SetValueSize(34);
  BcdFromTenThousandths(tenThousandths, scale, node.Value());
  node.ValueType = kFieldBcd;
  node.SubType = 0;
  node.Scale = scale > 4 ? 4 : scale;
  node.IsNull = 0;
}

// A fixed type uses its width and a sized type uses size, with a negative size taken as 0. The
// value is zero-filled and IsNull is set.
void StoreNull(TExpToken& node, uint8_t type, uint8_t subType, int32_t size) {
  const int32_t width = FixedSizeOf(type);
  const int32_t bytes = width ? width : std::max(size, 0);
  node.SetValueSize(bytes);
  std::memset(node.Value(), 0, static_cast<size_t>(std::max(bytes, 1)));
  node.ValueType = type;
  node.SubType = subType;
  node.IsNull = 1;
}

// Dates and times outside their ranges have no text. Floats are written by std::to_chars in its
// shortest round-trip form, and BCD is written at the node's own Scale. The default branch formats
// the integer kinds and fails for any other type.
bool ValueText(const TExpToken& node, std::string& text) {
  TNumber number;
  switch (node.ValueType) {
    case kFieldString:
      text = node.StringValue();
      return true;
    case kFieldBlob:
      if (node.SubType == kSubtypeMemo)
        text = node.StringValue();
      else
        text.assign(reinterpret_cast<const char*>(node.Value()), node.ValueSize());
      return true;
    case kFieldBoolean:
      text = IntegerOf(node) ? "TRUE" : "FALSE";
      return true;
    case kFieldDate: {
      const int64_t day = IntegerOf(node);
      if (day < 1 || day > kLastDayNumber) return false;
      text = FormatDate(static_cast<int32_t>(day));
      return true;
    }
    case kFieldTime: {
      const int64_t ms = IntegerOf(node);
      if (ms < 0 || ms >= kDayMilliseconds) return false;
      text = FormatTime(static_cast<int32_t>(ms));
      return true;
    }
    case kFieldTimestamp: {
      int32_t day = 0, ms = 0;
      if (!SplitTimestamp(Read<double>(node), day, ms)) return false;
      text = FormatTimestamp(day, ms);
      return true;
    }
    case kFieldFloat: {
      char buffer[64];
      const double value = Read<double>(node);
      if (!std::isfinite(value)) return false;
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
      if (error != std::errc()) return false;
      text.assign(buffer, end);
      return true;
    }
    case kFieldBcd:
      if (!NumberOf(node, number)) return false;
      text = TenThousandthsToText(number.Integer, node.Scale);
      return true;
    case kFieldBytes:
    case kFieldVarBytes:
      text.assign(reinterpret_cast<const char*>(node.Value()), node.ValueSize());
      return true;
    default:
      if (!NumberOf(node, number)) return false;
      text = std::to_string(number.Integer);
      return true;
  }
}

// A NULL source, or one of type 0, converts to a NULL of the target type and succeeds.
bool ConvertValue(const TExpToken& source, TExpToken& target, uint8_t type, uint8_t subType,
                  int32_t size, uint8_t scale) {
  if (source.IsNull || source.ValueType == 0) {
    StoreNull(target, type, subType, size);
    return true;
  }
  // The snapshot is taken before anything is written, since target may be source itself.
  const TSource snapshot = Snapshot(source);
  // For a fixed-width type other than BCD converted to itself, the bytes are kept as they are
  // without a range check. BCD, text, bytes and BLOB targets go through Convert so that scale and
  // size are applied.
  if (snapshot.Type == type && type != kFieldBcd && !IsTextType(type, subType) &&
      type != kFieldBytes && type != kFieldVarBytes && type != kFieldBlob) {
    if (&source != &target) {
      target.SetValueSize(source.ValueSize());
      std::memcpy(target.Value(), source.Value(), static_cast<size_t>(source.ValueSize()));
    }
    target.ValueType = type;
    target.SubType = subType;
    target.Scale = scale;
    target.IsNull = 0;
    return true;
  }
  // A failed conversion may have written part of the target, so StoreNull resets it entirely.
  if (!Convert(snapshot, target, type, subType, size, scale)) {
    StoreNull(target, type, subType, size);
    return false;
  }
  // The writers leave SubType 0, so the requested subtype, such as money, is set here. BCD keeps
  // the scale StoreBcd recorded.
  target.SubType = subType;
  if (type != kFieldBcd) target.Scale = scale;
  return true;
}

// TVariant's conversions between kinds.
#include "platform/data/variant.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/data/database_error.h"

namespace platform {

namespace {

constexpr int64_t kTenThousand = 10000;
constexpr double kMillisecondsPerDay = 86400000.0;

// The text counts as an integer only when stoll consumes all of it: "12" gives 12, but "12abc"
// stops after 2 characters and fails; empty or out-of-range text fails too.
bool ParseInteger(const std::string& text, int64_t& value) {
  size_t used = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

// The same rule applies to floating text through stod: "1.5" passes and "1.5x" fails.
bool ParseFloat(const std::string& text, double& value) {
  size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

// Writes a count of ten-thousandths as decimal text without trailing zeros: 15000 gives "1.5",
// -12345 gives "-1.2345" and 20000 gives "2".
std::string BcdText(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // The magnitude is taken in unsigned arithmetic, so the most negative int64 negates without
  // overflow.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  std::string text = std::to_string(magnitude / kTenThousand);
  uint64_t fraction = magnitude % kTenThousand;
  if (fraction != 0) {
    char digits[8];
    // fraction is below 10000, so %04 keeps its leading zeros: 10005 has fraction 5, written
    // "0005", giving "1.0005".
    std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(fraction));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return negative ? "-" + text : text;
}

}  // namespace

const char* KindName(TVariant::TKind kind) {
  // The array is indexed by the enum's value, so its order must follow TKind's declaration order.
  static const char* const kNames[] = {"Null", "Integer", "Float",     "BCD",     "String",
                                       "Date", "Time",    "Timestamp", "Boolean", "Bytes"};
  return kNames[static_cast<int>(kind)];
}

void TVariant::CannotConvert(const char* to) const {
  throw EDatabaseError(std::string("Could not convert variant of type (") + KindName(Kind()) +
                       ") into type (" + to + ")");
}

int64_t TVariant::ConvertToInteger() const {
  switch (Kind()) {
    case TKind::Integer:
      return std::get<int64_t>(value_);
    case TKind::Boolean:
      return std::get<bool>(value_) ? 1 : 0;
    case TKind::Date:
      return std::get<TDateValue>(value_).Day;
    case TKind::Time:
      return std::get<TTimeValue>(value_).Milliseconds;
    case TKind::Bcd:
      // Integer division truncates toward zero: 15000 (1.5) gives 1, and -15000 gives -1.
      return std::get<TBcd>(value_).TenThousandths / kTenThousand;
    case TKind::Float: {
      const double v = std::get<double>(value_);
      // 9.2e18 stays under the int64 limit of about 9.22e18, so the cast below is defined; it
      // truncates, so 2.9 gives 2 and -2.9 gives -2.
      if (!std::isfinite(v) || std::fabs(v) > 9.2e18) CannotConvert("Integer");
      return static_cast<int64_t>(v);
    }
    case TKind::String: {
      int64_t v = 0;
      if (!ParseInteger(std::get<std::string>(value_), v)) CannotConvert("Integer");
      return v;
    }
    // Null, Timestamp and Bytes cannot become an Integer.
    default:
      CannotConvert("Integer");
  }
}

double TVariant::ConvertToFloat() const {
  switch (Kind()) {
    case TKind::Float:
      return std::get<double>(value_);
    case TKind::Bcd:
      // For example, 12345 ten-thousandths gives 1.2345.
      return static_cast<double>(std::get<TBcd>(value_).TenThousandths) / kTenThousand;
    case TKind::Timestamp:
      // This is the timestamp's raw millisecond count, not a day number: day 1 at noon gives
      // 129600000.
      return std::get<TTimestampValue>(value_).Milliseconds;
    case TKind::String: {
      double v = 0;
      if (!ParseFloat(std::get<std::string>(value_), v)) CannotConvert("Float");
      return v;
    }
    case TKind::Integer:
    case TKind::Boolean:
    case TKind::Date:
    case TKind::Time:
      // These kinds go through AsInteger, so a Date gives its day number and a Time its
      // milliseconds, as a double.
      return static_cast<double>(AsInteger());
    default:
      CannotConvert("Float");
  }
}

TBcd TVariant::AsBcd() const {
  switch (Kind()) {
    case TKind::Bcd:
      return std::get<TBcd>(value_);
    case TKind::Integer:
      return TBcd{std::get<int64_t>(value_) * kTenThousand};
    case TKind::Float:
    case TKind::String: {
      // Float and String are scaled after AsFloat, so text is parsed as in ConvertToFloat; the
      // 9.2e18 limit keeps llround inside int64, and it rounds half away from zero, so 1.23456
      // becomes 12345.6 and then 12346.
      const double v = AsFloat() * kTenThousand;
      if (!std::isfinite(v) || std::fabs(v) > 9.2e18) CannotConvert("BCD");
      return TBcd{static_cast<int64_t>(std::llround(v))};
    }
    default:
      CannotConvert("BCD");
  }
}

std::string TVariant::AsString() && {
  // Only a String is moved out, which leaves this temporary holding an unspecified string; every
  // other kind is formatted by the const& reader.
  if (Kind() == TKind::String) return std::move(std::get<std::string>(value_));
  return static_cast<const TVariant&>(*this).AsString();
}

std::string TVariant::AsString() const& {
  switch (Kind()) {
    case TKind::Null:
      return "";
    case TKind::String:
      return std::get<std::string>(value_);
    case TKind::Integer:
      return std::to_string(std::get<int64_t>(value_));
    case TKind::Float: {
      char text[40];
      // %.15g keeps at most 15 significant digits and drops trailing zeros: 0.5 gives "0.5" and
      // 1e20 gives "1e+20".
      std::snprintf(text, sizeof text, "%.15g", std::get<double>(value_));
      return text;
    }
    case TKind::Bcd:
      return BcdText(std::get<TBcd>(value_).TenThousandths);
    case TKind::Boolean:
      return std::get<bool>(value_) ? "True" : "False";
    case TKind::Date:
      // Dates and times come out as their raw numbers, not as calendar text: day 1 gives "1".
      return std::to_string(std::get<TDateValue>(value_).Day);
    case TKind::Time:
      return std::to_string(std::get<TTimeValue>(value_).Milliseconds);
    case TKind::Timestamp: {
      char text[40];
      std::snprintf(text, sizeof text, "%.0f", std::get<TTimestampValue>(value_).Milliseconds);
      return text;
    }
    case TKind::Bytes: {
      const TBytes& b = std::get<TBytes>(value_);
      return std::string(b.begin(), b.end());
    }
  }
  return "";
}

bool TVariant::AsBoolean() const {
  switch (Kind()) {
    case TKind::Boolean:
      return std::get<bool>(value_);
    case TKind::Integer:
      return std::get<int64_t>(value_) != 0;
    case TKind::String: {
      const std::string& s = std::get<std::string>(value_);
      // Only these six spellings are accepted; "TRUE", "yes" or " 1" raise.
      if (s == "True" || s == "true" || s == "1") return true;
      if (s == "False" || s == "false" || s == "0") return false;
      CannotConvert("Boolean");
    }
    default:
      CannotConvert("Boolean");
  }
}

TDateValue TVariant::AsDate() const {
  switch (Kind()) {
    case TKind::Date:
      return std::get<TDateValue>(value_);
    case TKind::Timestamp:
      // floor keeps the day of a timestamp: two days plus 5 ms, 172800005, gives day 2.
      return TDateValue{static_cast<int32_t>(
          std::floor(std::get<TTimestampValue>(value_).Milliseconds / kMillisecondsPerDay))};
    case TKind::Integer:
      // An Integer is taken as a day number as it stands.
      return TDateValue{static_cast<int32_t>(std::get<int64_t>(value_))};
    default:
      CannotConvert("Date");
  }
}

TTimeValue TVariant::AsTime() const {
  switch (Kind()) {
    case TKind::Time:
      return std::get<TTimeValue>(value_);
    case TKind::Timestamp:
      return TTimeValue{static_cast<int32_t>(
          std::fmod(std::get<TTimestampValue>(value_).Milliseconds, kMillisecondsPerDay))};
    case TKind::Integer:
      return TTimeValue{static_cast<int32_t>(std::get<int64_t>(value_))};
    default:
      CannotConvert("Time");
  }
}

TTimestampValue TVariant::AsTimestamp() const {
  switch (Kind()) {
    case TKind::Timestamp:
      return std::get<TTimestampValue>(value_);
    case TKind::Date:
      // For example, day 3 gives 259200000 ms, the midnight that starts that day.
      return TTimestampValue{std::get<TDateValue>(value_).Day * kMillisecondsPerDay};
    case TKind::Float:
      // A Float is read as a millisecond count, the same scale ConvertToFloat gives back for a
      // Timestamp.
      return TTimestampValue{std::get<double>(value_)};
    default:
      CannotConvert("Timestamp");
  }
}

TBytes TVariant::AsBytes() const {
  switch (Kind()) {
    case TKind::Bytes:
      return std::get<TBytes>(value_);
    case TKind::String: {
      const std::string& s = std::get<std::string>(value_);
      return TBytes(s.begin(), s.end());
    }
    case TKind::Null:
      // Null gives no bytes rather than an error, just as AsString gives "" for null.
      return {};
    default:
      CannotConvert("Bytes");
  }
}

}  // namespace platform

// TVariant: the value type of the data-access framework's fields and parameters.
//
// A value is null or one of: a 64-bit integer, a double, a BCD number (held as a count of
// ten-thousandths, the finest scale a BCD field has), a string, a date (day number, 0001-01-01
// is day 1), a time (milliseconds since midnight), a timestamp (day number * 86400000 + ms),
// a Boolean or bytes. Conversions between kinds are explicit (the As* readers); a reader that
// cannot convert raises EDatabaseError naming both kinds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

struct TBcd {
  int64_t TenThousandths = 0;
  bool operator==(const TBcd&) const = default;
};
struct TDateValue {
  int32_t Day = 0;
  bool operator==(const TDateValue&) const = default;
};
struct TTimeValue {
  int32_t Milliseconds = 0;
  bool operator==(const TTimeValue&) const = default;
};
struct TTimestampValue {
  double Milliseconds = 0;
  bool operator==(const TTimestampValue&) const = default;
};
using TBytes = std::vector<uint8_t>;

class TVariant {
 public:
  enum class TKind { Null, Integer, Float, Bcd, String, Date, Time, Timestamp, Boolean, Bytes };

  TVariant() = default;
  TVariant(int64_t v) : value_(v) {}
  TVariant(int v) : value_(static_cast<int64_t>(v)) {}
  TVariant(double v) : value_(v) {}
  TVariant(TBcd v) : value_(v) {}
  TVariant(std::string v) : value_(std::move(v)) {}
  TVariant(const char* v) : value_(std::string(v)) {}
  TVariant(TDateValue v) : value_(v) {}
  TVariant(TTimeValue v) : value_(v) {}
  TVariant(TTimestampValue v) : value_(v) {}
  TVariant(bool v) : value_(v) {}
  TVariant(TBytes v) : value_(std::move(v)) {}

  TKind Kind() const { return static_cast<TKind>(value_.index()); }
  bool IsNull() const { return Kind() == TKind::Null; }

  // Integer from Integer, Boolean, Date, Time, Bcd (truncated), Float (truncated) or a decimal
  // String. The kind itself is read in place (fields are read for every record of a walk).
  int64_t AsInteger() const {
    if (const int64_t* v = std::get_if<int64_t>(&value_)) return *v;
    return ConvertToInteger();
  }
  // Float from every numeric kind, Timestamp and a numeric String.
  double AsFloat() const {
    if (const double* v = std::get_if<double>(&value_)) return *v;
    return ConvertToFloat();
  }
  TBcd AsBcd() const;
  // Text of any kind; null gives "". A temporary string value gives up its text instead of
  // copying it (field.Value().AsString() costs one string, not two).
  std::string AsString() const&;
  std::string AsString() &&;
  bool AsBoolean() const;
  TDateValue AsDate() const;
  TTimeValue AsTime() const;
  TTimestampValue AsTimestamp() const;
  TBytes AsBytes() const;

  bool operator==(const TVariant&) const = default;

 private:
  int64_t ConvertToInteger() const;
  double ConvertToFloat() const;
  [[noreturn]] void CannotConvert(const char* to) const;

  std::variant<std::monostate, int64_t, double, TBcd, std::string, TDateValue, TTimeValue,
               TTimestampValue, bool, TBytes>
      value_;
};

// The kind's name, as conversion errors print it.
const char* KindName(TVariant::TKind kind);

}  // namespace platform

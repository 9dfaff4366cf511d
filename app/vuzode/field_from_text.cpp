// Text to field values (see field_from_text.h).
#include "app/vuzode/field_from_text.h"

#include <charconv>

#include "db/expressions/value_conversion.h"
#include "db/sql/execution/value_compare.h"
#include "db/storage/data/field_value.h"

namespace vuzode {
namespace {

// Why a text is no value of a field of type (the conversion itself says only that it is not).
std::string ReasonFor(uint8_t type, std::string_view text) {
  switch (type) {
    case kFieldBoolean:
      return "is no boolean (true, false, 1, 0)";
    case kFieldDate:
      return "is no date (YYYY-MM-DD)";
    case kFieldTime:
      return "is no time (HH:MM:SS)";
    case kFieldTimestamp:
      return "is no timestamp";
    case kFieldFloat:
      return "is no number";
    case kFieldBcd:
      return "is no decimal number";
    case kFieldSmallInt:
    case kFieldWord:
    case kFieldInteger:
    case kFieldInt32:
    case kFieldLargeInt: {
      int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      const bool integer = error == std::errc() && end == text.data() + text.size();
      return integer ? "is out of range" : "is no integer";
    }
    default:
      return "cannot be imported (BLOB and byte columns take only empty values)";
  }
}

// Stores text, when it is a decimal integer (digits after an optional minus) within the range
// of f, an integer column, as the conversion would. False, storing nothing, otherwise.
bool StoreDecimalInteger(const FieldDescriptor& f, std::string_view text, TRecordImage image) {
  // Dates and times are written otherwise, booleans also as words.
  const bool plain = f.Type == kFieldSmallInt || f.Type == kFieldWord || f.Type == kFieldInteger ||
                     f.Type == kFieldInt32 || f.Type == kFieldLargeInt;
  int64_t low = 0, high = 0;
  if (!plain || !IntegerFieldRange(f.Type, low, high)) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return false;
  SetFieldInteger(image, f, value);
  return true;
}

}  // namespace

bool StoreFieldText(const FieldDescriptor& f, std::string_view text, std::vector<uint8_t>& record,
                    std::string& why) {
  TRecordImage image(record.data(), record.size());
  if (text.empty()) {
    if (!f.IsAutoIncrement()) SetFieldNull(image, f);
    return true;
  }
  const auto refuse = [&](const std::string& reason) {
    why = "'" + std::string(text) + "' " + reason + " for column " + f.Name;
    return false;
  };
  // The import is stricter than the conversion: a text too long for its column is refused,
  // not cut, and blanks around a value that is no text are refused, not trimmed.
  if (f.Type == kFieldString) {
    if (text.size() > f.Size)
      return refuse("is longer than " + std::to_string(f.Size) + " characters");
    SetFieldString(image, f, text);
    return true;
  }
  if (f.Type == kFieldBlob || f.Type == kFieldBytes || f.Type == kFieldVarBytes ||
      text.front() == ' ' || text.back() == ' ')
    return refuse(ReasonFor(f.Type, text));
  // Plain decimal integers, the bulk of most imports, are stored at once when their column
  // holds them; any other text, and a value out of the column's range (refused below with
  // its reason), takes the general conversion.
  if (!f.IsAutoIncrement() && StoreDecimalInteger(f, text, image)) return true;
  // A boolean may also be written 1 or 0. The three values are kept from call to call (an
  // import converts millions), each cleared before use.
  thread_local TExpToken source, value, scratch;
  value.Reset();
  scratch.Reset();
  source.SetString(f.Type == kFieldBoolean && text == "1"   ? std::string_view("TRUE")
                   : f.Type == kFieldBoolean && text == "0" ? std::string_view("FALSE")
                                                            : text);
  if (!ConvertValue(source, value, f.Type, f.SubType, f.Size, f.Scale))
    return refuse(ReasonFor(f.Type, text));
  if (f.IsAutoIncrement()) return true;  // the table numbers its records itself
  StoreValue(f, value, scratch, record.data());
  return true;
}

}  // namespace vuzode

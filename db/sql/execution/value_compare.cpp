// Field comparison by type over result records (see value_compare.h).
#include "db/sql/execution/value_compare.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "db/expressions/exp_token.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/index/index_key.h"
#include "db/storage/locale/locale_compare.h"

namespace {

// Copies the bytes into a local value with memcpy, so a field at any offset of a record is read
// without needing an aligned pointer.
template <typename T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Three-way result built from operator< alone: -1, 1, or 0 when neither value is less than the
// other.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Integer kinds go through StoredInteger. A BCD is read as ten-thousandths and scaled, so a stored
// 123456 gives 12.3456. Any type not handled here gives 0.
double StoredNumber(uint8_t type, const uint8_t* value) {
  if (IsIntegerKind(type)) return static_cast<double>(StoredInteger(type, value));
  switch (type) {
    case kFieldFloat:
    case kFieldTimestamp:
      return Load<double>(value);
    case kFieldBcd:
      return static_cast<double>(BcdToTenThousandths(value)) / 10000.0;
    default:
      return 0;
  }
}

// These are exactly the types that CompareFieldValues orders as plain 16-, 32- or 64-bit integers.
bool IsIntegerKind(uint8_t type) {
  switch (type) {
    case kFieldSmallInt:
    case kFieldBoolean:
    case kFieldWord:
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime:
    case kFieldInt32:
    case kFieldLargeInt:
      return true;
    default:
      return false;
  }
}

// Small integers are signed 16-bit, booleans and words unsigned 16-bit, and large integers 64-bit.
// Every other type, including date, integer, time and 32-bit integer, is read as four signed
// bytes.
int64_t StoredInteger(uint8_t type, const uint8_t* value) {
  switch (type) {
    case kFieldSmallInt:
      return Load<int16_t>(value);
    case kFieldBoolean:
    case kFieldWord:
      return Load<uint16_t>(value);
    case kFieldLargeInt:
      return Load<int64_t>(value);
    default:
      return Load<int32_t>(value);
  }
}

// The indicator byte is checked first. When both are NULL, Order(false, false) gives 0; when only
// a is NULL, Order(false, true) gives -1. After that, x and y move past the indicator to the value
// bytes.
int CompareFieldValues(const FieldDescriptor& field, const uint8_t* a, const uint8_t* b,
                       const TCompareOptions& options) {
  const uint8_t* x = a + field.Offset;
  const uint8_t* y = b + field.Offset;
  if (x[0] == 0 || y[0] == 0) return Order<int>(x[0] != 0, y[0] != 0);
  ++x, ++y;
  switch (field.Type) {
    case kFieldString: {
      // At most StoredLength - 1 characters are read, the last slot byte being the terminator's
      // place, so an unterminated value never reads past its slot.
      const size_t room = field.StoredLength > 0 ? field.StoredLength - 1u : 0u;
      const std::string_view s(reinterpret_cast<const char*>(x),
                               strnlen(reinterpret_cast<const char*>(x), room));
      const std::string_view t(reinterpret_cast<const char*>(y),
                               strnlen(reinterpret_cast<const char*>(y), room));
      // Without a language or NOCASE this is plain byte order, folded to -1, 0 or 1. For example,
      // "ab" against "abc" gives -1.
      if (options.LanguageId == 0 && !options.NoCase) return s.compare(t) < 0 ? -1 : s != t;
      return LocaleCompare(options.LanguageId, options.SortId, s, t, options.NoCase);
    }
    case kFieldSmallInt:
      return Order(Load<int16_t>(x), Load<int16_t>(y));
    case kFieldBoolean:
    case kFieldWord:
      return Order(Load<uint16_t>(x), Load<uint16_t>(y));
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime:
    case kFieldInt32:
      return Order(Load<int32_t>(x), Load<int32_t>(y));
    case kFieldLargeInt:
      return Order(Load<int64_t>(x), Load<int64_t>(y));
    case kFieldFloat:
    case kFieldTimestamp:
      return Order(Load<double>(x), Load<double>(y));
    // BCD values are compared as their integer ten-thousandths, not as bytes.
    case kFieldBcd:
      return Order(BcdToTenThousandths(x), BcdToTenThousandths(y));
    // Any other type compares its StoredLength value bytes as unsigned bytes.
    default: {
      const int c = std::memcmp(x, y, field.StoredLength);
      return c < 0 ? -1 : c > 0;
    }
  }
}

// A descending flag negates the result before it is tested for zero. Columns past the end of
// descending sort ascending.
int CompareOnFields(const std::vector<FieldDescriptor>& fields, const std::vector<int>& columns,
                    const std::vector<bool>& descending, const uint8_t* a, const uint8_t* b,
                    const TCompareOptions& options) {
  for (size_t i = 0; i < columns.size(); ++i) {
    int r = CompareFieldValues(fields[columns[i]], a, b, options);
    if (i < descending.size() && descending[i]) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

// NULL gets every value byte zeroed. A string gets the bytes after its terminator zeroed and, when
// empty, its indicator cleared. Other non-NULL types are left as they are.
void NormaliseField(const FieldDescriptor& field, uint8_t* record) {
  uint8_t* at = record + field.Offset;
  if (at[0] == 0) {
    std::memset(at + 1, 0, field.StoredLength);
    return;
  }
  if (field.Type != kFieldString) return;
  const size_t room = field.StoredLength > 0 ? field.StoredLength - 1u : 0u;
  const size_t length = strnlen(reinterpret_cast<const char*>(at + 1), room);
  std::memset(at + 1 + length, 0, field.StoredLength - length);
  // An empty string is stored as NULL.
  if (length == 0) at[0] = 0;
}

// Conversion targets StoredLength for a string and field.Size for other types. A failed
// conversion, or one that yields NULL, leaves the whole slot zeroed, which is NULL. Otherwise the
// slot is cleared before PutFieldValue, which relies on that.
void StoreValue(const FieldDescriptor& field, const TExpToken& value, TExpToken& scratch,
                uint8_t* record) {
  uint8_t* at = record + field.Offset;
  const TExpToken* from = &value;
  if (!value.IsNull && value.ValueType != field.Type) {
    const int32_t size = field.Type == kFieldString ? field.StoredLength : field.Size;
    if (!ConvertValue(value, scratch, field.Type, field.SubType, size, field.Scale) ||
        scratch.IsNull) {
      std::memset(at, 0, 1u + field.StoredLength);
      return;
    }
    from = &scratch;
  }
  std::memset(at, 0, 1u + field.StoredLength);
  if (from->IsNull) return;
  PutFieldValue(field, *from, at);
}

// A string is cut to StoredLength - 1 bytes, so the cleared last byte stays a terminator: with
// StoredLength 11, a 15-character text keeps 10. An empty text returns before the indicator is
// set, leaving NULL.
void PutFieldValue(const FieldDescriptor& field, const TExpToken& value, uint8_t* at) {
  if (field.Type == kFieldString) {
    const std::string_view text = value.StringValue();
    const size_t length = std::min<size_t>(text.size(), field.StoredLength - 1u);
    if (length == 0) return;
    std::memcpy(at + 1, text.data(), length);
  } else {
    std::memcpy(at + 1, value.Value(),
                std::min<size_t>(field.StoredLength, static_cast<size_t>(value.ValueSize())));
  }
  at[0] = 1;
}

// An auto-increment source takes its value from the record header's row id and is always non-NULL.
// Otherwise the indicator and the shorter of the two lengths are copied, then the target is
// normalised, which also cuts a string to the target's width.
void CopyField(const FieldDescriptor& source, const uint8_t* from, const FieldDescriptor& target,
               uint8_t* to) {
  uint8_t* at = to + target.Offset;
  if (source.IsAutoIncrement()) {
    at[0] = 1;
    std::memcpy(at + 1, from + kRowIdOffset, 4);
    return;
  }
  std::memcpy(at, from + source.Offset, 1u + std::min(source.StoredLength, target.StoredLength));
  NormaliseField(target, to);
}

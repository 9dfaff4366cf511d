// Field value codecs over a record image (see field_value.h and field_types.h).
#include "db/storage/data/field_value.h"

#include <cstring>
#include <limits>

#include "db/errors/engine_error.h"
#include "db/storage/le_codec.h"

namespace {

// Where the value of field starts (after its indicator; the row id for auto-increment), checked
// against the image.
size_t ValueAt(size_t imageSize, const FieldDescriptor& field) {
  // The row id lives in the record header at kRowIdOffset with no indicator, so only the header
  // must fit in the image.
  if (field.IsAutoIncrement()) {
    if (imageSize < kRecordHeaderSize) {
      RaiseEngineError(VUZODE_FILECORRUPT, {}, {}, {}, {}, field.Name, {}, "record too short");
    }
    return kRowIdOffset;
  }
  // end is one past the value. Example: offset 20 and stored length 4 put the indicator at 20 and
  // the value at 21 to 24, so the image needs 25 bytes and 21 is returned.
  const size_t end = size_t{field.Offset} + 1 + StoredLengthOf(field.Type, field.Size);
  if (field.Offset < kRecordHeaderSize || end > imageSize || !IsValidFieldType(field.Type)) {
    RaiseEngineError(VUZODE_FILECORRUPT, {}, {}, {}, {}, field.Name, {}, "field outside record");
  }
  return size_t{field.Offset} + 1;
}

void RequireType(const FieldDescriptor& field, bool suits) {
  if (!suits) RaiseEngineError(VUZODE_INVALIDFLDTYPE, {}, {}, {}, {}, field.Name);
}

// at is where the value starts, so the indicator is the byte just before it, and nonzero means
// present.
bool Present(TConstRecordImage image, const FieldDescriptor& field, size_t at) {
  return field.IsAutoIncrement() || image[at - 1] != 0;
}

// Marks the value present and returns where it goes, zeroing it first.
uint8_t* PrepareValue(TRecordImage image, const FieldDescriptor& field) {
  // Zeroing first means a shorter string or byte value is followed by zeros. An auto-increment
  // write goes straight to the row id.
  const size_t at = ValueAt(image.size(), field);
  if (!field.IsAutoIncrement()) {
    image[at - 1] = 1;
    std::memset(image.data() + at, 0, StoredLengthOf(field.Type, field.Size));
  }
  return image.data() + at;
}

// These are the types GetFieldInteger and SetFieldInteger accept. Their widths are chosen in those
// functions' switches.
bool IsIntegerType(uint8_t type) {
  switch (type) {
    case kFieldDate:
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldTime:
    case kFieldWord:
    case kFieldInt32:
    case kFieldLargeInt:
      return true;
    default:
      return false;
  }
}

// These are the types handled as raw bytes by GetFieldBytes and SetFieldBytes.
bool IsRawType(uint8_t type) {
  return type == kFieldBcd || type == kFieldBytes || type == kFieldInternal ||
         type == kFieldVarBytes;
}

// Both bounds are inclusive.
void RequireRange(const FieldDescriptor& field, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high) {
    RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, {}, field.Name);
  }
}

}  // namespace

bool IsFieldNull(TConstRecordImage image, const FieldDescriptor& field) {
  return !Present(image, field, ValueAt(image.size(), field));
}

// Zeroing the value bytes as well as the indicator leaves a null field all zero.
void SetFieldNull(TRecordImage image, const FieldDescriptor& field) {
  RequireType(field, !field.IsAutoIncrement());
  const size_t at = ValueAt(image.size(), field);
  image[at - 1] = 0;
  std::memset(image.data() + at, 0, StoredLengthOf(field.Type, field.Size));
}

// Widths: boolean, small integer and word take 2 bytes, the 64-bit integer takes 8, and every
// other accepted type takes 4. A null value leaves value unchanged.
bool GetFieldInteger(TConstRecordImage image, const FieldDescriptor& field, int64_t& value) {
  RequireType(field, IsIntegerType(field.Type));
  const size_t at = ValueAt(image.size(), field);
  if (!Present(image, field, at)) return false;
  const uint8_t* p = image.data() + at;
  switch (field.Type) {
    case kFieldBoolean:
      // Any nonzero stored word reads as 1, so a damaged boolean still yields 0 or 1.
      value = GetU16(p) != 0 ? 1 : 0;
      break;
    case kFieldSmallInt:
      value = GetI16(p);
      break;
    case kFieldWord:
      value = GetU16(p);
      break;
    case kFieldLargeInt:
      value = GetI64(p);
      break;
    default:  // date, integer, time, 32-bit integer
      value = GetI32(p);
      break;
  }
  return true;
}

bool IntegerFieldRange(uint8_t type, int64_t& low, int64_t& high) {
  // The boolean is excluded first so that SetFieldInteger takes its 0-or-1 branch for it instead
  // of a range check.
  if (type == kFieldBoolean || !IsIntegerType(type)) return false;
  switch (type) {
    case kFieldSmallInt:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      break;
    case kFieldWord:
      low = 0;
      high = std::numeric_limits<uint16_t>::max();
      break;
    case kFieldLargeInt:
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
      break;
    default:  // date, integer, time, 32-bit integer
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      break;
  }
  return true;
}

void SetFieldInteger(TRecordImage image, const FieldDescriptor& field, int64_t value) {
  RequireType(field, IsIntegerType(field.Type));
  int64_t low = 0, high = 0;
  // Example: 40000 for a small integer raises VUZODE_OUTOFRANGE, while 7 for a boolean is stored
  // as 1.
  if (IntegerFieldRange(field.Type, low, high)) {
    RequireRange(field, value, low, high);
  } else {
    value = value != 0 ? 1 : 0;  // the boolean
  }
  uint8_t* p = PrepareValue(image, field);
  switch (field.Type) {
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldWord:
      // The cast keeps the low 16 bits, so -1 for a small integer is stored as 0xFFFF and GetI16
      // reads it back as -1.
      PutU16(p, static_cast<uint16_t>(value));
      break;
    case kFieldLargeInt:
      PutI64(p, value);
      break;
    default:
      PutI32(p, static_cast<int32_t>(value));
      break;
  }
}

bool GetFieldFloat(TConstRecordImage image, const FieldDescriptor& field, double& value) {
  // Float and timestamp both store an 8-byte double.
  RequireType(field, field.Type == kFieldFloat || field.Type == kFieldTimestamp);
  const size_t at = ValueAt(image.size(), field);
  if (!Present(image, field, at)) return false;
  value = GetF64(image.data() + at);
  return true;
}

void SetFieldFloat(TRecordImage image, const FieldDescriptor& field, double value) {
  RequireType(field, field.Type == kFieldFloat || field.Type == kFieldTimestamp);
  PutF64(PrepareValue(image, field), value);
}

bool GetFieldString(TConstRecordImage image, const FieldDescriptor& field, std::string& value) {
  RequireType(field, field.Type == kFieldString);
  const size_t at = ValueAt(image.size(), field);
  if (!Present(image, field, at)) return false;
  const char* p = reinterpret_cast<const char*>(image.data() + at);
  // The terminating zero may be missing in a damaged file: never read past the declared size.
  value.assign(p, strnlen(p, field.Size));
  return true;
}

void SetFieldString(TRecordImage image, const FieldDescriptor& field, std::string_view value) {
  RequireType(field, field.Type == kFieldString);
  // Order matters: the text is cut to the declared size, then at the first zero byte, and then
  // trailing blanks go. Example: "ab  " with size 3 becomes "ab " and then "ab".
  if (value.size() > field.Size) value = value.substr(0, field.Size);
  const size_t zero = value.find('\0');
  if (zero != std::string_view::npos) value = value.substr(0, zero);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  // An empty result is stored as null rather than as a present empty string.
  if (value.empty()) {
    SetFieldNull(image, field);
    return;
  }
  // PrepareValue has zeroed the stored bytes, so any bytes past the text stay zero.
  std::memcpy(PrepareValue(image, field), value.data(), value.size());
}

bool GetFieldBytes(TConstRecordImage image, const FieldDescriptor& field,
                   std::vector<uint8_t>& value) {
  RequireType(field, IsRawType(field.Type));
  const size_t at = ValueAt(image.size(), field);
  if (!Present(image, field, at)) return false;
  const uint8_t* p = image.data() + at;
  // The full stored length is returned, including any zero padding left by a shorter write.
  value.assign(p, p + StoredLengthOf(field.Type, field.Size));
  return true;
}

void SetFieldBytes(TRecordImage image, const FieldDescriptor& field,
                   std::span<const uint8_t> value) {
  RequireType(field, IsRawType(field.Type));
  // A value that is too long is refused rather than cut, unlike strings.
  if (value.size() > StoredLengthOf(field.Type, field.Size)) {
    RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, {}, field.Name);
  }
  uint8_t* p = PrepareValue(image, field);
  // An empty value leaves the field present with all-zero bytes, not null.
  if (!value.empty()) std::memcpy(p, value.data(), value.size());
}

bool GetFieldBlob(TConstRecordImage image, const FieldDescriptor& field, TBlobReference& value) {
  RequireType(field, field.Type == kFieldBlob);
  const size_t at = ValueAt(image.size(), field);
  if (!Present(image, field, at)) return false;
  // A BLOB reference is two 32-bit integers: the first block at the value's start and the revision
  // 4 bytes on.
  value.FirstBlock = GetI32(image.data() + at);
  value.Revision = GetI32(image.data() + at + 4);
  return true;
}

void SetFieldBlob(TRecordImage image, const FieldDescriptor& field, const TBlobReference& value) {
  RequireType(field, field.Type == kFieldBlob);
  uint8_t* p = PrepareValue(image, field);
  PutI32(p, value.FirstBlock);
  PutI32(p + 4, value.Revision);
}

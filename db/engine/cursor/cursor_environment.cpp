// TCursorEnvironment (see the header).
#include "db/engine/cursor/cursor_environment.h"

#include <cstring>

#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/expressions/value_conversion.h"

// Column numbers are 1-based: zero or a number past the last field raises an invalid-field-name
// error naming the column, so fields_[FieldNo - 1] is in range (FieldNo 3 reads fields_[2]).
const FieldDescriptor& TCursorEnvironment::FieldOf(const TExpToken& column) const {
  if (column.FieldNo == 0 || column.FieldNo > fields_.size()) {
    RaiseEngineError(VUZODE_INVALIDFIELDNAME, {}, {}, {}, {}, column.ColumnName);
  }
  return fields_[column.FieldNo - 1];
}

void TCursorEnvironment::FetchColumn(const uint8_t* record, const TExpToken& column,
                                     TExpToken& value) {
  const FieldDescriptor& field = FieldOf(column);
  // An auto-increment column takes the record's 4-byte row id at kRowIdOffset instead of its own
  // offset, and never reads as null.
  if (field.IsAutoIncrement()) {
    value.IsNull = 0;
    std::memcpy(value.Value(), record + kRowIdOffset, 4);
    return;
  }
  if (field.Type == kFieldBlob) {
    std::string bytes;
    // The value is null when there is no cursor or when BlobValue reports false.
    if (cursor_ == nullptr || !cursor_->BlobValue(field, record, bytes)) {
      StoreNull(value, column.ValueType, column.SubType, column.ValueSize());
      return;
    }
    // A memo is text and keeps a terminating zero; other BLOBs are their bytes alone.
    const bool memo = field.SubType == kSubtypeMemo;
    const int32_t size = static_cast<int32_t>(bytes.size());
    // The size counts the memo's zero: 5 text bytes give size 6, while another BLOB of 5 bytes
    // gives 5. Both reserve 6, so the zero written after the bytes always fits.
    value.SetValueSize(size + (memo ? 1 : 0));
    value.ReserveValue(size + 1);
    std::memcpy(value.Value(), bytes.data(), bytes.size());
    value.Value()[bytes.size()] = 0;
    value.IsNull = 0;
    return;
  }
  const uint8_t* at = record + field.Offset;
  // The first byte at the field's offset is the null indicator; zero means null.
  if (at[0] == 0) {
    StoreNull(value, column.ValueType, column.SubType, column.ValueSize());
    return;
  }
  value.IsNull = 0;
  if (field.Type == kFieldString) {
    // Text may fill the stored length minus the indicator byte, ending early at a zero. With
    // StoredLength 11, at most 10 characters are copied, then a zero is added.
    const size_t room = field.StoredLength > 0 ? field.StoredLength - 1u : 0u;
    const size_t length = strnlen(reinterpret_cast<const char*>(at + 1), room);
    std::memcpy(value.Value(), at + 1, length);
    value.Value()[length] = 0;
    return;
  }
  // Other types copy StoredLength bytes after the indicator unchanged.
  std::memcpy(value.Value(), at + 1, field.StoredLength);
}

bool TCursorEnvironment::ColumnImage(const TExpToken& column, size_t& offset) {
  // Unlike FieldOf, a bad column number only reports that there is no in-place image.
  if (column.FieldNo == 0 || column.FieldNo > fields_.size()) return false;
  const FieldDescriptor& field = fields_[column.FieldNo - 1];
  if (field.IsAutoIncrement() || field.Type == kFieldBlob || field.Computed) return false;
  offset = field.Offset;
  return true;
}

std::string TCursorEnvironment::ColumnText(const uint8_t* record, const TExpToken& column) {
  const FieldDescriptor& field = FieldOf(column);
  std::string text;
  if (field.Type == kFieldBlob) {
    // A null string column leaves the text empty.
    cursor_->BlobValue(field, record, text);
  } else if (field.Type == kFieldString && record[field.Offset] != 0) {
    const char* at = reinterpret_cast<const char*>(record + field.Offset + 1);
    text.assign(at, strnlen(at, field.StoredLength > 0 ? field.StoredLength - 1u : 0u));
  }
  return text;
}

bool TCursorEnvironment::TextMatches(const uint8_t* record, const TExpToken& column,
                                     std::string_view words) {
  // Without a cursor there is no text search: nothing matches and the occurrence count is 0.
  if (cursor_ == nullptr) return false;
  return cursor_->TextMatches(words, ColumnText(record, column));
}

int32_t TCursorEnvironment::TextOccurrences(const uint8_t* record, const TExpToken& column,
                                            std::string_view words) {
  if (cursor_ == nullptr) return 0;
  return cursor_->TextOccurrences(words, ColumnText(record, column));
}

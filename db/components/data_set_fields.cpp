// TVUZODEDataSet's fields: the field-type table, field definitions from the cursor's
// descriptors, and reading and writing field values (data fields through the engine's record
// image, calculated fields in the buffer's calculated-field area).
//
// A calculated field's value in the area, after its not-null byte: strings as their bytes and
// a zero (DataSize = size + 1), bytes as DataSize bytes, Boolean as one byte, 4-byte kinds
// (small integer, integer, word, date, time) as int32, BCD as int64 ten-thousandths, large
// integers as int64, floats and timestamps as double.
#include <cstring>
#include <string>

#include "db/components/component_error.h"
#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/expressions/bcd_value.h"
#include "db/storage/data/field_value.h"

using platform::TBytes;
using platform::TDataSetState;
using platform::TField;
using platform::TFieldType;
using platform::TVariant;

// Maps a cursor field's type and subtype codes to the data set's field type and the size its
// definition gets: the descriptor's size for cases 1, 9 and 15, its scale for case 8, and 0
// otherwise. A code with no case, such as 14, 16 or 17, gives nullopt, and MakeFieldDefs leaves
// that field out.
std::optional<TEngineFieldType> DataSetFieldType(uint8_t type, uint8_t subType, uint8_t size,
                                                 uint8_t scale) {
  switch (type) {
    case 1:
      return TEngineFieldType{subType == 31 ? TFieldType::ftFixedChar : TFieldType::ftString, size};
    case 2:
      return TEngineFieldType{TFieldType::ftDate, 0};
    case 3:
      // Case 3 alone tells four subtypes apart; any other subtype, 0 included, gives the general
      // ftBlob.
      switch (subType) {
        case 22:
          return TEngineFieldType{TFieldType::ftMemo, 0};
        case 24:
          return TEngineFieldType{TFieldType::ftFmtMemo, 0};
        case 26:
          return TEngineFieldType{TFieldType::ftGraphic, 0};
        case 28:
          return TEngineFieldType{TFieldType::ftTypedBinary, 0};
        default:
          return TEngineFieldType{TFieldType::ftBlob, 0};
      }
    case 4:
      return TEngineFieldType{TFieldType::ftBoolean, 0};
    case 5:
      return TEngineFieldType{TFieldType::ftSmallint, 0};
    case 6:
      // Cases 6 and 13 both give ftInteger; only case 6 with subtype 29 becomes ftAutoInc.
      return TEngineFieldType{subType == 29 ? TFieldType::ftAutoInc : TFieldType::ftInteger, 0};
    case 7:
      return TEngineFieldType{subType == 21 ? TFieldType::ftCurrency : TFieldType::ftFloat, 0};
    case 8:
      return TEngineFieldType{TFieldType::ftBCD, scale};
    case 9:
      return TEngineFieldType{TFieldType::ftBytes, size};
    case 10:
      return TEngineFieldType{TFieldType::ftTime, 0};
    case 11:
      return TEngineFieldType{TFieldType::ftDateTime, 0};
    case 12:
      return TEngineFieldType{TFieldType::ftWord, 0};
    case 13:
      return TEngineFieldType{TFieldType::ftInteger, 0};
    case 15:
      return TEngineFieldType{TFieldType::ftVarBytes, size};
    case 18:
    case 19:
      return TEngineFieldType{TFieldType::ftLargeint, 0};
    case 20:
      return TEngineFieldType{TFieldType::ftADT, 0};
    case 21:
      return TEngineFieldType{TFieldType::ftArray, 0};
    case 22:
      return TEngineFieldType{TFieldType::ftReference, 0};
    case 23:
      return TEngineFieldType{TFieldType::ftDataSet, 0};
    default:
      return std::nullopt;
  }
}

// Builds the definitions from the open cursor's descriptors, so handle_ must be set.
void TVUZODEDataSet::UpdateFieldDefs() {
  MakeFieldDefs(handle_->FieldDescriptors(), FieldDefs());
}

// Clears defs and rebuilds them in descriptor order. Each definition keeps the engine's field
// number as FieldNo even after skipped descriptors, because Descriptor later indexes the
// descriptor list by that number. Two descriptors with one name get distinct names through
// UniqueName.
void MakeFieldDefs(const std::vector<FieldDescriptor>& descriptors, platform::TFieldDefs& defs) {
  defs.Clear();
  for (const FieldDescriptor& d : descriptors) {
    // Descriptor byte 252 marks a field hidden from data sets; the engine writes it as 0.
    uint8_t block[kFieldDescriptorSize];
    EncodeFieldDescriptor(d, block);
    if (block[252] != 0) continue;
    const std::optional<TEngineFieldType> type =
        DataSetFieldType(d.Type, d.SubType, d.Size, d.Scale);
    if (!type) continue;
    platform::TFieldDef def;
    def.Name = defs.UniqueName(d.Name);
    def.FieldNo = d.FieldNumber;
    def.DataType = type->Type;
    def.Size = type->Size;
    def.Required = d.Required;
    // Only BCD definitions get a precision, 32; their Size holds the scale from DataSetFieldType.
    def.Precision = type->Type == TFieldType::ftBCD ? 32 : 0;
    defs.Add(std::move(def));
  }
}

// FieldNo is taken as a 1-based position in the cursor's descriptor list: FieldNo 3 reads
// fields[2]. A number of 0 or above the count raises VUZODE_OUTOFRANGE naming the table and field.
const FieldDescriptor& TVUZODEDataSet::Descriptor(const TField& field) const {
  const std::vector<FieldDescriptor>& fields = handle_->FieldDescriptors();
  if (field.FieldNo() < 1 || field.FieldNo() > static_cast<int>(fields.size())) {
    RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, handle_->TableName(), field.FieldName());
  }
  return fields[field.FieldNo() - 1];
}

// Picks the record that field reads and writes go to by state. A null result makes GetFieldData
// report the field as null: in dsOldValue before an old record is kept, and in dsBlockRead once
// the block buffer is freed.
uint8_t* TVUZODEDataSet::FieldBuffer() {
  switch (State()) {
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsOldValue:
      return old_buffer_.empty() ? nullptr : old_buffer_.data();
    case TDataSetState::dsSetKey:
      // A key buffer starts with kKeyHeaderSize bytes of its own, so fields of the key being
      // edited (key_edit_) are addressed past them.
      return key_buffers_[key_edit_].data() + kKeyHeaderSize;
    case TDataSetState::dsFilter:
      return filter_record_;
    case TDataSetState::dsBlockRead:
      return block_record_.empty() ? nullptr : block_record_.data();
    default:
      return ActiveBuffer();
  }
}

// Returns false, with value untouched, when the field is null; each GetField call reports null
// that way. Data fields are read from the engine's record image in buffer, so buffer must hold at
// least record_size_ bytes.
bool TVUZODEDataSet::ReadDataField(const TField& field, const uint8_t* buffer, TVariant& value) {
  const FieldDescriptor& d = Descriptor(field);
  const TConstRecordImage image(buffer, record_size_);
  int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<uint8_t> bytes;
  switch (d.Type) {
    case kFieldString:
      if (!GetFieldString(image, d, text)) return false;
      value = TVariant(std::move(text));
      return true;
    case kFieldDate:
      if (!GetFieldInteger(image, d, integer)) return false;
      // The stored integer becomes the date's Day, the same field WriteDataField writes back from
      // AsDate().Day.
      value = TVariant(platform::TDateValue{static_cast<int32_t>(integer)});
      return true;
    case kFieldTime:
      if (!GetFieldInteger(image, d, integer)) return false;
      value = TVariant(platform::TTimeValue{static_cast<int32_t>(integer)});
      return true;
    case kFieldBoolean:
      if (!GetFieldInteger(image, d, integer)) return false;
      value = TVariant(integer != 0);
      return true;
    case kFieldFloat:
      if (!GetFieldFloat(image, d, number)) return false;
      value = TVariant(number);
      return true;
    case kFieldTimestamp:
      if (!GetFieldFloat(image, d, number)) return false;
      value = TVariant(platform::TTimestampValue{number});
      return true;
    case kFieldBcd: {
      if (!GetFieldBytes(image, d, bytes)) return false;
      int64_t tenThousandths = 0;
      // A BCD that BcdToTenThousandths cannot convert raises VUZODE_OUTOFRANGE instead of reading
      // as null.
      if (!BcdToTenThousandths(bytes.data(), tenThousandths)) {
        RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, handle_->TableName(), d.Name);
      }
      value = TVariant(platform::TBcd{tenThousandths});
      return true;
    }
    case kFieldBytes:
    case kFieldVarBytes:
      if (!GetFieldBytes(image, d, bytes)) return false;
      value = TVariant(TBytes(std::move(bytes)));
      return true;
    case kFieldBlob: {
      // The whole value; a null or empty BLOB reads as null.
      if (!handle_->BlobValue(d, buffer, text)) return false;
      // The choice follows the field's data type, not the descriptor: memo kinds become text,
      // every other BLOB kind becomes bytes.
      if (field.DataType() == TFieldType::ftMemo || field.DataType() == TFieldType::ftFmtMemo) {
        value = TVariant(std::move(text));
      } else {
        value = TVariant(TBytes(text.begin(), text.end()));
      }
      return true;
    }
    default:
      // Any engine type without its own case reads as a 64-bit integer.
      if (!GetFieldInteger(image, d, integer)) return false;
      value = TVariant(integer);
      return true;
  }
}

// BLOB fields are changed through the cursor at once; every other field only changes bytes of
// buffer.
void TVUZODEDataSet::WriteDataField(const TField& field, uint8_t* buffer, const TVariant& value) {
  const FieldDescriptor& d = Descriptor(field);
  const TRecordImage image(buffer, record_size_);
  if (d.Type == kFieldBlob) {
    // The value is opened for writing in the buffer (released after the post) and replaced.
    uint32_t size = 0;
    uint16_t code = 0;
    try {
      code = handle_->OpenBlob(d.FieldNumber, buffer, size, true, false, 2);
    } catch (const EVUZODEEngineError& error) {
      // The BLOB file changed since the cursor last followed it (record changed): follow the
      // change once and open again; a second failure is raised.
      if (error.EngineCode() != VUZODE_KEYORRECDELETED) throw;
      handle_->Refresh();
      code = handle_->OpenBlob(d.FieldNumber, buffer, size, true, false, 2);
    }
    // The steps stop at the first non-zero code: open, truncate to zero length, then put the whole
    // new value. An empty string therefore leaves the BLOB empty, and the first failing code is
    // raised naming the table and field.
    if (code == 0) code = handle_->TruncateBlob(d.FieldNumber, buffer, false, 0);
    const std::string bytes = value.AsString();
    if (code == 0 && !bytes.empty()) {
      code = handle_->PutBlob(d.FieldNumber, buffer, false, 0, static_cast<int64_t>(bytes.size()),
                              reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    if (code != 0) RaiseEngineError(code, {}, {}, {}, handle_->TableName(), d.Name);
    return;
  }
  // A null value goes to SetFieldNull before any conversion is tried; BLOBs never reach here.
  if (value.IsNull()) {
    SetFieldNull(image, d);
    return;
  }
  switch (d.Type) {
    case kFieldString:
      SetFieldString(image, d, value.AsString());
      break;
    case kFieldDate:
      SetFieldInteger(image, d, value.AsDate().Day);
      break;
    case kFieldTime:
      SetFieldInteger(image, d, value.AsTime().Milliseconds);
      break;
    case kFieldBoolean:
      SetFieldInteger(image, d, value.AsBoolean() ? 1 : 0);
      break;
    case kFieldFloat:
      SetFieldFloat(image, d, value.AsFloat());
      break;
    case kFieldTimestamp:
      // A timestamp is stored as its Milliseconds, the double ReadDataField wraps back into
      // TTimestampValue.
      SetFieldFloat(image, d, value.AsTimestamp().Milliseconds);
      break;
    case kFieldBcd: {
      uint8_t bcd[kBcdValueSize] = {};
      // Built in a zeroed kBcdValueSize buffer at the descriptor's scale, then written whole.
      BcdFromTenThousandths(value.AsBcd().TenThousandths, d.Scale, bcd);
      SetFieldBytes(image, d, bcd);
      break;
    }
    case kFieldBytes:
    case kFieldVarBytes:
      SetFieldBytes(image, d, value.AsBytes());
      break;
    default:
      SetFieldInteger(image, d, value.AsInteger());
      break;
  }
}

namespace {

// Reads the value that starts just after the not-null byte. memcpy is used because that place
// follows a single flag byte and need not be aligned.
void ReadCalcValue(const TField& field, const uint8_t* at, TVariant& value) {
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f = 0;
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      // The string runs to the first zero, and WriteCalcValue always leaves one: it clears
      // DataSize bytes and copies at most DataSize - 1. Example: DataSize 11 and text
      // "abcdefghijkl" keep "abcdefghij" and a zero.
      value = TVariant(std::string(reinterpret_cast<const char*>(at)));
      return;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      value = TVariant(TBytes(at, at + field.DataSize()));
      return;
    case TFieldType::ftBoolean:
      value = TVariant(at[0] != 0);
      return;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      std::memcpy(&i32, at, 4);
      value = TVariant(static_cast<int64_t>(i32));
      return;
    case TFieldType::ftDate:
      std::memcpy(&i32, at, 4);
      value = TVariant(platform::TDateValue{i32});
      return;
    case TFieldType::ftTime:
      std::memcpy(&i32, at, 4);
      value = TVariant(platform::TTimeValue{i32});
      return;
    // A calculated BCD is the raw int64 of ten-thousandths, not engine BCD bytes, so no conversion
    // can fail here.
    case TFieldType::ftBCD:
      std::memcpy(&i64, at, 8);
      value = TVariant(platform::TBcd{i64});
      return;
    case TFieldType::ftLargeint:
      std::memcpy(&i64, at, 8);
      value = TVariant(i64);
      return;
    case TFieldType::ftDateTime:
      std::memcpy(&f, at, 8);
      value = TVariant(platform::TTimestampValue{f});
      return;
    // Every other type, ftFloat and ftCurrency among them, is an 8-byte double.
    default:
      std::memcpy(&f, at, 8);
      value = TVariant(f);
      return;
  }
}

void WriteCalcValue(const TField& field, uint8_t* at, const TVariant& value) {
  // Clearing all DataSize bytes first zero-pads shorter strings and byte values, so nothing of an
  // earlier value survives.
  std::memset(at, 0, field.DataSize());
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
      const std::string text = value.AsString();
      std::memcpy(at, text.data(), std::min<size_t>(text.size(), field.DataSize() - 1));
      return;
    }
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: {
      const TBytes bytes = value.AsBytes();
      // Bytes beyond DataSize are dropped; the value always fills exactly the DataSize bytes
      // ReadCalcValue reads.
      std::memcpy(at, bytes.data(), std::min<size_t>(bytes.size(), field.DataSize()));
      return;
    }
    case TFieldType::ftBoolean:
      at[0] = value.AsBoolean() ? 1 : 0;
      return;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime: {
      // Date and time store their Day and Milliseconds; the other 4-byte kinds store the integer
      // as int32.
      const int32_t v = field.DataType() == TFieldType::ftDate ? value.AsDate().Day
                        : field.DataType() == TFieldType::ftTime
                            ? value.AsTime().Milliseconds
                            : static_cast<int32_t>(value.AsInteger());
      std::memcpy(at, &v, 4);
      return;
    }
    case TFieldType::ftBCD: {
      const int64_t v = value.AsBcd().TenThousandths;
      std::memcpy(at, &v, 8);
      return;
    }
    case TFieldType::ftLargeint: {
      const int64_t v = value.AsInteger();
      std::memcpy(at, &v, 8);
      return;
    }
    case TFieldType::ftDateTime: {
      const double v = value.AsTimestamp().Milliseconds;
      std::memcpy(at, &v, 8);
      return;
    }
    default: {
      const double v = value.AsFloat();
      std::memcpy(at, &v, 8);
      return;
    }
  }
}

// The states in which a calculated field is read from the area after the record; in any other,
// dsOldValue and dsSetKey among them, it reads as null.
bool CalcFieldState(TDataSetState state) {
  return state == TDataSetState::dsBrowse || state == TDataSetState::dsEdit ||
         state == TDataSetState::dsInsert || state == TDataSetState::dsCalcFields ||
         state == TDataSetState::dsBlockRead || state == TDataSetState::dsFilter;
}

}  // namespace

bool TVUZODEDataSet::GetFieldData(const TField& field, TVariant& value) {
  uint8_t* buffer = FieldBuffer();
  if (buffer == nullptr) return false;
  if (field.Calculated()) {
    if (!CalcFieldState(State())) return false;
    // The calculated-field area starts record_size_ bytes into the buffer, and the field sits at
    // its Offset there behind a not-null byte. Example: record_size_ 100 and Offset 8 put the flag
    // at byte 108 and the value from 109.
    const uint8_t* at = buffer + record_size_ + field.Offset();
    if (at[0] == 0) return false;
    ReadCalcValue(field, at + 1, value);
    return true;
  }
  return ReadDataField(field, buffer, value);
}

// The checks run in order, each raising: dsOldValue is always read-only; only the listed states
// allow writing; in dsSetKey with key fields set, the field must be a data field of the key (with
// key_field_count_ 0 any field passes); dsCalcFields takes only calculated fields; a read-only
// field may still be set in dsSetKey and dsFilter.
void TVUZODEDataSet::CheckFieldWrite(const TField& field) const {
  const TDataSetState state = State();
  if (state == TDataSetState::dsOldValue) DatabaseErrorFmt(kFieldReadOnly, field.DisplayLabel());
  const bool writable = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                        state == TDataSetState::dsSetKey || state == TDataSetState::dsCalcFields ||
                        state == TDataSetState::dsFilter || state == TDataSetState::dsNewValue;
  if (!writable) DatabaseError(kNotEditMode);
  if (state == TDataSetState::dsSetKey && key_field_count_ > 0) {
    bool inKey = false;
    for (int i = 0; i < key_field_count_; ++i) inKey = inKey || key_fields_[i] == field.FieldNo();
    if (field.Calculated() || !inKey) DatabaseErrorFmt(kFieldNotInIndex, field.DisplayLabel());
  }
  if (state == TDataSetState::dsCalcFields && !field.Calculated()) DatabaseError(kNotEditMode);
  if (field.ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter) {
    DatabaseErrorFmt(kFieldReadOnly, field.DisplayLabel());
  }
}

// Validation runs before anything is written, so a rejected value leaves the buffer unchanged.
void TVUZODEDataSet::SetFieldData(TField& field, const TVariant& value) {
  CheckFieldWrite(field);
  field.Validate(value);
  uint8_t* buffer = FieldBuffer();
  if (field.Calculated()) {
    uint8_t* at = buffer + record_size_ + field.Offset();
    // Writing null only clears the flag; the old value bytes stay but are never read while it is
    // 0.
    at[0] = value.IsNull() ? 0 : 1;
    if (!value.IsNull()) WriteCalcValue(field, at + 1, value);
  } else {
    WriteDataField(field, buffer, value);
  }
  const TDataSetState state = State();
  // Only writes outside dsCalcFields, dsFilter and dsNewValue are reported through FieldChanged.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
      state != TDataSetState::dsNewValue) {
    FieldChanged(field);
  }
}

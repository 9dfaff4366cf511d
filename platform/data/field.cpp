// TField's value access and conversions, and the typed-field factory.
#include "platform/data/field.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/data/data_set.h"
#include "platform/data/database_error.h"

namespace platform {

const char* FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown",  "String", "Smallint", "Integer",   "Word",     "Boolean",     "Float",
      "Currency", "BCD",    "Date",     "Time",      "DateTime", "Bytes",       "VarBytes",
      "AutoInc",  "Blob",   "Memo",     "Graphic",   "FmtMemo",  "TypedBinary", "FixedChar",
      "Largeint", "ADT",    "Array",    "Reference", "DataSet"};
  // The index is the enumerator's position, and the 26 names follow TFieldType's declaration
  // order, so a new enumerator needs its name at the same place.
  return kNames[static_cast<int>(type)];
}

bool IsBlobType(TFieldType type) {
  return type == TFieldType::ftBlob || type == TFieldType::ftMemo ||
         type == TFieldType::ftGraphic || type == TFieldType::ftFmtMemo ||
         type == TFieldType::ftTypedBinary;
}

// A string of size 20 takes 21 bytes and Bytes take exactly their size. Boolean takes 1; small and
// 32-bit integers, dates and times take 4; every other type (Largeint, Float, BCD, DateTime,
// blobs) takes 8.
int TField::DataSize() const {
  switch (data_type_) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return size_ + 1;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return size_;
    case TFieldType::ftBoolean:
      return 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return 4;
    default:
      return 8;
  }
}

TVariant TField::Value() const {
  // One object returned in place: a field is read for every record of a walk.
  TVariant value;
  // When GetFieldData answers false, whatever it may have written is replaced by null.
  if (data_set_ != nullptr && !data_set_->GetFieldData(*this, value)) value = TVariant();
  return value;
}

void TField::SetValue(const TVariant& value) {
  // Without a data set there is nowhere to store, so this raises, while Value() in the same case
  // returns null.
  if (data_set_ == nullptr) throw EDatabaseError("Field '" + field_name_ + "' has no dataset");
  // Convert runs before the data set is called, so a range error raises before anything is stored.
  data_set_->SetFieldData(*this, Convert(value));
}

namespace {

[[noreturn]] void OutOfRange(const TField& field, const TVariant& value) {
  throw EDatabaseError(value.AsString() + " is not a valid value for field '" +
                       field.DisplayLabel() + "'");
}

TVariant CheckedInteger(const TField& field, const TVariant& value, int64_t low, int64_t high) {
  // The value is made an int64 first, then checked: 40000 for a Smallint is above 32767 and
  // raises.
  const int64_t v = value.AsInteger();
  if (v < low || v > high) OutOfRange(field, value);
  return TVariant(v);
}

}  // namespace

TVariant TField::Convert(const TVariant& value) const {
  // Null passes through for every type, so range and size checks apply only to non-null values.
  if (value.IsNull()) return value;
  switch (data_type_) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
      std::string text = value.AsString();
      // Size 0 means no limit; otherwise longer text is cut without error (size 5 turns "abcdefg"
      // into "abcde"), unlike Bytes, which raise.
      if (size_ > 0 && static_cast<int>(text.size()) > size_) text.resize(size_);
      return TVariant(std::move(text));
    }
    case TFieldType::ftSmallint:
      return CheckedInteger(*this, value, INT16_MIN, INT16_MAX);
    case TFieldType::ftWord:
      // A Word takes 0 to 65535, so -1 raises.
      return CheckedInteger(*this, value, 0, UINT16_MAX);
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      return CheckedInteger(*this, value, INT32_MIN, INT32_MAX);
    case TFieldType::ftLargeint:
      // Largeint takes whatever AsInteger yields, with no further range check.
      return TVariant(value.AsInteger());
    case TFieldType::ftBoolean:
      return TVariant(value.AsBoolean());
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return TVariant(value.AsFloat());
    case TFieldType::ftBCD:
      return TVariant(value.AsBcd());
    case TFieldType::ftDate:
      return TVariant(value.AsDate());
    case TFieldType::ftTime: {
      const TTimeValue t = value.AsTime();
      // A time counts milliseconds since midnight; 86400000 is a whole day, so 0 to 86399999 are
      // accepted.
      if (t.Milliseconds < 0 || t.Milliseconds >= 86400000) OutOfRange(*this, value);
      return TVariant(t);
    }
    case TFieldType::ftDateTime:
      return TVariant(value.AsTimestamp());
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: {
      TBytes bytes = value.AsBytes();
      // Bytes longer than Size raise instead of being cut: a VarBytes field of size 10 refuses 11
      // bytes.
      if (static_cast<int>(bytes.size()) > size_) OutOfRange(*this, value);
      return TVariant(std::move(bytes));
    }
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return TVariant(value.AsString());
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return TVariant(value.AsBytes());
    default:
      // Unknown and structured types keep the value exactly as given.
      return value;
  }
}

std::unique_ptr<TField> CreateField(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return std::make_unique<TStringField>();
    case TFieldType::ftFixedChar:
      return std::make_unique<TFixedCharField>();
    case TFieldType::ftSmallint:
      return std::make_unique<TSmallintField>();
    case TFieldType::ftInteger:
      return std::make_unique<TIntegerField>();
    case TFieldType::ftWord:
      return std::make_unique<TWordField>();
    case TFieldType::ftLargeint:
      return std::make_unique<TLargeintField>();
    case TFieldType::ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case TFieldType::ftBoolean:
      return std::make_unique<TBooleanField>();
    case TFieldType::ftFloat:
      return std::make_unique<TFloatField>();
    case TFieldType::ftCurrency:
      return std::make_unique<TCurrencyField>();
    case TFieldType::ftBCD:
      return std::make_unique<TBCDField>();
    case TFieldType::ftDate:
      return std::make_unique<TDateField>();
    case TFieldType::ftTime:
      return std::make_unique<TTimeField>();
    case TFieldType::ftDateTime:
      return std::make_unique<TDateTimeField>();
    case TFieldType::ftBytes:
      return std::make_unique<TBytesField>();
    case TFieldType::ftVarBytes:
      return std::make_unique<TVarBytesField>();
    case TFieldType::ftBlob:
      return std::make_unique<TBlobField>();
    case TFieldType::ftMemo:
      return std::make_unique<TMemoField>();
    case TFieldType::ftGraphic:
      return std::make_unique<TGraphicField>();
    case TFieldType::ftFmtMemo:
      return std::make_unique<TFmtMemoField>();
    case TFieldType::ftTypedBinary:
      return std::make_unique<TTypedBinaryField>();
    default:
      // Unknown and structured types get a plain TField that only records its type.
      return std::make_unique<TField>(type);
  }
}

}  // namespace platform

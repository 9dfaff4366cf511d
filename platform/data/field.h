// TField: one column of a data set, and the typed field classes.
//
// A field belongs to one data set (which owns it) and reads and writes its value through the
// data set's GetFieldData and SetFieldData, so the value is always that of the record buffer
// the data set's state selects. A field converts what it is given to its own kind first
// (Convert), checks the range of its type, then lets OnValidate see the value before the data
// set stores it. Data fields have a field number above 0; calculated fields have 0 and live in
// the record buffer's calculated-field area at Offset (one not-null byte, then DataSize bytes).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/data/variant.h"

namespace platform {

class TDataSet;

enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftFixedChar,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet
};
enum class TFieldKind { fkData, fkCalculated };

const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);

class TField {
 public:
  using TFieldNotify = std::function<void(TField&)>;
  using TFieldValidate = std::function<void(TField&, const TVariant&)>;

  explicit TField(TFieldType type) : data_type_(type) {}
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TFieldType DataType() const { return data_type_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name) { field_name_ = std::move(name); }
  const std::string& DisplayLabel() const {
    return display_label_.empty() ? field_name_ : display_label_;
  }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int number) { field_no_ = number; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  TFieldKind FieldKind() const { return kind_; }
  void SetFieldKind(TFieldKind kind) { kind_ = kind; }
  bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
  bool IsBlob() const { return IsBlobType(data_type_); }
  // A BLOB field changed through a stream during the current edit: its value stays open in the
  // data set's source until the record is posted or cancelled. The data set clears it when it
  // returns to browsing or closes.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // Byte offset of a calculated field's not-null byte in the calculated-field area.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }
  // Bytes a calculated field's value takes in the calculated-field area.
  int DataSize() const;

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* data_set) { data_set_ = data_set; }

  // The value of the record the data set's state selects; null when none.
  TVariant Value() const;
  // REQUIRES: a data set. Converts, validates and stores through the data set.
  void SetValue(const TVariant& value);
  void Clear() { SetValue(TVariant()); }
  bool IsNull() const { return Value().IsNull(); }
  int64_t AsInteger() const { return Value().AsInteger(); }
  double AsFloat() const { return Value().AsFloat(); }
  std::string AsString() const { return Value().AsString(); }
  bool AsBoolean() const { return Value().AsBoolean(); }

  // value converted to this field's kind; raises EDatabaseError for a value out of the type's
  // range ("%s is not a valid value for field '%s'...") or of an unconvertible kind.
  virtual TVariant Convert(const TVariant& value) const;
  // Runs OnValidate.
  void Validate(const TVariant& value) {
    if (OnValidate) OnValidate(*this, value);
  }
  // Called by the data set after a stored value changed.
  void Changed() {
    if (OnChange) OnChange(*this);
  }

  TFieldNotify OnChange;
  TFieldValidate OnValidate;

 private:
  TFieldType data_type_;
  std::string field_name_;
  std::string display_label_;
  std::string origin_;
  int field_no_ = 0;
  int size_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool modified_ = false;
  TFieldKind kind_ = TFieldKind::fkData;
  int offset_ = 0;
  TDataSet* data_set_ = nullptr;
};

// The typed field classes; each fixes the data type its conversions follow.
#define PLATFORM_TYPED_FIELD(Name, Type) \
  class Name : public TField {           \
   public:                               \
    Name() : TField(TFieldType::Type) {} \
  };
PLATFORM_TYPED_FIELD(TStringField, ftString)
PLATFORM_TYPED_FIELD(TFixedCharField, ftFixedChar)
PLATFORM_TYPED_FIELD(TSmallintField, ftSmallint)
PLATFORM_TYPED_FIELD(TIntegerField, ftInteger)
PLATFORM_TYPED_FIELD(TWordField, ftWord)
PLATFORM_TYPED_FIELD(TLargeintField, ftLargeint)
PLATFORM_TYPED_FIELD(TAutoIncField, ftAutoInc)
PLATFORM_TYPED_FIELD(TBooleanField, ftBoolean)
PLATFORM_TYPED_FIELD(TFloatField, ftFloat)
PLATFORM_TYPED_FIELD(TCurrencyField, ftCurrency)
PLATFORM_TYPED_FIELD(TBCDField, ftBCD)
PLATFORM_TYPED_FIELD(TDateField, ftDate)
PLATFORM_TYPED_FIELD(TTimeField, ftTime)
PLATFORM_TYPED_FIELD(TDateTimeField, ftDateTime)
PLATFORM_TYPED_FIELD(TBytesField, ftBytes)
PLATFORM_TYPED_FIELD(TVarBytesField, ftVarBytes)
PLATFORM_TYPED_FIELD(TBlobField, ftBlob)
PLATFORM_TYPED_FIELD(TMemoField, ftMemo)
PLATFORM_TYPED_FIELD(TGraphicField, ftGraphic)
PLATFORM_TYPED_FIELD(TFmtMemoField, ftFmtMemo)
PLATFORM_TYPED_FIELD(TTypedBinaryField, ftTypedBinary)
#undef PLATFORM_TYPED_FIELD

// The typed field class of type (a plain TField for the structured types).
std::unique_ptr<TField> CreateField(TFieldType type);

}  // namespace platform

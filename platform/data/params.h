// TParams: the named, typed values a query or stored procedure takes. Names are matched without
// regard to case; a name may appear once.
//
// A parameter is bound once its value was given by the program (SetValue); a data set that
// feeds values from a master (a query's DataSource) fills only the unbound ones and leaves
// them unbound, so the next master record replaces them again.
#pragma once

#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/variant.h"

namespace platform {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

struct TParam {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  TParamType ParamType = TParamType::ptInput;
  TVariant Value;
  bool Bound = false;
  bool IsNull() const { return Value.IsNull(); }
  // Gives the value and marks the parameter bound. An unknown DataType is taken from the
  // value's kind (DataTypeOf).
  void SetValue(const TVariant& value);
  // The type and value of a field, as a master data set hands them on; Bound stays as it is.
  void AssignField(TFieldType type, const TVariant& value) {
    DataType = type;
    Value = value;
  }
  bool operator==(const TParam&) const = default;
};

// The data type a value of kind takes when a parameter of unknown type receives it: Integer
// ftInteger (ftLargeint beyond 32 bits), Float ftFloat, Bcd ftBCD, String ftString, Date
// ftDate, Time ftTime, Timestamp ftDateTime, Boolean ftBoolean, Bytes ftBlob; Null ftUnknown.
TFieldType DataTypeOf(const TVariant& value);

class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int index) { return items_.at(index); }
  const TParam& operator[](int index) const { return items_.at(index); }
  const std::vector<TParam>& Items() const { return items_; }
  TParam* FindParam(const std::string& name);
  const TParam* FindParam(const std::string& name) const;
  // Raises EDatabaseError "Parameter '%s' not found".
  TParam& ParamByName(const std::string& name);
  // Adds name, or answers the existing one of that name.
  TParam& CreateParam(TFieldType type, const std::string& name, TParamType paramType);
  void Clear() { items_.clear(); }
  // Every parameter that has an equally named one in from takes its type, kind, value and
  // bound flag; the others stay as they are.
  void AssignValues(const TParams& from);
  // Same names in the same order (names compared without regard to case), same types, kinds,
  // values and bound flags.
  bool IsEqual(const TParams& other) const;

 private:
  std::vector<TParam> items_;
};

}  // namespace platform

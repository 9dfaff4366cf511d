// TParams: lookup and creation by name, values carried between lists, and the type a value
// gives an untyped parameter.
#include "platform/data/params.h"

#include <strings.h>

#include <cstdint>

#include "platform/data/database_error.h"

namespace platform {

namespace {

// Compares with strcasecmp, so "Id" and "ID" are the same name; every lookup here and IsEqual use
// this one rule.
bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

TFieldType DataTypeOf(const TVariant& value) {
  switch (value.Kind()) {
    case TVariant::TKind::Integer: {
      const int64_t v = value.AsInteger();
      // A value that fits 32 bits gives ftInteger, e.g. 5 or -2147483648; 3000000000 gives
      // ftLargeint.
      return v >= INT32_MIN && v <= INT32_MAX ? TFieldType::ftInteger : TFieldType::ftLargeint;
    }
    case TVariant::TKind::Float:
      return TFieldType::ftFloat;
    case TVariant::TKind::Bcd:
      return TFieldType::ftBCD;
    case TVariant::TKind::String:
      return TFieldType::ftString;
    case TVariant::TKind::Date:
      return TFieldType::ftDate;
    case TVariant::TKind::Time:
      return TFieldType::ftTime;
    case TVariant::TKind::Timestamp:
      return TFieldType::ftDateTime;
    case TVariant::TKind::Boolean:
      return TFieldType::ftBoolean;
    case TVariant::TKind::Bytes:
      return TFieldType::ftBlob;
    case TVariant::TKind::Null:
      break;
  }
  // Only Null ends here; ftUnknown lets a later non-null SetValue still choose the type.
  return TFieldType::ftUnknown;
}

void TParam::SetValue(const TVariant& value) {
  // A parameter that already has a type keeps it even when the value's kind differs: an ftString
  // parameter given 7 stays ftString.
  if (DataType == TFieldType::ftUnknown) DataType = DataTypeOf(value);
  Value = value;
  Bound = true;
}

TParam* TParams::FindParam(const std::string& name) {
  // A linear scan that returns the first case-insensitive match.
  for (TParam& param : items_) {
    if (SameName(param.Name, name)) return &param;
  }
  return nullptr;
}

const TParam* TParams::FindParam(const std::string& name) const {
  for (const TParam& param : items_) {
    if (SameName(param.Name, name)) return &param;
  }
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
  TParam* param = FindParam(name);
  if (param == nullptr) throw EDatabaseError("Parameter '" + name + "' not found");
  return *param;
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
  // An existing parameter comes back unchanged; the type and paramType passed here are not applied
  // to it.
  if (TParam* existing = FindParam(name)) return *existing;
  TParam param;
  param.Name = name;
  param.DataType = type;
  param.ParamType = paramType;
  items_.push_back(std::move(param));
  // The reference points into items_, so a later CreateParam that grows the vector invalidates it
  // and any pointer FindParam gave.
  return items_.back();
}

void TParams::AssignValues(const TParams& from) {
  for (TParam& param : items_) {
    // Parameters are matched by name, not by position, so the two lists may differ in order and
    // length; names found only in from are ignored.
    const TParam* old = from.FindParam(param.Name);
    if (old == nullptr) continue;
    param.DataType = old->DataType;
    param.ParamType = old->ParamType;
    param.Value = old->Value;
    param.Bound = old->Bound;
  }
}

bool TParams::IsEqual(const TParams& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Parameters are compared position by position, so the same parameters in another order are
    // unequal; names ignore case here, unlike TParam's operator==.
    const TParam& a = items_[i];
    const TParam& b = other.items_[i];
    if (!SameName(a.Name, b.Name) || a.DataType != b.DataType || a.ParamType != b.ParamType ||
        !(a.Value == b.Value) || a.Bound != b.Bound) {
      return false;
    }
  }
  return true;
}

}  // namespace platform

// TParams: the named, typed values a query or stored procedure takes. Names are matched without
// regard to case; a name may appear once.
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
  bool IsNull() const { return Value.IsNull(); }
};

class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int index) { return items_.at(index); }
  TParam* FindParam(const std::string& name);
  // Raises EDatabaseError "Parameter '%s' not found".
  TParam& ParamByName(const std::string& name);
  // Adds name, or answers the existing one of that name.
  TParam& CreateParam(TFieldType type, const std::string& name, TParamType paramType);
  void Clear() { items_.clear(); }

 private:
  std::vector<TParam> items_;
};

}  // namespace platform

// TParams: lookup and creation by name.
#include "platform/data/params.h"

#include <strings.h>

#include "platform/data/database_error.h"

namespace platform {

TParam* TParams::FindParam(const std::string& name) {
  for (TParam& param : items_) {
    if (strcasecmp(param.Name.c_str(), name.c_str()) == 0) return &param;
  }
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
  TParam* param = FindParam(name);
  if (param == nullptr) throw EDatabaseError("Parameter '" + name + "' not found");
  return *param;
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
  if (TParam* existing = FindParam(name)) return *existing;
  items_.push_back(TParam{name, type, paramType, TVariant()});
  return items_.back();
}

}  // namespace platform

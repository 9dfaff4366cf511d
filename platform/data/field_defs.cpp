// TFieldDefs: lookup by name and the unique-name rule.
#include "platform/data/field_defs.h"

#include <strings.h>

#include "platform/data/database_error.h"

namespace platform {

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (strcasecmp(items_[i].Name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TFieldDefs::Add(TFieldDef def) {
  if (IndexOf(def.Name) >= 0) throw EDatabaseError("Duplicate field name '" + def.Name + "'");
  items_.push_back(std::move(def));
}

std::string TFieldDefs::UniqueName(const std::string& name) const {
  std::string candidate = name;
  for (int n = 1; IndexOf(candidate) >= 0; ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

}  // namespace platform

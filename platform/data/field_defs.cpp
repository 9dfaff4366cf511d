// TFieldDefs: lookup by name and the unique-name rule.
#include "platform/data/field_defs.h"

#include <strings.h>

#include "platform/data/database_error.h"

namespace platform {

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Names are compared with strcasecmp, so "Name" and "NAME" count as the same column.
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
  // The suffix is always added to the original name: with "ID" and "ID_1" taken, the result is
  // "ID_2".
  for (int n = 1; IndexOf(candidate) >= 0; ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Using <= also visits the text after the last ';'. So "a; b;" gives {"a", "b"}, and "" yields
  // one empty part, which is dropped.
  while (from <= names.size()) {
    size_t end = names.find(';', from);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(from, end - from);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
    from = end + 1;
  }
  return parts;
}

const TIndexDef& FindIndexForFields(const TIndexDefs& defs, const std::string& fields) {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  auto leads = [&](const TIndexDef& def, bool whole) {
    // An empty list never matches, so blank fields always raise.
    if (wanted.empty() || def.Fields.size() < wanted.size()) return false;
    if (whole && def.Fields.size() != wanted.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (strcasecmp(def.Fields[i].c_str(), wanted[i].c_str()) != 0) return false;
    }
    return true;
  };
  // The whole-match pass runs over every index before the prefix pass, so for "A;B" an index on
  // (A,B) wins over an earlier one on (A,B,C).
  for (bool whole : {true, false}) {
    for (const TIndexDef& def : defs) {
      if (leads(def, whole)) return def;
    }
  }
  std::string message = kNoIndexForFields;
  // The first "%s" in the message is replaced by the fields text as the caller gave it.
  message.replace(message.find("%s"), 2, fields);
  throw EDatabaseError(message);
}

}  // namespace platform

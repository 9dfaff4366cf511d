// Field and index definitions: what a data set knows of its source's columns and indexes
// before it makes fields. Names in a TFieldDefs are unique (Add refuses a duplicate; callers
// that must keep every column make a unique name first with UniqueName).
#pragma once

#include <string>
#include <vector>

#include "platform/data/field.h"

namespace platform {

struct TFieldDef {
  std::string Name;
  int FieldNo = 0;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  int Precision = 0;
};

class TFieldDefs {
 public:
  const std::vector<TFieldDef>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // Index of name (case-insensitive), -1 when absent.
  int IndexOf(const std::string& name) const;
  // Raises EDatabaseError "Duplicate field name '%s'" when name exists.
  void Add(TFieldDef def);
  // name when absent, else the first of name_1, name_2, ... that is.
  std::string UniqueName(const std::string& name) const;

 private:
  std::vector<TFieldDef> items_;
};

struct TIndexDef {
  std::string Name;
  std::vector<std::string> Fields;
  bool Primary = false;
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
};
using TIndexDefs = std::vector<TIndexDef>;

inline constexpr const char* kNoIndexForFields = "No index for fields '%s'";
// The index whose fields are fields (";"-separated, compared without regard to case), else the
// first whose fields begin with them; raises EDatabaseError kNoIndexForFields when none is.
const TIndexDef& FindIndexForFields(const TIndexDefs& defs, const std::string& fields);
// The names of a ";"-separated list, blanks around each trimmed, empty names left out.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace platform

// TVUZODETable's lookup cursors: a cursor on the same table ordered by an index that leads
// with given key fields, for the data set's Locate and Lookup when its own index does not
// (invariant (2) of vuzode_table.h).
//
// An index qualifies when it is not descending, every field it names is a field of the data
// set, and, when one of its fields is a string, its case-insensitivity is the one asked for.
// The first pass takes an index whose fields are the key fields; the second one whose fields
// begin with them. The chosen one is a clone of the open cursor (the same filters, active as
// there) switched to that index. No cursor is made while a range is in force: the clone's
// switch of index would end the range and find records the data set does not show.
#include <strings.h>

#include "db/components/vuzode_table.h"
#include "db/engine/cursor/data_cursor.h"

using platform::TField;
using platform::TFieldType;

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

}  // namespace

void TVUZODETable::DropLookupCursor() {
  lookup_.reset();
  lookup_fields_.clear();
}

TDataCursor* TVUZODETable::GetLookupCursor(const std::string& keyFields, bool caseInsensitive) {
  const std::string wanted = JoinNames(platform::SplitFieldNames(keyFields));
  // A range in force is tested first: the cached cursor was made without one.
  if (Handle() == nullptr || Handle()->RangeActive()) {
    DropLookupCursor();
    return nullptr;
  }
  if (lookup_ != nullptr && strcasecmp(lookup_fields_.c_str(), wanted.c_str()) == 0 &&
      lookup_case_insensitive_ == caseInsensitive) {
    return lookup_.get();
  }
  DropLookupCursor();
  UpdateIndexDefs();
  auto qualifies = [&](const platform::TIndexDef& def) {
    if (def.Descending || def.Fields.empty()) return false;
    bool anyString = false;
    for (const std::string& name : def.Fields) {
      const TField* field = FindField(name);
      if (field == nullptr) return false;
      anyString = anyString || field->DataType() == TFieldType::ftString ||
                  field->DataType() == TFieldType::ftFixedChar;
    }
    return !anyString || def.CaseInsensitive == caseInsensitive;
  };
  const platform::TIndexDef* chosen = nullptr;
  for (const platform::TIndexDef& def : index_defs_) {
    if (qualifies(def) && strcasecmp(JoinNames(def.Fields).c_str(), wanted.c_str()) == 0) {
      chosen = &def;
      break;
    }
  }
  for (size_t i = 0; chosen == nullptr && i < index_defs_.size(); ++i) {
    const std::string fields = JoinNames(index_defs_[i].Fields);
    if (qualifies(index_defs_[i]) && fields.size() > wanted.size() &&
        strncasecmp(fields.c_str(), wanted.c_str(), wanted.size()) == 0 &&
        fields[wanted.size()] == ';') {
      chosen = &index_defs_[i];
    }
  }
  if (chosen == nullptr) return nullptr;
  std::unique_ptr<TDataCursor> clone = Handle()->CloneCursor();
  clone->SetIndexName(chosen->Name);
  lookup_ = std::move(clone);
  lookup_fields_ = wanted;
  lookup_case_insensitive_ = caseInsensitive;
  ++lookup_made_;
  return lookup_.get();
}

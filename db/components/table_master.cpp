// TVUZODETable as the detail of a master data set: the master link, the range that keeps the
// table on the master's current record (invariant (3) of vuzode_table.h), and new records that
// take the master's values in their first key fields.
#include <strings.h>

#include "db/components/component_error.h"
#include "db/components/vuzode_table.h"
#include "db/engine/cursor/data_cursor.h"

using platform::TDataSetState;
using platform::TField;
using platform::TVariant;

// Setting the same source does nothing. A source that is already linked back to this table raises
// kCircularMasterLink. On an active table the range is then applied or cancelled, depending on
// whether the link is usable.
void TVUZODETable::SetMasterSource(platform::TDataSource* source) {
  if (source == master_link_.DataSource()) return;
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(kCircularMasterLink);
  master_link_.SetDataSource(source);
  master_link_.SourceChanged();
  if (!Active()) return;
  if (MasterLinked()) {
    MasterChanged();
  } else {
    MasterDisabled();
  }
}

// Same flow as SetMasterSource for a change of link field names.
void TVUZODETable::SetMasterFields(const std::string& fields) {
  if (fields == master_link_.FieldNames()) return;
  master_link_.SetFieldNames(fields);
  if (!Active()) return;
  if (MasterLinked()) {
    MasterChanged();
  } else {
    MasterDisabled();
  }
}

// A link counts only when it is active and names at least one field, e.g. empty field text gives
// false.
bool TVUZODETable::MasterLinked() const {
  return master_link_.Active() && !platform::SplitFieldNames(master_link_.FieldNames()).empty();
}

// Master values are taken in link order as the range keys. The result is ApplyRange's, so false
// means no range was set.
bool TVUZODETable::ApplyMasterRange() {
  if (!MasterLinked()) return false;
  std::vector<TVariant> values;
  for (const TField* field : master_link_.Fields()) values.push_back(field->Value());
  SetRangeKeys(values);
  return ApplyRange();
}

// Requires browse mode. The table moves to its first record only when a range was actually
// applied.
void TVUZODETable::MasterChanged() {
  if (!Active() || Handle() == nullptr || !MasterLinked()) return;
  CheckBrowseMode();
  if (ApplyMasterRange()) First();
}

// The cursor position and the buffers are resynchronised only when a range was in force and has
// been cancelled.
void TVUZODETable::MasterDisabled() {
  if (!Active() || Handle() == nullptr) return;
  CheckBrowseMode();
  if (CancelRange()) {
    CursorPosChanged();
    Resync();
  }
}

// After the base hook, master value i is written into IndexField(i), so a new detail record starts
// inside the master's range.
void TVUZODETable::InternalInsert() {
  TVUZODEDBDataSet::InternalInsert();
  if (!MasterLinked()) return;
  const std::vector<TField*> master = master_link_.Fields();
  // The new record's state begins after this hook: its fields are written as in that state.
  const TDataSetState saved = SetTempState(TDataSetState::dsInsert);
  try {
    for (size_t i = 0; i < master.size(); ++i)
      IndexField(static_cast<int>(i)).SetValue(master[i]->Value());
  } catch (...) {
    // The temporary state is restored on both paths, so a failed SetValue does not leave the data
    // set in dsInsert.
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// Master fields come from the link's names, skipping names its data set lacks. Detail fields are
// the fields of the current index: found by fields, by name, or the primary when index_ is empty.
// If no index matches, detail stays empty.
void TVUZODETable::GetDetailLinkFields(std::vector<TField*>& master, std::vector<TField*>& detail) {
  master.clear();
  detail.clear();
  if (platform::TDataSet* set = master_link_.DataSet()) {
    for (const std::string& name : platform::SplitFieldNames(master_link_.FieldNames())) {
      if (TField* field = set->FindField(name)) master.push_back(field);
    }
  }
  UpdateIndexDefs();
  const platform::TIndexDef* index = nullptr;
  if (index_by_fields_) {
    index = &platform::FindIndexForFields(index_defs_, index_);
  } else {
    for (const platform::TIndexDef& def : index_defs_) {
      if (index_.empty() ? def.Primary : strcasecmp(def.Name.c_str(), index_.c_str()) == 0) {
        index = &def;
        break;
      }
    }
  }
  if (index == nullptr) return;
  for (const std::string& name : index->Fields) {
    if (TField* field = FindField(name)) detail.push_back(field);
  }
}

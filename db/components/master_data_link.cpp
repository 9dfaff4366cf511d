// TMasterDataLink: the master's events as a detail data set needs them (master_data_link.h).
#include "db/components/master_data_link.h"

#include <algorithm>

#include "platform/data/field_defs.h"

using platform::TDataEvent;
using platform::TDataSetState;
using platform::TField;

std::vector<TField*> TMasterDataLink::Fields() const {
  std::vector<TField*> fields;
  for (const std::string& name : platform::SplitFieldNames(field_names_)) {
    // FieldByName raises for a name the master lacks, so one unknown name fails the whole list.
    fields.push_back(&DataSet()->FieldByName(name));
  }
  return fields;
}

void TMasterDataLink::SourceChanged() {
  // A new source resets the remembered state. A later deUpdateState on a closed master then finds
  // was_active_ false and does not call OnMasterDisable.
  was_active_ = Active();
}

void TMasterDataLink::DataEvent(TDataEvent event, TField* field) {
  const bool active = Active();
  if (event == TDataEvent::deUpdateState) {
    // OnMasterDisable fires only on an open-to-closed step. A second deUpdateState while closed
    // sees was_active_ already false.
    const bool closed = was_active_ && !active;
    was_active_ = active;
    if (closed && OnMasterDisable) OnMasterDisable();
    return;
  }
  // Every other event also records the state, so a close seen next is measured against it.
  was_active_ = active;
  if (!active || !OnMasterChange) return;
  // A key edit of the master is no record of it to follow.
  if (DataSet()->State() == TDataSetState::dsSetKey) return;
  if (event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll) {
    OnMasterChange();
  } else if (event == TDataEvent::deFieldChange && field != nullptr) {
    const std::vector<std::string> names = platform::SplitFieldNames(field_names_);
    const bool followed = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      // Matching is by field pointer. A change to a field not named in FieldNames, or a name the
      // master lacks (FindField null), never calls OnMasterChange.
      return DataSet()->FindField(name) == field;
    });
    if (followed) OnMasterChange();
  }
}

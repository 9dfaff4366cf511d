// TMasterDataLink: the link a detail data set keeps to its master through a data source. It
// names the master's fields the detail follows (";"-separated) and calls back when the master
// moves or changes (OnMasterChange) and when it stops being open (OnMasterDisable).
//
// Invariant: was_active_ is whether the master was open at the last event the link heard, so
// OnMasterDisable runs once per close of the master, and never for a master that was not open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_source.h"

class TMasterDataLink : public platform::TDataLink {
 public:
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names) { field_names_ = names; }
  // The master's fields named by FieldNames, in order. REQUIRES: Active(). Raises the
  // framework's "Field '%s' not found" for a name the master does not have.
  std::vector<platform::TField*> Fields() const;

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

  // The link joined a source or left one: the master may have become open or closed.
  void SourceChanged();
  void DataEvent(platform::TDataEvent event, platform::TField* field) override;

 private:
  std::string field_names_;
  bool was_active_ = false;
};

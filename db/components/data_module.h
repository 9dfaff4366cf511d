// TDataModule1: the game's data module. It holds the data source DataSource1 (no data set) and
// the query VUZODEQuery1, "select * from kazu" against the database "data" with a live result
// requested and no row limit, set through the loading protocol as a stored module is read.
//
// The program creates the module at start-up, after the application title and before the main
// window, and destroys it at shutdown. The game never opens the query, so creating and
// destroying the module starts no session and touches no file; DataModuleDestroy closes the
// query, which then closes nothing.
#pragma once

#include "db/components/data_source_component.h"
#include "db/components/vuzode_query.h"
#include "platform/component/component.h"

namespace pebrio {

class TDataModule1 : public platform::TComponent {
 public:
  // The designed size of the module.
  static constexpr int kDesignWidth = 421;
  static constexpr int kDesignHeight = 505;

  explicit TDataModule1(platform::TComponent* owner = nullptr);
  // Runs DataModuleDestroy, then frees the components.
  ~TDataModule1() override;

  // The destroy handler: closes VUZODEQuery1.
  void DataModuleDestroy();

  TDataSourceComponent* DataSource1;
  TVUZODEQuery* VUZODEQuery1;
};

}  // namespace pebrio

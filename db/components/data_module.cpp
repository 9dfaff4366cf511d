// TDataModule1: the module's components made and set as its stored description says, inside
// the loading protocol, and its destroy handler.
#include "db/components/data_module.h"

namespace pebrio {

TDataModule1::TDataModule1(platform::TComponent* owner) : platform::TComponent(owner) {
  SetName("DataModule1");
  BeginLoading();
  DataSource1 = new TDataSourceComponent(this);
  DataSource1->SetName("DataSource1");
  VUZODEQuery1 = new TVUZODEQuery(this);
  VUZODEQuery1->SetName("VUZODEQuery1");
  VUZODEQuery1->SetDatabaseName("data");
  VUZODEQuery1->SetSQL({"select * from kazu"});
  VUZODEQuery1->SetRequestLive(true);
  VUZODEQuery1->SetMaxRowCount(-1);
  VUZODEQuery1->AutoDisplayLabels = false;
  VUZODEQuery1->CopyOnAppend = false;
  VUZODEQuery1->SetEngineVersion("3.30");
  EndLoading();
}

TDataModule1::~TDataModule1() {
  MarkDestroying();
  DataModuleDestroy();
}

void TDataModule1::DataModuleDestroy() {
  VUZODEQuery1->Close();
}

}  // namespace pebrio

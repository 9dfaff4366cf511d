// TDataSourceComponent: the platform's data source as a component, so that a form or data
// module can own one by name like its other components.
#pragma once

#include "platform/component/component.h"
#include "platform/data/data_source.h"

class TDataSourceComponent : public platform::TComponent, public platform::TDataSource {
 public:
  explicit TDataSourceComponent(platform::TComponent* owner) : platform::TComponent(owner) {}
};

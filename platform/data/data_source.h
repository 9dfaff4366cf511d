// TDataSource and data links: how controls and detail data sets follow a data set.
//
// A data source joins one data set (or none) and any number of links. The data set tells its
// sources of every data event (unless controls are disabled) and each source passes it to its
// links in order of joining. A link asking for more than one buffer makes the data set buffer
// that many records (the largest request wins). TDetailDataLink is the link a detail data set
// uses in a master-detail pair: it calls back on every scroll or change of the master.
//
// Invariants:
//   (1) A source is in its data set's list exactly while DataSet() is that set.
//   (2) A link is in its source's list exactly while DataSource() is that source.
#pragma once

#include <functional>
#include <vector>

#include "platform/data/data_set.h"

namespace platform {

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return DataSet() != nullptr && DataSet()->Active(); }
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int count);

  // The source's data set sent event.
  virtual void DataEvent(TDataEvent event, TField* field);

 private:
  friend class TDataSource;
  TDataSource* source_ = nullptr;
  int buffer_count_ = 1;
};

// Calls OnMasterChange on scrolls and data-set changes of the master.
class TDetailDataLink : public TDataLink {
 public:
  std::function<void()> OnMasterChange;
  void DataEvent(TDataEvent event, TField* field) override;
};

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* data_set);
  TDataSetState State() const {
    return data_set_ != nullptr ? data_set_->State() : TDataSetState::dsInactive;
  }
  bool Enabled = true;

  // From the data set.
  void DataEvent(TDataEvent event, TField* field);
  void DataSetDestroyed() { data_set_ = nullptr; }
  // From the links.
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void UpdateBufferCount();

 private:
  TDataSet* data_set_ = nullptr;
  std::vector<TDataLink*> links_;
};

}  // namespace platform

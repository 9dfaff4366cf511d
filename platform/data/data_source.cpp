// TDataSource, TDataLink and TDetailDataLink (data_source.h gives the invariants).
#include "platform/data/data_source.h"

#include <algorithm>

namespace platform {

TDataLink::~TDataLink() {
  SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* source) {
  // Setting the source a link already has returns at once; without this the link would be removed
  // and added again, moving it to the end of the source's event order.
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveLink(this);
  source_ = source;
  if (source_ != nullptr) source_->AddLink(this);
}

TDataSet* TDataLink::DataSet() const {
  return source_ != nullptr ? source_->DataSet() : nullptr;
}

void TDataLink::SetBufferCount(int count) {
  // Requests below 1 become 1 (0 or -3 give 1); the source then works out the data set's buffer
  // count again from all of its links.
  buffer_count_ = std::max(1, count);
  if (source_ != nullptr) source_->UpdateBufferCount();
}

void TDataLink::DataEvent(TDataEvent, TField*) {}

void TDetailDataLink::DataEvent(TDataEvent event, TField*) {
  if ((event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll) &&
      OnMasterChange) {
    OnMasterChange();
  }
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // A chain of masters is finite unless it is already circular; the count bounds the walk.
  for (int step = 0; source != nullptr && step < 1024; ++step) {
    const TDataSet* master = source->DataSet();
    if (master == nullptr) return false;
    if (master == this) return true;
    source = master->GetDataSource();
  }
  // The loop ends here either at a null source or after 1024 steps; a source still set means no
  // set without a master was reached in 1024 steps, and the chain counts as linked.
  return source != nullptr;
}

TDataSource::~TDataSource() {
  while (!links_.empty()) links_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_ != nullptr) data_set_->RemoveDataSource(this);
  data_set_ = data_set;
  if (data_set_ != nullptr) {
    data_set_->AddDataSource(this);
    UpdateBufferCount();
  }
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  if (!Enabled) return;
  for (TDataLink* link : links_) link->DataEvent(event, field);
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::UpdateBufferCount() {
  if (data_set_ == nullptr) return;
  int count = 1;
  // The largest request wins, and the result is never below 1: links asking for 1, 5 and 3 make
  // the data set buffer 5 records.
  for (TDataLink* link : links_) count = std::max(count, link->BufferCount());
  data_set_->SetBufferCount(count);
}

}  // namespace platform

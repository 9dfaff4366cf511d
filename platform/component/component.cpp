// The component base: ownership, names, loading and free notifications (see the header).
#include "platform/component/component.h"

#include <algorithm>

namespace platform {

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
    loading_ = owner_->loading_;
  }
}

TComponent::~TComponent() {
  destroying_ = true;
  while (!components_.empty()) {
    TComponent* last = components_.back();
    last->destroying_ = true;
    delete last;  // leaves components_ in its own destructor (1)
  }
  // Each watcher forgets this one before it is told, so a watcher that reacts by removing its
  // notification finds nothing left to remove (2).
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    Erase(other->free_notifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
  if (owner_ != nullptr) Erase(owner_->components_, this);
}

void TComponent::SetName(const std::string& name) {
  name_ = name;
}

void TComponent::BeginLoading() {
  loading_ = true;
  for (TComponent* component : components_) component->BeginLoading();
}

void TComponent::EndLoading() {
  ClearLoading();
  CallLoaded();
}

void TComponent::ClearLoading() {
  loading_ = false;
  for (TComponent* component : components_) component->ClearLoading();
}

void TComponent::CallLoaded() {
  Loaded();
  // A copy: Loaded may construct or destroy components.
  std::vector<TComponent*> components = components_;
  for (TComponent* component : components) {
    if (std::find(components_.begin(), components_.end(), component) != components_.end()) {
      component->CallLoaded();
    }
  }
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), other) == free_notifies_.end()) {
    free_notifies_.push_back(other);
    other->free_notifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  Erase(free_notifies_, other);
  Erase(other->free_notifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace platform

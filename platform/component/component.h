// TComponent: the base of every component an application places on a form or data module.
//
// A component may have an owner; the owner holds its components in order of construction and
// destroys them with itself, the last first. A component can ask to be told when another one,
// not necessarily a sibling, is destroyed (FreeNotification).
//
// Loading protocol: while a stored form is read, or while code brackets property writes with
// BeginLoading/EndLoading, Loading() is true for the component and everything it owns. Property
// writers that would act (open, connect, start) only record the wish then; EndLoading clears the
// state of the whole tree first and then calls Loaded on each component, owner first, so that
// a component's Loaded sees every other one fully loaded.
//
// Invariants:
//   (1) A component is in its owner's list exactly from its construction to its destruction.
//   (2) Free notifications are mutual and removed on either side's destruction, so no component
//       is ever told about, or keeps a pointer to, a destroyed one.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  // Joins owner's list when owner is not null.
  explicit TComponent(TComponent* owner);
  // Destroys the owned components, the last first, tells every component that asked about this
  // one, and leaves the owner's list.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }

  const std::string& Name() const { return name_; }
  // Renames the component; derived components that depend on their name override it and call
  // the base first.
  virtual void SetName(const std::string& name);

  bool Loading() const { return loading_; }
  // True from the start of the owner's or this component's destruction.
  bool Destroying() const { return destroying_; }

  // Enters the loading state for this component and every component it owns.
  void BeginLoading();
  // Leaves the loading state for the whole tree, then calls Loaded on each component, this one
  // first, then its components in order.
  void EndLoading();

  // Asks to be told (Notification with opRemove) when other is destroyed, and tells other the
  // same about this one.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  // Applies the wishes recorded while loading.
  virtual void Loaded() {}
  // Called with opRemove when a component this one watches is being destroyed.
  virtual void Notification(TComponent* component, TOperation operation);
  // Derived destructors call this first so that code they run sees Destroying().
  void MarkDestroying() { destroying_ = true; }

 private:
  void ClearLoading();
  void CallLoaded();

  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  std::string name_;
  bool loading_ = false;
  bool destroying_ = false;
};

}  // namespace platform

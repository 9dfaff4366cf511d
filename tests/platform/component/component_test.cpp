// The component base: destruction in owner order, the loading protocol and free notifications.
#include "platform/component/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TComponent;
using platform::TOperation;

// Records its destruction, its Loaded call (with whether any component was still loading) and
// the removals it is told about.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::string name, std::vector<std::string>& log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~TProbe() override { log_.push_back("free " + Name()); }

 protected:
  void Loaded() override {
    const TComponent* root = this;
    while (root->Owner() != nullptr) root = root->Owner();
    log_.push_back("loaded " + Name() + (AnyLoading(*root) ? " early" : ""));
  }
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove) log_.push_back(Name() + " told " + component->Name());
  }

 private:
  static bool AnyLoading(const TComponent& component) {
    if (component.Loading()) return true;
    for (const TComponent* child : component.Components()) {
      if (AnyLoading(*child)) return true;
    }
    return false;
  }
  std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysItsComponentsLastFirst) {
  std::vector<std::string> log;
  auto* root = new TProbe(nullptr, "root", log);
  auto* a = new TProbe(root, "a", log);
  new TProbe(a, "a1", log);
  new TProbe(root, "b", log);
  auto* c = new TProbe(root, "c", log);
  delete c;  // leaves the owner's list at once
  ASSERT_EQ(root->ComponentCount(), 2);
  log.clear();
  delete root;
  EXPECT_EQ(log, (std::vector<std::string>{"free root", "free b", "free a", "free a1"}));
}

TEST(Component, LoadedRunsOwnerFirstAfterTheWholeTreeLeftLoading) {
  std::vector<std::string> log;
  TProbe root(nullptr, "root", log);
  auto* a = new TProbe(&root, "a", log);
  root.BeginLoading();
  auto* b = new TProbe(&root, "b", log);  // made while loading: loading too
  new TProbe(a, "a1", log);
  EXPECT_TRUE(a->Loading());
  EXPECT_TRUE(b->Loading());
  root.EndLoading();
  EXPECT_FALSE(b->Loading());
  EXPECT_EQ(log, (std::vector<std::string>{"loaded root", "loaded a", "loaded a1", "loaded b"}));
  log.clear();
}

TEST(Component, FreeNotificationIsToldOnceAndNeverAfterEitherSideIsGone) {
  std::vector<std::string> log;
  {
    TProbe x(nullptr, "x", log);
    auto* y = new TProbe(nullptr, "y", log);
    auto* z = new TProbe(nullptr, "z", log);
    x.FreeNotification(y);
    x.FreeNotification(y);  // twice asked, once told
    x.FreeNotification(z);
    x.RemoveFreeNotification(z);
    delete z;
    delete y;
    // y's own destructor runs before the base tells its watchers.
    EXPECT_EQ(log, (std::vector<std::string>{"free z", "free y", "x told y"}));
    log.clear();
    // The watcher goes first: the watched one's destruction must not reach it.
    auto* w = new TProbe(nullptr, "w", log);
    auto* v = new TProbe(nullptr, "v", log);
    v->FreeNotification(w);
    delete v;
    log.clear();
    delete w;
    EXPECT_EQ(log, (std::vector<std::string>{"free w"}));
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"free x"}));
}

}  // namespace

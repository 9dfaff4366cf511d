// The session lock: re-entrant for one thread, exclusive between threads whether they use two
// sessions or share one, and engine work of two sessions on two threads kept apart. Sizes come
// from PEBRIO_STRESS_ITERATIONS (default 200 rounds per thread).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/components/database.h"
#include "db/components/session.h"
#include "db/engine/session/data_session.h"
#include "db/engine/session/engine.h"
#include "tests/db/components/component_fixture.h"

namespace {

using SessionLockTest = ComponentTest;

int Iterations() {
  const char* text = std::getenv("PEBRIO_STRESS_ITERATIONS");
  int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : 200;
}

// Counts the threads inside a session lock; more than one at a time is the fault looked for.
struct TInside {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void Leave() { --now; }
};

TEST_F(SessionLockTest, OneThreadNestsAndTheDepthUnwinds) {
  Default().Lock();
  Default().Lock();
  EXPECT_EQ(Default().LockDepth(), 2);
  EXPECT_TRUE(Default().Active());  // the first taking starts the session
  Default().Unlock();
  EXPECT_EQ(Default().LockDepth(), 1);
  Default().Unlock();
  EXPECT_EQ(Default().LockDepth(), 0);
  // The global lock is free again: another thread takes it at once.
  std::thread other([&] {
    EXPECT_TRUE(GlobalEngineLock().TryEnter());
    GlobalEngineLock().Leave();
  });
  other.join();
}

TEST_F(SessionLockTest, FailedStartLeavesNothingTaken) {
  auto* nameless = new TVUZODESession(owner_.get());
  EXPECT_EQ(MessageOf([&] { nameless->Lock(); }), "Session name is missing.");
  EXPECT_EQ(nameless->LockDepth(), 0);
  std::thread other([&] {
    EXPECT_TRUE(GlobalEngineLock().TryEnter());
    GlobalEngineLock().Leave();
  });
  other.join();
}

// Each thread works through its own session (or both through one) and checks that nobody else
// is inside and that the engine's current session is its session's.
void RunThreads(TVUZODESession& first, TVUZODESession& second) {
  TInside inside;
  std::atomic<int> wrong_current{0};
  long shared_counter = 0;  // written only under the lock; a race shows in the total
  const int rounds = Iterations();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto work = [&](TVUZODESession& session, std::string folder) {
    for (int i = 0; i < rounds && std::chrono::steady_clock::now() < deadline; ++i) {
      TSessionLock lock(session);
      inside.Enter();
      {
        TSessionLock nested(session);  // re-entrant on this thread
        if (&CurrentEngineSession() != session.EngineSession()) ++wrong_current;
        session.AddPassword("p" + folder);
        TVUZODEDatabase& database = session.OpenDatabase(folder, nullptr);
        database.StartTransaction();
        database.Commit();
        session.CloseDatabase(database);
        session.RemovePassword("p" + folder);
        ++shared_counter;
      }
      std::this_thread::yield();
      inside.Leave();
    }
  };
  std::thread a(work, std::ref(first), "alpha");
  std::thread b(work, std::ref(second), "beta");
  a.join();
  b.join();
  EXPECT_EQ(inside.most.load(), 1);
  EXPECT_EQ(wrong_current.load(), 0);
  EXPECT_GT(shared_counter, 0);
}

TEST_F(SessionLockTest, TwoThreadsWithTwoSessions) {
  auto* second = new TVUZODESession(owner_.get());
  second->SetSessionName("Worker");
  second->SetKeepConnections(false);
  Default().SetKeepConnections(false);
  RunThreads(Default(), *second);
  Default().SetKeepConnections(true);
  EXPECT_TRUE(Default().Databases().empty());
  EXPECT_TRUE(second->Databases().empty());
}

TEST_F(SessionLockTest, TwoThreadsSharingOneSessionWaitForEachOther) {
  auto* shared = new TVUZODESession(owner_.get());
  shared->SetSessionName("Shared");
  shared->SetKeepConnections(false);
  RunThreads(*shared, *shared);
  EXPECT_TRUE(shared->Databases().empty());
  EXPECT_EQ(shared->LockDepth(), 0);
}

}  // namespace

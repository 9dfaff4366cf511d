// The session lock: re-entrant per thread over the one global engine lock (invariant (3) of
// session.h). A second thread using the same session waits on the global lock instead of
// counting itself into another thread's hold.
#include "db/components/session.h"
#include "db/components/session_list.h"
#include "db/engine/session/engine.h"

void TVUZODESession::Lock() {
  const std::thread::id me = std::this_thread::get_id();
  // Only this thread ever stores its own id, so a match cannot be a stale read.
  if (lock_owner_.load() == me) {
    ++lock_depth_;
    return;
  }
  platform::TCriticalSection& global = GlobalEngineLock();
  global.Enter();
  try {
    if (!Active()) Start();
    SetCurrentEngineSession(engine_session_);
  } catch (...) {
    global.Leave();
    throw;
  }
  lock_owner_.store(me);
  lock_depth_ = 1;
}

void TVUZODESession::Unlock() {
  if (--lock_depth_ > 0) return;
  lock_owner_.store(std::thread::id());
  GlobalEngineLock().Leave();
}

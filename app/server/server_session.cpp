// The server's session table (see the header).
#include "app/server/server_session.h"

#include <spdlog/spdlog.h>

#include <random>
#include <stdexcept>
#include <thread>

#include "app/server/statement_requests.h"
#include "db/engine/session/engine.h"

// A function-local static is built on first use. It is recursive, so engine work already holding
// it may take it again.
std::recursive_mutex& EngineLock() {
  static std::recursive_mutex lock;
  return lock;
}

TServerSession::TServerSession() : Engine(std::make_unique<TDataSession>(1)) {
  // A session would wait for a file lock under the engine lock, so no other session of the
  // server could run meanwhile - not even the one holding the lock: with the engine's default
  // (about 98 seconds) one busy table stalls the whole server. A server session tries once and
  // its client hears of the busy table at once (VUZODE_LOCKTIMEOUT), to try again later.
  Engine->SetFileLockAttempts(kServerFileLockAttempts);
}

TServerSession::~TServerSession() {
  // The engine session is freed first, under the engine lock. The end is logged only for a session
  // that got a user.
  ReleaseEngine();
  if (!User.empty()) {
    spdlog::info("session {} ended: user {} from {} after {} requests", Number, User, PeerAddress,
                 RequestsRun);
  }
}

void TServerSession::ReleaseEngine() {
  std::lock_guard<std::recursive_mutex> engine(EngineLock());
  // Everything made in the engine session is freed before the session itself, all with it set as
  // current. It is cleared afterwards so the freed one is not left current.
  SetCurrentEngineSession(Engine.get());
  Filters.clear();
  Cursors.clear();
  Statements.clear();
  Directories.clear();
  Engine.reset();
  SetCurrentEngineSession(nullptr);
}

std::shared_ptr<TServerSession> TSessionTable::Create(const std::string& clientName,
                                                      const std::string& peerAddress) {
  auto session = std::make_shared<TServerSession>();
  session->ClientName = clientName;
  session->PeerAddress = peerAddress;
  // random_device reads the system's random source (getrandom), not a seeded sequence.
  std::random_device random;
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t number;
  do {
    number = random();
  } while (number == 0 || sessions_.count(number) != 0);
  session->Number = number;
  sessions_[number] = session;
  return session;
}

std::shared_ptr<TServerSession> TSessionTable::Reclaim(uint32_t number,
                                                       const std::string& clientName,
                                                       const std::string& user,
                                                       const std::string& peerAddress,
                                                       uint16_t& refusal) {
  std::shared_ptr<TServerSession> session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the lookup is under the table's lock. The session's lock is taken after that lock is
    // let go, so a session busy with a long request does not hold up the table.
    const auto it = sessions_.find(number);
    if (it == sessions_.end()) {
      refusal = VUZODE_REMOTEINVREQUEST;
      return nullptr;
    }
    session = it->second;
  }
  std::lock_guard<std::mutex> guard(session->Lock);
  // All three must match; a different peer address alone refuses the reconnect.
  if (session->ClientName != clientName || session->User != user ||
      session->PeerAddress != peerAddress) {
    refusal = VUZODE_REMOTENOTAUTH;
    return nullptr;
  }
  // The new generation makes a later Detach from the old connection do nothing.
  ++session->Generation;
  session->Attached = true;
  session->ResendPossible = true;
  return session;
}

void TSessionTable::Detach(TServerSession& session, uint64_t generation) {
  std::lock_guard<std::mutex> guard(session.Lock);
  // An older generation means the session was since reclaimed or taken away, so the newer state is
  // left alone.
  if (session.Generation != generation) return;
  session.Attached = false;
  session.DetachedAt = std::chrono::steady_clock::now();
}

void TSessionTable::Remove(uint32_t number) {
  // Declared before the guard, removed is destroyed after the table's lock is let go, so the
  // session's destructor, which takes the engine lock, runs outside it.
  std::shared_ptr<TServerSession> removed;
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = sessions_.find(number);
  if (it == sessions_.end()) return;
  removed = std::move(it->second);
  sessions_.erase(it);
}

std::shared_ptr<TServerSession> TSessionTable::Find(uint32_t number) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = sessions_.find(number);
  return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TServerSession>> TSessionTable::List() {
  std::vector<std::shared_ptr<TServerSession>> all;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [number, session] : sessions_) all.push_back(session);
  return all;
}

std::unique_lock<std::mutex> LockSessionBriefly(TServerSession& session) {
  std::unique_lock<std::mutex> lock(session.Lock, std::defer_lock);
  // 300 tries 10 ms apart give about three seconds before giving up.
  for (int i = 0; i < 300 && !lock.try_lock(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!lock.owns_lock()) throw std::runtime_error("the session is busy; try again");
  return lock;
}

bool TSessionTable::Disconnect(uint32_t number) {
  const std::shared_ptr<TServerSession> session = Find(number);
  if (!session) return false;
  std::unique_lock<std::mutex> lock = LockSessionBriefly(*session);
  ++session->Generation;
  session->Attached = false;
  // Setting DetachedAt starts the keep time, so Sweep drops the session unless it is reclaimed.
  // CloseConnection is cleared after the call so it is not called twice.
  session->DetachedAt = std::chrono::steady_clock::now();
  if (session->CloseConnection) session->CloseConnection();
  session->CloseConnection = nullptr;
  return true;
}

bool TSessionTable::Drop(uint32_t number) {
  const std::shared_ptr<TServerSession> session = Find(number);
  if (!session) return false;
  {
    std::unique_lock<std::mutex> lock = LockSessionBriefly(*session);
    ++session->Generation;
    session->Attached = false;
    if (session->CloseConnection) session->CloseConnection();
    session->CloseConnection = nullptr;
    session->ReleaseEngine();
  }
  // Remove runs after the session's lock is let go, so the table's lock is not waited for while a
  // session's is held.
  Remove(number);
  return true;
}

size_t TSessionTable::Sweep() {
  std::vector<std::shared_ptr<TServerSession>> dropped;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      TServerSession& session = *it->second;
      // A session busy with a request is skipped rather than waited for, and is looked at again at
      // the next sweep.
      std::unique_lock<std::mutex> busy(session.Lock, std::try_to_lock);
      if (busy.owns_lock() && !session.Attached && now - session.DetachedAt >= keep_) {
        // The lock is let go while dropped still holds the session, so the mutex outlives its
        // unlock.
        busy.unlock();
        dropped.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return dropped.size();  // the sessions are freed here, outside the table's lock
}

size_t TSessionTable::Size() {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_.size();
}

// The session list and the component layer's initialisation and finalisation (see the header).
#include "db/components/session_list.h"

#include <cstdlib>
#include <memory>

#include "db/components/component_error.h"
#include "db/components/database_name.h"
#include "db/components/session.h"
#include "db/engine/session/engine.h"

namespace {

std::mutex& LayerGuard() {
  static std::mutex guard;
  return guard;
}

TVUZODESessionList*& LayerList() {
  static TVUZODESessionList* list = nullptr;
  return list;
}

}  // namespace

TVUZODESessionList::~TVUZODESessionList() {
  for (;;) {
    TVUZODESession* last;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (sessions_.empty()) break;
      last = sessions_.back();
    }
    delete last;  // removes itself
  }
}

TVUZODESession* TVUZODESessionList::FindSession(std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (name.empty()) return default_;
  for (TVUZODESession* session : sessions_) {
    if (SameNameIgnoringCase(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TVUZODESession& TVUZODESessionList::GetSession(std::string_view name) const {
  TVUZODESession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt(kSessionNameInvalid, name);
  return *session;
}

TVUZODESession* TVUZODESessionList::DefaultSession() const {
  std::lock_guard<std::mutex> guard(lock_);
  return default_;
}

std::vector<TVUZODESession*> TVUZODESessionList::List() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_;
}

int TVUZODESessionList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(sessions_.size());
}

bool TVUZODESessionList::Add(TVUZODESession* session) {
  std::lock_guard<std::mutex> guard(lock_);
  sessions_.push_back(session);
  if (had_default_) return false;
  had_default_ = true;
  default_ = session;
  return true;
}

void TVUZODESessionList::Remove(TVUZODESession* session) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase(sessions_, session);
  if (default_ == session) default_ = nullptr;
}

int TVUZODESessionList::TakeAutoNumber() {
  for (size_t i = 0; i < auto_numbers_.size(); ++i) {
    if (!auto_numbers_[i]) {
      auto_numbers_[i] = true;
      return static_cast<int>(i);
    }
  }
  auto_numbers_.push_back(true);
  return static_cast<int>(auto_numbers_.size() - 1);
}

void TVUZODESessionList::FreeAutoNumber(int number) {
  if (number >= 0 && static_cast<size_t>(number) < auto_numbers_.size()) {
    auto_numbers_[number] = false;
  }
}

platform::TCriticalSection& GlobalEngineLock() {
  // Never destroyed: a session freed at process exit still takes it.
  static auto* lock = new platform::TCriticalSection();
  return *lock;
}

TVUZODESessionList& Sessions() {
  std::lock_guard<std::mutex> guard(LayerGuard());
  TVUZODESessionList*& list = LayerList();
  if (list == nullptr) {
    static bool exit_hook = false;
    if (!exit_hook) {
      // The engine's state must outlive the list: touching it first makes its statics finish
      // construction before the exit hook is registered, so the hook runs before they go.
      FirstEngineSession();
      GlobalEngineLock();
      std::atexit(FinalizeComponentLayer);
      exit_hook = true;
    }
    list = new TVUZODESessionList();
    auto* session = new TVUZODESession(nullptr, list);
    session->SetSessionName("Default");
  }
  return *list;
}

// The component layer's initialisation: every program that links the session list has the list
// and the inactive session "Default" from start-up on.
[[maybe_unused]] const bool component_layer_initialized = (Sessions(), true);

void FinalizeComponentLayer() {
  TVUZODESessionList* list;
  {
    std::lock_guard<std::mutex> guard(LayerGuard());
    list = LayerList();
    LayerList() = nullptr;
  }
  delete list;
}

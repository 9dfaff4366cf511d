// TVUZODESessionList: the process-wide list of session components, and the one global engine
// lock that serialises every engine call of every session.
//
// The component layer's initialisation (Sessions(), on first use) creates the list and the
// inactive session "Default"; its finalisation (FinalizeComponentLayer, also run at process
// exit) frees the list, which destroys every session, the last first, before the engine's own
// state goes away.
//
// Invariants:
//   (1) The list holds the sessions in order of creation, under its own lock.
//   (2) The first session ever added is the default session, and stays so while it lives.
//   (3) A bit of the automatic-name set is taken exactly while a session of that number has
//       AutoSessionName true; the set is changed only under the global engine lock.
#pragma once

#include <mutex>
#include <string_view>
#include <vector>

#include "platform/os/system.h"

class TVUZODESession;

class TVUZODESessionList {
 public:
  TVUZODESessionList() = default;
  // Destroys every session, from the last to the first.
  ~TVUZODESessionList();
  TVUZODESessionList(const TVUZODESessionList&) = delete;
  TVUZODESessionList& operator=(const TVUZODESessionList&) = delete;

  // The session named name, letters compared without regard to case; the default session for
  // an empty name; null when none matches.
  TVUZODESession* FindSession(std::string_view name) const;
  // As FindSession; no match raises "Session name %s is not valid.".
  TVUZODESession& GetSession(std::string_view name) const;
  // The first session added; null once it is destroyed.
  TVUZODESession* DefaultSession() const;
  // A copy of the list, in order of creation.
  std::vector<TVUZODESession*> List() const;
  int Count() const;

  // Called by the session's constructor and destructor; Add answers whether the session is the
  // default session (2).
  bool Add(TVUZODESession* session);
  void Remove(TVUZODESession* session);

  // Takes the lowest free automatic-name number, and gives one back (3).
  // REQUIRES: the caller holds the global engine lock.
  int TakeAutoNumber();
  void FreeAutoNumber(int number);

 private:
  mutable std::mutex lock_;
  std::vector<TVUZODESession*> sessions_;
  TVUZODESession* default_ = nullptr;
  bool had_default_ = false;
  std::vector<bool> auto_numbers_;
};

// The process-wide session list, created with the session "Default" on first use.
TVUZODESessionList& Sessions();
// Frees the list and its sessions (stopping the engine); nothing when already done. A later
// Sessions() starts the layer anew.
void FinalizeComponentLayer();

// The global engine lock: re-entrant, held around every engine call of every session.
platform::TCriticalSection& GlobalEngineLock();

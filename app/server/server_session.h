// TServerSession and TSessionTable: the sessions the server keeps for its clients.
//
// Invariants:
//   (1) A session number is 32 random bits from the system's random source, never 0 and never
//       one of a session still kept; a client cannot guess another's.
//   (2) A session outlives its connection by the configured keep time, so the client can take
//       it back with REQUEST_RECONNECT; only a request from the same client name, user and peer
//       address gets it (Reclaim). Taking it back advances its generation, and a connection
//       whose generation is older may no longer use it.
//   (3) The last request of a session and its reply are kept, and the requests run are
//       counted. A client tells at its reconnect how many replies it received and whether the
//       request it is about to resend may have reached us; when it may have and our count is
//       one more than the client's, that request ran and its resend is answered with the kept
//       reply, not run again. Otherwise the resend runs, even when it equals the last request
//       (a client repeating a request on purpose). The reconnect reply gives our count and the
//       decision, so the client's count follows ours after an abandoned request. (A client that
//       tells no count is judged by the equality of the resend with the last request alone.)
//   (4) Work on a session (and its engine session) happens under its Lock, one request at a
//       time; the table's own lock guards only the table.
//   (5) A session taken away by the administration (Disconnect, Drop) gets a new generation,
//       so its connection is refused at its next request, and that connection is closed at
//       once (CloseConnection); a dropped one has also lost its engine
//       session (its open transactions rolled back) and its place in the table.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error_codes.h"

class TDataDirectory;
class TFrameWriter;
struct TServerStatement;  // statement_requests.h

// The file lock attempts of a server session's engine session: one (see its constructor).
inline constexpr uint32_t kServerFileLockAttempts = 1;

// The lock around all engine work of the server: engine calls of all sessions are serialised
// by it, as the component layer serialises them in a client program.
std::recursive_mutex& EngineLock();

struct TServerSession {
  TServerSession();
  // Frees the engine session (rolling back its open transactions) under the engine lock.
  ~TServerSession();
  // Frees the cursors, statements, directories and the engine session (rolling back its open
  // transactions). REQUIRES: Lock held or the session no longer shared.
  void ReleaseEngine();
  TServerSession(const TServerSession&) = delete;
  TServerSession& operator=(const TServerSession&) = delete;

  uint32_t Number = 0;
  std::string ClientName;
  std::string PeerAddress;
  std::string User;
  bool LoggedIn = false;
  bool AdminPort = false;  // made on the administration port
  // Ends the connection that has the session now (invariant 5); set at connect and reconnect.
  std::function<void()> CloseConnection;
  bool Uncompressed = true;
  int64_t ClientVersion = 0;
  std::unique_ptr<TDataSession> Engine;
  // Handles of directories, cursors and statements share one counter; cursors go first, then
  // statements, then directories.
  std::map<int32_t, TDataDirectory*> Directories;
  std::map<int32_t, std::unique_ptr<TDataCursor>> Cursors;
  std::map<int32_t, std::unique_ptr<TServerStatement>> Statements;
  // During a request: sends a frame to the client and, when answer is set, answers the code
  // and items of the client's next frame (a server callback and its answer; without answer an
  // empty pair); null outside requests.
  using TExchange =
      std::function<std::pair<uint16_t, std::vector<uint8_t>>(TFrameWriter&, bool answer)>;
  const TExchange* Exchange = nullptr;
  // Filter handles: the cursor handle and the filter (filter_requests.h).
  std::map<uint32_t, std::pair<int32_t, TFilter*>> Filters;
  int32_t NextHandle = 1;
  // Invariant (3): the last request (code and items) and its reply (code and items).
  uint16_t LastRequestCode = 0;
  std::vector<uint8_t> LastRequest;
  uint16_t LastReplyCode = 0;
  std::vector<uint8_t> LastReply;
  bool ResendPossible = false;
  uint32_t RequestsRun = 0;
  // Invariant (2).
  uint64_t Generation = 0;
  std::atomic<bool> Attached{true};  // read without Lock by the administration
  std::chrono::steady_clock::time_point DetachedAt;
  std::mutex Lock;
};

// The session's lock, waited for a few seconds at most (then std::runtime_error): two
// administrators working on each other's sessions hold their own locks, and neither may wait
// for the other for good.
std::unique_lock<std::mutex> LockSessionBriefly(TServerSession& session);

class TSessionTable {
 public:
  explicit TSessionTable(std::chrono::seconds keep) : keep_(keep) {}

  std::shared_ptr<TServerSession> Create(const std::string& clientName,
                                         const std::string& peerAddress);
  // The session number asks for, handed to a new connection, or null with the refusal code
  // (VUZODE_REMOTEINVREQUEST for an unknown number, VUZODE_REMOTENOTAUTH for another client).
  std::shared_ptr<TServerSession> Reclaim(uint32_t number, const std::string& clientName,
                                          const std::string& user, const std::string& peerAddress,
                                          uint16_t& refusal);
  // The connection of generation ended: the session waits for a reconnect from now on.
  void Detach(TServerSession& session, uint64_t generation);
  void Remove(uint32_t number);
  std::shared_ptr<TServerSession> Find(uint32_t number);
  // All sessions, in number order.
  std::vector<std::shared_ptr<TServerSession>> List();
  // Invariant (5): ends the session's connection (kept for a reconnect) or drops the session;
  // false for an unknown number. A session busy with a request for long is waited for at
  // most a few seconds, then std::runtime_error. REQUIRES: not called for the caller's own
  // session (its lock is held).
  bool Disconnect(uint32_t number);
  bool Drop(uint32_t number);
  // Drops the detached sessions older than the keep time; answers how many were dropped.
  size_t Sweep();
  size_t Size();

 private:
  std::chrono::seconds keep_;
  std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<TServerSession>> sessions_;
};

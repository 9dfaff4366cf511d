// TVUZODESession: the component through which an application reaches the engine. It holds the
// settings of one engine session, starts and stops it, owns the databases opened through it and
// serialises every engine call made on its behalf.
//
// Invariants:
//   (1) Active() exactly while engine_session_ is set. The default session uses the engine's
//       first session and starting it starts the engine; any other session owns a TDataSession
//       of its own and starting it starts the default session first.
//   (2) Stopping the default session first stops every other active session (their databases
//       closed in order), so the engine never stops under an active session.
//   (3) The session lock is re-entrant per thread: lock_owner_ is the thread that holds the
//       global engine lock on this session's behalf and lock_depth_ its nesting; another thread
//       waits on the global lock. Lock and Unlock come in pairs on one thread.
//   (4) Every database in databases_ is registered with this session; temporary ones are owned
//       by it and freed when it stops or is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/component/component.h"

class TDataSession;
class TVUZODEDatabase;
class TVUZODESession;
class TVUZODESessionList;

enum TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };
enum TSessionType : uint8_t { stLocal, stRemote };
enum TRemoteType : uint8_t { rtLAN, rtInternet };

// Codes of the database notification hook.
enum TDatabaseEvent : int { deOpened = 0, deClosing = 1, deJoined = 2, deLeft = 3 };

// The password dialog: answers whether to retry. Installed by programs with a user interface;
// none by default, and then the answer is "no retry".
using TPasswordDialog = std::function<bool(TVUZODESession&)>;
void SetPasswordDialog(TPasswordDialog dialog);

class TVUZODESession : public platform::TComponent {
 public:
  using TStartupEvent = std::function<void(TVUZODESession&)>;
  // Answers whether to retry with the passwords now given.
  using TPasswordEvent = std::function<bool(TVUZODESession&)>;
  // May change user and password; answers whether to go on.
  using TRemoteLoginEvent =
      std::function<bool(TVUZODESession&, std::string& user, std::string& password)>;
  using TRemoteTraceEvent = std::function<void(TVUZODESession&, const std::string& line)>;
  using TDatabaseNotify = std::function<void(TDatabaseEvent event, TVUZODEDatabase& database)>;

  // Fails with "This auto-session already exists." when a session on owner has AutoSessionName.
  // list is the session list to join; null joins Sessions().
  explicit TVUZODESession(platform::TComponent* owner, TVUZODESessionList* list = nullptr);
  ~TVUZODESession() override;

  // Published properties (setters follow the rules of their "when it may change").
  static constexpr std::string_view kEngineVersion = "3.30";
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  bool Active() const { return engine_session_ != nullptr; }
  void SetActive(bool value);
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view value);
  uint16_t ProgressSteps() const { return progress_steps_; }
  // Values above 100 are ignored.
  void SetProgressSteps(uint16_t value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view value);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);
  TSessionType SessionType() const { return session_type_; }
  void SetSessionType(TSessionType value);
  TRemoteType RemoteType() const { return remote_type_; }
  void SetRemoteType(TRemoteType value);
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view value);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view value);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t value);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view value);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool value);
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view value);
  const std::string& RemotePassword() const { return remote_password_; }
  void SetRemotePassword(std::string_view value);
  // Whether SessionName belongs in a stored form.
  bool StoresSessionName() const { return !auto_session_name_; }

  TStartupEvent OnStartup;
  TPasswordEvent OnPassword;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTraceEvent OnRemoteTrace;
  TDatabaseNotify DatabaseNotify;

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool IsDefault() const { return is_default_; }
  int AutoNumber() const { return auto_number_; }
  // The engine session; null while inactive.
  TDataSession* EngineSession() const { return engine_session_; }
  // The five engine buffer sizes, in the order they are handed over.
  static constexpr uint32_t kBufferSizes[5] = {16384, 8192, 16384, 32768, 8192};

  // The session lock (3): the first taking on a thread enters the global engine lock and makes
  // this session's engine session current (starting the session if inactive); nested takings
  // only count. If making it current fails, nothing stays taken.
  void Lock();
  // REQUIRES: the calling thread holds the lock.
  void Unlock();
  int LockDepth() const { return lock_depth_; }

  // Databases (session_databases.cpp).
  const std::vector<TVUZODEDatabase*>& Databases() const { return databases_; }
  // The database of that name (compared without regard to case), first among those owned by
  // asker with HandleShared, then among all named or temporary ones; null when none.
  TVUZODEDatabase* FindDatabase(std::string_view name, platform::TComponent* asker) const;
  // Returns the open database of that name, making a temporary one when none exists, and
  // counts one more user of it.
  TVUZODEDatabase& OpenDatabase(std::string_view name, platform::TComponent* asker);
  // Counts one user less; with none left and no kept connection, a temporary database is
  // destroyed and a permanent one closed.
  void CloseDatabase(TVUZODEDatabase& database);
  // Called by the database on (un)registration; they call the notification hook.
  void RegisterDatabase(TVUZODEDatabase& database);
  void UnregisterDatabase(TVUZODEDatabase& database);
  void NotifyDatabase(TDatabaseEvent event, TVUZODEDatabase& database);

  // Passwords, passed to the engine session under the session lock.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // The engine needs a password: OnPassword, else the installed dialog, else no retry.
  bool RequestPassword();
  // A remote server asks for a login: OnRemoteLogin, else the platform's login dialog (which,
  // when no program installed one, goes on with the values given).
  bool RequestRemoteLogin(std::string& user, std::string& password);

  void SetName(const std::string& name) override;

 protected:
  void Loaded() override;

 private:
  void Start();
  void Stop();
  void HandSettings();
  void StartRemote();
  void CheckInactive() const;
  void ApplyAutoName();
  // Runs apply under the session lock when active, storing first either way.
  template <typename T, typename Apply>
  void ChangeSetting(T& field, T value, Apply apply);

  TVUZODESessionList* list_;
  TDataSession* engine_session_ = nullptr;
  std::unique_ptr<TDataSession> own_engine_session_;
  std::vector<TVUZODEDatabase*> databases_;
  bool is_default_ = false;
  int auto_number_ = -1;
  bool stored_active_ = false;
  std::atomic<std::thread::id> lock_owner_{};
  int lock_depth_ = 0;

  bool auto_session_name_ = false;
  bool force_buffer_flush_ = false;
  bool keep_connections_ = true;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = 20;
  std::string session_name_;
  bool strict_change_detection_ = false;
  TSessionType session_type_ = stLocal;
  TRemoteType remote_type_ = rtLAN;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  int32_t remote_port_ = 12005;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::string remote_user_;
  std::string remote_password_;
};

// Holds a session's lock for a scope.
class TSessionLock {
 public:
  explicit TSessionLock(TVUZODESession& session) : session_(session) { session_.Lock(); }
  ~TSessionLock() { session_.Unlock(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TVUZODESession& session_;
};

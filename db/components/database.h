// TVUZODEDatabase: one database of the engine as a component: a folder of table files, the
// engine's in-memory database, or a database on a remote server. Data sets name it by
// DatabaseName; it holds the engine's open data directory, closes its data sets when it closes
// and carries transactions.
//
// Invariants:
//   (1) DatabaseName, Directory and RemoteDatabase are stored with "\" separators.
//   (2) Connected() exactly while directory_ is set. Every open database, whether it opened the
//       directory or shares another's (HandleShared), counts one use of it and gives that use
//       back with CloseDirectory, so the directory lives while any of them is open.
//   (3) session_ is the session the database is registered with (in its Databases()), or null
//       once that session is destroyed.
//   (4) A temporary database is owned by its session and never has a permanent owner.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"

class TDataDirectory;
class TVUZODESession;

// What a database asks of a data set that uses it.
class TVUZODEDatabaseClient {
 public:
  virtual ~TVUZODEDatabaseClient() = default;
  // Closes the data set; it leaves the database's list (RemoveClient) as it closes.
  virtual void CloseForDatabase() = 0;
};

class TVUZODEDatabase : public platform::TComponent {
 public:
  using TBeforeConnectEvent = std::function<void(TVUZODEDatabase&)>;

  // Registers with the owner when it is a session, else with the auto-named session of the
  // owner, else with the default session (taking its name).
  explicit TVUZODEDatabase(platform::TComponent* owner);
  ~TVUZODEDatabase() override;

  static constexpr std::string_view kEngineVersion = "3.30";
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  bool Connected() const { return directory_ != nullptr; }
  void SetConnected(bool value);
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view value);
  const std::string& Directory() const { return directory_name_; }
  void SetDirectory(std::string_view value);
  const std::string& RemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(std::string_view value);
  bool HandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value) { handle_shared_ = value; }
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view value);

  TBeforeConnectEvent BeforeConnect;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // REQUIRES for all three: open. Fail with the fixed messages otherwise.
  void StartTransaction();
  // flush: the engine writes its buffers to disk.
  void Commit(bool flush = false);
  void Rollback();
  bool InTransaction() const;

  // The engine directory; null while closed.
  TDataDirectory* EngineDirectory() const { return directory_; }
  // Whether the directory was taken from another shared database.
  bool SharesDirectory() const { return shares_directory_; }
  TVUZODESession* Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  int UserCount() const { return user_count_; }

  // Data sets using this database, in order of opening.
  const std::vector<TVUZODEDatabaseClient*>& Clients() const { return clients_; }
  void AddClient(TVUZODEDatabaseClient* client);
  void RemoveClient(TVUZODEDatabaseClient* client);

  // For the session: temporary databases, user counts, the session going away.
  void MakeTemporary() { temporary_ = true; }
  void AddUser() { ++user_count_; }
  int RemoveUser();
  void SessionDestroyed(TVUZODESession& session);

 protected:
  void Loaded() override;

 private:
  void Connect();
  void Disconnect();
  // Registers with the session named SessionName when it is another than session_.
  TVUZODESession& Bind();
  void Register(TVUZODESession* session);
  void Unregister();
  // Fails, or makes room by destroying an unused temporary database, when another database of
  // the session has name.
  void CheckUniqueName(std::string_view name);
  void CheckClosed() const;
  void CheckOpen() const;

  TDataDirectory* directory_ = nullptr;
  bool shares_directory_ = false;
  TVUZODESession* session_ = nullptr;
  std::vector<TVUZODEDatabaseClient*> clients_;
  bool temporary_ = false;
  int user_count_ = 0;
  bool stored_connected_ = false;

  std::string database_name_;
  std::string directory_name_;
  std::string remote_database_;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  std::string session_name_;
};

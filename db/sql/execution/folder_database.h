// TFolderDatabase: an engine session and the one database a program works on through SQL (the
// shell, a QVUZODE connection): a folder of table files (created when missing), or for "Memory"
// a scratch folder of its own under the temporary directory, removed when the object goes.
// (The engine's in-memory directory keeps no list of its tables and SQL opens a statement's
// tables as files of the statement's directory, so a Memory database is a private folder that
// lives as long as its owner.) Temporary work tables of SQL go to the temporary directory.
//
// A remote database is the database of that name on a server, reached through a remote
// session logged in by the constructor; it has no folder, and its tables are listed by the
// server.
//
// Invariant: the session is freed before the scratch folder is removed, so no table file is
// open when its folder goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDataSession;
class TDataDirectory;

// Where a remote database is and who logs in to it. Host is a name to resolve; without it
// Address (an IPv4 address) is used.
struct TRemoteDatabase {
  std::string Host;
  std::string Address;
  int32_t Port = 12005;
  std::string User;
  std::string Password;
  std::string Database;
};

class TFolderDatabase {
 public:
  // Opens database; raises std::runtime_error when its folder cannot be made. lockTimeoutMs
  // bounds the waits for table locks; cacheMiB is the memory budget of the session's caches
  // and of a statement's rows (ApplyMemoryBudget).
  TFolderDatabase(const std::string& database, std::optional<unsigned> lockTimeoutMs,
                  unsigned cacheMiB);
  // Connects, logs in and opens remote.Database; a refusal raises the engine's error (the
  // server's message).
  TFolderDatabase(const TRemoteDatabase& remote, unsigned cacheMiB);
  ~TFolderDatabase();
  TFolderDatabase(const TFolderDatabase&) = delete;
  TFolderDatabase& operator=(const TFolderDatabase&) = delete;

  TDataDirectory& Directory() { return *directory_; }
  TDataSession& Session() { return *session_; }
  // Empty for a remote database.
  const std::filesystem::path& Folder() const { return folder_; }
  bool Remote() const { return remote_; }
  // The tables of the folder (their data files; the server's list remotely), sorted without
  // regard to case.
  std::vector<std::string> TableNames() const;
  // The table of that name (any case) as it is named on disk; empty when there is none.
  std::string FindTable(const std::string& name) const;
  // The problems the engine's consistency check finds in table, read under its read lock;
  // empty when it is sound. A table that cannot be opened gives the engine's message. Local
  // databases only: the check reads the table's files.
  std::vector<std::string> CheckTable(const std::string& table);

 private:
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::filesystem::path folder_;
  bool scratch_ = false;
  bool remote_ = false;
};

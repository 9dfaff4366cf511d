// TSqlConnection: the engine session and the one database of a QVUZODE connection: a folder of
// table files (created when missing), or for "Memory" a scratch folder of its own under the
// temporary directory, removed when the connection closes (SQL opens a statement's tables as
// files of its directory, so an in-memory database is a private folder that lives as long as
// the connection). Work tables of SQL go to the temporary directory.
//
// Invariant: the session is freed before the scratch folder is removed, so no table file is
// open when its folder goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TDataSession;
class TDataDirectory;

namespace vuzode_sql {

class TSqlConnection {
 public:
  // Opens database with cacheMiB of memory for the caches and a statement's rows; raises
  // std::runtime_error when the folder cannot be made, EVUZODEEngineError when the engine
  // refuses it.
  TSqlConnection(const std::string& database, unsigned cacheMiB);
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  TDataDirectory& Directory() { return *directory_; }
  TDataSession& Session() { return *session_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // The tables of the folder (their data files), sorted without regard to case.
  std::vector<std::string> TableNames() const;
  // The table of that name (any case) as it is named on disk; empty when there is none.
  std::string FindTable(const std::string& name) const;
  // The problems the engine's consistency check finds in table (read under its read lock);
  // empty when it is sound. A table that cannot be opened gives the engine's message.
  std::vector<std::string> CheckTable(const std::string& table);

 private:
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::filesystem::path folder_;
  bool scratch_ = false;
};

}  // namespace vuzode_sql

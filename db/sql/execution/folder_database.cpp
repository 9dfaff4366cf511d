// A program's session and folder database (see folder_database.h).
#include "db/sql/execution/folder_database.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_directory.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/session/table_file_names.h"
#include "db/engine/table/table_check.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/result_table.h"
#include "db/sql/execution/select_runner.h"
#include "db/storage/files/buffer_cache.h"

namespace {

// The memory budget, shared out: a quarter for each table's records (at most one record
// per 256 bytes of it, as each cached record costs its entry too), an eighth for index pages,
// a sixteenth for BLOB blocks, and a quarter for the rows a statement holds before they go to a
// work table. The engine's own defaults are far smaller, for programs that open many tables.
void ApplyMemoryBudget(TDataSession& session, unsigned mib) {
  const uint64_t bytes = uint64_t{mib} << 20;
  const auto part = [&](uint64_t share) {
    return static_cast<uint32_t>(std::min<uint64_t>(bytes / share, 0x7FFFFFFF));
  };
  session.SetBufferSettings(std::max(part(4), kDefaultDataCacheBytes),
                            std::max(part(4 * 256), kDefaultMaxCachedRecords),
                            std::max(part(8), kDefaultIndexCacheBytes),
                            std::max(part(16), kDefaultBlobCacheBytes), kDefaultMaxCachedBlocks);
  SetCannedResultMemoryLimit(session, std::max<uint64_t>(bytes / 4, 1 << 20));
}

// Milliseconds between two lock attempts of the engine.
constexpr unsigned kLockAttemptMs = 3;

// Holds a table's read lock for a check, released also when the check raises.
class TReadLock {
 public:
  explicit TReadLock(TDataTable& table) : table_(table) { held_ = table_.BeginRead(); }
  ~TReadLock() {
    if (!held_) return;
    try {
      table_.EndRead();
    } catch (const EVUZODEEngineError&) {
      // The lock goes with the files when the cursor closes; the check's outcome stands.
    }
  }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TDataTable& table_;
  bool held_ = false;
};

}  // namespace

TFolderDatabase::TFolderDatabase(const std::string& database, std::optional<unsigned> lockTimeoutMs,
                                 unsigned cacheMiB)
    : session_(std::make_unique<TDataSession>()) {
  ApplyMemoryBudget(*session_, cacheMiB);
  InstallSelectRunner();
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (SameTableName(database, "Memory")) {
    std::string pattern = (temp / "vuzode_memory_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a folder for the Memory database under " +
                               temp.string());
    folder_ = pattern;
    scratch_ = true;
  } else {
    folder_ = database;
    std::filesystem::create_directories(folder_, error);
    if (!std::filesystem::is_directory(folder_))
      throw std::runtime_error("cannot open the database folder " + database +
                               (error ? ": " + error.message() : ""));
  }
  session_->SetPrivateDir(temp.string());
  if (lockTimeoutMs) session_->SetFileLockAttempts(*lockTimeoutMs / kLockAttemptMs + 1);
  directory_ = &session_->OpenDirectory(database, folder_.string());
}

TFolderDatabase::TFolderDatabase(const TRemoteDatabase& remote, unsigned cacheMiB)
    : session_(std::make_unique<TDataSession>()), remote_(true) {
  ApplyMemoryBudget(*session_, cacheMiB);
  InstallSelectRunner();
  std::error_code error;
  session_->SetPrivateDir(std::filesystem::temp_directory_path(error).string());
  session_->SetRemote(true);
  TDataSession::TRemoteSettings& settings = session_->RemoteSettings();
  settings.Host = remote.Host;
  if (!remote.Address.empty()) settings.Address = remote.Address;
  settings.Port = remote.Port;
  settings.User = remote.User;
  settings.Password = remote.Password;
  settings.Uncompressed = true;
  TRemoteClient& client = session_->RemoteClient();
  // The client asks again for credentials it was refused (or was not given); a program's
  // credentials are given once, so a refusal is the end, reported as the server's.
  client.SetLoginCallback([&client, user = remote.User](std::string&, std::string&) -> bool {
    RaiseEngineError(VUZODE_REMOTEINVLOGIN, client.ServerItem(), user);
  });
  client.Connect();
  client.Login();
  client.SetLoginCallback({});
  directory_ = &session_->OpenDirectory(remote.Database, "");
}

TFolderDatabase::~TFolderDatabase() {
  session_.reset();  // closes every table before its files go
  if (scratch_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::vector<std::string> TFolderDatabase::TableNames() const {
  if (remote_) return RemoteTableNames(session_->RemoteClient(), directory_->RemoteHandle());
  return TableNamesInFolder(folder_.string());
}

std::string TFolderDatabase::FindTable(const std::string& name) const {
  for (const std::string& table : TableNames())
    if (SameTableName(table, name)) return table;
  return {};
}

std::vector<std::string> TFolderDatabase::CheckTable(const std::string& table) {
  try {
    TDataCursor cursor(*directory_);
    cursor.SetTableName(table);
    cursor.SetReadOnly(true);
    cursor.OpenCursor();
    TReadLock lock(*cursor.Table());
    return ::CheckTable(*cursor.Table());
  } catch (const EVUZODEEngineError& error) {
    return {error.what()};
  }
}

// TDataSession: settings, passwords and the directories of a session (see the header).
#include "db/engine/session/data_session.h"

#include <algorithm>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_directory.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/table_file_names.h"
#include "db/errors/engine_error.h"
#include "platform/os/path.h"
#include "platform/os/system.h"

namespace {

// The comparison trims and ignores ASCII case, so " memory " and "MEMORY" both name the in-memory
// database.
bool IsMemoryDatabase(std::string_view name) {
  return SameTableName(name, "Memory");
}

}  // namespace

// Both paths go through DirectoryPathOf, so each is trimmed and ends in a separator. The private
// directory can later be replaced or emptied by SetPrivateDir.
TDataSession::TDataSession(int32_t serverSide)
    : server_side_(serverSide),
      working_directory_(DirectoryPathOf(platform::CurrentDirectory())),
      private_directory_(DirectoryPathOf(platform::TempDirectory())) {}

TDataSession::~TDataSession() {
  // The remote client exists only if RemoteClient was ever called, so a local session skips the
  // disconnect.
  if (remote_client_) remote_client_->Disconnect();
  passwords_.clear();
  // Destroying a directory rolls back its transaction and frees its tables; one that fails
  // must not keep the others open.
  for (auto& directory : directories_) directory.reset();
  // The loop leaves null pointers in place, and clear then drops the emptied slots.
  directories_.clear();
}

TRemoteClient& TDataSession::RemoteClient() {
  // The client is built from remote_settings_ on first use. A session that never needs it never
  // creates one.
  if (!remote_client_) remote_client_ = std::make_unique<TRemoteClient>(remote_settings_);
  return *remote_client_;
}

void TDataSession::SettingsChanged() {
  // Change calls this only when a value really differs. A local session, or a remote one not
  // logged in, sends nothing.
  if (remote_ && remote_settings_.LoggedIn) RemoteClient().SendSessionParams(*this);
}

uint16_t TDataSession::ProgressPercentStep() const {
  // Integer division: 20 steps give 5, 3 give 33, and any count above 100 gives 0. Zero steps map
  // to 100 rather than dividing by zero.
  return progress_steps_ == 0 ? 100 : static_cast<uint16_t>(100 / progress_steps_);
}

void TDataSession::SetBufferSettings(uint32_t dataBytes, uint32_t dataCount, uint32_t indexBytes,
                                     uint32_t blobBytes, uint32_t blobCount) {
  // These are plain stores with no SettingsChanged call, so a server is not told. Tables read the
  // figures through their file links and ApplySessionFigures.
  data_buffer_bytes_ = dataBytes;
  data_buffer_count_ = dataCount;
  index_buffer_bytes_ = indexBytes;
  blob_buffer_bytes_ = blobBytes;
  blob_buffer_count_ = blobCount;
}

void TDataSession::SetPrivateDir(std::string_view folder) {
  // Example: " C:\tmp " becomes "C:\tmp\". An empty folder gives an empty path, after which
  // GetPrivateDir returns the working directory.
  const std::string path = DirectoryPathOf(folder);
  if (path != private_directory_) private_directory_ = path;
}

const std::string& TDataSession::GetPrivateDir() const {
  return private_directory_.empty() ? working_directory_ : private_directory_;
}

// Passwords are kept and compared without surrounding blanks, as table definitions store
// them; letter case counts.
void TDataSession::AddPassword(std::string_view password) {
  // A remote session forwards the text as given and keeps nothing locally.
  if (remote_) return RemotePasswordRequest(RemoteClient(), REQUEST_ADDPASSWORD, password);
  const std::string trimmed = TrimmedText(password);
  // Blank text is ignored, and the duplicate check runs on the trimmed text, so "abc" and " abc "
  // count as one.
  if (trimmed.empty() || HasPassword(trimmed)) return;
  // The stored copy is cut to at most kMaxErrorItemLength characters.
  passwords_.emplace_back(trimmed.substr(0, kMaxErrorItemLength));
}

void TDataSession::RemovePassword(std::string_view password) {
  if (remote_) return RemotePasswordRequest(RemoteClient(), REQUEST_DELPASSWORD, password);
  // Only the first equal entry is erased.
  auto it = std::find(passwords_.begin(), passwords_.end(), TrimmedText(password));
  if (it != passwords_.end()) passwords_.erase(it);
}

void TDataSession::RemoveAllPasswords() {
  // An empty view goes as the request's text.
  if (remote_) return RemotePasswordRequest(RemoteClient(), REQUEST_DELALLPASSWORDS, {});
  passwords_.clear();
}

bool TDataSession::HasPassword(std::string_view password) const {
  return std::find(passwords_.begin(), passwords_.end(), TrimmedText(password)) != passwords_.end();
}

TDataDirectory& TDataSession::OpenDirectory(std::string_view databaseName, std::string_view folder,
                                            bool flag) {
  // Remote directories are matched by database name and local ones by path, so two local database
  // names on one folder share one directory.
  if (remote_) {
    // With flag set, neither Connect nor the open request is made, and the directory gets handle
    // 0.
    if (!flag) RemoteClient().Connect();
    for (auto& directory : directories_) {
      if (SameTableName(directory->DatabaseName(), databaseName)) {
        directory->AddUser();
        return *directory;
      }
    }
    const int32_t handle = flag ? 0 : RemoteOpenDataDir(RemoteClient(), databaseName);
    // A remote directory has an empty path and stores its name trimmed.
    auto directory = std::make_unique<TDataDirectory>(*this, TrimmedText(databaseName), "");
    directory->SetRemoteHandle(handle);
    directory->AddUser();
    directories_.push_back(std::move(directory));
    return *directories_.back();
  }
  std::string path = DirectoryPathOf(folder);
  // Example: ("Sales", "") uses the working directory, while ("memory", "") keeps the empty path.
  if (path.empty() && !IsMemoryDatabase(databaseName)) path = working_directory_;
  for (auto& directory : directories_) {
    // The local lookup ignores databaseName, so the directory found keeps the name it was first
    // opened with.
    if (platform::SameFileName(directory->Path(), path)) {
      directory->AddUser();
      return *directory;
    }
  }
  // Here the name is stored untrimmed.
  auto directory = std::make_unique<TDataDirectory>(*this, databaseName, path);
  directory->AddUser();
  directories_.push_back(std::move(directory));
  return *directories_.back();
}

void TDataSession::CloseDirectory(TDataDirectory* directory, bool flag) {
  auto it = std::find_if(directories_.begin(), directories_.end(),
                         [directory](const auto& d) { return d.get() == directory; });
  // A directory whose count is already 0 is neither counted down nor freed.
  if (it == directories_.end() || (*it)->UseCount() == 0) return;
  // Another user still holds it, so only the count drops.
  if ((*it)->RemoveUser() > 0) return;
  // Otherwise, or if the request throws, the directory is freed locally only.
  if (remote_ && !flag && remote_settings_.Connected) {
    // The directory goes either way; the server drops its handle with the session at worst.
    try {
      RemoteCloseDataDir(RemoteClient(), (*it)->RemoteHandle());
    } catch (const EVUZODEEngineError&) {
    }
  }
  // It is moved out and erased first, so directories_ no longer lists it while its destructor
  // runs.
  std::unique_ptr<TDataDirectory> freed = std::move(*it);
  directories_.erase(it);
  freed.reset();
}

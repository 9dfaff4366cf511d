// TPhysicalFile on the platform's disk files.
#include "db/storage/files/physical_file.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "db/errors/engine_error_codes.h"
#include "db/storage/files/os_error_map.h"
#include "platform/os/os_error.h"

namespace {

// The failure return of create, open, rename and delete: the last OS error, mapped and negated.
int64_t NegatedOsCode() {
  return -static_cast<int64_t>(EngineCodeOfOsError(platform::LastOsError()));
}

}  // namespace

// With no handle open, a temporary read-only probe reads the size and closes when it goes out of
// scope; -1 when that open fails.
int64_t TPhysicalFile::GetSize() {
  TFileAccessGuard hold(*this);
  if (os_file_.IsOpen()) return os_file_.Size();
  platform::TOsFile probe;
  if (!probe.Open(file_name_, platform::TFileAccess::Read, false, false)) return -1;
  return probe.Size();
}

bool TPhysicalFile::Stamp(platform::TFileStamp& stamp) {
  TFileAccessGuard hold(*this);
  return os_file_.IsOpen() && os_file_.Stamp(stamp);
}

bool TPhysicalFile::StampAnew(platform::TFileStamp& stamp) {
  TFileAccessGuard hold(*this);
  return os_file_.IsOpen() && os_file_.StampAnew(stamp);
}

// The first handle creates the file; when the OS file is already open it is truncated to 0
// instead. If AddHandle fails with no handle left, the OS file is closed so that it is open only
// while handles exist.
int64_t TPhysicalFile::CreateFile() {
  TFileAccessGuard hold(*this);
  if (!os_file_.IsOpen()) {
    if (!os_file_.Create(file_name_)) return NegatedOsCode();
    read_only_ = false;
    read_only_attribute_ = false;
  } else if (!os_file_.SetSize(0)) {
    return NegatedOsCode();
  }
  position_ = 0;
  size_ = 0;
  const int64_t id = AddHandle();
  if (id < 0 && handles_.empty()) os_file_.Close();
  return id;
}

// Only the first handle opens the OS file; later handles share its descriptor and position. A file
// marked read-only opens for reading straight away. A failed read-write open is retried for
// reading and sets read_only_ but not read_only_attribute_.
int64_t TPhysicalFile::OpenFile() {
  TFileAccessGuard hold(*this);
  if (handles_.empty()) {
    read_only_ = false;
    read_only_attribute_ = false;
    bool read_only = false;
    bool directory = false;
    if (!platform::OsFileAttributes(file_name_, read_only, directory)) return NegatedOsCode();
    if (read_only) {
      read_only_ = true;
      read_only_attribute_ = true;
    }
    const auto access = read_only_ ? platform::TFileAccess::Read : platform::TFileAccess::ReadWrite;
    if (!os_file_.Open(file_name_, access, exclusive_, temporary_)) {
      // The read-only open already failed, so there is nothing left to try.
      if (read_only_) return NegatedOsCode();
      if (!os_file_.Open(file_name_, platform::TFileAccess::Read, exclusive_, temporary_)) {
        return NegatedOsCode();
      }
      read_only_ = true;
    }
    position_ = 0;
  }
  const int64_t id = AddHandle();
  if (id < 0 && handles_.empty()) {
    TOsErrorKeeper keep;
    os_file_.Close();
  }
  return id;
}

// The last handle closes the OS file and resets the position, so the next first open starts at 0.
void TPhysicalFile::CloseHandle(uint32_t id) {
  TFileAccessGuard hold(*this);
  TAbstractFile::CloseHandle(id);
  if (handles_.empty() && os_file_.IsOpen()) {
    os_file_.Close();
    position_ = 0;
  }
}

int TPhysicalFile::Rename(const std::string& newName) {
  TFileAccessGuard hold(*this);
  if (!platform::RenameOsFile(file_name_, newName)) {
    return static_cast<int>(NegatedOsCode());
  }
  file_name_ = newName;
  return 0;
}

int TPhysicalFile::Delete() {
  TFileAccessGuard hold(*this);
  if (!platform::DeleteOsFile(file_name_)) return static_cast<int>(NegatedOsCode());
  return 0;
}

const uint8_t* TPhysicalFile::MappedHead(uint32_t count) {
  TFileAccessGuard hold(*this);
  return OpenCount() > 0 ? os_file_.MappedHead(count) : nullptr;
}

// Unknown id gives EBADF and -1. The shared position advances only by the bytes that arrived, so a
// short read moves it by less than count.
int64_t TPhysicalFile::Read(uint32_t id, void* buffer, uint32_t count) {
  TFileAccessGuard hold(*this);
  if (FindHandle(id) < 0) {
    platform::SetLastOsError(EBADF);
    return -1;
  }
  const int64_t got = os_file_.Read(position_, buffer, count);
  if (got > 0) position_ += got;
  return got;
}

int64_t TPhysicalFile::Write(uint32_t id, const void* buffer, uint32_t count) {
  TFileAccessGuard hold(*this);
  if (FindHandle(id) < 0) {
    platform::SetLastOsError(EBADF);
    return -1;
  }
  // A count of 0 cuts the file at the position and leaves the position unchanged.
  if (count == 0) return os_file_.SetSize(position_) ? 0 : -1;
  const int64_t put = os_file_.Write(position_, buffer, count);
  if (put > 0) position_ += put;
  return put;
}

bool TPhysicalFile::Flush(uint32_t id) {
  TFileAccessGuard hold(*this);
  if (FindHandle(id) < 0) {
    platform::SetLastOsError(EBADF);
    return false;
  }
  return os_file_.Flush();
}

// From end uses the size the OS reports. A sum that overflows or is negative gives EINVAL and
// keeps the position: at 100, an offset of -150 from current is refused.
int64_t TPhysicalFile::Seek(uint32_t id, int origin, int64_t offset) {
  TFileAccessGuard hold(*this);
  if (FindHandle(id) < 0) {
    platform::SetLastOsError(EBADF);
    return -1;
  }
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    base = position_;
  } else if (origin == kSeekFromEnd) {
    base = os_file_.Size();
    if (base < 0) return -1;
  } else if (origin != kSeekFromStart) {
    platform::SetLastOsError(EINVAL);
    return -1;
  }
  int64_t position = 0;
  if (__builtin_add_overflow(base, offset, &position) || position < 0) {
    platform::SetLastOsError(EINVAL);
    return -1;
  }
  position_ = position;
  return position;
}

// Note the argument order, which LockRange takes reversed. The lock is not tied to a handle; false
// when none is open.
bool TPhysicalFile::LockRegion(int64_t length, int64_t offset) {
  TFileAccessGuard hold(*this);
  return os_file_.IsOpen() && os_file_.LockRange(offset, length);
}

bool TPhysicalFile::UnlockRegion(int64_t length, int64_t offset) {
  TFileAccessGuard hold(*this);
  return os_file_.IsOpen() && os_file_.UnlockRange(offset, length);
}

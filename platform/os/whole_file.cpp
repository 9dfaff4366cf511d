// Whole small files on exact paths; see whole_file.h.
#include "platform/os/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/fault_injection.h"

namespace platform {
namespace {

// Closes fd keeping the errno of the failure that made the caller give up.
void CloseKeepingError(int fd) {
  // Saved first because close may overwrite errno, and the caller needs the error of the call that
  // made it give up.
  const int error = errno;
  close(fd);
  errno = error;
}

// Writes bytes at position (advanced by them) with the fault hooks; false (fd closed) on failure.
bool WritePart(int fd, const std::string& path, std::span<const uint8_t> bytes, off_t& position);

}  // namespace

// Creates or truncates path, then writes the parts back to back from offset 0, optionally forces
// the data to disk, and reports close's own result. A failure part way leaves in the file whatever
// was written before it.
bool WriteWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& parts,
                    bool sync) {
  if (g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeOpen(path)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  off_t position = 0;
  for (const std::span<const uint8_t> bytes : parts) {
    // WritePart has already closed fd when it fails, so nothing is closed here.
    if (!WritePart(fd, path, bytes, position)) return false;
  }
  if (sync) {
    // The flush hook is asked first; a refusal by it or a failing fdatasync both close fd and keep
    // errno.
    if ((g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeFlush(path)) ||
        fdatasync(fd) != 0) {
      CloseKeepingError(fd);
      return false;
    }
  }
  return close(fd) == 0;
}

namespace {

// Each pwrite is capped at 1 GiB so the count fits the uint32_t the hook takes: a 2.5 GiB part
// goes out as 1 GiB, 1 GiB and 0.5 GiB. A short real write just loops on from where it stopped.
bool WritePart(int fd, const std::string& path, std::span<const uint8_t> bytes, off_t& position) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    uint32_t count = static_cast<uint32_t>(left > (1u << 30) ? (1u << 30) : left);
    const uint32_t asked = count;
    // The hook may lower count to stage a short write.
    if (g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeWrite(path, count)) {
      CloseKeepingError(fd);
      return false;
    }
    const ssize_t put = pwrite(fd, bytes.data() + done, count, position);
    if (put < 0) {
      // Interrupted before writing: the same piece is tried again, with done and position
      // unchanged.
      if (errno == EINTR) continue;
      CloseKeepingError(fd);
      return false;
    }
    done += static_cast<size_t>(put);
    position += put;
    // Only the hook makes count smaller than asked; the bytes it allowed are written first, then
    // the write fails as a full disk would.
    if (count < asked) {
      // An injected short write: the rest found no space.
      close(fd);
      errno = ENOSPC;
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  // Cleared first, so every failure before reading leaves bytes empty.
  bytes.clear();
  if (g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeRead(path)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    CloseKeepingError(fd);
    return false;
  }
  // Sized by fstat: bytes the file gains after this are not read.
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // End of file or a failed read stops the loop; bytes is cut to what was read and the call
    // still returns true.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  close(fd);
  return true;
}

// Follows symbolic links; a directory or any other non-regular file gives false.
bool WholeFileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Splits at the last slash, keeping it in the directory: "a/b" gives directory "a/" and name "b",
// "b" gives ".", and a path ending in a slash gives an empty name.
TFileProbe::TFileProbe(const std::string& path) : path_(path) {
  const size_t slash = path.rfind('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TFileProbe::~TFileProbe() {
  if (directory_ >= 0) close(directory_);
}

// The source is left with -1, so its destructor closes nothing.
TFileProbe::TFileProbe(TFileProbe&& other) noexcept
    : path_(std::move(other.path_)), name_(std::move(other.name_)), directory_(other.directory_) {
  other.directory_ = -1;
}

TFileProbe& TFileProbe::operator=(TFileProbe&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) close(directory_);
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    directory_ = other.directory_;
    other.directory_ = -1;
  }
  return *this;
}

bool TFileProbe::Exists() const {
  if (path_.empty()) return false;
  // Without a directory descriptor or a name, the whole path is looked up instead.
  if (directory_ < 0 || name_.empty()) return WholeFileExists(path_);
  struct stat info {};
  return fstatat(directory_, name_.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

bool RemoveWholeFile(const std::string& path) {
  if (g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeDelete(path)) return false;
  // A file already gone counts as removed.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// An empty directory means the current one.
bool SyncDirectory(const std::string& directory) {
  if (g_file_fault_plan != nullptr && !g_file_fault_plan->BeforeFlush(directory)) return false;
  const int fd =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fsync(fd) != 0) {
    CloseKeepingError(fd);
    return false;
  }
  return close(fd) == 0;
}

}  // namespace platform

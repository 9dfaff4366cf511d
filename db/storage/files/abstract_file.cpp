// The parts of TAbstractFile common to both kinds: handles, per-handle positions and the lock
// list that the memory kind uses.
#include "db/storage/files/abstract_file.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "db/errors/engine_error_codes.h"
#include "platform/os/os_error.h"

// This is a linear scan over the handle list, which AddHandle caps at 65535 entries.
int TAbstractFile::FindHandle(uint32_t id) const {
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

TFileHandle* TAbstractFile::HandleOf(uint32_t id) {
  const int index = FindHandle(id);
  return index < 0 ? nullptr : &handles_[index];
}

int64_t TAbstractFile::GetSize() {
  TFileAccessGuard hold(*this);
  return size_;
}

// Ids are never reused: once last_handle_id_ reaches the 32-bit maximum, no handle can be added
// even after closes. The 65535 cap keeps OpenCount's 16-bit result exact.
int64_t TAbstractFile::AddHandle() {
  if (last_handle_id_ == std::numeric_limits<uint32_t>::max() ||
      handles_.size() == std::numeric_limits<uint16_t>::max()) {
    platform::SetLastOsError(EMFILE);
    return -VUZODE_OSEMFILE;
  }
  handles_.push_back({++last_handle_id_, 0});
  return handles_.back().Id;
}

int64_t TAbstractFile::CreateFile() {
  TFileAccessGuard hold(*this);
  // Only the recorded size is reset here, and the new handle starts at position 0.
  size_ = 0;
  return AddHandle();
}

int64_t TAbstractFile::OpenFile() {
  TFileAccessGuard hold(*this);
  return AddHandle();
}

void TAbstractFile::CloseHandle(uint32_t id) {
  TFileAccessGuard hold(*this);
  const int index = FindHandle(id);
  // Erasing keeps the other handles in order, with their ids and positions untouched.
  if (index >= 0) handles_.erase(handles_.begin() + index);
}

int TAbstractFile::Rename(const std::string& newName) {
  TFileAccessGuard hold(*this);
  file_name_ = newName;
  return 0;
}

int TAbstractFile::Delete() {
  return 0;
}

// The base kind holds no data, so reads and writes fail with EBADF.
int64_t TAbstractFile::Read(uint32_t, void*, uint32_t) {
  platform::SetLastOsError(EBADF);
  return -1;
}

int64_t TAbstractFile::Write(uint32_t, const void*, uint32_t) {
  platform::SetLastOsError(EBADF);
  return -1;
}

bool TAbstractFile::Flush(uint32_t) {
  return true;
}

int64_t TAbstractFile::Seek(uint32_t id, int origin, int64_t offset) {
  TFileAccessGuard hold(*this);
  TFileHandle* handle = HandleOf(id);
  int64_t base = 0;
  // An unknown handle is only judged after the switch, so a bad origin sets EINVAL while an
  // unknown handle sets EBADF.
  switch (origin) {
    case kSeekFromStart:
      break;
    case kSeekFromCurrent:
      base = handle != nullptr ? handle->Position : 0;
      break;
    case kSeekFromEnd:
      base = size_;
      break;
    default:
      handle = nullptr;
  }
  int64_t position = 0;
  if (handle == nullptr) {
    platform::SetLastOsError(origin >= kSeekFromStart && origin <= kSeekFromEnd ? EBADF : EINVAL);
    return -1;
  }
  // Overflow or a negative result leaves the position as it was. Example: size 100 with offset
  // -150 from the end gives -50 and fails.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) {
    platform::SetLastOsError(EINVAL);
    return -1;
  }
  handle->Position = position;
  return position;
}

bool TAbstractFile::LockRegion(int64_t length, int64_t offset) {
  TFileAccessGuard hold(*this);
  // The last test keeps offset + length - 1 from overflowing.
  if (length < 1 || offset < 0 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) {
    return false;
  }
  const int64_t first = offset;
  const int64_t last = offset + length - 1;
  for (const TLockRange& held : locks_) {
    // A clash is found when the new range starts inside a held one or a held one starts inside the
    // new range. Example: with 10 to 19 held, offset 15 length 10 and offset 5 length 6 are both
    // refused.
    if ((held.First <= first && first <= held.Last) ||
        (first <= held.First && held.First <= last)) {
      return false;
    }
  }
  locks_.push_back({first, last, length});
  return true;
}

bool TAbstractFile::UnlockRegion(int64_t length, int64_t offset) {
  TFileAccessGuard hold(*this);
  for (auto range = locks_.begin(); range != locks_.end(); ++range) {
    // Only an exact match of start and length is released, so part of a held range cannot be
    // unlocked alone.
    if (range->First == offset && range->Length == length) {
      locks_.erase(range);
      return true;
    }
  }
  return false;
}

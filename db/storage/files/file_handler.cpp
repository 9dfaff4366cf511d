// TFileHandler: registry calls and transfers, with failures raised as engine errors.
#include "db/storage/files/file_handler.h"

#include <cerrno>
#include <vector>

#include "db/errors/engine_error.h"
#include "db/storage/files/commit_journal.h"
#include "db/storage/files/file_list.h"
#include "db/storage/files/os_error_map.h"

// Closing goes through the registry, so a handler dropped while still open gives its handle back.
TFileHandler::~TFileHandler() {
  TFileHandler::Close();
}

void TFileHandler::RaiseFileError(uint16_t code) const {
  RaiseEngineError(code, {}, {}, {}, file_name_);
}

// A missing file is caught before the registry open and reported as ENOENT. That way the error
// carries an OS cause even though no OS call failed.
void TFileHandler::Open() {
  if (opened_) return;
  if (!FileList().FileExists(file_name_, in_memory_)) {
    platform::SetLastOsError(ENOENT);
    RaiseFileError(VUZODE_OSENOENT);
  }
  bool read_only = false;
  bool read_only_attribute = false;
  TAbstractFile* file = nullptr;
  // OpenFile returns a handle id, or a negated engine code on failure. The flags and the file
  // pointer are filled through out-parameters and stored only after the id is checked.
  const int64_t id = FileList().OpenFile(file_name_, in_memory_, temporary_, exclusive_, read_only,
                                         read_only_attribute, file);
  if (id < 0) RaiseFileError(static_cast<uint16_t>(-id));
  read_only_ = read_only;
  read_only_attribute_ = read_only_attribute;
  file_ = file;
  handle_id_ = static_cast<uint32_t>(id);
  opened_ = true;
}

// The fields are reset even when nothing was open, so Close may run twice, or after a failed Open,
// without touching the registry.
void TFileHandler::Close() {
  if (file_ != nullptr && handle_id_ != 0) {
    TOsErrorKeeper keep;
    FileList().CloseFile(file_, in_memory_, handle_id_);
  }
  file_ = nullptr;
  handle_id_ = 0;
  opened_ = false;
}

void TFileHandler::CreateFile() {
  TAbstractFile* file = nullptr;
  const int64_t id = FileList().CreateFile(file_name_, in_memory_, temporary_, file);
  if (id < 0) RaiseFileError(static_cast<uint16_t>(-id));
  file_ = file;
  handle_id_ = static_cast<uint32_t>(id);
  read_only_ = false;
  read_only_attribute_ = false;
  opened_ = true;
}

void TFileHandler::DeleteFile() {
  const int result = FileList().DeleteFile(file_name_, in_memory_);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

// The stored name changes only after the registry rename is checked, so an error raised here
// reports the old name.
void TFileHandler::RenameFile(const std::string& newName) {
  const int result = FileList().RenameFile(file_name_, in_memory_, newName);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  file_name_ = newName;
}

void TFileHandler::SaveToFile(const std::string& destName, uint16_t progressStep,
                              TProgressCallback progress, void* userData) {
  // A handler that is not open copies nothing and raises nothing.
  if (!opened_ || file_ == nullptr) return;
  const int result = FileList().CopyToFile(file_, handle_id_, progressStep, progress, userData,
                                           destName, in_memory_);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::LoadFromFile(const std::string& sourceName, uint16_t progressStep,
                                TProgressCallback progress, void* userData) {
  if (!opened_ || file_ == nullptr) return;
  const int result = FileList().CopyFromFile(file_, handle_id_, progressStep, progress, userData,
                                             sourceName, in_memory_);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

int64_t TFileHandler::Position() const {
  // Seeking by zero from the current position returns the position itself.
  const int64_t position = file_->Seek(handle_id_, kSeekFromCurrent, 0);
  if (position < 0) RaiseFileError(EngineCodeOfOsError(platform::LastOsError()));
  return position;
}

// The disk size at capture start becomes the journal's base for this file, so writes at or past it
// can go straight to disk. If no file is open or the file is in memory, the base stays unset and
// every write is journaled.
void TFileHandler::SetCapture(TCommitJournal* journal, uint8_t id) {
  capture_ = journal;
  capture_id_ = id;
  // A memory file has no journal to be safe with; a physical one may take writes past its end.
  if (journal != nullptr && file_ != nullptr && !in_memory_) {
    const int64_t size = file_->GetSize();
    if (size < 0) RaiseFileError(EngineCodeOfOsError(platform::LastOsError()));
    journal->StartFile(id, size);
  }
}

// Writes that qualify (past the base, past any journaled bytes, not at offset 0, no cut yet) go to
// disk, and the journal notes how far. For example, with a base of 8192, 100 bytes at 8192 set
// that mark to 8292. Every other write is only recorded, and the position is moved as if it had
// been written.
void TFileHandler::CaptureWrite(const void* buffer, uint32_t count) {
  const int64_t position = Position();
  if (count > 0 && capture_->WritesThrough(capture_id_, position)) {
    platform::SetLastOsError(0);
    if (file_->Write(handle_id_, buffer, count) != count) RaiseFileError(VUZODE_WRITEERR);
    capture_->WroteThrough(capture_id_, position, count);
    return;
  }
  // The first write of a header (offset 0) notes the header as it is on disk: a journal left
  // behind is replayed only over that state or its own (commit_journal.h, (3)).
  if (position == 0 && count > 0 && !capture_->HasPreImage(capture_id_)) {
    // The file may be shorter than the header being written, so fewer bytes than count can come
    // back. The recorded length is still count.
    std::vector<uint8_t> old(count);
    platform::SetLastOsError(0);
    const int64_t got = file_->Read(handle_id_, old.data(), count);
    if (got < 0) RaiseFileError(VUZODE_READERR);
    capture_->RecordPreImage(capture_id_, count, {old.data(), static_cast<size_t>(got)});
  }
  capture_->Record(capture_id_, position, buffer, count);
  // This seek also undoes the position moved by the pre-image read above.
  if (file_->Seek(handle_id_, kSeekFromStart, position + count) < 0) {
    RaiseFileError(EngineCodeOfOsError(platform::LastOsError()));
  }
}

uint32_t TFileHandler::Read(void* buffer, uint32_t count, bool allowShort) {
  int64_t got = 0;
  if (file_ != nullptr) {
    const int64_t position = capture_ != nullptr ? Position() : 0;
    platform::SetLastOsError(0);  // a read cut short by the end of the file has no OS error
    got = file_->Read(handle_id_, buffer, count);
    // Journaled units are laid over the disk bytes, so the caller reads the commit's own writes.
    // For example, reading 100 bytes at 8192 from a file that ends there gets 0 from disk but 100
    // after the overlay. A journaled cut can shorten the result. The position is then set to match
    // what was returned.
    if (capture_ != nullptr && got >= 0) {
      got = capture_->Overlay(capture_id_, position, static_cast<uint8_t*>(buffer), count,
                              static_cast<uint32_t>(got));
      file_->Seek(handle_id_, kSeekFromStart, position + got);
    }
  } else {
    platform::SetLastOsError(EBADF);
  }
  // A short read raises unless the caller allowed it, for instance to read up to the end of the
  // file.
  if (got < 0 || (got != count && !allowShort)) RaiseFileError(VUZODE_READERR);
  return static_cast<uint32_t>(got);
}

void TFileHandler::Write(const void* buffer, uint32_t count) {
  // While capturing, no write reaches disk directly except through CaptureWrite's own rules.
  if (capture_ != nullptr && file_ != nullptr) {
    CaptureWrite(buffer, count);
    return;
  }
  int64_t put = -1;
  if (file_ != nullptr) {
    platform::SetLastOsError(0);
    put = file_->Write(handle_id_, buffer, count);
  } else {
    platform::SetLastOsError(EBADF);
  }
  if (put != count) RaiseFileError(VUZODE_WRITEERR);
}

void TFileHandler::Flush() {
  // While capturing, journaled writes are not on disk yet, so there is nothing to flush.
  if (file_ == nullptr || capture_ != nullptr) return;
  if (!file_->Flush(handle_id_)) RaiseFileError(VUZODE_WRITEERR);
}

int64_t TFileHandler::Seek(int64_t offset) {
  if (file_ == nullptr) return 0;
  const int64_t position = file_->Seek(handle_id_, kSeekFromStart, offset);
  if (position < 0) RaiseFileError(EngineCodeOfOsError(platform::LastOsError()));
  return position;
}

int64_t TFileHandler::GetFileSize() {
  if (file_ == nullptr) return 0;
  const int64_t size = file_->GetSize();
  if (size < 0) RaiseFileError(EngineCodeOfOsError(platform::LastOsError()));
  // While capturing, the size includes the journal. With a disk size of 4096 and a journaled write
  // over 5000..5100, the size is 5100. A cut makes the size the cut offset.
  return capture_ != nullptr ? capture_->SizeAfter(capture_id_, size) : size;
}

bool TFileHandler::Stamp(platform::TFileStamp& stamp) {
  // No stamp is taken while a capture is active, when the disk does not yet hold the commit.
  return file_ != nullptr && capture_ == nullptr && file_->Stamp(stamp);
}

bool TFileHandler::StampAnew(platform::TFileStamp& stamp) {
  return file_ != nullptr && capture_ == nullptr && file_->StampAnew(stamp);
}

// Region locks work the same with or without a capture.
bool TFileHandler::LockRegion(int64_t length, int64_t offset) {
  return file_ != nullptr && file_->LockRegion(length, offset);
}

bool TFileHandler::UnlockRegion(int64_t length, int64_t offset) {
  return file_ != nullptr && file_->UnlockRegion(length, offset);
}

bool TFileHandler::FileExists() {
  return FileList().FileExists(file_name_, in_memory_);
}

void TFileHandler::BeginAccess() {
  if (file_ != nullptr) file_->Enter();
}

void TFileHandler::EndAccess() {
  if (file_ != nullptr) file_->Leave();
}

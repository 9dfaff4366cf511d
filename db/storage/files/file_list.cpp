// TFileList: registry operations and the two copies.
#include "db/storage/files/file_list.h"

#include <cerrno>
#include <mutex>

#include "db/errors/engine_error_codes.h"
#include "db/storage/files/memory_file.h"
#include "db/storage/files/os_error_map.h"
#include "db/storage/files/physical_file.h"
#include "platform/os/file.h"
#include "platform/os/path.h"

namespace {

// Records error as the last OS error, so a caller reading it sees a cause that matches the
// refusal, and returns code negated, which is the failure form every list operation uses
// (VUZODE_OSEACCES comes back as -VUZODE_OSEACCES).
int64_t Refuse(int error, uint16_t code) {
  platform::SetLastOsError(error);
  return -static_cast<int64_t>(code);
}

// Used only by CreateFile; OpenFile makes a TPhysicalFile directly, because a memory file can only
// be opened once it already exists.
std::unique_ptr<TAbstractFile> NewFile(bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>();
  return std::make_unique<TPhysicalFile>();
}

// A handle that a copy opened on another file; closed when the copy ends, however it ends.
class TCopyHandle {
 public:
  TCopyHandle(TFileList& list, bool inMemory) : list_(list), in_memory_(inMemory) {}
  // file_ is set only when the create or open succeeded, since both clear their output first, so a
  // failed copy has nothing to close here.
  ~TCopyHandle() {
    if (file_ == nullptr) return;
    TOsErrorKeeper keep;
    // Reached only with a successful id, which is never negative, so the cast keeps its value.
    list_.CloseFile(file_, in_memory_, static_cast<uint32_t>(id_));
  }
  TCopyHandle(const TCopyHandle&) = delete;
  TCopyHandle& operator=(const TCopyHandle&) = delete;

  // Filled straight from the output parameters of the copy's CreateFile or OpenFile.
  TAbstractFile* file_ = nullptr;
  int64_t id_ = 0;

 private:
  TFileList& list_;
  bool in_memory_;
};

}  // namespace

TFileList::~TFileList() {
  files_.clear();
}

// Linear scan that returns the first match; the memory flag must match too, so a memory file and a
// disk file may share a name. Callers hold guard_.
TAbstractFile* TFileList::Find(const std::string& name, bool inMemory) {
  for (const TEntry& entry : files_) {
    if (entry.in_memory == inMemory && platform::SameFileName(entry.file->FileName(), name)) {
      return entry.file.get();
    }
  }
  return nullptr;
}

// Reuses a closed entry of that name or makes a new file; refused while any handle is open. A new
// file joins the list only after its creation succeeded, so a failure leaves no entry behind and
// file stays null.
int64_t TFileList::CreateFile(const std::string& name, bool inMemory, bool temporary,
                              TAbstractFile*& file) {
  std::lock_guard hold(guard_);
  file = nullptr;
  TAbstractFile* existing = Find(name, inMemory);
  if (existing != nullptr && existing->OpenCount() > 0) return Refuse(EBUSY, VUZODE_OSEACCES);
  std::unique_ptr<TAbstractFile> made;
  TAbstractFile* target = existing;
  if (target == nullptr) {
    made = NewFile(inMemory);
    target = made.get();
  }
  target->SetFileName(platform::NormalizeFileName(name));
  target->SetExclusive(true);
  target->SetTemporary(temporary);
  const int64_t id = target->CreateFile();
  if (id < 0) return id;
  if (made != nullptr) files_.push_back({inMemory, std::move(made)});
  file = target;
  return id;
}

// An already open file gains a shared handle unless either side asks for exclusivity; a known
// closed file reopens with the new flags; an unknown memory file does not exist; an unknown disk
// file gets an entry only after the OS open succeeds.
int64_t TFileList::OpenFile(const std::string& name, bool inMemory, bool temporary, bool exclusive,
                            bool& readOnly, bool& readOnlyAttribute, TAbstractFile*& file) {
  std::lock_guard hold(guard_);
  file = nullptr;
  TAbstractFile* existing = Find(name, inMemory);
  int64_t id = 0;
  if (existing != nullptr && existing->OpenCount() > 0) {
    if (existing->Exclusive() || exclusive) return Refuse(EBUSY, VUZODE_OSEACCES);
    id = existing->OpenFile();
  } else if (existing != nullptr) {
    existing->SetExclusive(exclusive);
    existing->SetTemporary(temporary);
    id = existing->OpenFile();
  } else if (inMemory) {
    return Refuse(ENOENT, VUZODE_OSENOENT);
  } else {
    auto made = std::make_unique<TPhysicalFile>();
    made->SetFileName(platform::NormalizeFileName(name));
    made->SetExclusive(exclusive);
    made->SetTemporary(temporary);
    id = made->OpenFile();
    if (id < 0) return id;
    existing = made.get();
    files_.push_back({false, std::move(made)});
  }
  // Checks the ids of the two reopen branches, which are not checked above.
  if (id < 0) return id;
  readOnly = existing->ReadOnly();
  readOnlyAttribute = existing->ReadOnlyAttribute();
  file = existing;
  return id;
}

// The entry must match both the pointer and the memory flag. An unknown file, or one with no open
// handle, gives ENOENT.
int TFileList::CloseFile(TAbstractFile* file, bool inMemory, uint32_t id) {
  std::lock_guard hold(guard_);
  auto entry = files_.begin();
  while (entry != files_.end() && !(entry->file.get() == file && entry->in_memory == inMemory)) {
    ++entry;
  }
  if (entry == files_.end() || file->OpenCount() == 0) {
    return static_cast<int>(Refuse(ENOENT, VUZODE_OSENOENT));
  }
  file->CloseHandle(id);
  if (file->OpenCount() > 0) return 0;
  // On the last close a disk file's entry is erased, which destroys the object. A memory file
  // keeps its entry, so its contents outlive the handle, but a temporary one is deleted.
  if (!inMemory) {
    files_.erase(entry);
  } else if (file->Temporary()) {
    file->Delete();
  }
  return 0;
}

// Refused while the file is open. A registered file is renamed through its own object, so its
// FileName follows the change; an unregistered disk file is renamed on disk by a transient object
// that is never registered.
int TFileList::RenameFile(const std::string& name, bool inMemory, const std::string& newName) {
  std::lock_guard hold(guard_);
  TAbstractFile* existing = Find(name, inMemory);
  if (existing != nullptr && existing->OpenCount() > 0) {
    return static_cast<int>(Refuse(EBUSY, VUZODE_OSEACCES));
  }
  if (inMemory) {
    if (existing == nullptr) return static_cast<int>(Refuse(ENOENT, VUZODE_OSENOENT));
    // Two memory files of one name would break invariant (1); a rename never replaces a file.
    TAbstractFile* taken = Find(newName, true);
    // Renaming a memory file to a name that matches itself is allowed.
    if (taken != nullptr && taken != existing) {
      return static_cast<int>(Refuse(EEXIST, VUZODE_OSUNKNOWN));
    }
    return existing->Rename(platform::NormalizeFileName(newName));
  }
  if (existing != nullptr) return existing->Rename(platform::NormalizeFileName(newName));
  TPhysicalFile transient;
  transient.SetFileName(platform::NormalizeFileName(name));
  return transient.Rename(platform::NormalizeFileName(newName));
}

int TFileList::DeleteFile(const std::string& name, bool inMemory) {
  std::lock_guard hold(guard_);
  TAbstractFile* existing = Find(name, inMemory);
  if (existing != nullptr && existing->OpenCount() > 0) {
    return static_cast<int>(Refuse(EBUSY, VUZODE_OSEACCES));
  }
  // The entry is removed only after the delete succeeded, so a failed delete leaves it findable.
  if (existing != nullptr) {
    const int result = existing->Delete();
    if (result < 0) return result;
    std::erase_if(files_, [&](const TEntry& entry) { return entry.file.get() == existing; });
    return 0;
  }
  if (inMemory) return static_cast<int>(Refuse(ENOENT, VUZODE_OSENOENT));
  TPhysicalFile transient;
  transient.SetFileName(platform::NormalizeFileName(name));
  return transient.Delete();
}

// A registered entry counts even when closed, as memory files are; for disk files the OS is asked
// as a fallback.
bool TFileList::FileExists(const std::string& name, bool inMemory) {
  std::lock_guard hold(guard_);
  if (Find(name, inMemory) != nullptr) return true;
  return !inMemory && platform::OsFileExists(name);
}

// The list guard is held for the whole copy. The destination is created, or truncated,
// exclusively, and is refused while anyone holds it open.
int TFileList::CopyToFile(TAbstractFile* file, uint32_t id, uint16_t progressStep,
                          TProgressCallback progress, void* userData, const std::string& destName,
                          bool destInMemory) {
  std::lock_guard hold(guard_);
  TFileAccessGuard source_access(*file);
  TCopyHandle dest(*this, destInMemory);
  dest.id_ = CreateFile(destName, destInMemory, false, dest.file_);
  if (dest.id_ < 0) return static_cast<int>(dest.id_);
  // Declared after dest, so it is released before dest's destructor closes the handle, which can
  // destroy a disk file.
  TFileAccessGuard dest_access(*dest.file_);
  return CopyFileContent(*file, id, *dest.file_, static_cast<uint32_t>(dest.id_), progressStep,
                         progress, userData);
}

// The source is opened exclusively: the copy is refused while anyone holds it, and no one can open
// it during the copy. Its read-only flags are not used.
int TFileList::CopyFromFile(TAbstractFile* file, uint32_t id, uint16_t progressStep,
                            TProgressCallback progress, void* userData,
                            const std::string& sourceName, bool sourceInMemory) {
  std::lock_guard hold(guard_);
  TFileAccessGuard dest_access(*file);
  TCopyHandle source(*this, sourceInMemory);
  bool read_only = false;
  bool read_only_attribute = false;
  source.id_ = OpenFile(sourceName, sourceInMemory, false, true, read_only, read_only_attribute,
                        source.file_);
  if (source.id_ < 0) return static_cast<int>(source.id_);
  TFileAccessGuard source_access(*source.file_);
  return CopyFileContent(*source.file_, static_cast<uint32_t>(source.id_), *file, id, progressStep,
                         progress, userData);
}

size_t TFileList::Count() {
  std::lock_guard hold(guard_);
  return files_.size();
}

// A function-local static: one registry per process, built on first use.
TFileList& FileList() {
  static TFileList list;
  return list;
}

// TDataFile: opening, creating and checking a data file, its header and descriptors, and the
// record operations on its record cache (data_file.h).
#include "db/storage/data/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/errors/engine_error.h"
#include "db/storage/change_counter.h"
#include "db/storage/files/lock_layout.h"
#include "db/storage/files/table_file_header.h"
#include "db/storage/locale/locale_check.h"
#include "db/storage/names.h"
#include "db/storage/scramble.h"

namespace {}  // namespace

// A null link falls back to the member default_link_, so link_ is never null and stays valid for
// the object's whole life.
TDataFile::TDataFile(TDataTableLink* link) : link_(link != nullptr ? link : &default_link_) {}

// The record cache was built on *this as its file, so it is destroyed before the handle closes;
// dirty records in it are dropped, not written.
TDataFile::~TDataFile() {
  records_.reset();
  TFileHandler::Close();
}

std::string_view TDataFile::ContextTable() const {
  const std::string_view name = link_->TableName();
  // An empty table name makes error contexts fall back to the file name.
  return name.empty() ? std::string_view(FileName()) : name;
}

void TDataFile::RaiseCorrupt(uint16_t code, std::string_view why) const {
  RaiseEngineError(code, {}, {}, link_->DatabaseName(), ContextTable(), {}, {}, why);
}

void TDataFile::Open() {
  // Opening an open file does nothing. Otherwise the descriptor and header flags are reset first,
  // so state left from an earlier open never survives into this one.
  if (Opened()) return;
  descriptors_.clear();
  descriptors_changed_ = false;
  header_dirty_ = false;
  TFileHandler::Open();
  // Any failure after the handle is open closes it again, which also drops the descriptors and any
  // cache, before the error travels on.
  try {
    OpenChecked();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataFile::OpenChecked() {
  // The order matters. The header gives FieldCount and RecordSize, the descriptors are sized and
  // checked against them, and the cache comes last because its layout depends on both.
  ReadHeader();
  descriptors_.assign(header_.FieldCount, FieldDescriptor{});
  ReadDescriptors();
  CheckDescriptorBounds(descriptors_, header_.RecordSize, ContextTable());
  const auto blobs = std::count_if(descriptors_.begin(), descriptors_.end(),
                                   [](const FieldDescriptor& d) { return d.Type == kFieldBlob; });
  // The header's BLOB count must agree with the descriptors actually read, or the header is
  // refused.
  if (blobs != header_.BlobFieldCount) RaiseCorrupt(VUZODE_HEADERCORRUPT, "BLOB field count");
  SetUpRecordCache();
}

TCacheLayout TDataFile::RecordLayout() const {
  // The same header figures and link figures give the same layout; AdoptRecordCache relies on this
  // to recognise a cache built for this shape.
  return RecordCacheLayout(header_.RecordSize, header_.FieldCount, link_->DataCacheBytes(),
                           link_->MaxCachedRecords());
}

void TDataFile::SetUpRecordCache() {
  records_ =
      std::make_unique<TBufferCache>(*this, static_cast<TCacheOwner&>(*this), RecordLayout());
  records_->SetNextNumber(static_cast<uint32_t>(header_.NextRecordNumber));
}

std::unique_ptr<TBufferCache> TDataFile::TakeRecordCache() {
  // Only a clean cache is handed over. Afterwards records_ is null, so FetchRecord raises "file
  // not open" until a new cache is set up or adopted.
  if (!records_ || !records_->Clean()) return nullptr;
  return std::move(records_);
}

bool TDataFile::AdoptRecordCache(std::unique_ptr<TBufferCache> cache) {
  // REQUIRES cache not null, since its layout is read at once. On false the passed cache is
  // destroyed when the call returns.
  if (!records_ || !(cache->Layout() == RecordLayout())) return false;
  cache->Rebind(*this, static_cast<TCacheOwner&>(*this));
  // The adopted cache takes this file's next record number, keeping invariant (2) whatever number
  // it carried before.
  cache->SetNextNumber(static_cast<uint32_t>(header_.NextRecordNumber));
  records_ = std::move(cache);
  return true;
}

void TDataFile::Close() {
  records_.reset();
  descriptors_.clear();
  descriptors_changed_ = false;
  TFileHandler::Close();
}

void TDataFile::ReadHeaderBytes(uint8_t* bytes, int64_t* fileSize) {
  TFileAccess access(*this);
  Seek(0);
  // TFileAccess spans the seek and the read, so both happen inside one access.
  Read(bytes, kDataFileHeaderSize, false);
  // Asked after the header, the size covers every record the header counts: writers write
  // the records before the header. Asked before, another process's append in between would
  // make a sound header look corrupt.
  if (fileSize != nullptr) *fileSize = GetFileSize();
}

TDataFileHeader TDataFile::DecodeHeader(const uint8_t* bytes) {
  TDataFileHeader header;
  if (!DecodeDataFileHeader(bytes, header)) RaiseCorrupt(VUZODE_HEADERCORRUPT, "header text");
  return header;
}

void TDataFile::ReadHeader() {
  int64_t size = 0;
  uint8_t raw[kDataFileHeaderSize];
  ReadHeaderBytes(raw, &size);
  const TDataFileHeader header = DecodeHeader(raw);
  // The bounds are checked before header_ is replaced, so a refused header leaves the old cached
  // one in place.
  CheckHeaderBounds(header, size, false, ContextTable());
  header_ = header;
  header_dirty_ = false;
  // The raw bytes are kept so that RereadHeader can later tell an unchanged header by comparing
  // bytes alone.
  based_on_.Take(raw);
  if (records_) records_->SetNextNumber(static_cast<uint32_t>(header_.NextRecordNumber));
}

bool TDataFile::RereadHeader() {
  // This runs before every cache miss of a shared table: the file's size is asked only when the
  // header changed. Asked after the header, it covers every record that header counts, since
  // writers write the records before the header.
  // The mapped head, when there is one, shows an unchanged header without a read.
  const uint8_t* head = HeadBytes(kDataFileHeaderSize);
  // If the mapped head matches the kept bytes, the call returns without any file read.
  if (head != nullptr && based_on_.Matches({head, kDataFileHeaderSize})) return false;
  uint8_t raw[kDataFileHeaderSize];
  ReadHeaderBytes(raw, nullptr);
  // Bytes equal to the kept ones mean no other user wrote, so the header is neither decoded nor
  // checked.
  if (based_on_.Matches(raw)) return false;
  const TDataFileHeader header = DecodeHeader(raw);
  int64_t size = 0;
  {
    TFileAccess access(*this);
    size = GetFileSize();
  }
  CheckHeaderBounds(header, size, false, ContextTable());
  // The cache's unit and the descriptors were set up for the old shape; only a restructure,
  // which needs the table to itself, may change it.
  if (header.RecordSize != header_.RecordSize || header.FieldCount != header_.FieldCount) {
    // Raising here leaves header_, based_on_ and the cache as they were.
    RaiseCorrupt(VUZODE_HEADERCORRUPT, "table shape changed");
  }
  header_ = header;
  header_dirty_ = false;
  based_on_.Take(raw);
  // Records cached from the old state may lie past the new end, or be stale: another user
  // wrote. The table layer discards its caches too; doing it here keeps the cache's numbers
  // inside the file whatever the caller does.
  if (records_) {
    records_->Discard();
    records_->SetNextNumber(static_cast<uint32_t>(header_.NextRecordNumber));
  }
  return true;
}

bool TDataFile::WriteHeader(bool force) {
  uint8_t bytes[kDataFileHeaderSize];
  // WriteTableHeader calls the lambda only when it writes. The lambda encodes header_ into bytes,
  // which outlives the call.
  const bool wrote = WriteTableHeader(*this, force, header_dirty_, header_.ChangeCount, [&] {
    header_.WriterVersion = kWriterVersion;
    header_.LastUpdated = CurrentLastUpdated();
    header_.HeaderDirty = header_dirty_ ? 1 : 0;
    EncodeDataFileHeader(header_, bytes);
    return std::span<const uint8_t>(bytes, sizeof bytes);
  });
  if (wrote) {
    // Keeping the bytes just written means RereadHeader will not take this object's own write for
    // another user's change.
    based_on_.Take(bytes);
    link_->Written();
  }
  return wrote;
}

void TDataFile::MarkHeaderChanged() {
  MarkTableHeaderChanged(header_.ChangeCount, header_dirty_);
  link_->Written();
}

void TDataFile::ReadDescriptors() {
  const size_t count = header_.FieldCount;
  descriptors_.resize(count);
  if (count == 0) return;
  // The descriptors lie straight after the header as one run. For example, 3 fields take 3 *
  // kFieldDescriptorSize bytes starting at offset kDataFileHeaderSize, and they are unscrambled
  // together before decoding.
  std::vector<uint8_t> block(count * kFieldDescriptorSize);
  {
    TFileAccess access(*this);
    Seek(static_cast<int64_t>(kDataFileHeaderSize));
    Read(block.data(), static_cast<uint32_t>(block.size()), false);
  }
  if (Encrypted()) Scramble(block.data(), block.size(), kRecordKey);
  for (size_t i = 0; i < count; ++i) {
    if (!DecodeFieldDescriptor(block.data() + i * kFieldDescriptorSize, descriptors_[i])) {
      RaiseCorrupt(VUZODE_HEADERCORRUPT, "descriptor text");
    }
  }
}

bool TDataFile::WriteDescriptors() {
  if (!descriptors_changed_) return false;
  std::vector<uint8_t> block(descriptors_.size() * kFieldDescriptorSize);
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    EncodeFieldDescriptor(descriptors_[i], block.data() + i * kFieldDescriptorSize);
  }
  if (Encrypted()) Scramble(block.data(), block.size(), kRecordKey);
  // A table with no fields writes nothing, but the flag is still cleared and the call still
  // returns true.
  if (!block.empty()) {
    TFileAccess access(*this);
    Seek(static_cast<int64_t>(kDataFileHeaderSize));
    Write(block.data(), static_cast<uint32_t>(block.size()));
  }
  if (link_->ForceBufferFlush()) Flush();
  descriptors_changed_ = false;
  return true;
}

void TDataFile::InitializeHeader(const TDataFileDefinition& def) {
  // Every check below happens before records_ or header_ is touched, so a refused definition
  // leaves the object as it was.
  if (def.Fields.size() > kMaxFieldCount) RaiseCorrupt(VUZODE_HEADERCORRUPT, "field count");
  TDataFileHeader header;
  header.LanguageId = def.LanguageId;
  header.SortId = def.SortId;
  header.UserMajorVersion = def.UserMajorVersion;
  header.UserMinorVersion = def.UserMinorVersion;
  header.Encrypted = def.Encrypted ? 1 : 0;
  header.FieldCount = static_cast<uint16_t>(def.Fields.size());
  size_t blobs = 0;
  for (const FieldDescriptor& d : def.Fields) {
    // Thanks to the short-circuit, only BLOB fields are counted. The error names the first field
    // past the limit, such as the 129th BLOB field.
    if (d.Type == kFieldBlob && ++blobs > kMaxBlobFieldCount) {
      RaiseEngineError(VUZODE_BLOBLIMIT, {}, {}, link_->DatabaseName(), ContextTable(), d.Name);
    }
  }
  header.BlobFieldCount = static_cast<int16_t>(blobs);
  header.BlobBlockSize = def.BlobBlockSize;
  // The size is checked as 64 bits before it is narrowed to the 16-bit header field.
  const uint64_t recordSize = ComputeRecordSize(def.Fields);
  if (recordSize > kMaxRecordSize) {
    RaiseEngineError(VUZODE_RECTOOBIG, {}, {}, link_->DatabaseName(), ContextTable());
  }
  header.RecordSize = static_cast<uint16_t>(recordSize);
  std::vector<FieldDescriptor> fields = def.Fields;
  // The table layer assigns offsets; a field that would reach outside its record is refused
  // here, before anything is created, instead of corrupting records later.
  CheckDescriptorBounds(fields, header.RecordSize, ContextTable());

  records_.reset();
  header_ = header;
  descriptors_ = std::move(fields);
  // This must come after header_ is assigned, because StoredText reads Encrypted() from header_ to
  // decide whether to scramble.
  header_.Description = StoredText(def.Description, kMaxDescriptionLength);
  header_.TablePassword = def.Encrypted ? StoredText(def.Password, kMaxPasswordLength) : "";
  descriptors_changed_ = true;
  header_dirty_ = true;
  // The header and descriptors stay only marked changed; the file is created here, and the cache
  // is then set up for the new shape.
  CreateFile();
  SetUpRecordCache();
}

void TDataFile::VerifyStructure() {
  if (header_.FormatVersion != kDataFormatVersion) {
    RaiseEngineError(VUZODE_OLDVERSION, {}, {}, link_->DatabaseName(), ContextTable());
  }
  if (header_.LanguageId != 0) {
    CheckTableLocale(static_cast<uint16_t>(header_.LanguageId),
                     static_cast<uint16_t>(header_.SortId), link_->DatabaseName(), ContextTable());
  }
  const TDataTableLink* link = link_;
  // The lambda captures the link pointer by value, so the check reads the link's own literal
  // rules.
  VerifyDescriptorLayout(
      descriptors_, header_.RecordSize,
      [link](const FieldDescriptor& d, std::string_view text) {
        return link->FieldTextValid(d, text);
      },
      ContextTable());
  // Passing true asks for the exact-size check, unlike the looser check made at open and reread.
  CheckHeaderBounds(header_, GetFileSize(), true, ContextTable());
}

void TDataFile::EmptyFile() {
  // Cached records are discarded before the cut, so no dirty record is later written past the new
  // end.
  if (records_) records_->Discard();
  {
    TFileAccess access(*this);
    Seek(FirstRecordOffset(header_.FieldCount));
    // A zero-length write at the seek position cuts the file there, right after the descriptors.
    Write(nullptr, 0);
  }
  if (link_->ForceBufferFlush()) Flush();
  header_.ChangeCount = 0;
  header_.FirstFreeRecord = 0;
  header_.NextRecordNumber = 1;
  header_.LastRowId = 0;
  header_dirty_ = true;
  // The cache restarts at 1 along with the header, keeping invariant (2).
  if (records_) records_->SetNextNumber(1);
}

void TDataFile::CutRecords(uint32_t count) {
  if (records_) records_->Discard();
  {
    TFileAccess access(*this);
    // The offset is widened to 64 bits before multiplying. For example, count 10 with RecordSize
    // 100 cuts at FirstRecordOffset + 1000.
    Seek(FirstRecordOffset(header_.FieldCount) + static_cast<int64_t>(count) * header_.RecordSize);
    Write(nullptr, 0);
  }
  if (link_->ForceBufferFlush()) Flush();
  header_.NextRecordNumber = static_cast<int32_t>(count) + 1;
  header_.FirstFreeRecord = 0;
  header_dirty_ = true;
  if (records_) records_->SetNextNumber(count + 1);
}

std::string TDataFile::StoredText(std::string_view text, size_t room) const {
  // The text is cut to room characters first; scrambling keeps the length, so the stored form fits
  // too.
  std::string stored(text.substr(0, room));
  if (Encrypted() && !stored.empty()) {
    Scramble(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), kHeaderTextKey);
  }
  return stored;
}

std::string TDataFile::PlainText(const std::string& stored) const {
  std::string plain = stored;
  if (Encrypted() && !plain.empty()) {
    // The same Scramble call with the same key that StoredText uses turns the stored form back
    // into plain text.
    Scramble(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), kHeaderTextKey);
  }
  return plain;
}

std::string TDataFile::Description() const {
  return PlainText(header_.Description);
}

std::string TDataFile::TablePassword() const {
  return Encrypted() ? PlainText(header_.TablePassword) : std::string();
}

uint16_t TDataFile::FieldNumber(std::string_view name) const {
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    // Returns the first case-blind match, 1-based, so 0 can mean "absent".
    if (SameNameIgnoringCase(descriptors_[i].Name, name)) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

void TDataFile::SetTablePassword(std::string_view password) {
  header_.TablePassword = Encrypted() ? StoredText(password, kMaxPasswordLength) : "";
  header_dirty_ = true;
}

void TDataFile::SetDescription(std::string_view description) {
  header_.Description = StoredText(description, kMaxDescriptionLength);
  header_dirty_ = true;
}

void TDataFile::SetUserVersions(int16_t major, int16_t minor) {
  header_.UserMajorVersion = major;
  header_.UserMinorVersion = minor;
  header_dirty_ = true;
}

void TDataFile::SetLastRowId(int32_t rowId) {
  if (header_.LastRowId == rowId) return;
  header_.LastRowId = rowId;
  header_dirty_ = true;
}

void TDataFile::NoteSuppliedRowId(int32_t rowId) {
  // Only a larger value moves LastRowId. For example, LastRowId 5 and a supplied 9 give 9, so the
  // next NextRowId hands out 10; a supplied 3 changes nothing.
  if (rowId > header_.LastRowId) SetLastRowId(rowId);
}

void TDataFile::SetDescriptorTexts(uint16_t number, const FieldDescriptor& texts) {
  // number 0 wraps to a huge unsigned index, so at() throws std::out_of_range rather than touching
  // memory.
  FieldDescriptor& d = descriptors_.at(number - 1u);
  d.FieldNumber = texts.FieldNumber;
  d.Name = texts.Name.substr(0, kMaxFieldNameLength);
  d.SubType = texts.SubType;
  d.Description = texts.Description.substr(0, kMaxFieldTextLength);
  d.Required = texts.Required;
  d.MinValue = texts.MinValue.substr(0, kMaxFieldTextLength);
  d.MaxValue = texts.MaxValue.substr(0, kMaxFieldTextLength);
  d.DefaultValue = texts.DefaultValue.substr(0, kMaxFieldTextLength);
  descriptors_changed_ = true;
}

int32_t TDataFile::NextRowId() {
  if (header_.LastRowId == std::numeric_limits<int32_t>::max()) {
    // Wrapping to 1 would hand out row ids that live records still carry.
    RaiseEngineError(VUZODE_TABLEFULL, {}, {}, link_->DatabaseName(), ContextTable(), {}, {},
                     "row ids used up");
  }
  header_.LastRowId += 1;
  header_dirty_ = true;
  return header_.LastRowId;
}

int32_t TDataFile::NextBlobRevision() {
  if (header_.LastBlobRevision == std::numeric_limits<int32_t>::max()) {
    RaiseEngineError(VUZODE_TABLEFULL, {}, {}, link_->DatabaseName(), ContextTable(), {}, {},
                     "BLOB revisions used up");
  }
  header_.LastBlobRevision += 1;
  header_dirty_ = true;
  return header_.LastBlobRevision;
}

void TDataFile::DecodeUnit(uint8_t* unit, uint32_t size) {
  // Decoding and encoding are the same scramble with the record key, applied only when the table
  // is encrypted.
  if (Encrypted()) Scramble(unit, size, kRecordKey);
}

void TDataFile::EncodeUnit(uint8_t* unit, uint32_t size) {
  if (Encrypted()) Scramble(unit, size, kRecordKey);
}

void TDataFile::HeaderChanged() {
  // The cache calls this when its next number moves; copying it here keeps invariant (2) and marks
  // the header for writing.
  header_.NextRecordNumber = static_cast<int32_t>(records_->NextNumber());
  header_dirty_ = true;
}

TRecord TDataFile::FetchRecord(uint32_t n, bool forward, bool readAhead, uint32_t count) {
  if (!records_) RaiseCorrupt(VUZODE_FILECORRUPT, "file not open");
  TCacheEntry* entry = records_->Fetch(n, readAhead, forward, count);
  // An empty handle means the change check discarded the caches, and the caller must start over.
  if (entry == nullptr) return {};
  entry->Owner = this;
  // The number stored in an active record is not trusted: its position is.
  if (entry->Buffer[0] == kRecordActive) {
    uint8_t* p = entry->Buffer.data() + 1;
    p[0] = static_cast<uint8_t>(n);
    p[1] = static_cast<uint8_t>(n >> 8);
    p[2] = static_cast<uint8_t>(n >> 16);
    p[3] = static_cast<uint8_t>(n >> 24);
  }
  return TRecord(this, entry);
}

bool TDataFile::CopyRecordFromStretch(uint32_t n, uint8_t* dest) {
  if (!records_ || !records_->CopyFromStretch(n, dest)) return false;
  // As in FetchRecord: an active record's number is its position.
  if (dest[0] == kRecordActive) {
    dest[1] = static_cast<uint8_t>(n);
    dest[2] = static_cast<uint8_t>(n >> 8);
    dest[3] = static_cast<uint8_t>(n >> 16);
    dest[4] = static_cast<uint8_t>(n >> 24);
  }
  return true;
}

TRecord TDataFile::FetchRecordSettled(uint32_t n, bool readAhead) {
  constexpr int kAttempts = 9;
  // Up to 9 fetches are tried; each empty handle means another user's change discarded the caches
  // in between.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    TRecord record = FetchRecord(n, true, readAhead);
    if (record.Valid()) return record;
  }
  RaiseEngineError(VUZODE_RECNOTFOUND, {}, {}, link_->DatabaseName(), ContextTable());
}

void TDataFile::Unpin(TRecord& record) {
  if (record.Valid() && records_) records_->Unpin(record.Entry());
  // The handle is emptied even when it held nothing or no cache exists.
  record = TRecord();
}

TRecord TDataFile::AllocateRecord() {
  const bool reuse = link_->ReuseDeleted() && header_.FirstFreeRecord != 0;
  // Without reuse, the record one past the last is fetched, which appends a zeroed record.
  const uint32_t n = reuse ? static_cast<uint32_t>(header_.FirstFreeRecord) : RecordCount() + 1;
  TRecord record = FetchRecord(n);
  if (!record.Valid()) return record;
  int32_t next = 0;
  if (reuse) {
    const int32_t link = record.Link();
    // The popped record must be deleted, and its link must lie between 0 and RecordCount() and not
    // point to itself. Any other link means a broken chain.
    const bool bad = !record.Deleted() || link < 0 || static_cast<uint32_t>(link) > RecordCount() ||
                     static_cast<uint32_t>(link) == n;
    if (bad) {
      // The pin is dropped before raising, so the failed record does not stay pinned in the cache.
      Unpin(record);
      RaiseCorrupt(VUZODE_FILECORRUPT, "deleted record chain");
    }
    next = link;
  }
  if (header_.FirstFreeRecord != next) {
    // For example, a head of 7 whose link is 3 leaves FirstFreeRecord at 3; popping a record with
    // link 0 empties the chain.
    header_.FirstFreeRecord = next;
    header_dirty_ = true;
  }
  // Active from now on, so a chain that later leads back here is seen as corrupt (invariant 3).
  record.Initialize(false);
  return record;
}

void TDataFile::FreeRecord(TRecord& record) {
  if (record.Deleted()) {
    RaiseEngineError(VUZODE_KEYORRECDELETED, {}, {}, link_->DatabaseName(), ContextTable());
  }
  // While reuse is forbidden, the freed record links to 0 and starts a chain of its own.
  const bool chain = header_.FirstFreeRecord != 0 && link_->ReuseDeleted();
  record.SetStatus(kRecordDeleted);
  record.SetLink(chain ? header_.FirstFreeRecord : 0);
  // For example, with FirstFreeRecord 7, freeing record 12 makes 12 link to 7 and become the head.
  header_.FirstFreeRecord = static_cast<int32_t>(record.Number());
  header_dirty_ = true;
}

bool TDataFile::FlushRecords() {
  return records_ ? records_->Flush() : false;
}

void TDataFile::DiscardRecords() {
  if (records_) records_->Discard();
}

void TDataFile::TrimRecords() {
  // The cache is trimmed to the capacity the link's current figures allow.
  if (records_) records_->Trim(RecordLayout().capacity);
}

bool TDataFile::LockRecord(uint32_t n) {
  // The global scope selects the file layer's function, not this member, which would otherwise
  // call itself.
  return ::LockRecord(*this, n);
}
bool TDataFile::UnlockRecord(uint32_t n) {
  return ::UnlockRecord(*this, n);
}
bool TDataFile::LockTableByte() {
  return LockTableWriteByte(*this);
}
bool TDataFile::UnlockTableByte() {
  return UnlockTableWriteByte(*this);
}

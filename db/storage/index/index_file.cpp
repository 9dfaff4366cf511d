// TIndexFile: header, definitions and the page cache. The header layout is in index_header.h,
// the page layout in page.cpp, free chains in free_pages.cpp.
#include "db/storage/index/index_file.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "db/errors/engine_error.h"
#include "db/storage/change_counter.h"
#include "db/storage/files/cache_entry.h"
#include "db/storage/files/table_file_header.h"
#include "db/storage/le_codec.h"
#include "db/storage/names.h"
#include "db/storage/scramble.h"

namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool SameName(std::string_view a, std::string_view b) {
  const std::string x = Trimmed(a);
  const std::string y = Trimmed(b);
  return SameNameIgnoringCase(x, y);
}

bool ValidFirstCharacter(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(name[0]);
  return std::isalpha(c) || c == '_' || (c >= 128 && c <= 254);
}

}  // namespace

TIndexFile::TIndexFile() : header_(NewIndexFileHeader()), image_(kIndexPageSize) {
  RebuildLayouts();
}

TIndexFile::~TIndexFile() {
  DiscardPages();
}

// Errors name the table by table_name_ when it is set, and otherwise by the file's name.
std::string_view TIndexFile::ErrorTableName() const {
  return table_name_.empty() ? std::string_view(FileName()) : std::string_view(table_name_);
}

// A slot outside 0..kIndexSlotCount-1, such as the -1 used for file-wide damage, raises with an
// empty index name instead of reading past the slot array.
void TIndexFile::RaiseIndexCorrupt(int slot, std::string_view detail) const {
  const std::string_view index =
      slot >= 0 && slot < kIndexSlotCount ? std::string_view(header_.Slots[slot].Name) : "";
  RaiseEngineError(VUZODE_INDEXCORRUPT, {}, {}, {}, ErrorTableName(), {}, index, detail);
}

void TIndexFile::RaiseHeaderCorrupt(std::string_view detail) const {
  RaiseEngineError(VUZODE_HEADERCORRUPT, {}, {}, {}, ErrorTableName(), {}, {}, detail);
}

void TIndexFile::RaiseIndexError(uint16_t code, int slot) const {
  const std::string_view index =
      slot >= 0 && slot < kIndexSlotCount ? std::string_view(header_.Slots[slot].Name) : "";
  RaiseEngineError(code, {}, {}, {}, ErrorTableName(), {}, index);
}

// Layouts depend on the field list and on the language and sort ids, so the layouts of every slot
// are rebuilt here. Set these before relying on Layout() for a header that defines indexes.
void TIndexFile::SetTableInfo(uint16_t languageId, uint16_t sortId,
                              std::vector<FieldDescriptor> fields) {
  language_id_ = languageId;
  sort_id_ = sortId;
  fields_ = std::move(fields);
  RebuildLayouts();
}

// Builds one layout per slot, empty slots included, from the current header. Every change to
// header_.Slots or fields_ in this file is followed by a call here, so the layouts never describe
// a stale definition.
void TIndexFile::RebuildLayouts() {
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    layouts_[slot] = MakeKeyLayout(slot, header_.Slots[slot], fields_, language_id_, sort_id_);
  }
}

// Derives from the slot's descriptor the format that pages are decoded and encoded with. The text
// slot gets NoCounts even when its descriptor does not set it.
TPageFormat TIndexFile::PageFormat(int slot) const {
  const IndexDescriptor& d = header_.Slots[slot];
  TPageFormat format;
  format.KeyLength = d.KeyLength;
  format.Unique = d.Unique;
  // The text index never carries subtree counts.
  format.NoCounts = d.NoCounts || slot == kTextSlot;
  format.Compression = d.Compression;
  return format;
}

// Opening an open file does nothing. When the header cannot be read or fails its checks, the
// handle is closed again before the error passes on, so a failed Open leaves the file closed. The
// I/O counters are reset only after a successful open.
void TIndexFile::Open() {
  if (Opened()) return;
  TFileHandler::Open();
  try {
    ReadHeader();
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
  page_reads_ = page_writes_ = 0;
}

// Cached pages are dropped, not written, before the handle closes, so callers flush first.
void TIndexFile::Close() {
  DiscardPages();
  TFileHandler::Close();
}

// Pages cached from an earlier file are dropped first, since their numbers mean nothing in the new
// one. The fresh header is then written at once with force.
void TIndexFile::CreateFile() {
  DiscardPages();
  TFileHandler::CreateFile();
  header_ = NewIndexFileHeader();
  RebuildLayouts();
  WriteHeader(true);
}

// The TFileAccess scope covers only the seek and the read, so a short-header error is raised after
// access ends. An encrypted image passes through Scramble in place, so image_ holds plain bytes
// afterwards.
void TIndexFile::ReadHeaderImage() {
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    Seek(0);
    got = Read(image_.data(), kIndexPageSize, true);
  }
  if (got != kIndexPageSize) RaiseHeaderCorrupt("short header");
  if (encrypted_) Scramble(image_.data(), kIndexPageSize, kRecordKey);
}

void TIndexFile::ReadHeader() {
  ReadHeaderImage();
  TakeHeaderImage();
}

// The image is decoded into a local header, and header_ is replaced only after both checks pass,
// so a damaged image leaves the cached header and layouts as they were. For example,
// NextPageNumber 10 in a file nine pages long fails the size check.
void TIndexFile::TakeHeaderImage() {
  IndexFileHeader header;
  DecodeIndexFileHeader(image_.data(), header);
  if (const uint16_t code = CheckIndexHeaderBounds(header)) {
    RaiseEngineError(code, {}, {}, {}, ErrorTableName());
  }
  // Pages are written before the header that counts them, so the file holds every page the
  // header counts; a header counting more is damaged, and trusting it would grow the file to
  // whatever size it claims.
  if (static_cast<int64_t>(header.NextPageNumber) * kIndexPageSize > GetFileSize()) {
    RaiseHeaderCorrupt("page count beyond the end of the file");
  }
  // based_on_ remembers the image just taken so RereadHeader can tell later whether the file still
  // holds it. Read-ahead pages are dropped because they were read under the old header.
  header_ = std::move(header);
  based_on_.Take(image_);
  DropReadAhead();
  RebuildLayouts();
}

bool TIndexFile::RereadHeader() {
  // The cached header, already checked, and its key layouts stand while the file holds the
  // bytes they were taken from or written as (THeaderBasis). This runs before every locked
  // read of a shared table, so it decodes nothing else, and looks at the file's mapped head
  // when it can: no read at all while nobody changed the table. (An encrypted header is
  // compared as it reads, unscrambled.)
  if (!encrypted_) {
    const uint8_t* head = HeadBytes(kIndexPageSize);
    if (head != nullptr && based_on_.Matches({head, kIndexPageSize})) return false;
  }
  ReadHeaderImage();
  // The mapped head may be unavailable (null), may differ, or the file may be encrypted, so the
  // freshly read image is compared again. An unchanged header then still costs no decode.
  if (based_on_.Matches(image_)) return false;
  TakeHeaderImage();
  return true;
}

// The lambda runs only when WriteTableHeader decides to write. based_on_ takes the image before it
// is scrambled, which is why RereadHeader compares plain bytes.
bool TIndexFile::WriteHeader(bool force) {
  return WriteTableHeader(*this, force, header_.HeaderDirty, header_.ChangeCount, [&] {
    EncodeIndexFileHeader(header_, image_.data());
    based_on_.Take(image_);
    if (encrypted_) Scramble(image_.data(), kIndexPageSize, kRecordKey);
    return std::span<const uint8_t>(image_.data(), kIndexPageSize);
  });
}

void TIndexFile::MarkHeaderChanged() {
  MarkTableHeaderChanged(header_.ChangeCount, header_.HeaderDirty);
}

// Drops the cache and writes zero bytes just past the header page. It then resets the header so
// only page 0 is counted (NextPageNumber 1) and every root, free chain and parameter page is
// cleared. Index definitions stay, and the header is only marked dirty here.
void TIndexFile::EmptyFile() {
  DiscardPages();
  {
    TFileAccess access(*this);
    Seek(kIndexPageSize);
    Write(nullptr, 0);
    if (force_flush_) Flush();
  }
  header_.FormatVersion = kIndexFormatVersion;
  header_.NextPageNumber = 1;
  header_.ActiveRecordCount = 0;
  for (IndexDescriptor& d : header_.Slots) {
    d.RootPage = d.FirstFreePage = d.ParameterPage = 0;
  }
  header_.HeaderDirty = true;
}

// Checks slots 0..SecondaryIndexCount and the text slot's fields against fields_. In checkFields,
// used field numbers must lie in 1..fields_.size() and every entry past FieldCount must be 0. With
// five fields, {3,5,0,...} and FieldCount 2 passes, while {3,0,4} fails as a gap.
void TIndexFile::VerifyStructure() const {
  if (const uint16_t code = CheckIndexHeaderBounds(header_)) {
    RaiseEngineError(code, {}, {}, {}, ErrorTableName());
  }
  auto checkFields = [&](int slot, const IndexDescriptor& d) {
    if (d.FieldCount > kMaxIndexFields) RaiseHeaderCorrupt("field count");
    for (size_t i = 0; i < kMaxIndexFields; ++i) {
      const uint16_t number = d.FieldNumbers[i];
      if (i < d.FieldCount) {
        if (number == 0 || number > fields_.size()) RaiseHeaderCorrupt("field number");
        const FieldDescriptor& f = fields_[number - 1];
        if (slot == kTextSlot) {
          if (f.Type != kFieldString && !(f.Type == kFieldBlob && f.SubType == kSubtypeMemo)) {
            RaiseHeaderCorrupt("text index field");
          }
        } else if (f.Type == kFieldBlob) {
          RaiseHeaderCorrupt("BLOB index field");
        }
      } else if (number != 0) {
        RaiseHeaderCorrupt("field list has gaps");
      }
    }
  };
  for (int slot = 0; slot <= header_.SecondaryIndexCount; ++slot) {
    const IndexDescriptor& d = header_.Slots[slot];
    // Slot 0 with NoPrimaryIndex and an empty definition is skipped entirely. A declared primary
    // must be unnamed and unique.
    if (slot == 0) {
      if (header_.NoPrimaryIndex) {
        if (d.FieldCount == 0 && d.KeyLength == 0) continue;
      } else if (!d.Name.empty() || !d.Unique) {
        RaiseHeaderCorrupt("primary index");
      }
    } else {
      // The name is uppercased before the first-character check. Each name is then compared
      // against every earlier secondary slot.
      std::string upper = d.Name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!ValidFirstCharacter(upper)) RaiseHeaderCorrupt("index name");
      for (int other = 1; other < slot; ++other) {
        if (SameName(d.Name, header_.Slots[other].Name)) RaiseHeaderCorrupt("index name twice");
      }
    }
    checkFields(slot, d);
    // The stored key length must be exactly the fields' one: pages are decoded with it.
    const uint32_t computed = ComputeKeyLength(d, fields_);
    if (computed == 0 || computed > kMaxKeyLength || computed != d.KeyLength) {
      RaiseHeaderCorrupt("key length");
    }
  }
  checkFields(kTextSlot, header_.Slots[kTextSlot]);
}

// A bad field number is reported with the number itself, and a BLOB field by the field's name. The
// loop stops at kMaxIndexFields even when FieldCount is larger. The combined key length must lie
// in 1..kMaxKeyLength.
void TIndexFile::CheckDefinition(const IndexDescriptor& d, std::string_view name) const {
  for (size_t i = 0; i < d.FieldCount && i < kMaxIndexFields; ++i) {
    const uint16_t number = d.FieldNumbers[i];
    if (number == 0 || number > fields_.size()) {
      RaiseEngineError(VUZODE_INVALIDIDXDESC, {}, {}, {}, ErrorTableName(), std::to_string(number),
                       name);
    }
    if (fields_[number - 1].Type == kFieldBlob) {
      RaiseEngineError(VUZODE_SEARCHCOLREQD, {}, {}, {}, ErrorTableName(), fields_[number - 1].Name,
                       name);
    }
  }
  const uint32_t computed = ComputeKeyLength(d, fields_);
  if (computed == 0 || computed > kMaxKeyLength) {
    RaiseEngineError(VUZODE_INVALIDKEY, {}, {}, {}, ErrorTableName(), {}, name);
  }
}

// A primary may be defined only while none exists: either NoPrimaryIndex is set or slot 0 has key
// length 0. FieldCount 0 instead declares that the table has no primary index. The stored copy is
// forced unnamed and unique, and its root, free chain and parameter page start at 0.
void TIndexFile::DefinePrimaryIndex(const IndexDescriptor& definition) {
  if (!header_.NoPrimaryIndex && header_.Slots[0].KeyLength != 0) {
    RaiseEngineError(VUZODE_PRIMARYKEYREDEFINE, {}, {}, {}, ErrorTableName());
  }
  if (definition.FieldCount > kMaxIndexFields) {
    RaiseEngineError(VUZODE_INDEXLIMIT, {}, {}, {}, ErrorTableName());
  }
  if (definition.FieldCount == 0) {
    SetNoPrimaryIndex(true);
    return;
  }
  IndexDescriptor d = definition;
  d.Name.clear();
  d.Unique = true;
  CheckDefinition(d, "");
  d.KeyLength = static_cast<uint16_t>(ComputeKeyLength(d, fields_));
  d.RootPage = d.FirstFreePage = d.ParameterPage = 0;
  header_.Slots[0] = d;
  header_.NoPrimaryIndex = false;
  RebuildLayouts();
  MarkHeaderChanged();
}

// The name is trimmed before every check and stored trimmed. The new index goes into the slot
// after the last secondary: with two secondaries it lands in slot 3 and the count becomes 3.
void TIndexFile::AddSecondaryIndex(const IndexDescriptor& definition) {
  if (header_.SecondaryIndexCount >= kMaxSecondaryIndexes ||
      definition.FieldCount > kMaxIndexFields) {
    RaiseEngineError(VUZODE_INDEXLIMIT, {}, {}, {}, ErrorTableName());
  }
  const std::string name = Trimmed(definition.Name);
  if (name.empty()) RaiseEngineError(VUZODE_INDEXNAMEREQUIRED, {}, {}, {}, ErrorTableName());
  if (!ValidFirstCharacter(name) || name.size() > kMaxIndexNameLength) {
    RaiseEngineError(VUZODE_INVALIDINDEXNAME, {}, {}, {}, ErrorTableName(), {}, name);
  }
  for (int slot = 1; slot <= header_.SecondaryIndexCount; ++slot) {
    if (SameName(header_.Slots[slot].Name, name)) {
      RaiseEngineError(VUZODE_INDEXEXISTS, {}, {}, {}, ErrorTableName(), {}, name);
    }
  }
  CheckDefinition(definition, name);
  IndexDescriptor d = definition;
  d.Name = name;
  d.KeyLength = static_cast<uint16_t>(ComputeKeyLength(d, fields_));
  d.RootPage = d.FirstFreePage = d.ParameterPage = 0;
  header_.SecondaryIndexCount = static_cast<uint8_t>(header_.SecondaryIndexCount + 1);
  header_.Slots[header_.SecondaryIndexCount] = d;
  RebuildLayouts();
  MarkHeaderChanged();
}

// For the primary slot only the definition is cleared. A secondary with remove false only marks
// the header changed. Otherwise the slots above shift down by one and the removed descriptor is
// parked at the old last position: with three secondaries, removing slot 1 moves 2 and 3 to 1 and
// 2 and puts the removed one in slot 3.
void TIndexFile::RemoveIndex(int slot, bool remove) {
  if (slot == kPrimarySlot) {
    SetNoPrimaryIndex(true);
  } else if (remove && slot >= 1 && slot <= header_.SecondaryIndexCount) {
    // Cached pages know their slot; the slots are about to move.
    FlushPages();
    DiscardPages();
    IndexDescriptor removed = header_.Slots[slot];
    for (int k = slot; k < kMaxSecondaryIndexes; ++k) header_.Slots[k] = header_.Slots[k + 1];
    header_.Slots[header_.SecondaryIndexCount] = removed;
    header_.SecondaryIndexCount = static_cast<uint8_t>(header_.SecondaryIndexCount - 1);
    // Slot 30 was copied down; a copy left behind must not share its roots with the one below.
    if (header_.SecondaryIndexCount < kMaxSecondaryIndexes - 1) {
      header_.Slots[kMaxSecondaryIndexes] = IndexDescriptor{};
    }
    RebuildLayouts();
  }
  MarkHeaderChanged();
}

// Works on any slot, including the text slot, which is forced to kTextKeyLength and NoCounts. The
// cache is flushed and dropped first because cached pages carry the old format. RootPage is reset
// so the index starts empty, while FirstFreePage and ParameterPage are kept from the given
// definition.
void TIndexFile::SetIndexDefinition(int slot, const IndexDescriptor& definition) {
  if (slot < 0 || slot >= kIndexSlotCount) RaiseIndexCorrupt(-1, "slot");
  FlushPages();
  DiscardPages();
  IndexDescriptor d = definition;
  d.RootPage = 0;
  if (slot == kTextSlot) {
    d.KeyLength = kTextKeyLength;
    d.NoCounts = true;
  }
  header_.Slots[slot] = d;
  RebuildLayouts();
  MarkHeaderChanged();
}

// Searches slot 0 and the secondaries with the same trimmed, case-blind match used when adding;
// the text slot is not searched.
bool TIndexFile::FindIndexName(std::string_view name) const {
  for (int slot = 0; slot <= header_.SecondaryIndexCount; ++slot) {
    if (SameName(header_.Slots[slot].Name, name)) return true;
  }
  return false;
}

// This and the counter setters below only change header_ and mark it dirty; nothing reaches the
// file until WriteHeader.
void TIndexFile::SetRootPage(int slot, int32_t page) {
  header_.Slots[slot].RootPage = page;
  header_.HeaderDirty = true;
}

void TIndexFile::SetParameterPage(int32_t page) {
  header_.Slots[kTextSlot].ParameterPage = page;
  header_.HeaderDirty = true;
}

void TIndexFile::IncrementActiveRecordCount() {
  ++header_.ActiveRecordCount;
  header_.HeaderDirty = true;
}
void TIndexFile::DecrementActiveRecordCount() {
  --header_.ActiveRecordCount;
  header_.HeaderDirty = true;
}
void TIndexFile::SetActiveRecordCount(int32_t value) {
  header_.ActiveRecordCount = value;
  header_.HeaderDirty = true;
}

// Setting true wipes the whole slot 0 descriptor, including its root and free chain.
void TIndexFile::SetNoPrimaryIndex(bool value) {
  header_.NoPrimaryIndex = value;
  if (value) header_.Slots[0] = IndexDescriptor{};
  RebuildLayouts();
  header_.HeaderDirty = true;
}

// ---- Page cache ----

TPage* TIndexFile::Lookup(uint32_t n) const {
  // Pages below kDirectPages are kept in a vector indexed by number and the rest in far_. A number
  // beyond the vector's current size is simply not cached.
  if (n < kDirectPages) return n < direct_.size() ? direct_[n].get() : nullptr;
  auto it = far_.find(n);
  return it == far_.end() ? nullptr : it->second.get();
}

// The vector grows to at least n+1 and at least double its size: size 4 with page 10 becomes 11,
// and size 20 with page 21 becomes 40. The page joins the newest end of the recency list with
// Referenced cleared.
void TIndexFile::Attach(std::unique_ptr<TPage> page) {
  TPage* p = page.get();
  const uint32_t n = p->Number();
  if (n < kDirectPages) {
    if (n >= direct_.size()) direct_.resize(std::max<size_t>(n + 1, direct_.size() * 2));
    direct_[n] = std::move(page);
  } else {
    far_[n] = std::move(page);
  }
  p->Referenced = false;
  p->Older = newest_;
  p->Newer = nullptr;
  if (newest_) newest_->Newer = p;
  newest_ = p;
  if (!oldest_) oldest_ = p;
  ++resident_;
}

// Precondition: p is resident. The far_ lookup is used without an end check, and the list ends are
// moved past p before ownership is returned.
std::unique_ptr<TPage> TIndexFile::Detach(TPage* p) {
  if (p->Newer) p->Newer->Older = p->Older;
  if (p->Older) p->Older->Newer = p->Newer;
  if (newest_ == p) newest_ = p->Older;
  if (oldest_ == p) oldest_ = p->Newer;
  p->Newer = p->Older = nullptr;
  --resident_;
  const uint32_t n = p->Number();
  std::unique_ptr<TPage> owned;
  if (n < kDirectPages) {
    owned = std::move(direct_[n]);
  } else {
    auto it = far_.find(n);
    owned = std::move(it->second);
    far_.erase(it);
  }
  return owned;
}

// Relies on p being resident, so newest_ is not null. The loop in TrimPages moves second-chance
// pages here.
void TIndexFile::MoveToNewest(TPage* p) {
  if (newest_ == p) return;
  if (p->Newer) p->Newer->Older = p->Older;
  if (p->Older) p->Older->Newer = p->Newer;
  if (oldest_ == p) oldest_ = p->Newer;
  p->Older = newest_;
  p->Newer = nullptr;
  newest_->Newer = p;
  newest_ = p;
}

// Page n lies at byte offset n*kIndexPageSize. Each call counts as one read, and a short read
// means the file is truncated.
void TIndexFile::ReadPageImage(uint32_t n, uint8_t* image) {
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    Seek(static_cast<int64_t>(n) * kIndexPageSize);
    got = Read(image, kIndexPageSize, true);
  }
  ++page_reads_;
  // A page the header counts but the file does not hold: a truncated file.
  if (got != kIndexPageSize) RaiseIndexCorrupt(-1, "page beyond the end of the file");
  if (encrypted_) Scramble(image, kIndexPageSize, kRecordKey);
}

void TIndexFile::ReadMissedPage(uint32_t n) {
  // Checks run in order: the change check may throw TIndexChanged, then reads without a lock
  // bypass read-ahead, then a buffered page is served, and only then does a new read happen.
  if (miss_check_ && !miss_check_()) throw TIndexChanged{};
  // Pages read ahead stand only while the lock they were read under is held (the owner drops
  // them when it lets go): read without one, they would go stale unseen once another session
  // writes, and a writer that took them up later would build on old pages.
  if (ahead_check_ && !ahead_check_()) {
    DropReadAhead();
    last_miss_ = 0;
    ReadPageImage(n, image_.data());
    return;
  }
  if (n >= ahead_first_ && n - ahead_first_ < ahead_count_) {
    std::memcpy(image_.data(), ahead_.data() + size_t{n - ahead_first_} * kIndexPageSize,
                kIndexPageSize);
    last_miss_ = n;
    return;
  }
  // A walk along the leaves of a tree built in key order meets its pages nearly in file order:
  // a miss a little past the last one reads twice as many pages as that one did, up to
  // kMaxAheadPages, so such a walk costs one read and one change check per stretch.
  constexpr uint32_t kMaxAheadPages = 64;
  constexpr uint32_t kAheadGap = 8;
  // For example, misses at 10 and then 14 double the stretch from 1 to 2, reading 14 and 15. A
  // miss at 16 then reads 4 pages, and so on up to 64. A backward miss or a gap above 8 resets to
  // 1. The read is capped by the pages left: with NextPageNumber 20 and n 18, at most 2.
  const bool onward = last_miss_ != 0 && n > last_miss_ && n - last_miss_ <= kAheadGap;
  ahead_pages_ = onward ? std::min(ahead_pages_ * 2, kMaxAheadPages) : 1;
  last_miss_ = n;
  const uint32_t pages =
      std::min<uint32_t>(ahead_pages_, static_cast<uint32_t>(header_.NextPageNumber) - n);
  if (pages <= 1) {
    ReadPageImage(n, image_.data());
    return;
  }
  ahead_count_ = 0;
  ahead_.resize(size_t{pages} * kIndexPageSize);
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    Seek(static_cast<int64_t>(n) * kIndexPageSize);
    got = Read(ahead_.data(), pages * kIndexPageSize, true);
  }
  ++page_reads_;
  // Pages the header counts that this session has not written yet lie past the file's end:
  // they are read one by one, as before, when asked for.
  const uint32_t held = got / kIndexPageSize;
  if (held == 0) RaiseIndexCorrupt(-1, "page beyond the end of the file");
  if (encrypted_) {
    for (uint32_t i = 0; i < held; ++i)
      Scramble(ahead_.data() + size_t{i} * kIndexPageSize, kIndexPageSize, kRecordKey);
  }
  ahead_first_ = n;
  ahead_count_ = held;
  std::memcpy(image_.data(), ahead_.data(), kIndexPageSize);
}

// fileSize caches the file's size across calls, and -1 makes the first page that needs it ask the
// file. When a page lies past the end and is not the last counted page, one zeroed page is written
// at the last counted offset. For example, with NextPageNumber 100, a 40-page file and page 50
// written, the zero page goes at 99 and fileSize becomes 100 pages.
void TIndexFile::WritePage(TPage* page, int64_t& fileSize) {
  DropReadAhead();
  const int64_t end = static_cast<int64_t>(header_.NextPageNumber) * kIndexPageSize;
  const int64_t reach = static_cast<int64_t>(page->Number() + 1) * kIndexPageSize;
  if (fileSize < reach) fileSize = GetFileSize();
  if (reach > fileSize && page->Number() + 1 < static_cast<uint32_t>(header_.NextPageNumber)) {
    // Grow the file to all its pages at once: a memory file reallocates on every growth, so
    // appending page after page would copy the whole file each time. The gap reads as free
    // pages (entry count 0) until the cached pages are written into it.
    std::fill(image_.begin(), image_.end(), 0);
    {
      TFileAccess access(*this);
      Seek(end - kIndexPageSize);
      Write(image_.data(), kIndexPageSize);
    }
    fileSize = std::max(fileSize, end);
  }
  // Store returns false when the page's entries do not fit one page image, which is treated as
  // corruption.
  if (!page->Store(image_.data())) RaiseIndexCorrupt(page->Slot(), "page does not fit");
  if (encrypted_) Scramble(image_.data(), kIndexPageSize, kRecordKey);
  {
    TFileAccess access(*this);
    Seek(static_cast<int64_t>(page->Number()) * kIndexPageSize);
    Write(image_.data(), kIndexPageSize);
  }
  fileSize = std::max(fileSize, reach);
  ++page_writes_;
  page->Dirty = false;
}

// Valid numbers are 1..NextPageNumber-1, since page 0 is the header. A cached page owned by
// another slot is refused. On a miss the image is decoded with this slot's format, and its links
// must lie in 0..NextPageNumber-1.
TPage* TIndexFile::FetchPage(int slot, int32_t n) {
  if (n < 1 || n >= header_.NextPageNumber) RaiseIndexCorrupt(slot, "page number out of range");
  if (TPage* page = Lookup(static_cast<uint32_t>(n))) {
    if (page->Slot() != slot) RaiseIndexCorrupt(slot, "page shared by two indexes");
    Touch(page);
    return page;
  }
  const TPageFormat format = PageFormat(slot);
  if (format.KeyLength == 0 || format.KeyLength > kMaxKeyLength) {
    RaiseIndexCorrupt(slot, "index without key length");
  }
  ReadMissedPage(static_cast<uint32_t>(n));
  std::unique_ptr<TPage> page;
  if (!pool_.empty()) {
    page = std::move(pool_.back());
    pool_.pop_back();
  } else {
    page = std::make_unique<TPage>();
  }
  page->Reset(static_cast<uint32_t>(n), slot, format);
  if (!page->Load(image_.data())) RaiseIndexCorrupt(slot, "page fails its bounds");
  if (page->Left < 0 || page->Left >= header_.NextPageNumber || page->Right < 0 ||
      page->Right >= header_.NextPageNumber) {
    RaiseIndexCorrupt(slot, "page link out of range");
  }
  TPage* p = page.get();
  Attach(std::move(page));
  return p;
}

// Dirty pages are written in ascending page number, so the writes go in file order. Returns false
// when nothing was dirty, and calls Flush only under force_flush_.
bool TIndexFile::FlushPages() {
  std::vector<TPage*> dirty;
  for (TPage* p = oldest_; p; p = p->Newer) {
    if (p->Dirty) dirty.push_back(p);
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TPage* a, const TPage* b) { return a->Number() < b->Number(); });
  // The file's size is asked once: pages below it cannot grow it.
  int64_t fileSize = -1;
  for (TPage* p : dirty) WritePage(p, fileSize);
  if (force_flush_) Flush();
  return true;
}

// Read-ahead is dropped with the pages. Pages are detached oldest first and recycled into pool_ up
// to kPageStackCapacity; dirty pages are not written.
void TIndexFile::DiscardPages() {
  DropReadAhead();
  while (oldest_) {
    std::unique_ptr<TPage> page = Detach(oldest_);
    if (pool_.size() < kPageStackCapacity) pool_.push_back(std::move(page));
  }
  direct_.clear();
  far_.clear();
}

// The cache is handed over only when no page is dirty. Otherwise an empty set is returned and the
// cache stays in place.
TIndexPageSet TIndexFile::TakePages() {
  for (const TPage* page = oldest_; page != nullptr; page = page->Newer)
    if (page->Dirty) return {};
  TIndexPageSet set{std::move(direct_), std::move(far_), newest_, oldest_, resident_};
  direct_.clear();
  far_.clear();
  newest_ = oldest_ = nullptr;
  resident_ = 0;
  return set;
}

// The current cache is discarded first, then the adopted set is trimmed to this file's capacity.
void TIndexFile::AdoptPages(TIndexPageSet pages) {
  DiscardPages();
  direct_ = std::move(pages.Direct);
  far_ = std::move(pages.Far);
  newest_ = pages.Newest;
  oldest_ = pages.Oldest;
  resident_ = pages.Resident;
  TrimPages();
}

// Evicts with a second chance: a referenced oldest page has its flag cleared and moves to the
// newest end, and an unreferenced one is written if dirty and then detached. Each step either
// clears a flag or evicts, so the loop ends. With hold_dirty_ nothing is evicted, and resident_
// may exceed capacity_.
void TIndexFile::TrimPages() {
  if (hold_dirty_) return;
  while (resident_ > capacity_ && oldest_) {
    TPage* victim = oldest_;
    if (victim->Referenced) {
      victim->Referenced = false;
      MoveToNewest(victim);
      continue;
    }
    if (victim->Dirty) WritePage(victim);
    std::unique_ptr<TPage> page = Detach(victim);
    if (pool_.size() < kPageStackCapacity) pool_.push_back(std::move(page));
  }
}

// The capacity never drops below 8 pages, and a smaller capacity takes effect at the next
// TrimPages.
void TIndexFile::SetPageCacheCapacity(uint32_t pages) {
  capacity_ = std::max<uint32_t>(pages, 8);
}

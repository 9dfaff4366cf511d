// TVUZODEDataSet: opening and closing, reading records into the buffer ring, navigation,
// bookmarks and editing over the engine cursor (the layout and invariants are in the header).
#include "db/components/vuzode_data_set.h"

#include <cstring>

#include "db/components/component_error.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"

using platform::TBookmark;
using platform::TBookmarkFlag;
using platform::TDataSetState;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;

TVUZODEDataSet::TVUZODEDataSet(platform::TComponent* owner) : platform::TComponent(owner) {}

// MarkDestroying runs before Close. Close runs only on an active data set, so a data set that is
// already closed is destroyed without touching a cursor.
TVUZODEDataSet::~TVUZODEDataSet() {
  MarkDestroying();
  if (Active()) Close();
}

// Opening and closing.

void TVUZODEDataSet::OpenCursor() {
  // CreateHandle answers null in this class, so a plain TVUZODEDataSet always fails here with
  // kCreateHandleFailed. Subclasses supply the cursor.
  handle_ = CreateHandle();
  if (handle_ == nullptr) DatabaseError(kCreateHandleFailed);
  // If InternalOpen raises, the new cursor is closed and freed before the error goes on. handle_
  // is then null again, as it is for a closed data set.
  try {
    InternalOpen();
  } catch (...) {
    DestroyHandle();
    throw;
  }
}

void TVUZODEDataSet::CloseCursor() {
  InternalClose();
  DestroyHandle();
}

std::unique_ptr<TDataCursor> TVUZODEDataSet::CreateHandle() {
  return nullptr;
}

// DestroyHandle does nothing without a cursor. With one, it closes the cursor before releasing it.
void TVUZODEDataSet::DestroyHandle() {
  if (handle_ == nullptr) return;
  handle_->CloseCursor();
  handle_.reset();
}

// The sizes are read from the cursor first because every offset below derives from them.
void TVUZODEDataSet::InternalOpen() {
  record_size_ = static_cast<int>(handle_->RecordSize());
  bookmark_size_ = handle_->BookmarkSize();
  can_modify_ = !handle_->ReadOnly();
  UpdateFieldDefs();
  ReadKeyInfo();
  if (Fields().empty()) CreateDefaultFields();
  BindFields();
  if (AutoDisplayLabels) SetDisplayLabels();
  SetFieldOrigins();
  // The info area follows the record and calculated fields, and the bookmark follows its 8 bytes.
  // Example: record size 100 and calc area 20 put the record number at 120, the flag at 124 and
  // the bookmark at 128. With a 6-byte bookmark, RecordBufferSize is 134, and each key buffer is 8
  // + 100 = 108 bytes.
  info_offset_ = record_size_ + CalcFieldsSize();
  bookmark_offset_ = info_offset_ + 8;
  old_buffer_.assign(RecordBufferSize(), 0);
  for (std::vector<uint8_t>& key : key_buffers_) key.assign(kKeyHeaderSize + record_size_, 0);
  key_edit_ = kiLookup;
  filter_buffer_.assign(RecordBufferSize(), 0);
  handle_->SetToBegin();
  OpenFilters();
  PrepareCursor();
}

// Key information is reset so KeyFieldCount answers 0 while closed.
void TVUZODEDataSet::InternalClose() {
  ForgetFilters();
  FreeBlockBuffer();
  filter_buffer_.clear();
  for (std::vector<uint8_t>& key : key_buffers_) key.clear();
  old_buffer_.clear();
  DestroyDefaultFields();
  key_field_count_ = 0;
  key_case_insensitive_ = false;
}

// A new index may change the bookmark size. info_offset_ stays, since record and calc sizes do not
// change, but the bookmark offset, old, filter and record buffers are rebuilt at the new
// RecordBufferSize.
void TVUZODEDataSet::IndexSwitched() {
  if (BlockReadSize() > 0) SetBlockReadSize(0);
  bookmark_size_ = handle_->BookmarkSize();
  ReadKeyInfo();
  bookmark_offset_ = info_offset_ + 8;
  old_buffer_.assign(RecordBufferSize(), 0);
  filter_buffer_.assign(RecordBufferSize(), 0);
  ReallocateBuffers();
}

// A cursor in record order has no key, so the count stays 0. Key fields beyond the 16 slots of
// key_fields_ are ignored.
void TVUZODEDataSet::ReadKeyInfo() {
  key_field_count_ = 0;
  key_case_insensitive_ = false;
  const TKeyLayout* layout = handle_->InRecordOrder() ? nullptr : handle_->KeyLayout();
  if (layout == nullptr) return;
  key_case_insensitive_ = layout->CaseInsensitive;
  for (const TKeyField& field : layout->Fields) {
    if (key_field_count_ == static_cast<int>(key_fields_.size())) break;
    key_fields_[key_field_count_++] = field.FieldNumber;
  }
}

// Only fields with a positive FieldNo are touched. An empty description leaves the existing label.
void TVUZODEDataSet::SetDisplayLabels() {
  for (platform::TField* field : Fields()) {
    if (field->FieldNo() <= 0) continue;
    const std::string& description = Descriptor(*field).Description;
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TVUZODEDataSet::SetFieldOrigins() {
  for (platform::TField* field : Fields()) {
    if (field->FieldNo() > 0) field->SetOrigin(handle_->TableName() + "." + field->FieldName());
  }
}

// Reading records.

int32_t TVUZODEDataSet::InfoRecordNumber(const uint8_t* buffer) const {
  // memcpy is used because the info area need not be aligned for int32_t.
  int32_t number = 0;
  std::memcpy(&number, buffer + info_offset_, sizeof number);
  return number;
}

void TVUZODEDataSet::SetInfoRecordNumber(uint8_t* buffer, int32_t number) const {
  std::memcpy(buffer + info_offset_, &number, sizeof number);
}

// An engine error the cursor throws is caught so its code is sorted like a returned one. BOF and
// EOF become results, not errors.
TGetResult TVUZODEDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  uint16_t code = 0;
  std::exception_ptr caught;
  try {
    switch (mode) {
      case TGetMode::gmCurrent:
        code = handle_->GetCurRecord(buffer);
        break;
      case TGetMode::gmNext:
        code = handle_->GetNextRecord(buffer);
        break;
      case TGetMode::gmPrior:
        code = handle_->GetPriorRecord(buffer);
        break;
    }
  } catch (const EVUZODEEngineError& error) {
    code = error.EngineCode();
    caught = std::current_exception();
  }
  // On success the info area gets the record number and bfCurrent, calculated fields are filled if
  // AutoCalcFields is set, and the bookmark is copied behind them.
  if (code == 0) {
    SetInfoRecordNumber(buffer, static_cast<int32_t>(handle_->RecordNumber()));
    buffer[info_offset_ + 4] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
    if (AutoCalcFields) CalculateFields(buffer);
    handle_->GetBookmark(buffer + bookmark_offset_);
    return TGetResult::grOK;
  }
  if (code == VUZODE_BOF) return TGetResult::grBOF;
  if (code == VUZODE_EOF) return TGetResult::grEOF;
  // With doCheck a thrown engine error is rethrown as it was caught; only a returned code is
  // raised anew. Without doCheck every other code answers grError.
  if (doCheck) {
    if (caught) std::rethrow_exception(caught);
    RaiseEngineError(code, {}, {}, {}, handle_->TableName());
  }
  return TGetResult::grError;
}

// Navigation and bookmarks.

void TVUZODEDataSet::InternalFirst() {
  handle_->SetToBegin();
}

void TVUZODEDataSet::InternalLast() {
  handle_->SetToEnd();
}

// A buffer not flagged bfCurrent (an inserted record, for example) is not sought. positioned_
// turns false, so a later CheckPositioned raises VUZODE_KEYORRECDELETED.
void TVUZODEDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  if (GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) {
    positioned_ = false;
    return;
  }
  positioned_ = handle_->SetToBookmark(buffer + bookmark_offset_, false);
}

void TVUZODEDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // A bookmark whose length differs from the current bookmark size, such as one taken under
  // another index, raises VUZODE_OUTOFRANGE before the cursor is moved.
  if (static_cast<int>(bookmark.size()) != bookmark_size_) {
    RaiseEngineError(VUZODE_OUTOFRANGE, {}, {}, {}, handle_->TableName());
  }
  handle_->SetToBookmark(bookmark.data(), false);
}

TBookmarkFlag TVUZODEDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[info_offset_ + 4]);
}

void TVUZODEDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[info_offset_ + 4] = static_cast<uint8_t>(flag);
}

TBookmark TVUZODEDataSet::GetBookmarkData(TRecordBuffer buffer) const {
  return TBookmark(buffer + bookmark_offset_, buffer + bookmark_offset_ + bookmark_size_);
}

// Checking moves the engine cursor, so the base is told the cursor position changed first.
bool TVUZODEDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || static_cast<int>(bookmark.size()) != bookmark_size_) return false;
  CursorPosChanged();
  return handle_->SetToBookmark(bookmark.data(), true);
}

// An empty bookmark orders after a non-empty one. The engine's answer 2 is reported as equal.
int TVUZODEDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  const int answer = handle_->CompareBookmarks(a.data(), b.data());
  return answer == 2 ? 0 : answer;
}

// During calculated-field evaluation the calc buffer is read. No buffer gives 0, and an inserted
// record gives -1 (InternalInitRecord).
int TVUZODEDataSet::RecNo() const {
  CheckActive();
  uint8_t* buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? 0 : InfoRecordNumber(buffer);
}

void TVUZODEDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Asking for the current number returns without scroll events.
  if (value == RecNo()) return;
  if (BeforeScroll) BeforeScroll(*this);
  handle_->SetToRecNo(static_cast<uint32_t>(value));
  CursorPosChanged();
  Resync();
  if (AfterScroll) AfterScroll(*this);
}

int TVUZODEDataSet::RecordCount() {
  CheckActive();
  return static_cast<int>(handle_->RecordCount());
}

// Editing.

void TVUZODEDataSet::CheckPositioned() const {
  if (!positioned_) RaiseEngineError(VUZODE_KEYORRECDELETED, {}, {}, {}, handle_->TableName());
}

// The whole buffer is zeroed, calculated fields and bookmark included, before marking it as a new
// record.
void TVUZODEDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, RecordBufferSize());
  SetInfoRecordNumber(buffer, -1);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TVUZODEDataSet::InternalInsert() {
  TRecordBuffer buffer = ActiveBuffer();
  // With CopyOnAppend the new record starts as the current one. BOF, EOF or no current record
  // gives an all-zero record image instead, and any other code raises. old_buffer_ keeps the
  // starting image.
  if (CopyOnAppend) {
    const uint16_t code = handle_->GetCurRecord(buffer);
    if (code != 0 && code != VUZODE_BOF && code != VUZODE_EOF && code != VUZODE_NOCURRREC) {
      RaiseEngineError(code, {}, {}, {}, handle_->TableName());
    }
    if (code != 0) std::memset(buffer, 0, record_size_);
    SetInfoRecordNumber(buffer, -1);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
    std::memcpy(old_buffer_.data(), buffer, record_size_);
  } else {
    std::memset(old_buffer_.data(), 0, record_size_);
  }
}

// The current record is read again from the engine, and its image is kept in old_buffer_ as the
// pre-edit copy.
void TVUZODEDataSet::InternalEdit() {
  CheckPositioned();
  TRecordBuffer buffer = ActiveBuffer();
  const uint16_t code = handle_->GetCurRecord(buffer, true);
  if (code != 0) RaiseEngineError(code, {}, {}, {}, handle_->TableName());
  if (AutoCalcFields) CalculateFields(buffer);
  std::memcpy(old_buffer_.data(), buffer, record_size_);
}

// In dsEdit the positioned record is modified; otherwise the buffer is appended. Afterwards the
// engine frees all BLOB values, including those streams left open for the edit.
void TVUZODEDataSet::InternalPost() {
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    CheckPositioned();
    handle_->ModifyRecord(buffer);
  } else {
    handle_->AppendRecord(buffer);
  }
  handle_->FreeAllBlobs(false);
}

// Only an edit has an engine record to cancel; an insert just drops its BLOB values.
void TVUZODEDataSet::InternalCancel() {
  if (State() == TDataSetState::dsEdit) handle_->CancelRecord();
  handle_->FreeAllBlobs(false);
}

void TVUZODEDataSet::InternalDelete() {
  CheckPositioned();
  handle_->DeleteRecord(ActiveBuffer());
}

void TVUZODEDataSet::InternalRefresh() {
  handle_->Refresh();
}

// Only the calculated-field area, from record_size_ up to the info area, is cleared.
void TVUZODEDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, CalcFieldsSize());
}

// TDataSet: opening and closing, fields, the buffer ring and navigation (data_set.h gives the
// states, event order and ring invariants). Editing is in data_set_editing.cpp.
#include "platform/data/data_set.h"

#include <strings.h>

#include <algorithm>
#include <cassert>

#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/exception_report.h"

namespace platform {

namespace {

// Format replaces only the first "%s". For example, "a %s b" with "x" gives "a x b", and a pattern
// without "%s" comes back unchanged.
std::string Format(const char* pattern, const std::string& item) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, item);
  return text;
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Every linked source is told the data set is gone.
  for (TDataSource* source : sources_) source->DataSetDestroyed();
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    OpenInternal();
  } else {
    CloseInternal();
  }
}

// If opening the cursor or allocating fails, the state is set straight back to dsInactive,
// bypassing SetState so no deUpdateState event fires. The buffers are freed and the exception is
// rethrown. AfterOpen runs only on success, after First has filled the window.
void TDataSet::OpenInternal() {
  if (BeforeOpen) BeforeOpen(*this);
  SetState(TDataSetState::dsOpening);
  try {
    OpenCursor();
    record_buffer_size_ = RecordBufferSize();
    AllocateBuffers();
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    FreeBuffers();
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  First();
  if (AfterOpen) AfterOpen(*this);
}

void TDataSet::CloseInternal() {
  if (BeforeClose) BeforeClose(*this);
  // An unfinished edit, insert or key entry is cancelled while the state still says so, before the
  // data set goes inactive.
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert ||
      state_ == TDataSetState::dsSetKey) {
    InternalCancel();
  }
  SetState(TDataSetState::dsInactive);
  CloseCursor();
  FreeBuffers();
  modified_ = false;
  block_read_size_ = 0;
  if (AfterClose) AfterClose(*this);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  // Every real state change clears modified_. Going to browse or inactive also clears each field's
  // flag.
  modified_ = false;
  // An edit has ended (posted, cancelled or closed): no field's value is held open for it.
  if (state == TDataSetState::dsBrowse || state == TDataSetState::dsInactive) {
    for (TField* field : field_list_) field->SetModified(false);
  }
  DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(kDataSetClosed);
}

// Fields.

TField* TDataSet::FindField(const std::string& name) const {
  for (TField* field : field_list_) {
    // The match ignores case, and the first field with that name wins.
    if (strcasecmp(field->FieldName().c_str(), name.c_str()) == 0) return field;
  }
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) throw EDatabaseError(Format(kFieldNotFound, name));
  return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  // Fields can be added only while the data set is closed. field_list_ keeps the raw pointer and
  // owned_fields_ owns the field.
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  field->SetDataSet(this);
  field_list_.push_back(field.get());
  owned_fields_.push_back(std::move(field));
  return *owned_fields_.back();
}

void TDataSet::CreateDefaultFields() {
  for (const TFieldDef& def : field_defs_.Items()) {
    std::unique_ptr<TField> field = CreateField(def.DataType);
    field->SetFieldName(def.Name);
    field->SetFieldNo(def.FieldNo);
    field->SetSize(def.Size);
    field->SetRequired(def.Required);
    field->SetDataSet(this);
    field_list_.push_back(field.get());
    owned_fields_.push_back(std::move(field));
  }
  default_fields_ = true;
}

void TDataSet::DestroyDefaultFields() {
  if (!default_fields_) return;
  // This clears both lists entirely, including any field added through AddField.
  field_list_.clear();
  owned_fields_.clear();
  default_fields_ = false;
}

// The buffer ring.

void TDataSet::SetBufferCount(int count) {
  assert(count >= 1 && "a data set buffers at least its active record");
  if (count == buffer_count_) return;
  buffer_count_ = count;
  if (Active()) {
    AllocateBuffers();
    UpdateCursorPos();
    Resync();
  }
}

void TDataSet::AllocateBuffers() {
  // Field offsets of calculated fields are fixed here, before the derived data set sizes its
  // record buffers from CalcFieldsSize.
  buffers_.clear();
  // The loop builds buffer_count_ + 1 zeroed buffers. The extra one is the spare slot that
  // GetNextRecord and GetPriorRecord read into; buffer_count_ 3 gives 4 buffers.
  for (int i = 0; i <= buffer_count_; ++i) {
    buffers_.push_back(std::make_unique<uint8_t[]>(record_buffer_size_));
    std::fill_n(buffers_.back().get(), record_buffer_size_, 0);
  }
  ClearBuffers();
}

void TDataSet::ReallocateBuffers() {
  record_buffer_size_ = RecordBufferSize();
  AllocateBuffers();
}

void TDataSet::FreeBuffers() {
  buffers_.clear();
  ClearBuffers();
}

// ClearBuffers keeps the memory but empties the window. With both bof_ and eof_ true it reads as
// an empty data set, and cursor_pos_ -1 means the source cursor is on no buffered record.
void TDataSet::ClearBuffers() {
  buf_count_ = 0;
  active_ = 0;
  cursor_pos_ = -1;
  bof_ = true;
  eof_ = true;
}

TGetResult TDataSet::ReadInto(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  return GetRecord(buffer, mode, doCheck);
}

void TDataSet::SetCurrentRecord(int index) {
  // The source cursor is moved only when it is not already on that slot's record.
  if (cursor_pos_ == index) return;
  InternalSetToRecord(buffers_[index].get());
  cursor_pos_ = index;
}

void TDataSet::UpdateCursorPos() {
  // In insert state the cursor is left where it is.
  if (buf_count_ == 0 || state_ == TDataSetState::dsInsert) return;
  InternalSetToRecord(buffers_[active_].get());
  cursor_pos_ = active_;
}

void TDataSet::RotateLeft() {
  std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
}

void TDataSet::RotateRight() {
  std::rotate(buffers_.begin(), buffers_.end() - 1, buffers_.end());
}

// GetNextRecord puts the source on the last buffered record, then reads the next one into the
// spare slot. With buffer_count_ 3 and a full window [A,B,C,S], the read fills S and RotateLeft
// gives [B,C,S',A]; A's buffer becomes the spare. active_ is not changed here, so after a rotation
// the same index names a later record.
bool TDataSet::GetNextRecord() {
  if (buf_count_ > 0) SetCurrentRecord(buf_count_ - 1);
  const int spare = std::min(buf_count_, buffer_count_);
  if (ReadInto(buffers_[spare].get(), TGetMode::gmNext) != TGetResult::grOK) {
    cursor_pos_ = -1;
    return false;
  }
  if (buf_count_ < buffer_count_) {
    ++buf_count_;
  } else {
    RotateLeft();  // the first record leaves the window; the spare slot is last again
  }
  cursor_pos_ = buf_count_ - 1;
  return true;
}

// GetPriorRecord reads into the spare slot at index min(buf_count_, buffer_count_). A full window
// [A,B,C,S] becomes [S',A,B,C], and C's buffer is the new spare. Every buffered record shifts
// right by one, so callers that keep their place raise active_.
bool TDataSet::GetPriorRecord() {
  if (buf_count_ > 0) SetCurrentRecord(0);
  const int spare = std::min(buf_count_, buffer_count_);
  if (ReadInto(buffers_[spare].get(), TGetMode::gmPrior) != TGetResult::grOK) {
    cursor_pos_ = -1;
    return false;
  }
  // The spare moves to the front; when the window was full its last record becomes the spare.
  std::rotate(buffers_.begin(), buffers_.begin() + spare, buffers_.begin() + spare + 1);
  if (buf_count_ < buffer_count_) ++buf_count_;
  cursor_pos_ = 0;
  return true;
}

void TDataSet::FillForward() {
  // BeginFetch and EndFetch bracket the reads, hinting how many records are wanted.
  BeginFetch(buffer_count_);
  while (buf_count_ < buffer_count_ && GetNextRecord()) {
  }
  EndFetch();
}

void TDataSet::FillBackward() {
  while (buf_count_ < buffer_count_ && GetPriorRecord()) ++active_;
}

// Resync rebuilds the window around the source's position: the current record, else the next, else
// the prior. It then reads up to (buffer_count_ - 1) / 2 records before it, fills forward, and
// fills backward if the end came first. Take 5 buffers and the current record 9 of 10: [7,8,9]
// with active_ 2, forward adds 10, backward adds 6, giving [6..10] with active_ 3. If nothing
// reads, bof_ and eof_ stay true.
void TDataSet::Resync() {
  ClearBuffers();
  TRecordBuffer first = buffers_[0].get();
  // The source may stand between records (after a delete): no current record is no error
  // here, and a real one meets the next read again.
  TGetResult result = ReadInto(first, TGetMode::gmCurrent, false);
  if (result != TGetResult::grOK) result = ReadInto(first, TGetMode::gmNext);
  if (result != TGetResult::grOK) result = ReadInto(first, TGetMode::gmPrior);
  if (result == TGetResult::grOK) {
    buf_count_ = 1;
    cursor_pos_ = 0;
    for (int i = 0; i < (buffer_count_ - 1) / 2 && GetPriorRecord(); ++i) ++active_;
    FillForward();
    FillBackward();
    bof_ = false;
    eof_ = false;
  }
  DataEvent(TDataEvent::deDataSetChange);
}

// Navigation.

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
  CheckActive();
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  ClearBuffers();
  InternalFirst();
  FillForward();
  bof_ = true;
  // bof_ is always true after First. eof_ is true only when nothing was read.
  eof_ = buf_count_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  ClearBuffers();
  InternalLast();
  BeginFetch(buffer_count_);
  FillBackward();
  EndFetch();
  // The window is filled backward from the end, and active_ goes to its last slot.
  if (buf_count_ > 0) active_ = buf_count_ - 1;
  eof_ = true;
  bof_ = buf_count_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

// MoveBy returns the number of steps actually made, which can be fewer than asked when an end is
// reached. The first step backward from slot 0 reads a prior record, which shifts the window, so
// active_ 0 is then the new record. Forward reads at the last slot raise active_ only when the
// window grew. A full window rotates instead.
int TDataSet::MoveBy(int distance) {
  CheckActive();
  CheckBrowseMode();
  // MoveBy(0), or a move toward an end already reached, returns 0 with no events.
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  if (BeforeScroll) BeforeScroll(*this);
  bof_ = false;
  eof_ = false;
  int moved = 0;
  while (distance > 0) {
    if (active_ < buf_count_ - 1) {
      ++active_;
    } else {
      const int before = buf_count_;
      if (buf_count_ == 0 || !GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (buf_count_ > before) ++active_;
    }
    --distance;
    ++moved;
  }
  while (distance < 0) {
    if (active_ > 0) {
      --active_;
    } else if (buf_count_ == 0 || !GetPriorRecord()) {
      bof_ = true;
      break;
    }
    ++distance;
    ++moved;
  }
  // deDataSetScroll is sent even when no step was made, but AfterScroll only when one was.
  DataEvent(TDataEvent::deDataSetScroll);
  if (moved != 0) DoAfterScroll();
  return moved;
}

// Bookmarks.

TBookmark TDataSet::GetBookmark() {
  // GetBookmark returns an empty bookmark unless the data set is browsing and the active buffered
  // record is flagged bfCurrent.
  if (state_ != TDataSetState::dsBrowse || buf_count_ == 0) return {};
  TRecordBuffer buffer = buffers_[active_].get();
  if (GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return {};
  return GetBookmarkData(buffer);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored before any check, even on a closed data set.
  if (bookmark.empty()) return;
  CheckActive();
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  InternalGotoBookmark(bookmark);
  Resync();
  DoAfterScroll();
}

// Calculated fields.

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  if (calc_fields_size_ == 0) return;
  // CalculateFields saves the state and calc buffer and restores them on both paths, including
  // when OnCalcFields throws. That lets a nested call restore its caller's values.
  const TDataSetState saved = state_;
  TRecordBuffer saved_buffer = calc_buffer_;
  calc_buffer_ = buffer;
  state_ = TDataSetState::dsCalcFields;
  try {
    ClearCalcFields(buffer);
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    state_ = saved;
    calc_buffer_ = saved_buffer;
    throw;
  }
  state_ = saved;
  calc_buffer_ = saved_buffer;
}

// Block reading and reported exceptions.

void TDataSet::SetBlockReadSize(int value) {
  // A positive size enters dsBlockRead, which needs an open data set. Zero or a negative size
  // leaves block read only if it was active. The stored size is never below 0.
  if (value > 0) {
    CheckActive();
    SetState(TDataSetState::dsBlockRead);
  } else if (state_ == TDataSetState::dsBlockRead) {
    SetState(TDataSetState::dsBrowse);
  }
  block_read_size_ = value > 0 ? value : 0;
}

void TDataSet::InternalHandleException() {
  ReportException(std::current_exception());
}

// Controls and links.

void TDataSet::EnableControls() {
  // Extra calls at zero are ignored. When the last disable ends on an open data set, one forced
  // deDataSetChange reports everything DataEvent dropped meanwhile.
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0 && Active()) DataEventAlways(TDataEvent::deDataSetChange, nullptr);
}

void TDataSet::AddDataSource(TDataSource* source) {
  sources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  if (disable_count_ > 0) return;
  DataEventAlways(event, field);
}

void TDataSet::DataEventAlways(TDataEvent event, TField* field) {
  for (TDataSource* source : sources_) source->DataEvent(event, field);
}

}  // namespace platform

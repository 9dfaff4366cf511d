// TDataSet: editing (Edit, Insert, Append, Post, Cancel, Delete, Refresh), field-change
// bookkeeping and the error events. data_set.h gives the states and the event order.
#include <algorithm>
#include <exception>

#include "platform/data/data_set.h"
#include "platform/data/database_error.h"

namespace platform {

void TDataSet::BindFields() {
  calc_fields_size_ = 0;
  for (TField* field : field_list_) {
    field->SetDataSet(this);
    if (!field->Calculated() && !default_fields_) {
      // A persistent data field finds its column by name.
      const int index = field_defs_.IndexOf(field->FieldName());
      if (index < 0) {
        std::string message = kFieldNotFound;
        message.replace(message.find("%s"), 2, field->FieldName());
        throw EDatabaseError(message);
      }
      field->SetFieldNo(field_defs_.Items()[index].FieldNo);
      if (field->Size() == 0) field->SetSize(field_defs_.Items()[index].Size);
    }
    if (field->Calculated()) {
      field->SetOffset(calc_fields_size_);
      calc_fields_size_ += 1 + field->DataSize();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    Post();
  } else if (state_ == TDataSetState::dsSetKey) {
    // A key edit ends as posted (a derived data set's Post keeps its key buffer).
    Post();
    if (state_ == TDataSetState::dsSetKey) SetState(TDataSetState::dsBrowse);
  }
}

void TDataSet::WithErrorEvent(const TDataSetError& handler, const std::function<void()>& action) {
  for (;;) {
    try {
      action();
      return;
    } catch (const EDatabaseError& error) {
      if (!handler) throw;
      TDataAction decision = TDataAction::daFail;
      handler(*this, error, decision);
      if (decision == TDataAction::daFail) throw;
      if (decision == TDataAction::daAbort) throw EDatabaseError("Operation aborted");
    }
  }
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  if (buf_count_ == 0) {
    Append();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError(kDataSetReadOnly);
  if (BeforeEdit) BeforeEdit(*this);
  WithErrorEvent(OnEditError, [&] {
    UpdateCursorPos();
    InternalEdit();
  });
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::BeginNewRecord() {
  CheckActive();
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError(kDataSetReadOnly);
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
}

void TDataSet::StartNewRecord(TBookmarkFlag flag, bool atEnd) {
  InternalInitRecord(buffers_[active_].get());
  SetBookmarkFlag(buffers_[active_].get(), flag);
  InternalInsert();
  if (atEnd) bof_ = eof_ = false;
  SetState(TDataSetState::dsInsert);
  if (OnNewRecord) OnNewRecord(*this);
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginNewRecord();
  // The spare buffer moves in at the active place; a full window loses its last record.
  if (buf_count_ == 0) active_ = 0;
  const int spare = std::min(buf_count_, buffer_count_);
  std::rotate(buffers_.begin() + active_, buffers_.begin() + spare, buffers_.begin() + spare + 1);
  insert_displaced_ = buf_count_ == buffer_count_;
  if (!insert_displaced_) ++buf_count_;
  cursor_pos_ = -1;
  StartNewRecord(TBookmarkFlag::bfInserted, false);
}

void TDataSet::Append() {
  BeginNewRecord();
  // The last records of the source, leaving room for the new one after them.
  ClearBuffers();
  InternalLast();
  while (buf_count_ < buffer_count_ - 1 && GetPriorRecord()) {
  }
  active_ = buf_count_;
  ++buf_count_;
  insert_displaced_ = false;
  cursor_pos_ = -1;
  StartNewRecord(TBookmarkFlag::bfEOF, true);
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : field_list_) {
    if (field->Required() && !field->ReadOnly() && !field->Calculated() &&
        field->DataType() != TFieldType::ftAutoInc && field->IsNull()) {
      std::string message = kFieldRequired;
      message.replace(message.find("%s"), 2, field->DisplayLabel());
      throw EDatabaseError(message);
    }
  }
}

void TDataSet::Post() {
  CheckActive();
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  if (BeforePost) BeforePost(*this);
  CheckRequiredFields();
  WithErrorEvent(OnPostError, [&] {
    if (state_ == TDataSetState::dsEdit) UpdateCursorPos();
    InternalPost();
  });
  SetState(TDataSetState::dsBrowse);
  // The source stands on the posted record; the window is read around it.
  Resync();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  CheckActive();
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  if (BeforeCancel) BeforeCancel(*this);
  const bool inserting = state_ == TDataSetState::dsInsert;
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  if (inserting) {
    // The new buffer leaves the window; the records around it stay, and a record the insert
    // pushed into the spare slot comes back.
    std::rotate(buffers_.begin() + active_, buffers_.begin() + active_ + 1, buffers_.end());
    if (!insert_displaced_) --buf_count_;
    if (active_ >= buf_count_) active_ = std::max(0, buf_count_ - 1);
    cursor_pos_ = -1;
  }
  if (buf_count_ > 0) {
    UpdateCursorPos();
    Resync();
  } else {
    // An append into a one-record window leaves nothing buffered: back on the last record.
    ClearBuffers();
    InternalLast();
    FillBackward();
    if (buf_count_ > 0) active_ = buf_count_ - 1;
    bof_ = buf_count_ == 0;
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
  }
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (buf_count_ == 0) throw EDatabaseError(kDataSetEmpty);
  if (!CanModify()) throw EDatabaseError(kDataSetReadOnly);
  // The record is deleted as stored, not as edited: the edit is cancelled and read again.
  if (state_ == TDataSetState::dsEdit) Cancel();
  if (buf_count_ == 0) throw EDatabaseError(kDataSetEmpty);
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  WithErrorEvent(OnDeleteError, [&] {
    UpdateCursorPos();
    InternalDelete();
  });
  Resync();
  if (AfterDelete) AfterDelete(*this);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  if (BeforeRefresh) BeforeRefresh(*this);
  UpdateCursorPos();
  InternalRefresh();
  Resync();
  if (AfterRefresh) AfterRefresh(*this);
}

void TDataSet::FieldChanged(TField& field) {
  modified_ = true;
  if (!field.Calculated() && AutoCalcFields &&
      (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)) {
    CalculateFields(ActiveBuffer());
  }
  field.Changed();
  DataEvent(TDataEvent::deFieldChange, &field);
}

}  // namespace platform

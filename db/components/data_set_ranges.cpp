// TVUZODEDataSet's key buffers and key ranges: editing a key buffer in dsSetKey, setting the
// range keys from values, applying and cancelling the range, and ending a key edit. The buffer
// layout is in the header.
//
// Invariants:
//   (1) The range buffers in force (kiCurRangeStart, kiCurRangeEnd) are the ones the engine
//       cursor's range was last set from, or blank (not modified) when no range is in force;
//       kept by ApplyRange and CancelRange. So applying an unchanged range asks nothing of the
//       engine.
//   (2) key_edit_ names the buffer that dsSetKey reads and writes (FieldBuffer).
#include <cstring>

#include "db/components/component_error.h"
#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"

using platform::TDataEvent;
using platform::TDataSetState;
using platform::TField;
using platform::TVariant;

namespace {

constexpr size_t kModifiedAt = 0;
constexpr size_t kFieldCountAt = 4;

bool IsModified(const uint8_t* buffer) {
  return buffer[kModifiedAt] != 0;
}

uint16_t FieldCountOf(const uint8_t* buffer) {
  int32_t count = 0;
  std::memcpy(&count, buffer + kFieldCountAt, sizeof count);
  return static_cast<uint16_t>(count);
}

void SetFieldCountOf(uint8_t* buffer, int32_t count) {
  std::memcpy(buffer + kFieldCountAt, &count, sizeof count);
}

}  // namespace

void TVUZODEDataSet::InitKeyBuffer(TKeyIndex index) {
  // A blank record image is all zeroes: every field null.
  std::vector<uint8_t>& buffer = key_buffers_[index];
  std::memset(buffer.data(), 0, buffer.size());
}

TField& TVUZODEDataSet::IndexField(int position) {
  if (position < 0 || position >= key_field_count_) DatabaseError(kFieldIndexOutOfRange);
  const int number = key_fields_[position];
  for (TField* field : Fields()) {
    if (field->FieldNo() == number && !field->Calculated()) return *field;
  }
  const std::vector<FieldDescriptor>& descriptors = handle_->FieldDescriptors();
  const std::string name = number >= 1 && number <= static_cast<int>(descriptors.size())
                               ? descriptors[number - 1].Name
                               : std::to_string(number);
  DatabaseErrorFmt(kIndexFieldMissing, name);
}

void TVUZODEDataSet::SetRangeKeys(const std::vector<TVariant>& values) {
  CheckActive();
  const TKeyIndex savedEdit = key_edit_;
  const bool wasModified = Modified();
  const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
  auto restore = [&] {
    RestoreState(saved);
    SetModified(wasModified);
    key_edit_ = savedEdit;
  };
  try {
    InitKeyBuffer(kiRangeStart);
    key_edit_ = kiRangeStart;
    uint8_t* start = KeyBuffer(kiRangeStart);
    start[kModifiedAt] = 1;
    for (size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int>(i)).SetValue(values[i]);
    SetFieldCountOf(start, static_cast<int32_t>(values.size()));
  } catch (...) {
    restore();
    throw;
  }
  restore();
  key_buffers_[kiRangeEnd] = key_buffers_[kiRangeStart];
}

bool TVUZODEDataSet::ApplyRange() {
  CheckActive();
  if (key_buffers_[kiRangeStart] == key_buffers_[kiCurRangeStart] &&
      key_buffers_[kiRangeEnd] == key_buffers_[kiCurRangeEnd]) {
    return false;
  }
  const uint8_t* start = KeyBuffer(kiRangeStart);
  const uint8_t* end = KeyBuffer(kiRangeEnd);
  handle_->SetRange(false, IsModified(start) ? start + kKeyHeaderSize : nullptr,
                    FieldCountOf(start), IsModified(end) ? end + kKeyHeaderSize : nullptr,
                    FieldCountOf(end));
  key_buffers_[kiCurRangeStart] = key_buffers_[kiRangeStart];
  key_buffers_[kiCurRangeEnd] = key_buffers_[kiRangeEnd];
  ResetCursorRange();
  return true;
}

bool TVUZODEDataSet::CancelRange() {
  CheckActive();
  if (!IsModified(KeyBuffer(kiCurRangeStart)) && !IsModified(KeyBuffer(kiCurRangeEnd))) {
    return false;
  }
  handle_->ResetRange();
  InitKeyBuffer(kiCurRangeStart);
  InitKeyBuffer(kiCurRangeEnd);
  ResetCursorRange();
  return true;
}

void TVUZODEDataSet::BeginKeyEdit(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  key_edit_ = index;
  key_buffers_[kiSave] = key_buffers_[index];
  if (clear) InitKeyBuffer(index);
  SetState(TDataSetState::dsSetKey);
  SetModified(IsModified(KeyBuffer(index)));
  DataEvent(TDataEvent::deDataSetChange);
}

void TVUZODEDataSet::EndKeyEdit(bool post) {
  if (post) {
    KeyBuffer(key_edit_)[kModifiedAt] = Modified() ? 1 : 0;
  } else {
    key_buffers_[key_edit_] = key_buffers_[kiSave];
  }
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
}

void TVUZODEDataSet::Post() {
  TDataSet::Post();
  if (State() == TDataSetState::dsSetKey) EndKeyEdit(true);
}

void TVUZODEDataSet::Cancel() {
  const bool keyEdit = State() == TDataSetState::dsSetKey;
  TDataSet::Cancel();
  if (keyEdit) EndKeyEdit(false);
}

// TVUZODEDataSet's block reading: while BlockReadSize is above 0 the engine reads whole blocks
// of records into one buffer and Next steps through it without a window of record buffers.
//
// The buffer holds block_capacity_ records: BlockReadSize of them, the largest size (INT_MAX)
// meaning as many as fit in kBlockReadDefaultBytes; never more than fit in kBlockReadMaxBytes
// (so no size asks for more memory than that, and the product cannot overflow) and never fewer
// than one (a record larger than the byte figure still gets a place).
//
// Invariants:
//   (1) block_position_ < block_held_ <= block_capacity_ whenever a record was read; the
//       record at block_position_ is the current one, copied into block_record_ (kept by
//       BlockReadNext). A step that reads nothing leaves the last block and its position.
//   (2) The engine cursor stands on the last record read into the block (or after the last
//       record when the read met the end), so ending block reading can step back to the
//       current record and show it (EndBlockRead).
#include <algorithm>
#include <climits>
#include <cstring>

#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"

using platform::TDataEvent;
using platform::TDataSetState;

void TVUZODEDataSet::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  if (value < 1) {
    EndBlockRead();
    return;
  }
  // Block reading serves one record at a time: a data set showing several keeps its window.
  if (BufferCount() >= 2) return;
  StartBlockRead(value);
}

void TVUZODEDataSet::StartBlockRead(int size) {
  CheckActive();
  if (BlockReadSize() > 0) EndBlockRead();
  CheckBrowseMode();
  FreeBlockBuffer();
  UpdateCursorPos();
  CursorPosChanged();
  // One record back, so that the first block starts with the current record.
  const uint16_t code = handle_->GetPriorRecord(nullptr);
  if (code != 0 && code != VUZODE_BOF && code != VUZODE_EOF) {
    RaiseEngineError(code, {}, {}, {}, handle_->TableName());
  }
  const size_t recordSize = std::max<size_t>(record_size_, 1);
  size_t records =
      size == INT_MAX ? kBlockReadDefaultBytes / recordSize : static_cast<size_t>(size);
  records = std::min(records, kBlockReadMaxBytes / recordSize);
  records = std::max<size_t>(records, 1);
  block_buffer_.assign(records * recordSize, 0);
  block_record_.assign(RecordBufferSize(), 0);
  block_capacity_ = static_cast<uint32_t>(records);
  block_held_ = block_capacity_;
  block_position_ = block_capacity_;
  block_total_ = 0;
  TDataSet::SetBlockReadSize(size);
  BlockReadNext();
}

void TVUZODEDataSet::BlockReadNext() {
  if (block_position_ + 1 < block_held_) {
    ++block_position_;
  } else if (block_held_ < block_capacity_) {
    Last();  // the last read met the end
  } else {
    uint32_t count = block_capacity_;
    const uint16_t code = handle_->ReadRecordBlock(count, block_buffer_.data());
    if (code != 0 && code != VUZODE_EOF) RaiseEngineError(code, {}, {}, {}, handle_->TableName());
    if (count == 0) {
      // Nothing more: the current record stays the last one read, if any was.
      if (block_total_ == 0) block_held_ = block_position_ = 0;
      Last();
    } else {
      block_held_ = count;
      block_total_ += count;
      block_position_ = 0;
    }
  }
  std::memset(block_record_.data(), 0, block_record_.size());
  if (block_position_ < block_held_) {
    std::memcpy(block_record_.data(),
                block_buffer_.data() + static_cast<size_t>(block_position_) * record_size_,
                record_size_);
    if (AutoCalcFields) CalculateFields(block_record_.data());
  }
  DataEvent(TDataEvent::deDataSetChange);
}

void TVUZODEDataSet::EndBlockRead() {
  const bool reading = State() == TDataSetState::dsBlockRead;
  const bool atEnd = Eof();
  // Steps back from the engine's place (invariant (2)) to the current record.
  uint32_t back = 0;
  if (reading && !atEnd && block_position_ < block_held_) {
    back = block_held_ - 1 - block_position_ + (handle_->AtEof() ? 1 : 0);
  }
  TDataSet::SetBlockReadSize(0);
  FreeBlockBuffer();
  if (!reading || atEnd || handle_ == nullptr) return;
  for (uint32_t i = 0; i < back; ++i) handle_->GetPriorRecord(nullptr);
  CursorPosChanged();
  Resync();
}

void TVUZODEDataSet::FreeBlockBuffer() {
  block_buffer_.clear();
  block_buffer_.shrink_to_fit();
  block_record_.clear();
  block_capacity_ = block_held_ = block_position_ = 0;
}

// TVUZODEBlobStream and its std::streambuf adapter (the invariants are in the header).
#include "db/components/vuzode_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "db/components/component_error.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "platform/component/application_exception.h"

using platform::TDataSetState;

namespace {

// Offset of the first block number (a handle while the value is open) within a BLOB slot.
constexpr size_t kSlotBlock = 1;
// Number of block-number bytes that Close compares to tell whether the record buffer still holds
// the value this stream opened.
constexpr size_t kSlotBlockSize = 4;

// Saturates to the int32 range, e.g. INT32_MAX + 10 gives INT32_MAX. Negative values stay
// negative.
int32_t ClampPosition(int64_t position) {
  return static_cast<int32_t>(std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// data_set_ is null when the field's data set is not a TVUZODEDataSet. Open then returns at once
// and every operation returns 0.
TVUZODEBlobStream::TVUZODEBlobStream(platform::TField& field, TBlobStreamMode mode)
    : field_(field), data_set_(dynamic_cast<TVUZODEDataSet*>(field.DataSet())) {
  Open(mode);
}

// Close may raise; the error goes to the application handler because a destructor must not throw.
TVUZODEBlobStream::~TVUZODEBlobStream() {
  try {
    Close();
  } catch (const std::exception& error) {
    platform::HandleApplicationException(error);
  }
}

// With an inactive data set or no field buffer, opened_ stays false. Reading needs no state
// checks; writing needs a writable field and dsEdit or dsInsert.
void TVUZODEBlobStream::Open(TBlobStreamMode mode) {
  if (data_set_ == nullptr || !data_set_->Active()) return;
  buffer_ = data_set_->FieldBuffer();
  if (buffer_ == nullptr) return;
  handle_ = data_set_->Handle();
  field_no_ = static_cast<uint16_t>(field_.FieldNo());
  slot_offset_ = data_set_->Descriptor(field_).Offset;
  if (KeepsOpenValue()) {
    // Changed by an earlier stream of this edit: the value is open in the record already.
    opened_ = true;
  } else {
    const bool forWriting = mode != TBlobStreamMode::bmRead;
    if (forWriting) {
      if (field_.ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, field_.DisplayLabel());
      const TDataSetState state = data_set_->State();
      if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
        DatabaseError(kNotEditMode);
      }
    }
    OpenInEngine(forWriting);
    opened_in_engine_ = true;
    opened_ = true;
  }
  // The slot is copied after opening, so it holds the block number (a handle) that Close compares
  // and ReleaseValue uses.
  std::memcpy(slot_.data(), buffer_ + slot_offset_, kSlotSize);
  if (mode != TBlobStreamMode::bmWrite) return;
  try {
    Truncate();
  } catch (...) {
    // No stream object will exist to let the value go.
    opened_ = false;
    // Only a value this stream opened in the engine is freed here. A value kept open by an earlier
    // stream stays open.
    if (opened_in_engine_) handle_->FreeBlob(field_no_, buffer_);
    throw;
  }
}

// For reading, the deleted-record or changed-key code is returned rather than raised so the caller
// can retry. Any other error, and any error on a write, is rethrown.
uint16_t TVUZODEBlobStream::TryOpen(bool forWriting) {
  uint32_t size = 0;
  try {
    // A value opened for writing is released by the post or cancel that ends the edit.
    return handle_->OpenBlob(field_no_, buffer_, size, forWriting, false, forWriting ? 2 : 1);
  } catch (const EVUZODEEngineError& error) {
    if (forWriting || error.EngineCode() != VUZODE_KEYORRECDELETED) throw;
    return VUZODE_KEYORRECDELETED;
  }
}

// On that code the cursor is refreshed and the open is tried once more. The record is re-read only
// for the buffer shown in browse or calc state, and the final code raises on failure.
void TVUZODEBlobStream::OpenInEngine(bool forWriting) {
  uint16_t code = TryOpen(forWriting);
  if (code == VUZODE_KEYORRECDELETED && !forWriting) {
    const TDataSetState state = data_set_->State();
    // Reading the record again replaces the buffer: only a record shown as read, never one
    // with edits in it, is re-read.
    const bool reread =
        (state == TDataSetState::dsBrowse && buffer_ == data_set_->ActiveBuffer()) ||
        (state == TDataSetState::dsCalcFields && buffer_ == data_set_->CalcBuffer());
    if (state == TDataSetState::dsBrowse) data_set_->UpdateCursorPos();
    handle_->Refresh();
    if (reread) handle_->CheckFieldCode(handle_->GetCurRecord(buffer_), field_.FieldName());
    code = TryOpen(forWriting);
  }
  handle_->CheckFieldCode(code, field_.FieldName());
}

// A field modified in this edit already has its value open in the record. Filter and old-value
// states never count as keeping it.
bool TVUZODEBlobStream::KeepsOpenValue() const {
  const TDataSetState state = data_set_->State();
  return state != TDataSetState::dsFilter && state != TDataSetState::dsOldValue &&
         field_.Modified();
}

// End-of-blob counts as success with a short count, and position_ advances by the bytes read. An
// invalid offset (past the end) gives 0, and other codes raise with the table and field names.
int32_t TVUZODEBlobStream::Read(void* buffer, int32_t count) {
  if (!opened_) return 0;
  uint32_t read = 0;
  const uint16_t code = handle_->GetBlob(field_no_, buffer_, false, position_, count,
                                         static_cast<uint8_t*>(buffer), read);
  if (code == 0 || code == VUZODE_ENDOFBLOB) {
    position_ += static_cast<int32_t>(read);
    return static_cast<int32_t>(read);
  }
  if (code == VUZODE_INVALIDBLOBOFFSET) return 0;
  RaiseEngineError(code, {}, {}, {}, handle_->TableName(), field_.FieldName());
}

// On failure CheckFieldCode raises before position_ or changed_ move.
int32_t TVUZODEBlobStream::Write(const void* buffer, int32_t count) {
  if (!opened_) return 0;
  handle_->CheckFieldCode(handle_->PutBlob(field_no_, buffer_, false, position_, count,
                                           static_cast<const uint8_t*>(buffer)),
                          field_.FieldName());
  // The engine refuses a write whose end lies beyond 2 GiB, so the sum stays in range.
  position_ += count;
  changed_ = true;
  return count;
}

// Example: with soEnd, a size of 100 and an offset of -10, the position is 90. A negative result
// is kept, and seekoff reports it as failure.
int32_t TVUZODEBlobStream::Seek(int32_t offset, TBlobSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TBlobSeekOrigin::soCurrent) base = position_;
  if (origin == TBlobSeekOrigin::soEnd) base = Size();
  position_ = ClampPosition(base + offset);
  return position_;
}

// Gives 0 when no value is open; engine errors raise.
int32_t TVUZODEBlobStream::Size() {
  if (!opened_) return 0;
  uint32_t size = 0;
  handle_->CheckFieldCode(handle_->GetBlobSize(field_no_, buffer_, false, size),
                          field_.FieldName());
  return static_cast<int32_t>(size);
}

// Cuts the value at position_, so after Open's truncate in write mode the value ends at the
// starting position.
void TVUZODEBlobStream::Truncate() {
  if (!opened_) return;
  handle_->CheckFieldCode(handle_->TruncateBlob(field_no_, buffer_, false, position_),
                          field_.FieldName());
  changed_ = true;
}

// opened_ is cleared first, so a second Close, or one after a raise below, does nothing.
void TVUZODEBlobStream::Close() {
  if (!opened_) return;
  opened_ = false;
  // The data set closed under the stream: closing its cursor let every value go.
  if (!data_set_->Active() || data_set_->Handle() != handle_) return;
  // True when the record buffer still names the value captured at Open; a changed block number
  // means the buffer moved on.
  const bool slotCurrent = std::memcmp(buffer_ + slot_offset_ + kSlotBlock,
                                       slot_.data() + kSlotBlock, kSlotBlockSize) == 0;
  const bool changed = changed_ && slotCurrent;
  if (changed) field_.SetModified(true);
  // Release is skipped only when the buffer is current and the value stays open for later streams
  // of the same edit.
  if (opened_in_engine_ && !(slotCurrent && KeepsOpenValue())) ReleaseValue(slotCurrent);
  if (!changed) return;
  try {
    // FieldChanged errors go to the handler, because the value has already been released and Close
    // must finish.
    data_set_->FieldChanged(field_);
  } catch (const std::exception& error) {
    platform::HandleApplicationException(error);
  }
}

void TVUZODEBlobStream::ReleaseValue(bool slotCurrent) {
  if (slotCurrent) {
    handle_->CheckFieldCode(handle_->FreeBlob(field_no_, buffer_), field_.FieldName());
    return;
  }
  // The buffer moved on (3): the value is named by the handle this stream opened. A post or
  // cancel may have let it go already, which is what this would do.
  std::vector<uint8_t> record(handle_->RecordSize(), 0);
  // A scratch record of the cursor's size carries only the saved slot, so FreeBlob finds the
  // handle there.
  std::memcpy(record.data() + slot_offset_, slot_.data(), kSlotSize);
  const uint16_t code = handle_->FreeBlob(field_no_, record.data());
  if (code != VUZODE_INVALIDBLOBHANDLE) handle_->CheckFieldCode(code, field_.FieldName());
}

// The standard-stream adapter.

void TVUZODEBlobStreamBuf::DropReadAhead() {
  // Bytes fetched but not yet consumed are given back, e.g. 4096 buffered and 100 read moves the
  // position back 3996. The stream position then matches the reader's before a write or seek.
  const std::streamsize ahead = egptr() - gptr();
  if (ahead > 0) stream_.Seek(-static_cast<int32_t>(ahead), TBlobSeekOrigin::soCurrent);
  setg(nullptr, nullptr, nullptr);
}

// Refills the whole get area from the current position. A read of 0 or less clears the area and
// gives end of file.
TVUZODEBlobStreamBuf::int_type TVUZODEBlobStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const int32_t read = stream_.Read(get_area_.data(), static_cast<int32_t>(get_area_.size()));
  if (read <= 0) {
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
  }
  setg(get_area_.data(), get_area_.data(), get_area_.data() + read);
  return traits_type::to_int_type(*gptr());
}

// Buffered bytes are used first, then the rest is read straight into s in int32-sized chunks. A
// short or empty read ends the loop.
std::streamsize TVUZODEBlobStreamBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize copied = std::min<std::streamsize>(egptr() - gptr(), n);
  if (copied > 0) {
    std::memcpy(s, gptr(), static_cast<size_t>(copied));
    gbump(static_cast<int>(copied));
  }
  while (copied < n) {
    const auto chunk = static_cast<int32_t>(
        std::min<std::streamsize>(n - copied, std::numeric_limits<int32_t>::max()));
    const int32_t read = stream_.Read(s + copied, chunk);
    if (read <= 0) break;
    copied += read;
    if (read < chunk) break;
  }
  return copied;
}

// Writes go straight to the stream without a put area, in int32-sized chunks. It stops at the
// first write of 0 bytes, e.g. when no value is open.
std::streamsize TVUZODEBlobStreamBuf::xsputn(const char* s, std::streamsize n) {
  DropReadAhead();
  std::streamsize written = 0;
  while (written < n) {
    const auto chunk = static_cast<int32_t>(
        std::min<std::streamsize>(n - written, std::numeric_limits<int32_t>::max()));
    const int32_t count = stream_.Write(s + written, chunk);
    if (count <= 0) break;
    written += count;
  }
  return written;
}

// With no put area there is nothing to flush, so eof is answered with not_eof.
TVUZODEBlobStreamBuf::int_type TVUZODEBlobStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// An offset outside the int32 range fails without moving, though any read-ahead has already been
// given back.
TVUZODEBlobStreamBuf::pos_type TVUZODEBlobStreamBuf::seekoff(off_type off,
                                                             std::ios_base::seekdir dir,
                                                             std::ios_base::openmode) {
  DropReadAhead();
  if (off < std::numeric_limits<int32_t>::min() || off > std::numeric_limits<int32_t>::max()) {
    return pos_type(off_type(-1));
  }
  const TBlobSeekOrigin origin = dir == std::ios_base::beg   ? TBlobSeekOrigin::soBeginning
                                 : dir == std::ios_base::cur ? TBlobSeekOrigin::soCurrent
                                                             : TBlobSeekOrigin::soEnd;
  const int32_t position = stream_.Seek(static_cast<int32_t>(off), origin);
  return position < 0 ? pos_type(off_type(-1)) : pos_type(position);
}

TVUZODEBlobStreamBuf::pos_type TVUZODEBlobStreamBuf::seekpos(pos_type pos,
                                                             std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

// -1 when nothing is left, e.g. position 100 in a 100-byte value, which tells the stream no more
// bytes can be read.
std::streamsize TVUZODEBlobStreamBuf::showmanyc() {
  const int64_t left = static_cast<int64_t>(stream_.Size()) - stream_.Position();
  return left > 0 ? static_cast<std::streamsize>(left) : -1;
}

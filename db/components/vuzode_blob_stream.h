// TVUZODEBlobStream: a data set's BLOB field read and written piece by piece in the engine, and
// TVUZODEBlobStreamBuf, the same stream as a std::streambuf for the standard streams.
//
// The stream works on the record buffer the data set's state selects when it is made (the
// active record, the calculation buffer, the old record ...); it holds no bytes of its own.
// REQUIRES: a stream does not outlive its field's data set.
// Invariants:
//   (1) opened_ is true from a successful open to Close; a stream that found no record buffer
//       stays closed and reads and writes nothing.
//   (2) A stream that opened the value in the engine lets it go again in Close, except when the
//       field is marked modified: a changed value stays open in the record until the data set
//       posts or cancels it (the data set releases it then and clears the mark).
//   (3) Close acts on the record buffer only while the buffer still holds the value this stream
//       opened (its slot unchanged). Once a post, cancel or move has replaced the buffer's
//       contents, the value is let go by its own handle and the field is not marked: the edit
//       the stream belonged to is over.
#pragma once

#include <array>
#include <cstdint>
#include <streambuf>

#include "db/components/vuzode_data_set.h"

class TDataCursor;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum class TBlobSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TVUZODEBlobStream {
 public:
  // Opens field's value in the engine for mode. Raises "Field %s cannot be modified." (read-only
  // field) and "Table is not in edit or insert mode." for the writing modes outside edit and
  // insert, and the engine's errors with the field's name. In bmWrite the value is emptied at
  // once.
  TVUZODEBlobStream(platform::TField& field, TBlobStreamMode mode);
  // Close; an error there is shown by the application (HandleApplicationException).
  ~TVUZODEBlobStream();
  TVUZODEBlobStream(const TVUZODEBlobStream&) = delete;
  TVUZODEBlobStream& operator=(const TVUZODEBlobStream&) = delete;

  bool Opened() const { return opened_; }
  bool Changed() const { return changed_; }
  int32_t Position() const { return position_; }

  // Up to count bytes from the position; the bytes read (fewer at the end of the value, none
  // at an offset the engine refuses). Raises the engine's other codes.
  int32_t Read(void* buffer, int32_t count);
  // count bytes at the position (the value grows as needed); answers count. Raises the
  // engine's codes with the field's name.
  int32_t Write(const void* buffer, int32_t count);
  // Moves the position and answers it; from the end, relative to the engine's size.
  int32_t Seek(int32_t offset, TBlobSeekOrigin origin);
  // The value's size as the engine reports it; 0 for a closed stream.
  int32_t Size();
  // Cuts the value at the position.
  void Truncate();
  // Marks the field modified when this stream changed it, lets the value go (2, 3) and sends a
  // field-change event for a change; an error from the event is shown by the application and
  // not passed on. Further calls do nothing.
  void Close();

 private:
  // The value's slot in the record buffer: indicator, first block (a handle while open) and
  // revision.
  static constexpr size_t kSlotSize = 9;
  void Open(TBlobStreamMode mode);
  // The engine's open of the value; for reading, a value replaced under the record (record
  // changed) is followed once: the cursor is refreshed, the record read again, and the open
  // tried once more.
  void OpenInEngine(bool forWriting);
  uint16_t TryOpen(bool forWriting);
  bool KeepsOpenValue() const;
  void ReleaseValue(bool slotCurrent);

  platform::TField& field_;
  TVUZODEDataSet* data_set_ = nullptr;
  TDataCursor* handle_ = nullptr;
  uint16_t field_no_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t slot_offset_ = 0;
  std::array<uint8_t, kSlotSize> slot_{};
  bool opened_ = false;
  bool opened_in_engine_ = false;
  bool changed_ = false;
  int32_t position_ = 0;
};

// The stream as a std::streambuf: reads go through a small get area, writes straight to the
// stream; seeking and writing first give back what the get area read ahead.
class TVUZODEBlobStreamBuf : public std::streambuf {
 public:
  explicit TVUZODEBlobStreamBuf(TVUZODEBlobStream& stream) : stream_(stream) {}

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  std::streamsize showmanyc() override;

 private:
  // Puts the stream's position back to the reader's and empties the get area.
  void DropReadAhead();

  TVUZODEBlobStream& stream_;
  std::array<char, 4096> get_area_{};
};

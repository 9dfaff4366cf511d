// TRemoteCursor: one cursor of a remote session, kept by the server; each operation is one
// request carrying the cursor's handle and position (remote_position.h), and each reply brings
// the new position back.
//
// Invariants:
//   (1) GetNext and GetPrior read from the kept reply of their last request while entries are
//       left in it and nothing else was sent for this cursor since; any other request of this
//       cursor (positioning, reading the current record, an index change, a refresh, and this
//       cursor's own appends, changes and deletes) drops the kept reply first, so a record read
//       ahead before a change of ours is never handed out after it.
//   (2) Position() is the position of the last record handed out (or of the last reply when
//       none was read from it), and is what the next request carries.
// A cursor is used by one thread at a time, under its session's client.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/remote/remote_position.h"
#include "db/storage/data/data_file_header.h"
#include "db/storage/data/field_types.h"

class TRemoteClient;

class TRemoteCursor {
 public:
  // What the server tells of a table it opened.
  struct TOpened {
    bool ReadOnly = false;
    bool ReadOnlyAttribute = false;
    TDataFileHeader Header;
    std::vector<FieldDescriptor> Fields;
    uint8_t IndexNumber = 0;
  };

  explicit TRemoteCursor(TRemoteClient& client) : client_(client) {}
  // Frees the server's cursor when still open; a lost connection leaves it to the server.
  ~TRemoteCursor();
  TRemoteCursor(const TRemoteCursor&) = delete;
  TRemoteCursor& operator=(const TRemoteCursor&) = delete;

  // REQUEST_CREATECURSOR on the directory, then REQUEST_OPENCURSOR of the table.
  const TOpened& Open(int32_t directoryHandle, std::string_view table, bool exclusive,
                      bool readOnly, bool inMemory);
  // REQUEST_CLOSECURSOR and REQUEST_FREECURSOR.
  void Close();
  bool Opened() const { return handle_ != 0; }
  const TOpened& Table() const { return opened_; }
  const TRemotePosition& Position() const { return position_; }
  uint32_t RecordSize() const { return opened_.Header.RecordSize; }

  // Records asked for by each GetNext/GetPrior request (1 by default).
  void SetReadAhead(uint32_t count) { read_ahead_ = count == 0 ? 1 : count; }
  // How many requests this cursor sent (for the read-ahead's callers and tests).
  uint64_t RequestCount() const { return requests_; }

  void SetToBegin();
  void SetToEnd();
  // 0, or VUZODE_BOF, VUZODE_EOF, VUZODE_NOCURRREC as the server's cursor answers; buffer
  // receives the record (RecordSize() bytes).
  uint16_t GetNext(std::span<uint8_t> buffer);
  uint16_t GetPrior(std::span<uint8_t> buffer);
  uint16_t GetCurrent(std::span<uint8_t> buffer, bool lock = false);
  // Selects an index by name (empty: the primary); answers its number.
  uint8_t SetIndexName(std::string_view name);
  void Refresh();
  void Append(std::span<const uint8_t> record, bool reposition = true);
  void Modify(std::span<const uint8_t> record, bool unlock = true, bool reposition = true);
  void Delete(std::span<const uint8_t> record, bool reposition = true);

 private:
  // Starts a request for this cursor: drops the kept reply (invariant 1) and adds the handle,
  // and the position when withPosition.
  TFrameWriter& Begin(uint16_t code, bool withPosition);
  void Send();
  uint16_t Step(uint16_t code, std::span<uint8_t> buffer);
  uint16_t ReadEntry(TItemReader& reply, std::span<uint8_t> buffer);
  void ReadRecord(TItemReader& reply, std::span<uint8_t> buffer);

  TRemoteClient& client_;
  int32_t handle_ = 0;
  TOpened opened_;
  TRemotePosition position_;
  uint32_t read_ahead_ = 1;
  uint64_t requests_ = 0;
  uint16_t kept_code_ = 0xFFFF;  // the request whose reply is kept; 0xFFFF: none
  std::vector<uint8_t> kept_;
  size_t kept_entries_ = 0;
  TItemReader kept_reader_;
};

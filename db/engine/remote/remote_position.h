// The cursor position that travels with the cursor requests of the remote protocol.
//
// In a request, after the cursor handle: the bookmark (4 bytes in record order, else the
// current index's key; empty when there is no current record), the before-first flag (1) and
// the after-last flag (1).
// In a reply to a positioning request, as items: logical position (4), current record number
// (4), record count (4), the data header's next record number (4), last auto-increment value
// (4) and time of last update (8), the index file's change count (4), the bookmark, before-first
// (1), after-last (1).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "db/engine/remote/wire_frame.h"

struct TRemotePosition {
  uint32_t Logical = 0;
  uint32_t Current = 0;
  uint32_t Count = 0;
  int32_t NextRecordNumber = 0;
  int32_t LastAutoIncrement = 0;
  double LastUpdated = 0;
  int32_t IndexChangeCount = 0;
  std::vector<uint8_t> Bookmark;
  bool Bof = true;
  bool Eof = false;
};

// The request form: bookmark, before-first, after-last.
void AddRequestPosition(TFrameWriter& request, const TRemotePosition& position);
// The reply form (all ten items).
void AddPositionState(TFrameWriter& reply, const TRemotePosition& position);
TRemotePosition ReadPositionState(TItemReader& reply);
// The same into position, whose bookmark's room is reused (a read-ahead reply has one state a
// record).
void ReadPositionState(TItemReader& reply, TRemotePosition& position);

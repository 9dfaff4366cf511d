// The cursor position items of the remote protocol (see the header).
#include "db/engine/remote/remote_position.h"

// Only the three items that place the cursor go out. The counts and header values are the server's
// to answer.
void AddRequestPosition(TFrameWriter& request, const TRemotePosition& position) {
  request.AddItem(position.Bookmark);
  request.AddBool(position.Bof);
  request.AddBool(position.Eof);
}

// These items are written in the order ReadPositionState reads them, so the two must change
// together. A reader takes items by position and raises VUZODE_UNCOMPRESS when an item's width
// differs from the value read.
void AddPositionState(TFrameWriter& reply, const TRemotePosition& position) {
  reply.AddValue<uint32_t>(position.Logical);
  reply.AddValue<uint32_t>(position.Current);
  reply.AddValue<uint32_t>(position.Count);
  reply.AddValue<int32_t>(position.NextRecordNumber);
  reply.AddValue<int32_t>(position.LastAutoIncrement);
  reply.AddValue<double>(position.LastUpdated);
  reply.AddValue<int32_t>(position.IndexChangeCount);
  reply.AddItem(position.Bookmark);
  reply.AddBool(position.Bof);
  reply.AddBool(position.Eof);
}

TRemotePosition ReadPositionState(TItemReader& reply) {
  TRemotePosition position;
  ReadPositionState(reply, position);
  return position;
}

void ReadPositionState(TItemReader& reply, TRemotePosition& position) {
  position.Logical = reply.ReadValue<uint32_t>();
  position.Current = reply.ReadValue<uint32_t>();
  position.Count = reply.ReadValue<uint32_t>();
  position.NextRecordNumber = reply.ReadValue<int32_t>();
  position.LastAutoIncrement = reply.ReadValue<int32_t>();
  position.LastUpdated = reply.ReadValue<double>();
  position.IndexChangeCount = reply.ReadValue<int32_t>();
  // The bookmark has no fixed width (empty, 4 bytes, or an index key), so it is taken as a raw
  // item. assign reuses the vector's room across calls.
  const std::span<const uint8_t> bookmark = reply.NextItem();
  position.Bookmark.assign(bookmark.begin(), bookmark.end());
  position.Bof = reply.ReadBool();
  position.Eof = reply.ReadBool();
}

// A record image as a remote cursor sends it with a change: the server's handles in the slots
// of open BLOB values, the values whose bytes the server lacks, and the ids of their buffers.
// For cursor_remote.cpp and cursor_remote_blobs.cpp only.
#pragma once

#include <cstdint>
#include <vector>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_cursor.h"

struct TDataCursor::TRemoteRecord {
  std::vector<uint8_t> Image;
  std::vector<TRemoteBlobValue> Blobs;
  std::vector<int32_t> SentIds;
};

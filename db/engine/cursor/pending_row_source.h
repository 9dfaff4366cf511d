// TPendingRowSource: the rows of a new result kept outside its cursor until they are read (a
// merge of sorted runs, say), handed to the cursor with their count (SetPendingSource). The
// cursor takes them in order, a block at a time, and from the first again after Restart.
#pragma once

#include <cstdint>

class TPendingRowSource {
 public:
  virtual ~TPendingRowSource() = default;
  // The next row handed out is the first again.
  virtual void Restart() = 0;
  // Copies the next rows (record images of the cursor's stored size), at most count of them,
  // to rows; returns how many. Fewer than count only at the end of the rows.
  virtual uint32_t Next(uint8_t* rows, uint32_t count) = 0;
};

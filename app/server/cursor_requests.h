// The cursor requests of the server: each runs on the session's own engine cursor, which the
// client names by its handle. Requests that carry a position first put the cursor where the
// client stands (its bookmark, or before the first, after the last), since the client may have
// read ahead; replies end with the cursor's new position state (remote_position.h).
#pragma once

#include <cstdint>

#include "app/server/server_session.h"
#include "db/engine/remote/wire_frame.h"

// Whether code is a cursor request this server serves.
bool IsCursorRequest(uint16_t code);
// Runs it. REQUIRES: the engine lock held, the session's engine session current.
void RunCursorRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply, uint32_t maxReplyBytes);

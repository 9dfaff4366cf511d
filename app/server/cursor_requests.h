// The cursor requests of the server: each runs on the session's own engine cursor, which the
// client names by its handle. Requests that carry a position first put the cursor where the
// client stands (its bookmark, or before the first, after the last), since the client may have
// read ahead; replies end with the cursor's new position state (remote_position.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/server/server_session.h"
#include "db/engine/remote/remote_position.h"
#include "db/engine/remote/wire_frame.h"

class TDataCursor;

// Whether code is a cursor request this server serves (the groups of filter_requests.h and
// table_requests.h included).
bool IsCursorRequest(uint16_t code);
// Runs it. REQUIRES: the engine lock held, the session's engine session current.
void RunCursorRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply, uint32_t maxReplyBytes);

// Shared by the request groups.
[[noreturn]] void RefuseRequest(const TServerSession& session, const std::string& detail);
TDataCursor& CursorOf(TServerSession& session, int32_t handle);
TDataCursor& OpenCursorOf(TServerSession& session, int32_t handle);
// Puts the cursor where the request's position items say. When the client's record is gone,
// answers 1 (-1) when the cursor now stands on a record after (before) its place, else 0.
int ApplyPosition(const TServerSession& session, TDataCursor& cursor, TItemReader& items);
// The cursor's position state as replies carry it.
TRemotePosition StateOf(TDataCursor& cursor);
// Starts a zero-code reply with the cursor's position state.
void PositionReply(TFrameWriter& reply, TDataCursor& cursor);

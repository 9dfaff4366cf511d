// The filter requests of the server: expression filters arrive as serialised trees, are bound
// to the session's engine cursor and kept under a filter handle of the session.
//
// Invariant: a handle names a filter of the cursor it was made for only while that cursor keeps
// it; every use goes through the cursor's own list (an unknown filter is VUZODE_NOSUCHFILTER),
// and the handles of a cursor are forgotten when it closes or is freed.
#pragma once

#include <cstdint>

#include "app/server/server_session.h"
#include "db/engine/remote/wire_frame.h"

bool IsFilterRequest(uint16_t code);
// REQUIRES: the engine lock held, the session's engine session current.
void RunFilterRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply);
// Drops the filter handles of cursor handle.
void ForgetFilters(TServerSession& session, int32_t cursorHandle);

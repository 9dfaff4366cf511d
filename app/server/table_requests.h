// The table requests of the server: creating, deleting, renaming, emptying a table and reading
// its data header, on the session's engine cursor named by its handle (closed for the requests by
// table name, open and exclusive for emptying).
#pragma once

#include <cstdint>

#include "app/server/server_session.h"
#include "db/engine/remote/wire_frame.h"

bool IsTableRequest(uint16_t code);
// REQUIRES: the engine lock held, the session's engine session current.
void RunTableRequest(TServerSession& session, uint16_t code, TItemReader& items,
                     TFrameWriter& reply);

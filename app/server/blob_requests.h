// The BLOB requests of the server: values are opened and released on the session's engine
// cursor (REQUEST_OPENBLOB, REQUEST_FREEBLOB); their bytes travel to the client at the open and
// back with the appended or modified record (ApplyBlobData).
//
// Invariant: a value the client names by handle is written only when the record of the change
// holds that handle in a BLOB slot, so a change cannot reach a value of another record.
#pragma once

#include <cstdint>
#include <vector>

#include "app/server/server_session.h"
#include "db/engine/remote/wire_frame.h"

bool IsBlobRequest(uint16_t code);
// REQUIRES: the engine lock held, the session's engine session current.
void RunBlobRequest(TServerSession& session, uint16_t code, TItemReader& items,
                    TFrameWriter& reply);
// Reads the BLOB data of an append or modify and writes each value's bytes into the open value
// record names.
void ApplyBlobData(const TServerSession& session, TDataCursor& cursor, TItemReader& items,
                   std::vector<uint8_t>& record);

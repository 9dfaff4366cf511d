// Server callbacks: during a request the server may need its client (a table password, a
// callback filter's answer, progress of a long table operation, a record a restructuring would
// lose). It sends a message with the reply code VUZODE_REMOTECALLBACK, a one-byte kind and the
// kind's items, and, for the kinds that want one, reads the client's REQUEST_CALLBACKRESPONSE.
//
// Invariants:
//   (1) Callbacks happen only inside a request of the session (its Exchange set); outside one
//       there is nobody to ask and the operation fails with VUZODE_REMOTEINVREQUEST.
//   (2) While the server waits for a response, the client may add or remove passwords of its
//       session first (its password callback does); those requests are served and counted as
//       requests the client got the reply of; any other request is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/server/server_session.h"
#include "db/engine/filter/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/table/restructure.h"

class TFrameWriter;
class TDataCursor;

// A callback message of kind being built (reply code VUZODE_REMOTECALLBACK).
void BeginCallback(TFrameWriter& message, uint8_t kind);
// Sends the message and answers the items of the client's response (invariant 2).
std::vector<uint8_t> AskClient(TServerSession& session, TFrameWriter& message);
// Sends the message; the client sends no response.
void TellClient(TServerSession& session, TFrameWriter& message);

// Gives a cursor of the session a password callback that asks the client.
void AskClientForPasswords(TServerSession& session, TDataCursor& cursor);
// A filter callback asking the client about each record, for the filter handle given.
TFilterCallback ClientFilter(TServerSession& session, uint32_t filterHandle);
// Progress of kind told to the client (it cannot stop the work from there).
TPercentCallback ClientProgress(TServerSession& session, uint8_t kind);
// Restructuring callbacks that report progress and ask the client about each loss.
TRestructureCallbacks ClientRestructureCallbacks(TServerSession& session);

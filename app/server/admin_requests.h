// The administration requests of the server: users, databases and their users' rights, the
// settings, the log, and the sessions. Served only on the administration port and only to
// administrators (request_rights.h); the handler has checked that before.
//
// Items (after the request header; texts, 4-byte numbers, 1-byte Booleans; rights are the
// 4-byte bit set of access_rules.h):
//   | Request                          | Request items         | Reply items                  |
//   | GETUSERNAMES                     | —                     | count, each name             |
//   | ADDUSER, MODIFYUSER              | name, password, admin | —  (MODIFYUSER: an empty     |
//   |                                  |                       |     password keeps the old)  |
//   | DELETEUSER                       | name                  | —                            |
//   | GETUSER                          | name                  | name, admin, has password    |
//   | ADDDB, MODIFYDB                  | name, folder          | —                            |
//   | DELETEDB                         | name                  | —                            |
//   | GETDB                            | name                  | folder (absolute)            |
//   | GETDBUSERNAMES                   | database              | count, each user name        |
//   | ADDDBUSER, MODIFYDBUSER          | database, user, rights| —                            |
//   | DELETEDBUSER                     | database, user        | —                            |
//   | GETDBUSER                        | database, user        | rights                       |
//   | GETCONFIG                        | —                     | count, each name and value   |
//   | MODIFYCONFIG                     | name, value           | —                            |
//   | GETLOG                           | line count            | count, each line             |
//   | GETUPTIME                        | —                     | seconds                      |
//   | GETMEMORYUSAGE                   | —                     | resident kilobytes           |
//   | GETMAINPORT, GETADMINPORT        | —                     | port                         |
//   | GETMAINADDRESS, GETADMINADDRESS, | —                     | text                         |
//   | GETSERVERNAME                    |                       |                              |
//   | GETSESSIONS, GETCONNECTEDSESSIONS| —                     | count, each session number   |
//   | GETSESSIONINFO                   | session number        | user, client, peer address,  |
//   |                                  |                       | connected, admin port,       |
//   |                                  |                       | requests run                 |
//   | DISCONNECTSESSION, REMOVESESSION | session number        | —                            |
//
// Invariants: every change goes through TServerState::Change (the file first, then the
// running server) and is logged without its password; an administrator cannot disconnect or
// remove the session it works in.
#pragma once

#include <cstdint>

#include "app/server/server_session.h"
#include "app/server/server_state.h"
#include "db/engine/remote/wire_frame.h"

void RunAdminRequest(TServerState& state, TServerSession& session, uint16_t code,
                     TItemReader& items, TFrameWriter& reply);

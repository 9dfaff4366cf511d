// The requests of a remote session's directories: opening and closing a database on the
// server, asking whether a table exists and for the list of tables, transactions and table
// passwords. Each is one request and one reply (framing in wire_frame.h); a reply's error is raised
// as the server gave it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRemoteClient;

// Opens database name on the server (connecting first when needed); answers its handle.
int32_t RemoteOpenDataDir(TRemoteClient& client, std::string_view name);
void RemoteCloseDataDir(TRemoteClient& client, int32_t handle);
bool RemoteTableExists(TRemoteClient& client, int32_t handle, std::string_view name, uint8_t kind);
// REQUEST_GETTABLENAMES: the tables of the database (TableNamesInFolder on the server).
std::vector<std::string> RemoteTableNames(TRemoteClient& client, int32_t handle);
void RemoteStartTransaction(TRemoteClient& client, int32_t handle);
void RemoteCommit(TRemoteClient& client, int32_t handle, bool end, bool flush);
void RemoteRollback(TRemoteClient& client, int32_t handle);
// REQUEST_ADDPASSWORD, REQUEST_DELPASSWORD (with the text) or REQUEST_DELALLPASSWORDS.
void RemotePasswordRequest(TRemoteClient& client, uint16_t code, std::string_view password);

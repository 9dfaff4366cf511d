// Directory-level requests of a remote session (see the header).
#include "db/engine/remote/remote_directory.h"

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"

// Only this request calls Connect, so opening a database is what brings up the session's
// connection. The reply's single 32-bit item is the handle that every other request in this file
// sends first.
int32_t RemoteOpenDataDir(TRemoteClient& client, std::string_view name) {
  client.Connect();
  client.BeginRequest(REQUEST_OPENDATADIR).AddText(name);
  client.TransactChecked();
  return client.Reply().ReadValue<int32_t>();
}

void RemoteCloseDataDir(TRemoteClient& client, int32_t handle) {
  client.BeginRequest(REQUEST_CLOSEDATADIR).AddValue<int32_t>(handle);
  client.TransactChecked();
}

// The items go in the order handle, name, kind, with kind as one byte. The reply is one Boolean
// item, read as nonzero or zero.
bool RemoteTableExists(TRemoteClient& client, int32_t handle, std::string_view name, uint8_t kind) {
  TFrameWriter& request = client.BeginRequest(REQUEST_TABLEEXISTS);
  request.AddValue<int32_t>(handle);
  request.AddText(name);
  request.AddValue<uint8_t>(kind);
  client.TransactChecked();
  return client.Reply().ReadBool();
}

std::vector<std::string> RemoteTableNames(TRemoteClient& client, int32_t handle) {
  client.BeginRequest(REQUEST_GETTABLENAMES).AddValue<int32_t>(handle);
  client.TransactChecked();
  TItemReader& reply = client.Reply();
  // Read one by one: a count is no reason to reserve memory before its names arrive.
  std::vector<std::string> names;
  // The reply is a 32-bit count followed by that many text items, and a count of 0 answers an
  // empty vector. A count larger than the texts present raises VUZODE_UNCOMPRESS from ReadText
  // once the payload runs out, so no partial list reaches the caller.
  for (uint32_t n = reply.ReadValue<uint32_t>(); n > 0; --n) names.push_back(reply.ReadText());
  return names;
}

void RemoteStartTransaction(TRemoteClient& client, int32_t handle) {
  client.BeginRequest(REQUEST_STARTTXN).AddValue<int32_t>(handle);
  client.TransactChecked();
}

// After the handle, end and flush travel as two one-byte items in that order.
void RemoteCommit(TRemoteClient& client, int32_t handle, bool end, bool flush) {
  TFrameWriter& request = client.BeginRequest(REQUEST_COMMITTXN);
  request.AddValue<int32_t>(handle);
  request.AddBool(end);
  request.AddBool(flush);
  client.TransactChecked();
}

void RemoteRollback(TRemoteClient& client, int32_t handle) {
  client.BeginRequest(REQUEST_ROLLBACKTXN).AddValue<int32_t>(handle);
  client.TransactChecked();
}

void RemotePasswordRequest(TRemoteClient& client, uint16_t code, std::string_view password) {
  TFrameWriter& request = client.BeginRequest(code);
  // REQUEST_DELALLPASSWORDS carries no text item, so password is ignored for it. The other codes
  // always send the text, even when it is empty.
  if (code != REQUEST_DELALLPASSWORDS) request.AddText(password);
  client.TransactChecked();
}

// The server's requests (see the header). Each request's items are read in the order the
// client sends them; a reply lists its items after a zero code.
#include "app/server/request_handler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "app/server/admin_requests.h"
#include "app/server/cursor_requests.h"
#include "app/server/request_rights.h"
#include "app/server/server_log.h"
#include "app/server/statement_requests.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/engine.h"
#include "db/engine/session/table_file_names.h"
#include "db/errors/engine_error.h"
#include "db/storage/files/buffer_cache.h"

namespace {

// The version of this server: the engine's, 3.30.
constexpr int64_t kServerVersion = 33000;

// An error reply is the error code followed by exactly six text items in fixed order (user,
// database, table, field, index, detail), empty ones included, so the client reads them by
// position.
void ErrorReply(TFrameWriter& reply, uint16_t code, std::string_view user = {},
                std::string_view database = {}, std::string_view table = {},
                std::string_view field = {}, std::string_view index = {},
                std::string_view detail = {}) {
  reply.Begin(code);
  for (std::string_view text : {user, database, table, field, index, detail}) reply.AddText(text);
}

void ErrorReply(TFrameWriter& reply, const EVUZODEEngineError& error) {
  ErrorReply(reply, error.EngineCode(), error.ContextUser(), error.ContextDatabase(),
             error.ContextTable(), error.ContextField(), error.ContextIndex(),
             error.ContextDetail());
}

// An unknown handle is refused with VUZODE_REMOTEINVREQUEST and the handle number in the detail.
TDataDirectory& DirectoryOf(TServerSession& session, int32_t handle) {
  const auto it = session.Directories.find(handle);
  if (it == session.Directories.end()) {
    RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                     "unknown directory handle " + std::to_string(handle));
  }
  return *it->second;
}

}  // namespace

// Returns false when the connection must close (logout, or a session taken over by another
// connection); otherwise a reply is always made, an error reply included.
bool TRequestHandler::Handle(TConnectionState& connection, uint16_t code,
                             std::span<const uint8_t> items, TFrameWriter& reply, bool& compress) {
  // Compression is off until the session, and so its setting, is known.
  compress = false;
  TItemReader reader(items);
  try {
    // Connect and reconnect are served before any session exists, since they are what give the
    // connection one.
    if (code == REQUEST_CONNECTPARAMS) {
      Connect(connection, reader, reply);
      return true;
    }
    if (code == REQUEST_RECONNECT) {
      Reconnect(connection, reader, reply);
      return true;
    }
    if (!connection.Session) {
      spdlog::warn("refused {} from {}: not connected", RequestName(code), connection.PeerAddress);
      ErrorReply(reply, VUZODE_REMOTEINVREQUEST, {}, {}, {}, {}, {}, "not connected");
      return true;
    }
    TServerSession& session = *connection.Session;
    // The session lock is held for the rest of the request, so two connections cannot run requests
    // of the same session at once.
    std::lock_guard<std::mutex> guard(session.Lock);
    // A connection that lost the session by a reconnect elsewhere keeps an old generation and is
    // closed without a reply.
    if (session.Generation != connection.Generation) {
      // Another connection took the session back; this one is stale.
      connection.Closing = true;
      return false;
    }
    compress = !session.Uncompressed;
    // Logout removes the session from the registry and closes the connection without a reply.
    if (code == REQUEST_LOGOUT) {
      connection.Closing = true;
      sessions_.Remove(session.Number);
      return false;
    }
    // The resend flag is cleared before the check, so only the first request after a reconnect can
    // be served again. A request equal in code and bytes to the last one then gets the saved reply
    // without running twice, so for example a commit is not repeated.
    const bool resend = session.ResendPossible;
    session.ResendPossible = false;
    if (resend && code == session.LastRequestCode &&
        std::equal(items.begin(), items.end(), session.LastRequest.begin(),
                   session.LastRequest.end())) {
      const std::span<const uint8_t> kept = session.LastReply;
      reply.Begin(session.LastReplyCode);
      for (TItemReader again(kept); !again.AtEnd();) reply.AddItem(again.NextItem());
      return true;
    }
    try {
      // Exchange points at the connection's exchange only while the request runs and is cleared on
      // every path out.
      session.Exchange = connection.Exchange ? &connection.Exchange : nullptr;
      Run(connection, session, code, reader, reply);
      session.Exchange = nullptr;
    } catch (const EVUZODEEngineError& error) {
      session.Exchange = nullptr;
      ErrorReply(reply, error);
    } catch (const std::exception& error) {
      session.Exchange = nullptr;
      ErrorReply(reply, VUZODE_REMOTEUNKNOWN, {}, {}, {}, {}, {}, error.what());
    }
    // The count and the saved request and reply are updated for failed requests too, since their
    // error replies are what a resend must repeat; Reconnect compares this count with the
    // client's.
    ++session.RequestsRun;
    session.LastRequestCode = code;
    session.LastRequest.assign(items.begin(), items.end());
    session.LastReplyCode = reply.Code();
    const std::span<const uint8_t> made = reply.Items();
    session.LastReply.assign(made.begin(), made.end());
  } catch (const EVUZODEEngineError& error) {
    ErrorReply(reply, error);
  } catch (const std::exception& error) {
    ErrorReply(reply, VUZODE_REMOTEUNKNOWN, {}, {}, {}, {}, {}, error.what());
  }
  return true;
}

// A connection that already had a session detaches from it before a fresh one is created.
void TRequestHandler::Connect(TConnectionState& connection, TItemReader& items,
                              TFrameWriter& reply) {
  const int64_t version = items.ReadValue<int64_t>();
  const bool uncompressed = items.ReadBool();
  const std::string clientName = items.ReadText();
  // The thread id is read only to step past it.
  items.ReadValue<uint32_t>();  // the client's thread id: for the server's log only
  if (connection.Session) {
    sessions_.Detach(*connection.Session, connection.Generation);
  }
  connection.Session = sessions_.Create(clientName, connection.PeerAddress);
  connection.Generation = connection.Session->Generation;
  connection.Session->Uncompressed = uncompressed;
  connection.Session->ClientVersion = version;
  connection.Session->AdminPort = connection.Admin;
  connection.Session->CloseConnection = connection.Close;
  // Records are small on average; the count cap follows the bytes (32 bytes a record).
  connection.Session->Engine->SetBufferSettings(
      config_.DataCacheBytes, std::max(kDefaultMaxCachedRecords, config_.DataCacheBytes / 32),
      config_.IndexCacheBytes, kDefaultBlobCacheBytes, kDefaultMaxCachedBlocks);
  // The reply carries the session number a later reconnect names, then the server's version.
  reply.Begin(0);
  reply.AddValue<uint32_t>(connection.Session->Number);
  reply.AddValue<int64_t>(kServerVersion);
}

void TRequestHandler::Reconnect(TConnectionState& connection, TItemReader& items,
                                TFrameWriter& reply) {
  // The client's version is read only to step past it; a reclaimed session keeps the version of
  // its connect.
  items.ReadValue<int64_t>();
  const uint32_t number = items.ReadValue<uint32_t>();
  const bool uncompressed = items.ReadBool();
  const std::string clientName = items.ReadText();
  items.ReadValue<uint32_t>();
  // The user is optional; without it an empty name goes to Reclaim.
  const std::string user = items.AtEnd() ? std::string() : items.ReadText();
  // Our own additions after the user (invariant 3 of the sessions): the client's count of
  // replies and whether the request it resends may have reached us.
  std::optional<uint32_t> repliesSeen;
  bool maySent = false;
  // The count and the flag come as a pair; a client sending neither gets a reply with no items.
  if (!items.AtEnd()) {
    repliesSeen = items.ReadValue<uint32_t>();
    maySent = items.ReadBool();
  }
  uint16_t refusal = 0;
  // When Reclaim refuses, it leaves the error code in refusal, which becomes the error reply.
  std::shared_ptr<TServerSession> session =
      sessions_.Reclaim(number, clientName, user, connection.PeerAddress, refusal);
  if (!session) {
    spdlog::warn("refused REQUEST_RECONNECT of session {} to user {} from {}", number,
                 Printable(user), connection.PeerAddress);
    ErrorReply(reply, refusal, user, {}, {}, {}, {}, "reconnect refused");
    return;
  }
  // A different session this connection held is detached first; reclaiming the session it already
  // holds keeps it.
  if (connection.Session && connection.Session != session) {
    sessions_.Detach(*connection.Session, connection.Generation);
  }
  // Taken under the session lock, since a stale connection may still be running a request of it.
  std::lock_guard<std::mutex> guard(session->Lock);
  session->Uncompressed = uncompressed;
  session->CloseConnection = connection.Close;
  connection.Session = session;
  connection.Generation = session->Generation;
  reply.Begin(0);
  if (repliesSeen) {
    // A resend is possible only when the client says its request may have been sent and the server
    // ran exactly one more request than the client saw replies: client saw 7, server ran 8, so the
    // eighth reply was lost. If the server ran 7, the request never arrived and runs normally.
    session->ResendPossible = maySent && *repliesSeen + 1 == session->RequestsRun;
    reply.AddValue<uint32_t>(session->RequestsRun);
    reply.AddBool(session->ResendPossible);
  }
}

void TRequestHandler::Run(const TConnectionState& connection, TServerSession& session,
                          uint16_t code, TItemReader& items, TFrameWriter& reply) {
  // Login is the one request served before login and without a rights check.
  if (code == REQUEST_LOGIN) return Login(connection, session, items, reply);
  if (!session.LoggedIn) {
    spdlog::warn("refused {} from {}: not logged in", RequestName(code), connection.PeerAddress);
    ErrorReply(reply, VUZODE_REMOTENOTAUTH, {}, {}, {}, {}, {}, "not logged in");
    return;
  }
  Authorize(connection, session, code, items);
  const TRequestScope scope = RuleOf(code).Scope;
  // Administration requests run without the engine lock and without the session's engine session
  // current.
  if (scope == TRequestScope::kAdmin || scope == TRequestScope::kAdminDatabase) {
    return RunAdminRequest(state_, session, code, items, reply);
  }
  // The engine session is made current under the engine lock and cleared again whether the request
  // returns or throws.
  std::lock_guard<std::recursive_mutex> engine(EngineLock());
  SetCurrentEngineSession(session.Engine.get());
  try {
    RunDirectory(session, code, items, reply);
  } catch (...) {
    SetCurrentEngineSession(nullptr);
    throw;
  }
  SetCurrentEngineSession(nullptr);
}

void TRequestHandler::RunDirectory(TServerSession& session, uint16_t code, TItemReader& items,
                                   TFrameWriter& reply) {
  TDataSession& engine = *session.Engine;
  switch (code) {
    // Five or six items: the six-item form has the lock protocol at index 4, and progress steps is
    // always the last item. Bytes must be one byte and words two, low byte first: 0x10 0x27 gives
    // 10000; any other length is refused with VUZODE_UNCOMPRESS.
    case REQUEST_SESSIONPARAMS: {
      std::vector<std::span<const uint8_t>> values;
      while (!items.AtEnd()) values.push_back(items.NextItem());
      if (values.size() != 5 && values.size() != 6) {
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                         "session settings need 5 or 6 items");
      }
      auto byte = [&](size_t i) -> uint8_t {
        if (values[i].size() != 1) RaiseEngineError(VUZODE_UNCOMPRESS);
        return values[i][0];
      };
      auto word = [&](size_t i) -> uint16_t {
        if (values[i].size() != 2) RaiseEngineError(VUZODE_UNCOMPRESS);
        return static_cast<uint16_t>(values[i][0] | (values[i][1] << 8));
      };
      engine.SetForceBufferFlush(byte(0) != 0);
      engine.SetStrictChangeDetection(byte(1) != 0);
      engine.SetLockRetryCount(byte(2));
      engine.SetLockWaitTime(word(3));
      if (values.size() == 6) engine.SetLockProtocol(byte(4));
      engine.SetProgressSteps(word(values.size() - 1));
      reply.Begin(0);
      return;
    }
    // Databases the user has no right on are left out of the list, not refused.
    case REQUEST_GETDBNAMES: {
      // The databases the user has any right on.
      const std::shared_ptr<const TServerConfig> current = state_.Current();
      std::vector<std::string> names;
      for (const auto& [key, database] : current->Rules.Databases) {
        if (current->Rules.RightsOf(session.User, database.Name) != 0) {
          names.push_back(database.Name);
        }
      }
      reply.Begin(0);
      reply.AddValue<uint32_t>(static_cast<uint32_t>(names.size()));
      for (const std::string& name : names) reply.AddText(name);
      return;
    }
    case REQUEST_OPENDATADIR: {
      const std::string name = items.ReadText();
      const std::shared_ptr<const TServerConfig> current = state_.Current();
      const TDatabaseEntry* database = current->Rules.Database(name);
      if (database == nullptr) {
        RaiseEngineError(VUZODE_REMOTENODB, {}, session.User, name);
      }
      // The session keeps a pointer to the engine's directory under a fresh handle from its
      // counter.
      TDataDirectory& directory = engine.OpenDirectory(name, database->Folder);
      const int32_t handle = session.NextHandle++;
      session.Directories[handle] = &directory;
      reply.Begin(0);
      reply.AddValue<int32_t>(handle);
      return;
    }
    // The handle is forgotten first; when it was the directory's last use, the cursors on that
    // directory are erased and its statements freed before the engine closes it.
    case REQUEST_CLOSEDATADIR: {
      const int32_t handle = items.ReadValue<int32_t>();
      TDataDirectory& directory = DirectoryOf(session, handle);
      session.Directories.erase(handle);
      if (directory.UseCount() == 1) {
        // The directory goes with its last handle: its cursors must go first.
        std::erase_if(session.Cursors,
                      [&](const auto& entry) { return &entry.second->Directory() == &directory; });
        FreeStatementsOf(session, directory);
      }
      engine.CloseDirectory(&directory);
      reply.Begin(0);
      return;
    }
    case REQUEST_TABLEEXISTS: {
      TDataDirectory& directory = DirectoryOf(session, items.ReadValue<int32_t>());
      const std::string name = items.ReadText();
      // The table kind is passed to the directory unchanged.
      const uint8_t kind = items.ReadValue<uint8_t>();
      const bool exists = directory.TableExists(name, kind);
      reply.Begin(0);
      reply.AddBool(exists);
      return;
    }
    // The names are those found in the directory's folder.
    case REQUEST_GETTABLENAMES: {
      const std::vector<std::string> names =
          TableNamesInFolder(DirectoryOf(session, items.ReadValue<int32_t>()).Path());
      reply.Begin(0);
      reply.AddValue<uint32_t>(static_cast<uint32_t>(names.size()));
      for (const std::string& name : names) reply.AddText(name);
      return;
    }
    case REQUEST_STARTTXN:
      DirectoryOf(session, items.ReadValue<int32_t>()).StartTransaction();
      reply.Begin(0);
      return;
    case REQUEST_COMMITTXN: {
      TDataDirectory& directory = DirectoryOf(session, items.ReadValue<int32_t>());
      // Both flags go to Commit in the order received: end first, then flush.
      const bool end = items.ReadBool();
      const bool flush = items.ReadBool();
      directory.Commit(end, flush);
      reply.Begin(0);
      return;
    }
    case REQUEST_ROLLBACKTXN:
      DirectoryOf(session, items.ReadValue<int32_t>()).Rollback();
      reply.Begin(0);
      return;
    case REQUEST_ADDPASSWORD:
      engine.AddPassword(items.ReadText());
      reply.Begin(0);
      return;
    case REQUEST_DELPASSWORD:
      engine.RemovePassword(items.ReadText());
      reply.Begin(0);
      return;
    case REQUEST_DELALLPASSWORDS:
      engine.RemoveAllPasswords();
      reply.Begin(0);
      return;
    // Requests of no case here go to the statement group, then the cursor group, which gets the
    // configured total reply size as its cap; anything else is refused as not served.
    default:
      if (IsStatementRequest(code)) return RunStatementRequest(session, code, items, reply);
      if (IsCursorRequest(code)) {
        return RunCursorRequest(session, code, items, reply, config_.Limits.MaxTotal);
      }
      RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                       "request " + std::to_string(code) + " is not served");
  }
}

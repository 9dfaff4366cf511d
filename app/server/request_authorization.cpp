// Login and the rights check of every request (invariant 4 of request_handler.h).
#include <spdlog/spdlog.h>

#include "app/server/request_handler.h"
#include "app/server/request_rights.h"
#include "app/server/server_log.h"
#include "app/server/statement_requests.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/table_file_names.h"
#include "db/errors/engine_error.h"
#include "db/sql/statements/data_query.h"

namespace {

// The database of the handle of scope in session, or null for a handle the session does not
// have (the request itself then refuses it).
const std::string* DatabaseOfHandle(const TServerSession& session, TRequestScope scope,
                                    int32_t handle) {
  // Each scope looks in its own map: a directory handle gives its database directly, a cursor or
  // statement handle gives the database of its directory. Any scope that is neither directory nor
  // cursor is looked up as a statement handle.
  if (scope == TRequestScope::kDirectory) {
    const auto it = session.Directories.find(handle);
    return it == session.Directories.end() ? nullptr : &it->second->DatabaseName();
  }
  if (scope == TRequestScope::kCursor) {
    const auto it = session.Cursors.find(handle);
    return it == session.Cursors.end() ? nullptr : &it->second->Directory().DatabaseName();
  }
  const auto it = session.Statements.find(handle);
  return it == session.Statements.end() ? nullptr : &it->second->Directory->DatabaseName();
}

// The table name a request carries right after its handle, if it carries one.
std::optional<std::string> TableNameOf(uint16_t code, TItemReader items) {
  // The reader is taken by value, so reading the name here leaves the caller's reader untouched.
  switch (code) {
    case REQUEST_OPENCURSOR:
    case REQUEST_TABLEEXISTS:
    case REQUEST_CREATETABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_GETDATAHEADER:
      return items.ReadText();
    case REQUEST_RENAMETABLE: {
      std::string name = items.ReadText();
      items.NextItem();  // in-memory
      const std::string renamed = items.ReadText();
      // For a rename the new name is returned when it carries a folder, so a rename into another
      // folder is caught; otherwise the old name is checked.
      return HasPath(renamed) ? renamed : name;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void TRequestHandler::Login(const TConnectionState& connection, TServerSession& session,
                            TItemReader& items, TFrameWriter& reply) {
  const std::string user = items.ReadText();
  const std::string password = items.ReadText();
  // A failed login clears LoggedIn, so a wrong second login also ends the login that came before
  // it.
  if (!state_.Current()->Rules.CheckLogin(user, password)) {
    session.LoggedIn = false;
    spdlog::warn("refused REQUEST_LOGIN of user {} from {}: wrong user name or password",
                 Printable(user), connection.PeerAddress);
    RaiseEngineError(VUZODE_REMOTEINVLOGIN, {}, user);
  }
  session.User = user;
  session.LoggedIn = true;
  spdlog::info("session {} started: user {} from {} (client {}){}", session.Number, user,
               connection.PeerAddress, Printable(session.ClientName),
               connection.Admin ? " on the administration port" : "");
  reply.Begin(0);
}

void TRequestHandler::Authorize(const TConnectionState& connection, TServerSession& session,
                                uint16_t code, TItemReader items) {
  // Items arrive by value: reading the database name or handle here does not move the reader the
  // request itself will use.
  const TRequestRule rule = RuleOf(code);
  const std::shared_ptr<const TServerConfig> current = state_.Current();
  const TAccessRules& rules = current->Rules;
  std::string database;
  // The refusal is logged with the database known so far (empty before one is read), then raised
  // with the request's name and the reason as detail.
  auto refuse = [&](uint16_t error, const std::string& reason) {
    spdlog::warn("refused {} to user {} from {}{}{}: {}", RequestName(code), session.User,
                 connection.PeerAddress, database.empty() ? "" : " on database ",
                 Printable(database), reason);
    RaiseEngineError(error, {}, session.User, database, {}, {}, {},
                     std::string(RequestName(code)) + ": " + reason);
  };
  // Administration requests are refused on the ordinary port. On the administration port an
  // administrator passes, and for a database-scoped one a user holding kRightAdminister on the
  // named database passes too.
  if (rule.Scope == TRequestScope::kAdmin || rule.Scope == TRequestScope::kAdminDatabase) {
    if (!connection.Admin) {
      refuse(VUZODE_REMOTENOTADMIN, "administration is served on the administration port only");
    }
    if (rules.IsAdmin(session.User)) return;
    // A database-scoped administration request that carries no database name is left to
    // administrators only.
    if (rule.Scope == TRequestScope::kAdminDatabase && !items.AtEnd()) {
      database = items.ReadText();
      if (rules.RightsOf(session.User, database) & kRightAdminister) return;
    }
    refuse(VUZODE_REMOTENOTADMIN, "not an administrator");
  }
  // Open and session requests need no right and pass on either port; every other request is
  // refused on the administration port.
  if (rule.Scope == TRequestScope::kOpen || rule.Scope == TRequestScope::kSession) return;
  if (connection.Admin) {
    refuse(VUZODE_REMOTEINVREQUEST, "the administration port serves administration only");
  }
  uint32_t needed = rule.Right;
  // Database-scoped requests name the database first; others carry a handle whose database is
  // looked up.
  if (rule.Scope == TRequestScope::kDatabase) {
    database = items.ReadText();
    // An unknown database: the open itself answers that it does not exist.
    if (rules.Database(database) == nullptr) return;
  } else {
    const int32_t handle = items.ReadValue<int32_t>();
    const std::string* name = DatabaseOfHandle(session, rule.Scope, handle);
    // The in-memory database is the session's own scratch (the results of its statements):
    // nothing of anyone else is there.
    if (name == nullptr || UpperName(*name) == "MEMORY") return;
    database = *name;
    // A statement needs, besides the request's own right, the right of each query's kind ORed in:
    // for example a read rule plus a query whose kind needs write requires both bits.
    if (code == REQUEST_EXECUTESTMT) {
      for (const auto& query : session.Statements.at(handle)->Statement->Queries()) {
        needed |= StatementKindRight(query->Kind);
        // A query is outside when its target or any source table has a folder, or when a source
        // names a database that is neither empty, in-memory nor MEMORY.
        bool outside = HasPath(query->TargetTable);
        for (const auto& source : query->SourceTables) {
          outside = outside || HasPath(source->TableName) ||
                    !(source->DatabaseName.empty() || source->InMemory ||
                      UpperName(source->DatabaseName) == "MEMORY");
        }
        if (outside) {
          refuse(VUZODE_REMOTENOTAUTH, "a table of another folder reaches outside the database");
        }
      }
    }
  }
  // No right at all gives its own message; otherwise every needed bit must be present, so read
  // alone against read plus write is refused with the missing set named.
  const uint32_t rights = rules.RightsOf(session.User, database);
  if (rights == 0) refuse(VUZODE_REMOTENOTAUTH, "no rights on the database");
  if ((rights & needed) != needed) refuse(VUZODE_REMOTENOTAUTH, "needs " + RightsText(needed));
  // For set-to-cursor the second cursor, read with the first handle's scope, needs read right on
  // its own database unless it is in MEMORY; the table-name check below is not reached.
  if (code == REQUEST_SETTOCURSOR) {
    // The other cursor (after the position's three items) is read too, maybe in another
    // database.
    for (int position = 0; position < 3; ++position) items.NextItem();
    const std::string* other = DatabaseOfHandle(session, rule.Scope, items.ReadValue<int32_t>());
    if (other != nullptr && UpperName(*other) != "MEMORY" &&
        !(rules.RightsOf(session.User, *other) & kRightRead)) {
      database = *other;
      refuse(VUZODE_REMOTENOTAUTH, "needs read");
    }
    return;
  }
  // A table named with a folder would be opened there, outside the database's folder.
  if (const std::optional<std::string> table = TableNameOf(code, items); table && HasPath(*table)) {
    refuse(VUZODE_REMOTENOTAUTH, "a table name with a folder reaches outside the database");
  }
}

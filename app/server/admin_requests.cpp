// The server's administration requests (see the header).
#include "app/server/admin_requests.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "app/server/server_log.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

namespace {

// Writes the reply shape "count, each text": the count as a 4-byte number first, then every text
// in order; an empty list gives just a count of 0.
void AddTexts(TFrameWriter& reply, const std::vector<std::string>& texts) {
  reply.AddValue<uint32_t>(static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) reply.AddText(text);
}

// The second field of /proc/self/statm is the resident size in pages, so it is scaled by the page
// size and divided by 1024. For example, 2500 pages of 4096 bytes give 10240000 bytes, which is
// 10000 kilobytes. If the file cannot be read, the extraction fails, resident stays 0 and the
// answer is 0.
uint32_t ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  statm >> size >> resident;
  return static_cast<uint32_t>(resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024);
}

// Runs a change of the configuration and logs it (never with a password).
void Change(TServerState& state, const TServerSession& session, uint16_t code,
            const std::string& what, const TConfigFileEditor::TChange& change) {
  // The editor and the state report refusals (an unknown user, a duplicate database, a bad
  // setting) as std::runtime_error. Their message becomes the detail of a VUZODE_REMOTEINVREQUEST,
  // so the administrator sees the reason. The log line below is reached only after a change that
  // succeeded.
  try {
    state.Change(change);
  } catch (const std::runtime_error& e) {
    RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, e.what());
  }
  // The logged text is built by the caller from names, flags and values only, so a password never
  // reaches the log.
  spdlog::info("{} by user {} from {}: {}", RequestName(code), session.User, session.PeerAddress,
               Printable(what));
}

// Reads the session number item and refuses the number of the session making this request.
uint32_t SessionNumber(const TServerSession& session, TItemReader& items) {
  const uint32_t number = items.ReadValue<uint32_t>();
  if (number == session.Number) {
    RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                     "the session of this request cannot be taken away");
  }
  return number;
}

}  // namespace

// The configuration is taken once as a shared snapshot, so every read in one request sees the same
// rules even if another administrator changes them meanwhile. Changes go through state.Change and
// not through this snapshot.
void RunAdminRequest(TServerState& state, TServerSession& session, uint16_t code,
                     TItemReader& items, TFrameWriter& reply) {
  const std::shared_ptr<const TServerConfig> config = state.Current();
  const TAccessRules& rules = config->Rules;
  // An unknown user is raised with VUZODE_REMOTENODBUSER and no database context. An unknown
  // database is raised with VUZODE_REMOTENODB and its name as the database context.
  auto unknown = [&](const std::string& what, const std::string& name) {
    RaiseEngineError(what == "user" ? VUZODE_REMOTENODBUSER : VUZODE_REMOTENODB, {}, session.User,
                     what == "user" ? "" : name, {}, {}, {}, "no " + what + " " + name);
  };
  // The success reply is begun before the switch; each case only appends its items.
  reply.Begin(0);
  switch (code) {
    case REQUEST_GETUSERNAMES: {
      std::vector<std::string> names;
      // Names are taken from the entries themselves, in the order of the Users map.
      for (const auto& [key, user] : rules.Users) names.push_back(user.Name);
      AddTexts(reply, names);
      return;
    }
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER: {
      const std::string name = items.ReadText();
      const std::string password = items.ReadText();
      const bool admin = items.ReadBool();
      const bool create = code == REQUEST_ADDUSER;
      // Only an added user must bring a password. For MODIFYUSER an empty password becomes an
      // empty optional, and SetUser then keeps the stored hash. The admin flag is always passed,
      // so it is always rewritten.
      if (create && password.empty()) {
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                         "a new user needs a password");
      }
      std::optional<std::string> given;
      if (!password.empty()) given = password;
      Change(state, session, code, name + (admin ? " (administrator)" : ""),
             [&](TConfigDocument& document) { document.SetUser(name, create, given, admin); });
      return;
    }
    case REQUEST_DELETEUSER: {
      const std::string name = items.ReadText();
      Change(state, session, code, name,
             [&](TConfigDocument& document) { document.RemoveUser(name); });
      return;
    }
    case REQUEST_GETUSER: {
      const std::string name = items.ReadText();
      const TUserEntry* user = rules.User(name);
      if (user == nullptr) unknown("user", name);
      // The reply says only whether a password hash exists, never the hash.
      reply.AddText(user->Name);
      reply.AddBool(user->Admin);
      reply.AddBool(!user->PasswordHash.empty());
      return;
    }
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      const std::string name = items.ReadText();
      const std::string folder = items.ReadText();
      // The editor refuses an ADDDB whose name exists already and a MODIFYDB whose name does not,
      // comparing names regardless of case.
      const bool create = code == REQUEST_ADDDB;
      Change(state, session, code, name + " = " + folder,
             [&](TConfigDocument& document) { document.SetDatabase(name, create, folder); });
      return;
    }
    case REQUEST_DELETEDB: {
      const std::string name = items.ReadText();
      Change(state, session, code, name,
             [&](TConfigDocument& document) { document.RemoveDatabase(name); });
      return;
    }
    case REQUEST_GETDB: {
      const std::string name = items.ReadText();
      const TDatabaseEntry* database = rules.Database(name);
      if (database == nullptr) unknown("database", name);
      reply.AddText(database->Folder);
      return;
    }
    case REQUEST_GETDBUSERNAMES: {
      const std::string name = items.ReadText();
      const TDatabaseEntry* database = rules.Database(name);
      if (database == nullptr) unknown("database", name);
      std::vector<std::string> names;
      for (const auto& [key, user] : rules.Users) {
        // A user is listed when RightsOf answers nonzero rights on this database.
        if (rules.RightsOf(user.Name, name) != 0) names.push_back(user.Name);
      }
      AddTexts(reply, names);
      return;
    }
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER:
    case REQUEST_DELETEDBUSER: {
      const std::string database = items.ReadText();
      const std::string user = items.ReadText();
      // DELETEDBUSER carries no rights item and is treated as setting rights 0, which makes
      // SetDatabaseUser drop the user's entry. Any bit outside kAllRights is refused before
      // anything is changed.
      const uint32_t rights = code == REQUEST_DELETEDBUSER ? 0 : items.ReadValue<uint32_t>();
      if (rights & ~kAllRights) {
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, database, {}, {}, {},
                         "unknown rights");
      }
      Change(state, session, code, user + " on " + database + ": " + RightsText(rights),
             [&](TConfigDocument& document) { document.SetDatabaseUser(database, user, rights); });
      return;
    }
    case REQUEST_GETDBUSER: {
      const std::string database = items.ReadText();
      const std::string user = items.ReadText();
      // Both the database and the user must exist; a known pair with no rights answers 0.
      if (rules.Database(database) == nullptr) unknown("database", database);
      if (rules.User(user) == nullptr) unknown("user", user);
      reply.AddValue<uint32_t>(rules.RightsOf(user, database));
      return;
    }
    case REQUEST_GETCONFIG: {
      const auto settings = ConfigSettings(*config);
      reply.AddValue<uint32_t>(static_cast<uint32_t>(settings.size()));
      for (const auto& [name, value] : settings) {
        reply.AddText(name);
        reply.AddText(value);
      }
      return;
    }
    case REQUEST_MODIFYCONFIG: {
      const std::string name = items.ReadText();
      const std::string value = items.ReadText();
      Change(state, session, code, name + " = " + value,
             [&](TConfigDocument& document) { document.SetSetting(name, value); });
      return;
    }
    case REQUEST_GETLOG:
      // At most 10000 lines: a reply stays far below any client's frame limit.
      AddTexts(reply,
               ServerLogTail(config->LogFile, std::min(items.ReadValue<uint32_t>(), 10000u)));
      return;
    case REQUEST_GETUPTIME:
      // Uptime uses the steady clock since the server's start, so changes of the wall clock do not
      // affect it. It is truncated to whole seconds.
      reply.AddValue<uint32_t>(
          static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now() - state.Started())
                                    .count()));
      return;
    case REQUEST_GETMEMORYUSAGE:
      reply.AddValue<uint32_t>(ResidentKilobytes());
      return;
    case REQUEST_GETMAINPORT:
      // The ports come from the server state, while the addresses and the name come from the
      // configuration snapshot.
      reply.AddValue<uint32_t>(state.MainPort);
      return;
    case REQUEST_GETADMINPORT:
      reply.AddValue<uint32_t>(state.AdminPort);
      return;
    case REQUEST_GETMAINADDRESS:
      reply.AddText(config->Address);
      return;
    case REQUEST_GETADMINADDRESS:
      reply.AddText(config->AdminAddress);
      return;
    case REQUEST_GETSERVERNAME:
      reply.AddText(config->ServerName);
      return;
    case REQUEST_GETSESSIONS:
    case REQUEST_GETCONNECTEDSESSIONS: {
      std::vector<uint32_t> numbers;
      // GETSESSIONS takes every listed session; GETCONNECTEDSESSIONS only the attached ones. The
      // numbers are gathered first so that their count can precede them.
      for (const auto& other : state.Sessions().List()) {
        if (code == REQUEST_GETSESSIONS || other->Attached) numbers.push_back(other->Number);
      }
      reply.AddValue<uint32_t>(static_cast<uint32_t>(numbers.size()));
      for (uint32_t number : numbers) reply.AddValue<uint32_t>(number);
      return;
    }
    case REQUEST_GETSESSIONINFO: {
      const std::shared_ptr<TServerSession> other =
          state.Sessions().Find(items.ReadValue<uint32_t>());
      if (!other)
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                         "no such session");
      // Our own session's lock is held already.
      std::unique_lock<std::mutex> guard;
      // The guard stays locked until the return, so all six items come from one consistent view of
      // the other session.
      if (other.get() != &session) guard = LockSessionBriefly(*other);
      reply.AddText(other->User);
      reply.AddText(other->ClientName);
      reply.AddText(other->PeerAddress);
      reply.AddBool(other->Attached);
      reply.AddBool(other->AdminPort);
      reply.AddValue<uint32_t>(other->RequestsRun);
      return;
    }
    case REQUEST_DISCONNECTSESSION:
    case REQUEST_REMOVESESSION: {
      const uint32_t number = SessionNumber(session, items);
      bool found = false;
      try {
        // Disconnect and Drop both answer whether the number was found. Their runtime_error
        // refusals become VUZODE_REMOTEINVREQUEST like the configuration changes above.
        found = code == REQUEST_DISCONNECTSESSION ? state.Sessions().Disconnect(number)
                                                  : state.Sessions().Drop(number);
      } catch (const std::runtime_error& e) {
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, e.what());
      }
      if (!found) {
        RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                         "no such session");
      }
      // Only a session change that succeeded is logged, together with the session number.
      spdlog::info("{} by user {} from {}: session {}", RequestName(code), session.User,
                   session.PeerAddress, number);
      return;
    }
    default:
      // Any other code that reaches this function is refused by its request name.
      RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {},
                       std::string(RequestName(code)) + " is not served");
  }
}

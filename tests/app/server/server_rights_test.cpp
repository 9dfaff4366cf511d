// The server's rights and administration, driving its request handler directly (no sockets):
// every request of the catalogue refused before login and to a user whose rights were taken
// away, each right opening exactly its own statements, administration only on its port and to
// administrators, and no password in the configuration file or the log after changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/server/request_handler.h"
#include "app/server/server_log.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/engine.h"
#include "db/errors/engine_error_codes.h"
#include "db/sql/execution/select_runner.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace {

// This is also TReply's default Code, so it stays when Handle returns false and nothing was
// replied.
constexpr uint16_t kClosed = 0xFFFF;  // the handler ended the connection without a reply

struct TReply {
  uint16_t Code = kClosed;
  std::vector<uint8_t> Items;
  TItemReader Reader() const { return TItemReader(Items); }
  // The i-th text of an error reply (0 user, 1 database, ..., 5 detail).
  std::string Text(int i) const {
    TItemReader reader = Reader();
    for (int skipped = 0; skipped < i; ++skipped) reader.NextItem();
    return reader.ReadText();
  }
};

// The users of the database "data" and their rights; each one's password is its name + "-pw".
const std::vector<std::pair<std::string, std::string>> kUsers = {
    {"owner", R"("read", "insert", "update", "delete", "ddl")"},
    {"reader", R"("read")"},
    {"inserter", R"("insert")"},
    {"updater", R"("update")"},
    {"deleter", R"("delete")"},
    {"builder", R"("ddl")"},
    {"dbadmin", R"("administer")"},
};

// Each test gets a fresh scratch folder and a configuration file written there. The file is
// loaded, the log is started, and a handler is built over a session table. Requests go straight to
// Handle, with TConnectionState standing in for a connection.
class ServerRights : public ::testing::Test {
 protected:
  struct TClient {
    TConnectionState State;
  };

  // The engine and the SELECT runner are started once for the whole suite, before any SetUp.
  static void SetUpTestSuite() {
    StartEngine();
    InstallSelectRunner();
  }

  void SetUp() override {
    std::filesystem::create_directories(folder_.Path() + "/data");
    std::filesystem::create_directories(folder_.Path() + "/other");
    std::ofstream config(ConfigPath());
    // The database other gives owner read and ddl only. The database data lists every user of
    // kUsers with its rights. stranger has a password but no database, and root is the only server
    // administrator.
    config << "log_file = \"server.log\"\n[databases.other]\nfolder = \"other\"\n"
           << "[databases.other.users]\nowner = [\"read\", \"ddl\"]\n"
           << "[databases.data]\nfolder = \"data\"\n[databases.data.users]\n";
    for (const auto& [user, rights] : kUsers) config << user << " = [" << rights << "]\n";
    for (const auto& [user, rights] : kUsers) {
      config << "[users." << user << "]\npassword_hash = \"" << remote_test::TestHash(user + "-pw")
             << "\"\n";
    }
    config << "[users.stranger]\npassword_hash = \"" << remote_test::TestHash("stranger-pw")
           << "\"\n[users.root]\nadmin = true\npassword_hash = \""
           << remote_test::TestHash("root-pw") << "\"\n";
    config.close();
    // The configuration is loaded from the file, so administration changes are written back to
    // server.toml. The last test reloads it to see them.
    config_ = LoadServerConfig(ConfigPath());
    StartServerLog(config_);
    handler_.emplace(config_, sessions_);
  }

  std::string ConfigPath() const { return folder_.Path() + "/server.toml"; }
  std::string FileText(const std::string& name) const {
    std::ifstream in(folder_.Path() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The argument type decides the item: strings become text, bool becomes a flag, and anything
  // else a fixed-width value of its own type. So int32_t{-1} and uint32_t{1} give items of
  // different kinds.
  static void Add(TFrameWriter& request, const std::string& text) { request.AddText(text); }
  static void Add(TFrameWriter& request, const char* text) { request.AddText(text); }
  static void Add(TFrameWriter& request, bool flag) { request.AddBool(flag); }
  template <typename T>
  static void Add(TFrameWriter& request, T value) {
    request.AddValue<T>(value);
  }
  template <typename... T>
  TReply Call(TClient& client, uint16_t code, const T&... items) {
    TFrameWriter request;
    request.Begin(code);
    (Add(request, items), ...);
    // The items are copied into a vector because Handle takes them in that form.
    const std::span<const uint8_t> sent = request.Items();
    const std::vector<uint8_t> copy(sent.begin(), sent.end());
    TFrameWriter reply;
    bool compress = false;
    TReply answer;
    // Handle returns false when it ends the connection. In that case answer keeps kClosed.
    if (handler_->Handle(client.State, code, copy, reply, compress)) {
      const std::span<const uint8_t> made = reply.Items();
      answer = {reply.Code(), {made.begin(), made.end()}};
    }
    return answer;
  }

  // admin marks a connection as made on the administration port. Exchange answers every progress
  // callback with a callback response holding false.
  TClient Connected(bool admin) {
    TClient client;
    client.State.PeerAddress = "127.0.0.1";
    client.State.Admin = admin;
    // Statements report their progress: go on (false: no abort), as a client does.
    client.State.Exchange = [](TFrameWriter&, bool) {
      TFrameWriter answer;
      answer.Begin(REQUEST_CALLBACKRESPONSE);
      answer.AddBool(false);
      const std::span<const uint8_t> items = answer.Items();
      return std::pair<uint16_t, std::vector<uint8_t>>(REQUEST_CALLBACKRESPONSE,
                                                       {items.begin(), items.end()});
    };
    EXPECT_EQ(Call(client, REQUEST_CONNECTPARAMS, int64_t{33000}, true, "test", uint32_t{1}).Code,
              0);
    return client;
  }
  TClient LoggedIn(const std::string& user, bool admin = false) {
    TClient client = Connected(admin);
    EXPECT_EQ(Call(client, REQUEST_LOGIN, user, user + "-pw").Code, 0) << user;
    return client;
  }
  // Reads the first item as an int32 handle. On failure it returns -1, so later calls fail instead
  // of using a stale value.
  int32_t Handle(const TReply& reply) {
    EXPECT_EQ(reply.Code, 0);
    return reply.Code == 0 ? reply.Reader().ReadValue<int32_t>() : -1;
  }
  int32_t OpenData(TClient& client) { return Handle(Call(client, REQUEST_OPENDATADIR, "data")); }
  int32_t Prepared(TClient& client, int32_t directory, const std::string& sql) {
    const int32_t statement = Handle(Call(client, REQUEST_CREATESTMT, directory));
    EXPECT_EQ(Call(client, REQUEST_PREPARESTMT, statement, static_cast<uint32_t>(sql.size()), sql,
                   false, int32_t{-1})
                  .Code,
              0)
        << sql;
    return statement;
  }
  // Runs sql; answers the reply (its items: time, rows affected).
  TReply Sql(TClient& client, int32_t directory, const std::string& sql) {
    const int32_t statement = Prepared(client, directory, sql);
    TReply reply = Call(client, REQUEST_EXECUTESTMT, statement, false);
    Call(client, REQUEST_FREESTMT, statement);
    return reply;
  }

  engine_test::TScratchFolder folder_;
  TServerConfig config_;
  TSessionTable sessions_{std::chrono::seconds(60)};
  std::optional<TRequestHandler> handler_;
};

TEST_F(ServerRights, EveryRequestIsRefusedBeforeLoginAndWithoutRights) {
  TClient owner = LoggedIn("owner");
  const int32_t directory = OpenData(owner);
  ASSERT_EQ(Sql(owner, directory, "CREATE TABLE t (a INTEGER)").Code, 0);
  ASSERT_EQ(Sql(owner, directory, "INSERT INTO t (a) VALUES (1)").Code, 0);
  const int32_t cursor = Handle(Call(owner, REQUEST_CREATECURSOR, directory));
  ASSERT_EQ(Call(owner, REQUEST_OPENCURSOR, cursor, "t", false, false, false).Code, 0);
  const int32_t statement = Prepared(owner, directory, "DELETE FROM t");
  // A cursor of another database, where the owner keeps its rights.
  const int32_t elsewhere = Handle(Call(owner, REQUEST_OPENDATADIR, "other"));
  ASSERT_EQ(Sql(owner, elsewhere, "CREATE TABLE u (a INTEGER)").Code, 0);
  const int32_t neighbour = Handle(Call(owner, REQUEST_CREATECURSOR, elsewhere));
  ASSERT_EQ(Call(owner, REQUEST_OPENCURSOR, neighbour, "u", false, false, false).Code, 0);
  // The administrator takes the owner's rights away while its handles stay open.
  TClient root = LoggedIn("root", true);
  // The owner's rights on data are removed while its directory, cursor and statement handles stay
  // open.
  ASSERT_EQ(Call(root, REQUEST_DELETEDBUSER, "data", "owner").Code, 0);

  // unconnected never sent the connect request, so every request is invalid for it. anonymous is
  // connected but not logged in, so every request is refused as not authorised.
  TClient unconnected;
  TClient anonymous = Connected(false);
  // Served without login, and the requests about the session itself only.
  const std::set<uint16_t> open = {REQUEST_RECONNECT, REQUEST_LOGIN, REQUEST_LOGOUT,
                                   REQUEST_CONNECTPARAMS};
  const std::set<uint16_t> ofSession = {REQUEST_SESSIONPARAMS,   REQUEST_ADDPASSWORD,
                                        REQUEST_DELPASSWORD,     REQUEST_DELALLPASSWORDS,
                                        REQUEST_GETDBNAMES,      REQUEST_CALLBACKRESPONSE,
                                        REQUEST_PROGRESSCALLBACK};
  // Every code from 0 up to REQUEST_DELETERECORDBLOCK is tried, with the requests that need no
  // login skipped.
  for (uint16_t code = 0; code <= REQUEST_DELETERECORDBLOCK; ++code) {
    if (open.count(code)) continue;
    SCOPED_TRACE(std::string(RequestName(code)) + " " + std::to_string(code));
    // The cursor handle is sent as the only item, whatever the request expects. Each call must
    // fail before it reads past what it needs.
    EXPECT_EQ(Call(unconnected, code, cursor).Code, VUZODE_REMOTEINVREQUEST);
    EXPECT_EQ(Call(anonymous, code, cursor).Code, VUZODE_REMOTENOTAUTH);
    if (ofSession.count(code)) continue;
    // Whatever the first item, nothing runs; the item naming the request's database gets the
    // refusal that names the user and the database.
    bool refused = false;
    // The four calls use each of the owner's handles in data and the database name as the first
    // item, so whichever item names the request's database meets the withdrawn rights. At least
    // one reply must be a refusal: either not-authorised naming owner and data, or not-admin.
    for (const TReply& reply : {Call(owner, code, directory), Call(owner, code, cursor),
                                Call(owner, code, statement), Call(owner, code, "data")}) {
      EXPECT_NE(reply.Code, 0);
      if (reply.Code == VUZODE_REMOTENOTAUTH) {
        refused = true;
        EXPECT_EQ(reply.Text(0), "owner");
        EXPECT_EQ(reply.Text(1), "data");
      }
      refused = refused || reply.Code == VUZODE_REMOTENOTADMIN;
    }
    EXPECT_TRUE(refused);
  }
  // Still served in the other database, but not when it reads a cursor of "data".
  EXPECT_EQ(Call(owner, REQUEST_SETTOBEGIN, neighbour).Code, 0);
  // neighbour belongs to other, where owner keeps its rights, but the last item is a cursor of
  // data. The refusal names data.
  const TReply across = Call(owner, REQUEST_SETTOCURSOR, neighbour, "", true, false, cursor);
  EXPECT_EQ(across.Code, VUZODE_REMOTENOTAUTH);
  EXPECT_EQ(across.Text(1), "data");
  // The record survived every refused change, delete and drop.
  TClient checker = LoggedIn("reader");
  const int32_t again = OpenData(checker);
  TClient remover = LoggedIn("deleter");
  // The deleter removes exactly one row, which shows the row of a = 1 survived. The reply items
  // are the time as a double, then the count of affected rows as an int32.
  const TReply removed = Sql(remover, OpenData(remover), "DELETE FROM t WHERE a = 1");
  ASSERT_EQ(removed.Code, 0);
  TItemReader counts = removed.Reader();
  counts.ReadValue<double>();
  EXPECT_EQ(counts.ReadValue<int32_t>(), 1);
  EXPECT_EQ(Sql(checker, again, "SELECT * FROM t").Code, 0);
}

TEST_F(ServerRights, EachRightAllowsItsOwnStatementsOnly) {
  TClient owner = LoggedIn("owner");
  ASSERT_EQ(Sql(owner, OpenData(owner), "CREATE TABLE t (a INTEGER)").Code, 0);
  struct TStatement {
    const char* Sql;
    const char* Right;
  };
  const TStatement statements[] = {
      {"SELECT * FROM t", "read"},
      {"INSERT INTO t (a) VALUES (7)", "insert"},
      {"UPDATE t SET a = 8 WHERE a = 7", "update"},
      {"DELETE FROM t WHERE a = 8", "delete"},
      {"CREATE TABLE made_USER (a INTEGER)", "ddl"},
      {"DROP TABLE made_USER", "ddl"},
  };
  // A statement is allowed when the user's rights name its right or include administer. Within
  // each user's pass the order matters: insert 7, update it to 8, delete 8. Each user creates and
  // drops its own table, for example made_builder.
  for (const auto& [user, rights] : kUsers) {
    TClient client = LoggedIn(user);
    const int32_t directory = OpenData(client);
    for (const TStatement& statement : statements) {
      std::string sql = statement.Sql;
      if (const size_t at = sql.find("USER"); at != std::string::npos) sql.replace(at, 4, user);
      SCOPED_TRACE(user + ": " + sql);
      const bool allowed = rights.find(statement.Right) != std::string::npos ||
                           rights.find("administer") != std::string::npos;
      const TReply reply = Sql(client, directory, sql);
      // Item 5 of an error reply is the detail, printed when a check fails.
      EXPECT_EQ(reply.Code, allowed ? 0 : VUZODE_REMOTENOTAUTH) << reply.Text(5);
    }
  }
  // A table named with a folder would lie outside the database.
  const int32_t cursor = Handle(Call(owner, REQUEST_CREATECURSOR, OpenData(owner)));
  // A table name reaching into another folder is refused even for the owner.
  EXPECT_EQ(Call(owner, REQUEST_OPENCURSOR, cursor, "../data/t", false, false, false).Code,
            VUZODE_REMOTENOTAUTH);
  // A database without any right of the user's, and one that does not exist.
  TClient stranger = LoggedIn("stranger");
  // A database the user has no rights in gives not-authorised. A database that does not exist
  // gives no-database, a different code.
  EXPECT_EQ(Call(stranger, REQUEST_OPENDATADIR, "data").Code, VUZODE_REMOTENOTAUTH);
  EXPECT_EQ(Call(stranger, REQUEST_OPENDATADIR, "nosuch").Code, VUZODE_REMOTENODB);
}

TEST_F(ServerRights, AdministrationIsForAdministratorsOnTheirPortAndStoresNoPassword) {
  struct TCase {
    bool AdminPort;
    const char* User;
    uint16_t Code;
    uint16_t Expected;
  };
  // The dbadmin user may list the users of data but not all server users. root on the
  // administration port cannot open a data directory at all.
  const TCase cases[] = {
      {false, "root", REQUEST_GETUPTIME, VUZODE_REMOTENOTADMIN},  // the main port
      {true, "reader", REQUEST_GETUPTIME, VUZODE_REMOTENOTADMIN},
      {true, "dbadmin", REQUEST_GETUSERNAMES, VUZODE_REMOTENOTADMIN},
      {true, "dbadmin", REQUEST_GETDBUSERNAMES, 0},  // of its own database
      {true, "root", REQUEST_GETUPTIME, 0},
      {true, "root", REQUEST_OPENDATADIR, VUZODE_REMOTEINVREQUEST},  // administration only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " " + std::string(RequestName(c.Code)));
    TClient client = LoggedIn(c.User, c.AdminPort);
    // Every case sends "data" as its only item.
    EXPECT_EQ(Call(client, c.Code, "data").Code, c.Expected);
  }

  TClient root = LoggedIn("root", true);
  ASSERT_EQ(Call(root, REQUEST_ADDUSER, "newbie", "clear-Secret-42", false).Code, 0);
  ASSERT_EQ(Call(root, REQUEST_ADDDBUSER, "data", "newbie", uint32_t{kRightRead}).Code, 0);
  // The new right is read back from the reloaded file, so the change was written there.
  EXPECT_EQ(LoadServerConfig(ConfigPath()).Rules.RightsOf("newbie", "data"), kRightRead);
  TClient newbie = Connected(false);
  // A wrong password gives an invalid login and leaves the session able to log in again with the
  // right one.
  EXPECT_EQ(Call(newbie, REQUEST_LOGIN, "newbie", "wrong-Guess-9").Code, VUZODE_REMOTEINVLOGIN);
  ASSERT_EQ(Call(newbie, REQUEST_LOGIN, "newbie", "clear-Secret-42").Code, 0);
  EXPECT_GT(OpenData(newbie), 0);

  // The administrator sees the session and removes it; its connection ends at its next
  // request. Its own session it cannot remove.
  const TReply listed = Call(root, REQUEST_GETSESSIONS);
  TItemReader numbers = listed.Reader();
  std::set<uint32_t> sessions;
  for (uint32_t n = numbers.ReadValue<uint32_t>(); n > 0; --n) {
    sessions.insert(numbers.ReadValue<uint32_t>());
  }
  const uint32_t number = newbie.State.Session->Number;
  EXPECT_TRUE(sessions.count(number));
  // Removing its own session is an invalid request for the administrator.
  EXPECT_EQ(Call(root, REQUEST_REMOVESESSION, root.State.Session->Number).Code,
            VUZODE_REMOTEINVREQUEST);
  EXPECT_EQ(Call(root, REQUEST_REMOVESESSION, number).Code, 0);
  // After the removal, the session's next request makes Handle end the connection, so no reply is
  // made and Code stays kClosed.
  EXPECT_EQ(Call(newbie, REQUEST_OPENDATADIR, "data").Code, kClosed);

  const std::string file = FileText("server.toml");
  const std::string log = FileText("server.log");
  EXPECT_NE(file.find("newbie"), std::string::npos);
  EXPECT_NE(log.find("newbie"), std::string::npos);
  // The failed guess is checked too, so a refused login must not write the password it was given.
  for (const char* password : {"clear-Secret-42", "wrong-Guess-9", "root-pw", "owner-pw"}) {
    EXPECT_EQ(file.find(password), std::string::npos) << password;
    EXPECT_EQ(log.find(password), std::string::npos) << password;
  }
}

}  // namespace

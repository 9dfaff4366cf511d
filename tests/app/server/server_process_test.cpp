// vuzode-server run as a process: --check-config on good and bad files, the administration
// command line against a running server (no password in the configuration file or the log
// afterwards), and a stop by SIGTERM that rolls back a session's open transaction.
#include "tests/db/engine/remote/server_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/table/table_check.h"
#include "tests/db/engine/support/table_support.h"

namespace {

// Status is the exit code, or -1 when the process did not exit normally, for example when a signal
// ended it.
struct TRun {
  int Status = -1;
  std::string Output;  // standard output and error
};

// Runs vuzode-server with arguments (and environment assignments before it) through the shell.
TRun Server(const std::string& arguments, const std::string& environment = "") {
  // Standard error is merged into the pipe so Output holds both streams. The server's standard
  // input is /dev/null, so a read from it gets end of input at once instead of waiting on the
  // test's input.
  const std::string command =
      environment + " " + VUZODE_SERVER_EXE + " " + arguments + " 2>&1 </dev/null";
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  // Reads until the server closes its output. pclose then waits for the process and returns its
  // wait status.
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.Output.append(buffer, got);
  const int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServerProcess, CheckConfigAcceptsGoodFilesAndNamesTheLineOfAFault) {
  engine_test::TScratchFolder folder;
  const std::string user =
      "[users.alice]\npassword_hash = \"" + remote_test::TestHash("a") + "\"\n";
  struct TCase {
    std::string Text;
    int Status;
    const char* Says;
  };
  const TCase cases[] = {
      {"port = 0\n[databases]\nold = \"old\"\n[databases.sales]\nfolder = \"sales\"\n"
       "[databases.sales.users]\nalice = [\"read\", \"insert\"]\n" +
           user,
       0, "alice: read,insert"},
      {"port = = 1\n", 1, "bad.toml:1:"},
      {"port = 1\nprot = 2\n", 1, "bad.toml:2: unknown setting prot"},
      {"admin_port = 70000\n", 1, "bad.toml:1: admin_port must lie between"},
      {"log_level = \"loud\"\n", 1, "bad.toml:1: log_level must be"},
      {user + "[databases.x]\nfolder = \"x\"\n[databases.x.users]\nalice = [\"reed\"]\n", 1,
       "bad.toml:6: unknown right"},
      {"[databases.x]\nfolder = \"x\"\n[databases.x.users]\nbob = [\"read\"]\n", 1,
       "bad.toml:4: user bob of database x is not among the users"},
      {"[users.bob]\npassword_hash = \"secret\"\n", 1, "bad.toml:2: password_hash of bob"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The expected messages begin with bad.toml, so every failing case must be written to that
    // name.
    const std::string path = folder.Path() + (c.Status == 0 ? "/good.toml" : "/bad.toml");
    std::ofstream(path) << c.Text;
    const TRun run = Server("--check-config " + path);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
  }
}

class ServerProcessRunning : public ::testing::Test {
 protected:
  // The log file sits beside the scratch folder, not inside it, and its name carries the process
  // id. TearDown removes it separately. The configuration adds root as an administrator so that
  // Admin can log in.
  void Start() {
    log_ = folder_.Path() + "/../" + std::to_string(getpid()) + "-server.log";
    server_.emplace(folder_.Path(), "log_file = \"" + log_ + "\"",
                    "[users.root]\nadmin = true\npassword_hash = \"" +
                        remote_test::TestHash("root-pw") + "\"\n");
  }
  void TearDown() override { std::remove(log_.c_str()); }

  // A port of 0 means the server's administration port. Passwords are passed in the environment,
  // not as arguments. The test later checks that none of them reaches the configuration file or
  // the log.
  TRun Admin(const std::string& command, int port = 0) {
    return Server("admin --port " + std::to_string(port ? port : server_->AdminPort()) +
                      " --user root " + command,
                  "VUZODE_PASSWORD=root-pw VUZODE_NEW_PASSWORD=bob-Secret-1");
  }

  engine_test::TScratchFolder folder_;
  std::string log_;
  std::optional<remote_test::TServerProcess> server_;
};

TEST_F(ServerProcessRunning, AdministrationCommandsChangeTheFileWithoutPasswords) {
  Start();
  EXPECT_EQ(Admin("add-user bob").Status, 0);
  EXPECT_EQ(Admin("grant bob data read,insert").Status, 0);
  const TRun users = Admin("users");
  EXPECT_NE(users.Output.find("bob\n"), std::string::npos) << users.Output;
  EXPECT_NE(users.Output.find("root (administrator)"), std::string::npos) << users.Output;
  // The short form of "data" became the long one without changing kim's rights.
  const TRun rights = Admin("rights data");
  EXPECT_NE(rights.Output.find("bob read,insert\n"), std::string::npos) << rights.Output;
  EXPECT_NE(rights.Output.find("kim read,insert,update,delete,ddl\n"), std::string::npos)
      << rights.Output;
  // uptime on the main port must fail with exit status 1 and a message about administration. An
  // unknown command gives status 2, so the two failures can be told apart.
  const TRun onMain = Admin("uptime", server_->Port());
  EXPECT_EQ(onMain.Status, 1);
  EXPECT_NE(onMain.Output.find("administration"), std::string::npos) << onMain.Output;
  EXPECT_EQ(Admin("frobnicate").Status, 2);

  // A client idle on the main port: removing its session closes its connection at once (the
  // client reads the end of the stream, not a time-out).
  const int idle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The 20-second receive time-out stops a recv from hanging. If the server never closed the
  // connection, recv would return -1 and the end-of-stream check would fail instead of blocking
  // the test.
  const timeval wait{20, 0};
  setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Sends the frame and reads the header first. Once the header is complete, the buffer is resized
  // to the frame length in its first two bytes, read low byte first. Example: bytes 0x10 0x00 give
  // 16. Returns the items after the header, or an empty vector if the peer closed or the read
  // timed out.
  auto exchange = [&](TFrameWriter& request) {
    const std::span<const uint8_t> frame = request.Finish(false);
    EXPECT_EQ(send(idle, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    std::vector<uint8_t> reply(kFrameHeaderSize);
    for (size_t got = 0; got < reply.size();) {
      const ssize_t n = recv(idle, reply.data() + got, reply.size() - got, 0);
      if (n <= 0) return std::vector<uint8_t>{};
      got += static_cast<size_t>(n);
      if (got == kFrameHeaderSize) reply.resize(reply[0] | reply[1] << 8);
    }
    return std::vector<uint8_t>(reply.begin() + kFrameHeaderSize, reply.end());
  };
  TFrameWriter request;
  // The reply's first item is the session number, which remove-session takes below.
  request.Begin(REQUEST_CONNECTPARAMS);
  request.AddValue<int64_t>(33000);
  request.AddBool(true);
  request.AddText("idle");
  request.AddValue<uint32_t>(1);
  const std::vector<uint8_t> connected = exchange(request);
  ASSERT_FALSE(connected.empty());
  const uint32_t number = TItemReader(connected).ReadValue<uint32_t>();
  // The login reply is not checked. Only the session made by the connect request matters here.
  request.Begin(REQUEST_LOGIN);
  request.AddText("kim");
  request.AddText("secret");
  exchange(request);
  EXPECT_EQ(Admin("remove-session " + std::to_string(number)).Status, 0);
  uint8_t byte = 0;
  // recv returns 0 only for an orderly close. A time-out would give -1.
  EXPECT_EQ(recv(idle, &byte, 1, 0), 0) << "the end of the stream";
  close(idle);

  // The files are read only after the server has stopped, so all of their writes are done.
  EXPECT_EQ(server_->Stop(), 0);
  const std::string config = FileText(server_->ConfigPath());
  const std::string log = FileText(log_);
  // The added user's password appears only in this hashed form.
  EXPECT_NE(config.find("$argon2id$"), std::string::npos);
  // The configured level (warn): refusals are written, session starts are not.
  EXPECT_NE(log.find("refused REQUEST_GETUPTIME to user root"), std::string::npos) << log;
  // The log level is warn, so session starts are not written and "started" must not occur.
  EXPECT_EQ(log.find("started"), std::string::npos) << log;
  for (const char* password : {"bob-Secret-1", "root-pw", "secret"}) {
    EXPECT_EQ(config.find(password), std::string::npos) << password;
    EXPECT_EQ(log.find(password), std::string::npos) << password;
  }
}

// Three rows are written in a session of the test's own, which closes at the end of the block
// before the server opens the folder. The remote insert of row 100 is made inside a transaction
// that is never committed. After the stop the table must still hold 3 records and pass CheckTable
// with no findings.
TEST_F(ServerProcessRunning, StopBySigtermRollsBackAnOpenTransaction) {
  {
    TDataSession seed;
    TDataCursor people(seed.OpenDirectory("data", folder_.Path()));
    people.SetTableName("people");
    people.SetExclusive(true);
    people.CreateTable(engine_test::PeopleDefinition(), false);
    people.OpenCursor();
    for (int id = 1; id <= 3; ++id) engine_test::AppendPerson(*people.Table(), id, "p");
  }
  Start();
  TDataSession::TRemoteSettings settings;
  settings.Port = server_->Port();
  settings.User = "kim";
  settings.Password = "secret";
  TRemoteClient client(settings);
  client.Connect();
  client.Login();
  // Skips every item of a callback message and answers false to each.
  client.SetCallbackHandler([](uint8_t, TItemReader& message, TFrameWriter& response) {
    while (!message.AtEnd()) message.NextItem();
    response.AddBool(false);  // no password to give, no abort
    return true;
  });
  // Each item goes into the request as raw bytes. TransactChecked sends the request, and the
  // reply's reader is returned for reading results.
  auto call = [&](uint16_t code, auto&&... items) -> TItemReader& {
    TFrameWriter& request = client.BeginRequest(code);
    (request.AddItem(items), ...);
    client.TransactChecked();
    return client.Reply();
  };
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  // The four bytes are in host byte order, which here matches the little-endian frame length read
  // above.
  auto number = [](int32_t n) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
  };
  const int32_t directory = call(REQUEST_OPENDATADIR, text("data")).ReadValue<int32_t>();
  call(REQUEST_STARTTXN, number(directory));
  const int32_t statement = call(REQUEST_CREATESTMT, number(directory)).ReadValue<int32_t>();
  const std::string sql = "INSERT INTO people (ID, NAME) VALUES (100, 'new')";
  call(REQUEST_PREPARESTMT, number(statement), number(static_cast<int32_t>(sql.size())), text(sql),
       std::vector<uint8_t>{0}, number(-1));
  // No commit request follows, so the insert is still open when the server is stopped.
  call(REQUEST_EXECUTESTMT, number(statement), std::vector<uint8_t>{0});

  EXPECT_EQ(server_->Stop(), 0);
  TDataSession check;
  TDataCursor people(check.OpenDirectory("data", folder_.Path()));
  people.SetTableName("people");
  people.OpenCursor();
  EXPECT_EQ(people.RecordCount(), 3u);
  EXPECT_EQ(CheckTable(*people.Table()), std::vector<std::string>{});
}

}  // namespace

// The limits of vuzode-server's connections, each with small numbers in the test's
// configuration: connections in all and per address (one over is closed unanswered, and room
// comes back when a connection goes), the idle time-out (the connection goes, its session
// stays for the client's transparent reconnect), and failed logins from an address slowing
// later logins from there. Times are checked only as lower bounds the server must wait.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_directory.h"
#include "db/errors/engine_error.h"
#include "platform/net/client_socket.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class ServerLimits : public ::testing::Test {
 protected:
  void Start(const std::string& extra) { server_.emplace(folder_.Path(), extra); }
  // A remote session connected (not logged in) to the server.
  std::unique_ptr<TDataSession> Connected() {
    auto session = std::make_unique<TDataSession>();
    session->SetRemote(true);
    TDataSession::TRemoteSettings& remote = session->RemoteSettings();
    remote.Port = server_->Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 20;
    session->RemoteClient().Connect();
    return session;
  }
  // Whether a further connection is refused: closed without an answer to its connect.
  bool Refused() {
    try {
      Connected();
      return false;
    } catch (const EVUZODEEngineError& error) {
      EXPECT_EQ(error.EngineCode(), VUZODE_REMOTECOMMLOST);
      return true;
    }
  }

  engine_test::TScratchFolder folder_;
  std::optional<remote_test::TServerProcess> server_;
};

TEST_F(ServerLimits, ConnectionSettingsOutOfRangeStopTheServerFromStarting) {
  // A half TLS configuration in particular must not become a plain port.
  for (const char* extra :
       {"tls_certificate = \"server.pem\"\n", "tls_key = \"server.key\"\n",
        "tls_certificate = \"missing.pem\"\ntls_key = \"missing.key\"\n", "max_connections = 0\n",
        "idle_timeout_seconds = -1\n", "login_delay_milliseconds = \"soon\"\n"}) {
    SCOPED_TRACE(extra);
    EXPECT_THROW(Start(extra), std::runtime_error);
  }
}

TEST_F(ServerLimits, ConnectionsBeyondTheLimitsAreClosedUntilOneLeaves) {
  struct Case {
    const char* extra;
    size_t allowed;
  };
  const Case cases[] = {
      {"max_connections = 3\n", 3},
      {"max_connections_per_address = 2\n", 2},
      {"max_connections = 5\nmax_connections_per_address = 4\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Start(c.extra);
    std::vector<std::unique_ptr<TDataSession>> sessions;
    for (size_t i = 0; i < c.allowed; ++i) ASSERT_NO_THROW(sessions.push_back(Connected()));
    EXPECT_TRUE(Refused());
    sessions.front()->RemoteClient().Logout();
    // The server counts the connection out once it has seen it close: a few tries.
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
      admitted = !Refused();
      if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(admitted);
  }
}

TEST_F(ServerLimits, AnIdleConnectionClosesAndItsSessionComesBack) {
  Start("idle_timeout_seconds = 1\n");
  // A connection that never says anything is closed by the server.
  platform::TClientSocket silent;
  ASSERT_TRUE(silent.Open("127.0.0.1", std::to_string(server_->Port()), 5000));
  std::array<uint8_t, 1> byte;
  EXPECT_FALSE(silent.ReceiveAll(byte, 60000)) << "closed, with nothing sent";

  auto session = Connected();
  std::vector<std::string> trace;
  session->RemoteSettings().Trace = true;
  session->RemoteClient().SetTraceCallback([&](const std::string& line) { trace.push_back(line); });
  session->RemoteClient().Login();
  EXPECT_EQ(session->OpenDirectory("data", "").RemoteHandle(), 1);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The next request finds the connection gone, reconnects and gets the same session (a lost
  // one would refuse the reconnect), with its directory.
  EXPECT_NO_THROW(session->RemoteClient().SendSessionParams(*session));
  EXPECT_EQ(RemoteOpenDataDir(session->RemoteClient(), "data"), 2) << "the same session's handles";
  const bool reconnected = std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
    return line.rfind("Re-connection to ", 0) == 0;
  });
  EXPECT_TRUE(reconnected);
}

TEST_F(ServerLimits, FailedLoginsSlowLaterLoginsFromTheAddress) {
  Start("login_delay_milliseconds = 200\n");
  auto session = Connected();
  TRemoteClient& client = session->RemoteClient();
  // Each Login tries three times, asking for the password again after a failure.
  std::string password = "wrong";
  client.SetLoginCallback([&](std::string& user, std::string& given) {
    user = "kim";
    given = password;
    return true;
  });
  session->RemoteSettings().Password = password;
  auto failedLogin = [&] {
    const Clock::time_point start = Clock::now();
    try {
      client.Connect();
      client.Login();
      ADD_FAILURE() << "logged in";
    } catch (const EVUZODEEngineError& error) {
      EXPECT_EQ(error.EngineCode(), VUZODE_REMOTEINVLOGIN);
    }
    return Clock::now() - start;
  };
  failedLogin();  // three failures: the next ones wait
  // 200, 400 and 800 ms on the server's timer.
  EXPECT_GE(failedLogin(), std::chrono::milliseconds(1400));
  // A good login still gets in (after its wait) and clears the address.
  password = "secret";
  session->RemoteSettings().Password = password;
  client.Connect();
  EXPECT_NO_THROW(client.Login());
}

}  // namespace

// The start of a remote session component against vuzode-server: connect, the login asked of
// OnRemoteLogin, trace lines through OnRemoteTrace, a database opened on the server, and the
// declined login that ends the start without an error message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/database.h"
#include "db/components/session.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/session/data_directory.h"
#include "tests/db/components/component_fixture.h"
#include "tests/db/engine/remote/server_process.h"

namespace {

// Starts a server process over the scratch folder for each test and builds remote sessions that
// record trace lines in trace_.
class RemoteSessionTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    // The server starts after the base set-up, so folder_ is ready for it.
    server_.emplace(folder_);
  }
  void TearDown() override {
    ComponentTest::TearDown();  // stops the sessions (logging out) before the server goes
    server_.reset();
  }
  TVUZODESession* RemoteSession() {
    auto* s = new TVUZODESession(owner_.get());
    // The database finds this session by this name.
    s->SetSessionName("Far");
    s->SetSessionType(stRemote);
    s->SetRemotePort(server_->Port());
    s->SetRemoteTrace(true);
    // Each trace line is kept in order, so tests can check the first one and count the later ones.
    s->OnRemoteTrace = [this](TVUZODESession&, const std::string& line) { trace_.push_back(line); };
    return s;
  }

  std::optional<remote_test::TServerProcess> server_;
  std::vector<std::string> trace_;
};

TEST_F(RemoteSessionTest, StartsWithTheLoginItAsksForAndOpensADatabaseOnTheServer) {
  TVUZODESession* s = RemoteSession();
  int asked = 0;
  // The handler is called to ask for the login; it fills user and password and returns true to go
  // on.
  s->OnRemoteLogin = [&](TVUZODESession&, std::string& user, std::string& password) {
    ++asked;
    user = "kim";
    password = "secret";
    return true;
  };
  s->Open();
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(asked, 1);
  ASSERT_FALSE(trace_.empty());
  // rfind from position 0 checks that the first trace line begins with this text.
  EXPECT_EQ(trace_[0].rfind("Connection to port ", 0), 0u) << trace_[0];
  auto* database = new TVUZODEDatabase(owner_.get());
  database->SetSessionName("Far");
  database->SetDatabaseName("far");
  // RemoteDatabase names the database on the server, and DatabaseName names it locally.
  database->SetRemoteDatabase("data");
  database->Open();
  ASSERT_NE(database->EngineDirectory(), nullptr);
  EXPECT_NE(database->EngineDirectory()->RemoteHandle(), 0);
  // Lines are counted before Close, so the check after it sees only what closing added.
  const size_t lines = trace_.size();
  s->Close();
  EXPECT_FALSE(s->Active());
  EXPECT_GT(trace_.size(), lines) << "closing the directory and logging out are traced";
}

TEST_F(RemoteSessionTest, DeclinedLoginEndsTheStartSilently) {
  TVUZODESession* s = RemoteSession();
  // Returning false declines the login.
  s->OnRemoteLogin = [](TVUZODESession&, std::string&, std::string&) { return false; };
  EXPECT_THROW(s->Open(), ERemoteLoginAborted);
  EXPECT_FALSE(s->Active());
}

TEST_F(RemoteSessionTest, WrongPasswordIsAskedAgainUpToThreeTimes) {
  TVUZODESession* s = RemoteSession();
  s->SetRemoteUser("kim");
  s->SetRemotePassword("wrong");
  int asked = 0;
  // The wrong preset login is refused, and the handler is asked again; its first answer fails and
  // its second succeeds, so it is asked twice.
  s->OnRemoteLogin = [&](TVUZODESession&, std::string& user, std::string& password) {
    ++asked;
    user = "kim";
    password = asked == 2 ? "secret" : "still wrong";
    return true;
  };
  s->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(s->Active());
}

}  // namespace

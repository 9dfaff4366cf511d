// Tests of the remote client against a scripted server: the bytes it sends, compression on
// Internet connections, one reconnect and resend after a lost connection, what is never
// resent, frames refused by the limits, login retries and trace lines.
#include "db/engine/remote/remote_client.h"

#include <gtest/gtest.h>

#include "db/engine/remote/remote_directory.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "platform/os/system.h"
#include "tests/db/engine/remote/fake_server.h"

namespace {

using remote_test::TFakeServer;
using remote_test::TFrame;

// A fixed value the scripted connect reply hands out, so later checks can expect it back in the
// client's settings and in the reconnect request.
constexpr uint32_t kSessionNumber = 0x9E3779B9;
// The thread the client runs on (the script runs on another).
uint32_t client_thread = 0;

// Items as the protocol lists them, built by hand (not through the writer under test).
std::vector<uint8_t> Items(std::initializer_list<std::vector<uint8_t>> items) {
  // Each item is a four-byte little-endian length followed by its bytes; for example
  // Items({Text("kim")}) gives 03 00 00 00 'k' 'i' 'm'.
  std::vector<uint8_t> bytes;
  for (const auto& item : items) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(item.size() >> (8 * i)));
    bytes.insert(bytes.end(), item.begin(), item.end());
  }
  return bytes;
}
std::vector<uint8_t> Text(const std::string& text) {
  return {text.begin(), text.end()};
}
std::vector<uint8_t> U32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// Mirrors the frame layout: a four-byte total that counts the 10-byte head, a two-byte code, a
// four-byte payload length, then the payload; a 7-byte payload gives a total of 17.
std::vector<uint8_t> Frame(uint16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame = U32(static_cast<uint32_t>(payload.size() + 10));
  frame.push_back(uint8_t(code));
  frame.push_back(uint8_t(code >> 8));
  const std::vector<uint8_t> length = U32(static_cast<uint32_t>(payload.size()));
  frame.insert(frame.end(), length.begin(), length.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// The client name the client puts in its connect and reconnect requests, so the expected bytes
// must be built from the same computer name and process id.
std::string ClientName() {
  return platform::ComputerName() + std::to_string(platform::ProcessId());
}

// Answers the connect exchange; checks its items.
void ServeConnect(TFakeServer& server, int fd, bool uncompressed) {
  const TFrame connect = server.Read(fd);
  ASSERT_EQ(connect.Code, REQUEST_CONNECTPARAMS);
  // The second item is a single byte, 1 when the session asks for uncompressed frames and 0
  // otherwise.
  const std::vector<uint8_t> expected = Items({{0xE8, 0x80, 0, 0, 0, 0, 0, 0},
                                               {uint8_t(uncompressed)},
                                               Text(ClientName()),
                                               U32(client_thread)});
  EXPECT_EQ(connect.Raw, Frame(REQUEST_CONNECTPARAMS, expected));
  // The reply's two values become the session number and server version that the tests later read
  // from the settings.
  TFrameWriter reply;
  reply.Begin(0);
  reply.AddValue<uint32_t>(kSessionNumber);
  reply.AddValue<int64_t>(33000);
  server.Write(fd, 0, reply);
}

void ServeReconnect(TFakeServer& server, int fd) {
  const TFrame reconnect = server.Read(fd);
  ASSERT_EQ(reconnect.Code, REQUEST_RECONNECT);
  // The listed items and the user; then the count of replies and the sent flag, which this
  // server, answering no count, leaves unused.
  const std::vector<uint8_t> listed = Items({{0xE8, 0x80, 0, 0, 0, 0, 0, 0},
                                             U32(kSessionNumber),
                                             {1},
                                             Text(ClientName()),
                                             U32(client_thread),
                                             Text("kim")});
  // After the listed items come two more: an item of 4 bytes and an item of 1 byte, each with its
  // four-byte length, which gives the 8 and 5 added here; only the listed prefix is compared byte
  // for byte.
  ASSERT_EQ(reconnect.Items.size(), listed.size() + 8 + 5);
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), reconnect.Items.begin()));
  TFrameWriter reply;
  reply.Begin(0);
  server.Write(fd, 0, reply);
}

void Reply(TFakeServer& server, int fd, std::initializer_list<uint8_t> item,
           bool compress = false) {
  TFrameWriter reply;
  reply.Begin(0);
  reply.AddItem(std::vector<uint8_t>(item));
  server.Write(fd, 0, reply, compress);
}

class RemoteClient : public ::testing::Test {
 protected:
  RemoteClient() {
    // The constructor runs on the client's thread, so the id recorded here is the one the client
    // sends.
    client_thread = platform::ThreadId();
    session_.SetRemote(true);
    TDataSession::TRemoteSettings& remote = session_.RemoteSettings();
    remote.Port = server_.Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 5;
    remote.Trace = true;
    // Collects every trace line so a test can check the order and wording of the first ones.
    client().SetTraceCallback([this](const std::string& line) { trace_.push_back(line); });
  }
  TRemoteClient& client() { return session_.RemoteClient(); }

  TFakeServer server_;
  TDataSession session_;
  std::vector<std::string> trace_;
};

TEST_F(RemoteClient, LanRequestsAreTheListedItemsByteForByte) {
  server_.Run([](TFakeServer& server) {
    const int fd = server.Accept();
    ServeConnect(server, fd, true);
    // The stored user and password go out as two text items, with no length or terminator of their
    // own beyond the item length.
    EXPECT_EQ(server.Read(fd).Raw, Frame(REQUEST_LOGIN, Items({Text("kim"), Text("secret")})));
    TFrameWriter ok;
    ok.Begin(0);
    server.Write(fd, 0, ok);
    EXPECT_EQ(server.Read(fd).Raw, Frame(REQUEST_OPENDATADIR, Items({Text("data")})));
    Reply(server, fd, {7, 0, 0, 0});
    EXPECT_EQ(server.Read(fd).Raw, Frame(REQUEST_TABLEEXISTS, Items({U32(7), Text("kazu"), {0}})));
    Reply(server, fd, {1});
    // RemoteCommit's two flags, true and false, appear as one byte each after the directory handle
    // 7.
    EXPECT_EQ(server.Read(fd).Raw, Frame(REQUEST_COMMITTXN, Items({U32(7), {1}, {0}})));
    server.Write(fd, 0, ok);
    EXPECT_EQ(server.Read(fd).Raw,
              Frame(REQUEST_SESSIONPARAMS, Items({{0}, {0}, {15}, {100, 0}, {0}, {20, 0}})));
    server.Write(fd, 0, ok);
  });
  client().Connect();
  client().Login();
  EXPECT_EQ(session_.RemoteSettings().SessionNumber, static_cast<int32_t>(kSessionNumber));
  EXPECT_EQ(session_.RemoteSettings().ServerVersion, 33000);
  EXPECT_EQ(RemoteOpenDataDir(client(), "data"), 7);
  EXPECT_TRUE(RemoteTableExists(client(), 7, "kazu", 0));
  RemoteCommit(client(), 7, true, false);
  client().SendSessionParams(session_);
  server_.Join();
  ASSERT_GE(trace_.size(), 3u);
  // rfind with position 0 equals 0 only when the line starts with the given prefix; the elapsed
  // time that follows varies, so only the prefix is checked.
  EXPECT_EQ(trace_[0].rfind("Connection to port " + std::to_string(server_.Port()) +
                                " at host 127.0.0.1 completed in ",
                            0),
            0u)
      << trace_[0];
  EXPECT_EQ(trace_[1].rfind("Send request - Code: REQUEST_CONNECTPARAMS Size: ", 0), 0u);
  // Size 30 matches a 10-byte head plus the connect reply's two items: 4 + 4 for the session
  // number and 4 + 8 for the version.
  EXPECT_EQ(trace_[2].rfind("Receive reply - Code: VUZODE_NONE Size: 30 Total Time: ", 0), 0u)
      << trace_[2];
}

TEST_F(RemoteClient, InternetRequestsAreZlibStreamsExceptTheConnectExchange) {
  session_.RemoteSettings().Uncompressed = false;
  server_.Run([](TFakeServer& server) {
    const int fd = server.Accept();
    ServeConnect(server, fd, false);
    // The connect exchange is read uncompressed, but later requests must be inflated, so Read is
    // asked to decompress this one.
    const TFrame open = server.Read(fd, true);
    EXPECT_EQ(open.Code, REQUEST_OPENDATADIR);
    EXPECT_EQ(open.Items, Items({Text("data")}));
    EXPECT_EQ(open.Raw[kFrameHeaderSize], 0x78) << "a zlib stream starts with its header";
    Reply(server, fd, {9, 0, 0, 0}, true);
  });
  client().Connect();
  EXPECT_EQ(RemoteOpenDataDir(client(), "data"), 9);
}

TEST_F(RemoteClient, LostConnectionReconnectsOnceThenReportsTheServer) {
  server_.Run([](TFakeServer& server) {
    int fd = server.Accept();
    ServeConnect(server, fd, true);
    const TFrame first = server.Read(fd);
    // Shutting the socket before replying makes the client see a lost connection; it must
    // reconnect and send the identical frame again.
    server.Drop(fd);  // the request is lost with its reply
    fd = server.Accept();
    ServeReconnect(server, fd);
    EXPECT_EQ(server.Read(fd).Raw, first.Raw) << "the same request is sent again";
    Reply(server, fd, {1});
    // Twice in a row: the second loss is the client's to report.
    server.Read(fd);
    server.Drop(fd);
    fd = server.Accept();
    ServeReconnect(server, fd);
    server.Read(fd);
    server.Drop(fd);
  });
  client().Connect();
  // Without the logged-in flag the reconnect request would not carry the user that ServeReconnect
  // expects.
  session_.RemoteSettings().LoggedIn = true;  // as after a login: the reconnect names the user
  EXPECT_TRUE(RemoteTableExists(client(), 3, "kazu", 0));
  try {
    RemoteTableExists(client(), 3, "kazu", 0);
    FAIL() << "a second loss must raise";
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.EngineCode(), VUZODE_REMOTECOMMLOST);
    EXPECT_EQ(e.ContextServer(), "127.0.0.1");
  }
  // After the second loss the client gives up the connection instead of trying a third time.
  EXPECT_FALSE(session_.RemoteSettings().Connected);
  server_.Join();
}

TEST_F(RemoteClient, ErrorRepliesAndCallbackFailuresAreNeverResent) {
  server_.Run([](TFakeServer& server) {
    const int fd = server.Accept();
    ServeConnect(server, fd, true);
    server.Read(fd);
    TFrameWriter error;
    error.Begin(0);
    for (const char* text : {"kim", "data", "", "", "", "no such"}) error.AddText(text);
    // An error reply arrives intact, so the connection stays up and the client raises it rather
    // than treating it as a loss.
    server.Write(fd, VUZODE_REMOTENODB, error);
    // Nothing else may come: neither a reconnect nor a resend (either would follow at once).
    EXPECT_EQ(server.Read(fd, false, 300).Code, 0xFFFF);
  });
  client().Connect();
  try {
    RemoteOpenDataDir(client(), "data");
    FAIL();
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.EngineCode(), VUZODE_REMOTENODB);
    EXPECT_EQ(e.ContextDatabase(), "data");
    EXPECT_EQ(e.ContextServer(), "127.0.0.1");
  }
  EXPECT_TRUE(session_.RemoteSettings().Connected);
  server_.Join();
}

TEST_F(RemoteClient, ReplyOverTheLimitIsRefusedBeforeAnyRoomIsMade) {
  // The host name as configured, not the address it resolves to, is what the raised error reports.
  session_.RemoteSettings().Host = "localhost";
  server_.Run([](TFakeServer& server) {
    int fd = server.Accept();
    ServeConnect(server, fd, true);
    // The client treats the refused reply like a lost connection: it reconnects once and resends,
    // and the second refusal is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
      server.Read(fd);
      // A reply that claims a gigabyte; the client must not wait for it or make room for it.
      server.WriteRaw(fd, std::vector<uint8_t>{0, 0, 0, 0x40, 0, 0, 0xF6, 0xFF, 0xFF, 0x3F});
      if (attempt == 0) {
        fd = server.Accept();
        ServeReconnect(server, fd);
      }
    }
  });
  // Any reply whose claimed size exceeds one mebibyte is refused as soon as its head is read.
  client().Limits().MaxTotal = 1 << 20;
  client().Connect();
  session_.RemoteSettings().LoggedIn = true;
  try {
    RemoteOpenDataDir(client(), "data");
    FAIL();
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.EngineCode(), VUZODE_REMOTECOMMLOST);
    EXPECT_EQ(e.ContextServer(), "localhost");
  }
  server_.Join();
}

TEST_F(RemoteClient, LoginAsksAgainAfterARefusalAndGivesUpAfterThree) {
  server_.Run([](TFakeServer& server) {
    const int fd = server.Accept();
    ServeConnect(server, fd, true);
    // Three refusals in a row; the client answers each with a new login until it gives up.
    for (int i = 0; i < 3; ++i) {
      server.Read(fd);
      TFrameWriter refused;
      refused.Begin(0);
      for (int t = 0; t < 6; ++t) refused.AddText("");
      server.Write(fd, VUZODE_REMOTEINVLOGIN, refused);
    }
  });
  // Counts the callback's calls, since the first attempt uses the stored credentials and must not
  // call it.
  int asked = 0;
  client().SetLoginCallback([&](std::string& user, std::string& password) {
    ++asked;
    user = "kim";
    password = "try" + std::to_string(asked);
    return true;
  });
  client().Connect();
  try {
    client().Login();
    FAIL();
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.EngineCode(), VUZODE_REMOTEINVLOGIN);
    EXPECT_EQ(e.ContextUser(), "kim");
  }
  // A final refusal also drops the connection.
  EXPECT_EQ(asked, 2) << "the stored credentials first, then the callback twice";
  EXPECT_FALSE(session_.RemoteSettings().Connected);
  server_.Join();
}

TEST_F(RemoteClient, DeclinedLoginAbortsSilently) {
  server_.Run([](TFakeServer& server) {
    const int fd = server.Accept();
    ServeConnect(server, fd, true);
  });
  // With no stored password and no login callback set, Login has nothing to send.
  session_.RemoteSettings().Password.clear();
  client().Connect();
  // The script ends after the connect exchange and is joined first, so a login frame sent by the
  // client would never be answered.
  server_.Join();
  EXPECT_THROW(client().Login(), ERemoteLoginAborted);
  EXPECT_FALSE(session_.RemoteSettings().Connected);
}

}  // namespace

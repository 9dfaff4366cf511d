// Tests of vuzode-server at the protocol level, through raw frames: who may take a session back
// after a lost connection, the kept reply of a resent request, and frames refused by the limits.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/wire_frame.h"
#include "db/errors/engine_error_codes.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"
#include "platform/net/client_socket.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace {

// A reply as the raw client saw it: Receive leaves Code at its default when either read of the
// frame fails, so tests can tell a closed connection from any server code.
struct TReply {
  uint16_t Code = 0xFFFF;  // 0xFFFF: the connection closed
  std::vector<uint8_t> Items;
};

// One socket connection that speaks the frame protocol by hand. compressed_ is announced to the
// server in Connect and Reconnect, and then decides whether Login and OpenData frames are
// compressed.
class TRawClient {
 public:
  explicit TRawClient(int port, bool compressed = false) : compressed_(compressed) {
    EXPECT_TRUE(socket_.Open("127.0.0.1", std::to_string(port), 5000));
  }
  void SendRaw(std::span<const uint8_t> bytes) { socket_.SendAll(bytes, 5000); }
  TReply Call(TFrameWriter& request, bool compress) {
    SendRaw(request.Finish(compress));
    return Receive(compress);
  }
  // Reads the fixed header first, takes the frame's total length from its first four bytes and the
  // reply code from offset 4, then reads the rest as payload. Inflation is capped at 16 MiB (1 <<
  // 24).
  TReply Receive(bool compressed) {
    TReply reply;
    std::array<uint8_t, kFrameHeaderSize> head;
    if (!socket_.ReceiveAll(head, 20000)) return reply;
    std::vector<uint8_t> payload(GetU32(head.data()) - kFrameHeaderSize);
    if (!socket_.ReceiveAll(payload, 20000)) return reply;
    reply.Code = GetU16(head.data() + 4);
    reply.Items = compressed ? Decompress(payload, 1 << 24) : payload;
    return reply;
  }
  // CONNECTPARAMS as client name; answers the session number.
  uint32_t Connect(const std::string& name) {
    TFrameWriter request;
    request.Begin(REQUEST_CONNECTPARAMS);
    // The server echoes this value back, and Connect checks that it does.
    request.AddValue<int64_t>(33000);
    request.AddBool(!compressed_);
    request.AddText(name);
    request.AddValue<uint32_t>(1);
    // The connect request and its reply always go uncompressed, whatever compressed_ asks for
    // afterwards.
    const TReply reply = Call(request, false);
    EXPECT_EQ(reply.Code, 0);
    TItemReader items(reply.Items);
    const uint32_t number = items.ReadValue<uint32_t>();
    EXPECT_EQ(items.ReadValue<int64_t>(), 33000);
    return number;
  }
  // Asks for the kept session by its number, client name and user, and returns only the reply
  // code.
  uint16_t Reconnect(uint32_t number, const std::string& name, const std::string& user) {
    TFrameWriter request;
    request.Begin(REQUEST_RECONNECT);
    request.AddValue<int64_t>(33000);
    request.AddValue<uint32_t>(number);
    request.AddBool(!compressed_);
    request.AddText(name);
    request.AddValue<uint32_t>(1);
    request.AddText(user);
    return Call(request, false).Code;
  }
  uint16_t Login(const std::string& password) {
    TFrameWriter request;
    request.Begin(REQUEST_LOGIN);
    request.AddText("kim");
    request.AddText(password);
    return Call(request, compressed_).Code;
  }
  // OPENDATADIR of name: the handle, or the error code as a negative number.
  int64_t OpenData(const std::string& name = "data") {
    TFrameWriter request;
    request.Begin(REQUEST_OPENDATADIR);
    request.AddText(name);
    // Handles are positive, so a negated error code cannot be mistaken for one.
    const TReply reply = Call(request, compressed_);
    if (reply.Code != 0) return -int64_t{reply.Code};
    return TItemReader(reply.Items).ReadValue<int32_t>();
  }

 private:
  platform::TClientSocket socket_;
  bool compressed_;
};

// Start is called by each test, so every test can pass its own limits. server_ is declared after
// folder_ and so is destroyed first: the server stops before the scratch folder goes.
class ServerProtocol : public ::testing::Test {
 protected:
  void Start(const std::string& extra = "") { server_.emplace(folder_.Path(), extra); }
  int Port() const { return server_->Port(); }

  engine_test::TScratchFolder folder_;
  std::optional<remote_test::TServerProcess> server_;
};

TEST_F(ServerProtocol, ASessionGoesBackOnlyToItsOwnClientAndUser) {
  Start();
  uint32_t number;
  {
    TRawClient first(Port());
    number = first.Connect("host-a42");
    // Calling Connect with the same client name on a second connection still yields a new number.
    EXPECT_NE(number, TRawClient(Port()).Connect("host-a42")) << "numbers are not reused";
    EXPECT_EQ(first.OpenData(), -int64_t{VUZODE_REMOTENOTAUTH}) << "not logged in yet";
    EXPECT_EQ(first.Login("wrong"), VUZODE_REMOTEINVLOGIN);
    EXPECT_EQ(first.Login("secret"), 0);
    EXPECT_EQ(first.OpenData(), 1);
  }  // the connection drops; the session is kept
  struct Case {
    uint32_t number;
    const char* name;
    const char* user;
    uint16_t code;
  };
  // The rightful reconnect comes last, so each refused attempt before it still finds the session
  // kept.
  const Case cases[] = {
      {number + 1, "host-a42", "kim", VUZODE_REMOTEINVREQUEST},  // no such session
      {number, "host-b7", "kim", VUZODE_REMOTENOTAUTH},          // another client
      {number, "host-a42", "eve", VUZODE_REMOTENOTAUTH},         // another user
      {number, "host-a42", "kim", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.user);
    TRawClient again(Port());
    EXPECT_EQ(again.Reconnect(c.number, c.name, c.user), c.code);
    if (c.code == 0) {
      EXPECT_EQ(again.OpenData("nosuch"), -int64_t{VUZODE_REMOTENODB});
      // The handle is 2 because the session still holds handle 1 from before the drop, and the
      // refused open of "nosuch" took no number.
      EXPECT_EQ(again.OpenData(), 2) << "the session's own state came back";
    }
  }
}

TEST_F(ServerProtocol, ResendAfterReconnectGetsTheKeptReplyInsteadOfASecondRun) {
  Start();
  uint32_t number;
  {
    TRawClient client(Port());
    number = client.Connect("host-r");
    ASSERT_EQ(client.Login("secret"), 0);
    EXPECT_EQ(client.OpenData(), 1);
    EXPECT_EQ(client.OpenData(), 2) << "an ordinary repeat runs again";
  }
  TRawClient client(Port());
  ASSERT_EQ(client.Reconnect(number, "host-r", "kim"), 0);
  // The same request, sent first after the reconnect, gets the answer 2 again rather than a new
  // handle 3.
  EXPECT_EQ(client.OpenData(), 2) << "the resend is answered from the kept reply";
  EXPECT_EQ(client.OpenData(), 3) << "only the first request after the reconnect";
}

TEST_F(ServerProtocol, FramesOverTheLimitsCloseTheConnectionAndTheServerGoesOn) {
  Start("max_frame_bytes = 4096\nmax_inflated_bytes = 4096\nrequest_timeout_seconds = 1\n");
  // Writes only a header: the total frame length at offset 0, the request code at 4 and a payload
  // length at 6.
  auto header = [](uint32_t total, uint32_t payload) {
    std::vector<uint8_t> bytes(kFrameHeaderSize);
    PutU32(bytes.data(), total);
    PutU16(bytes.data() + 4, REQUEST_CONNECTPARAMS);
    PutU32(bytes.data() + 6, payload);
    return bytes;
  };
  // 4097 is one byte over max_frame_bytes = 4096, and 1 << 30 is far over it. The other two pairs
  // carry lengths the server also refuses.
  for (const auto& [total, payload] : std::vector<std::pair<uint32_t, uint32_t>>{
           {1u << 30, (1u << 30) - 10}, {4097, 4087}, {9, 0}, {100, 50}}) {
    SCOPED_TRACE(total);
    TRawClient client(Port());
    client.SendRaw(header(total, payload));
    EXPECT_EQ(client.Receive(false).Code, 0xFFFF) << "closed without a reply";
  }
  {
    // An Internet session whose request inflates past the limit.
    TRawClient client(Port(), true);
    client.Connect("host-z");
    TFrameWriter request;
    request.Begin(REQUEST_LOGIN);
    // 5000 bytes of text can compress well under the frame limit, yet inflate past
    // max_inflated_bytes = 4096.
    request.AddText(std::string(5000, 'k'));
    request.AddText("secret");
    EXPECT_EQ(client.Call(request, true).Code, 0xFFFF);
  }
  {
    // A request that starts and stalls is dropped after the request time-out (1 s here).
    TRawClient client(Port());
    // The header promises 100 bytes, but only five more follow. Receive waits up to 20 s, so
    // seeing the connection close shows the one-second request time-out acting.
    std::vector<uint8_t> start = header(100, 90);
    start.resize(start.size() + 5);
    client.SendRaw(start);
    EXPECT_EQ(client.Receive(false).Code, 0xFFFF);
  }
  // After every refused frame, a fresh compressed session still logs in and opens the database.
  TRawClient client(Port(), true);
  client.Connect("host-z");
  EXPECT_EQ(client.Login("secret"), 0);
  EXPECT_EQ(client.OpenData(), 1);
  // Stop returns the exit status, so 0 here means the server exited normally on SIGTERM.
  EXPECT_EQ(server_->Stop(), 0) << "a clean stop on SIGTERM";
}

}  // namespace

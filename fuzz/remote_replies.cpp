// Arbitrary replies of a server to a remote session: the client's reply decoding (frame check,
// inflate, items, CheckReply's error texts, and the readers of the connect, login, directory,
// cursor and statement replies) must accept or raise an engine error; it never crashes, reads
// out of bounds or allocates past its limits. Input: a flags byte (bit 0: compressed transport),
// then replies of a 2-byte code, a 2-byte length and that many item bytes, deflated on a
// compressed session after the connect. A thread of ours plays the server on a fresh loopback
// port for each input, answering each frame of the client with the next reply and closing the
// connection when none is left, so the client never waits for a time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <thread>
#include <vector>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/remote/remote_statement.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"

namespace {

// The server of one input: one connection at a time, each frame answered with the next reply.
class TScriptedServer {
 public:
  explicit TScriptedServer(std::deque<std::vector<uint8_t>> replies)
      : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    sockaddr* any = reinterpret_cast<sockaddr*>(&address);
    if (listener_ < 0 || bind(listener_, any, sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, any, &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  // Waits (1 ms at a time) for fd to be readable; false when told to stop.
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 1) == 1) return true;
    }
    return false;
  }
  bool ReadExactly(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
      if (!Readable(fd)) return false;
      const ssize_t got = recv(fd, data, size, 0);
      if (got <= 0) return false;
      data += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    while (Readable(listener_)) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      uint8_t head[kFrameHeaderSize];
      std::vector<uint8_t> payload;
      while (!replies_.empty() && ReadExactly(fd, head, sizeof head)) {
        payload.resize(GetU32(head + 6) & 0xFFFFF);
        if (!ReadExactly(fd, payload.data(), payload.size())) break;
        const std::vector<uint8_t> reply = std::move(replies_.front());
        replies_.pop_front();
        if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
      close(fd);
    }
  }

  std::deque<std::vector<uint8_t>> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The session's conversation: each step may fail with an engine error; a step that loses the
// connection ends it.
void Converse(TDataSession& session) {
  TRemoteClient& client = session.RemoteClient();
  client.Connect();
  client.Login();
  TDataDirectory& directory = session.OpenDirectory("data", "");
  TRemoteCursor cursor(client);
  try {
    cursor.Open(directory.RemoteHandle(), "T", false, false, false);
    std::vector<uint8_t> record(std::min<uint32_t>(cursor.RecordSize(), 1u << 16));
    if (record.size() == cursor.RecordSize()) {
      cursor.SetReadAhead(4);
      cursor.SetToBegin();
      for (int i = 0; i < 6 && cursor.GetNext(record) == 0; ++i) {
      }
      cursor.GetCurrent(record);
    }
  } catch (const EVUZODEEngineError&) {
    if (!session.RemoteSettings().Connected) throw;
  }
  TRemoteStatement statement(directory);
  statement.Prepare("select * from t");
  std::unique_ptr<TRemoteCursor> result = statement.Execute();
  if (result && result->RecordSize() <= (1u << 16)) {
    std::vector<uint8_t> row(result->RecordSize());
    for (int i = 0; i < 4 && result->GetNext(row) == 0; ++i) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool compressed = (data[0] & 1) != 0;
  std::deque<std::vector<uint8_t>> replies;
  size_t at = 1;
  while (at + 4 <= size) {
    const uint16_t code = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    size_t length = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
    at += 4;
    length = std::min(length, size - at);
    std::vector<uint8_t> items(data + at, data + at + length);
    at += length;
    // The connect reply is never compressed.
    if (compressed && !replies.empty()) items = Compress(items);
    std::vector<uint8_t> frame(kFrameHeaderSize);
    PutU32(frame.data(), static_cast<uint32_t>(kFrameHeaderSize + items.size()));
    PutU16(frame.data() + 4, code);
    PutU32(frame.data() + 6, static_cast<uint32_t>(items.size()));
    frame.insert(frame.end(), items.begin(), items.end());
    replies.push_back(std::move(frame));
  }
  TScriptedServer server(std::move(replies));
  {
    TDataSession session;
    session.SetRemote(true);
    TDataSession::TRemoteSettings& remote = session.RemoteSettings();
    remote.Port = server.Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 5;
    remote.Uncompressed = !compressed;
    session.RemoteClient().Limits() = TWireLimits{1u << 20, 1u << 20};
    try {
      Converse(session);
    } catch (const EVUZODEEngineError&) {
    } catch (const ERemoteLoginAborted&) {
    }
    session.RemoteClient().Disconnect();
  }
  return 0;
}

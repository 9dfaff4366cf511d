// Arbitrary frames and items as the requests of one client to the server's request handler,
// on a scratch database folder. Input: a flags byte (bit 0: connect and log in first, bit 1: a
// compressed session, bit 2: its payloads not deflated by us), then frames of a 2-byte code, a
// 2-byte length and that many item bytes (deflated when the session is compressed, opened with the
// server's limits). The handler must answer every request or end the conversation; it never
// crashes, never hangs and never allocates past the limits. The folder is emptied every 256 inputs,
// with no session open.
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/server/request_handler.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/wire_frame.h"
#include "db/engine/session/engine.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/select_runner.h"
#include "db/storage/compression.h"

namespace {

std::string MakeFolder() {
  char pattern[] = "/tmp/pebrio_fuzz_server_XXXXXX";
  if (mkdtemp(pattern) == nullptr || sodium_init() < 0) std::abort();
  StartEngine();
  InstallSelectRunner();
  return pattern;
}

// The database "data" in folder, where the user kim (logged in without a password check) holds
// every right. The handler takes its snapshot of the configuration when it is made.
TServerConfig MakeConfig(const std::string& folder) {
  TServerConfig config;
  TDatabaseEntry data;
  data.Name = data.FolderText = "data";
  data.Folder = folder;
  data.Users["KIM"] = kAllRights;
  config.Rules.Databases["DATA"] = data;
  config.Rules.Users["KIM"] = TUserEntry{"kim", {}, true};
  config.Limits.MaxTotal = 1u << 20;
  config.Limits.MaxInflated = 1u << 20;
  return config;
}

struct TWorld {
  TWorld()
      : folder(MakeFolder()),
        config(MakeConfig(folder)),
        sessions(std::chrono::seconds(0)),
        handler(config, sessions) {}
  std::string folder;
  TServerConfig config;
  TSessionTable sessions;
  TRequestHandler handler;
  uint64_t runs = 0;
};

TWorld& World() {
  static TWorld* world = new TWorld;  // kept for the process: the engine stays started
  return *world;
}

void Run(TWorld& world, TConnectionState& state, uint16_t code, std::vector<uint8_t> payload) {
  const bool compressed = state.Session && !state.Session->Uncompressed &&
                          code != REQUEST_CONNECTPARAMS && code != REQUEST_RECONNECT;
  std::vector<uint8_t> items;
  try {
    items = OpenPayload(std::move(payload), compressed, world.config.Limits, {});
  } catch (const EVUZODEEngineError& e) {
    if (e.EngineCode() != VUZODE_REMOTECOMMLOST) std::abort();
    state.Closing = true;
    return;
  }
  TFrameWriter reply;
  bool compress = false;
  if (world.handler.Handle(state, code, items, reply, compress)) {
    const std::span<const uint8_t> frame = reply.Finish(compress);
    if (frame.size() < kFrameHeaderSize) std::abort();
  } else {
    state.Closing = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  TConnectionState state;
  state.PeerAddress = "127.0.0.1";
  // A callback to the client gets no answer: the request ends with the lost connection.
  state.Exchange = [](TFrameWriter&, bool) -> std::pair<uint16_t, std::vector<uint8_t>> {
    RaiseEngineError(VUZODE_REMOTECOMMLOST, {}, {}, {}, {}, {}, {}, "no client");
  };
  if ((flags & 1) != 0) {
    TFrameWriter connect;
    connect.Begin(REQUEST_CONNECTPARAMS);
    connect.AddValue<int64_t>(33000);
    connect.AddBool((flags & 2) == 0);
    connect.AddText("fuzz");
    connect.AddValue<uint32_t>(1);
    const std::span<const uint8_t> frame = connect.Finish(false);
    Run(world, state, REQUEST_CONNECTPARAMS, {frame.begin() + kFrameHeaderSize, frame.end()});
    if (!state.Session) std::abort();
    // Logged in without the password check: its cost would slow every input.
    state.Session->LoggedIn = true;
    state.Session->User = "kim";
  }
  size_t at = 1;
  while (at + 4 <= size && !state.Closing) {
    const uint16_t code = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    size_t length = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
    at += 4;
    length = std::min(length, size - at);
    std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;
    if (state.Session && !state.Session->Uncompressed && code != REQUEST_CONNECTPARAMS &&
        code != REQUEST_RECONNECT) {
      // The items deflated as a compressed client sends them, unless bit 2 asks for the bytes
      // as they stand (a stream the inflater must refuse or bound).
      if ((flags & 4) == 0) payload = Compress(payload);
    }
    Run(world, state, code, std::move(payload));
  }
  if (state.Session) world.sessions.Remove(state.Session->Number);
  state.Session.reset();
  if (++world.runs % 256 == 0) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(world.folder, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  return 0;
}

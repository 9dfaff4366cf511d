// Test support: the engine reached locally or through a remote session, as a fixture parameter,
// so one test body checks both roads. TEngineOnTarget gives a session and the database "data"
// on a scratch folder: local, the folder itself; remote, a vuzode-server (server_process.h)
// serving that folder, with the session connected and logged in. Tables a test needs beforehand
// are made in Folder() through a local session of their own (Seed()).
//
// To run an existing engine suite through both roads, derive its fixture from TEngineOnTarget,
// open the database with OpenDatabase(), and instantiate it with ENGINE_TARGETS.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/engine/remote/remote_client.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace engine_test {

enum class TEngineTarget { Local, Remote };

class TEngineOnTarget : public ::testing::TestWithParam<TEngineTarget> {
 protected:
  void SetUp() override {
    if (GetParam() != TEngineTarget::Remote) return;
    server_.emplace(folder_.Path());
    session_.SetRemote(true);
    TDataSession::TRemoteSettings& remote = session_.RemoteSettings();
    remote.Port = server_->Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 30;
    session_.RemoteClient().Connect();
    session_.RemoteClient().Login();
  }
  void TearDown() override {
    if (session_.Remote() && session_.RemoteSettings().Connected) {
      session_.RemoteClient().Logout();
    }
  }

  bool Remote() const { return GetParam() == TEngineTarget::Remote; }
  TDataSession& Session() { return session_; }
  const std::string Folder() const { return folder_.Path(); }
  // The database "data": the scratch folder, locally or on the server.
  TDataDirectory& OpenDatabase() {
    return session_.OpenDirectory("data", Remote() ? std::string() : folder_.Path());
  }
  // A local session on the same folder, for preparing tables.
  TDataDirectory& Seed() {
    if (!seed_) seed_ = std::make_unique<TDataSession>();
    return seed_->OpenDirectory("data", folder_.Path());
  }

 private:
  TScratchFolder folder_;
  std::optional<remote_test::TServerProcess> server_;
  std::unique_ptr<TDataSession> seed_;
  TDataSession session_;
};

inline std::string TargetName(const ::testing::TestParamInfo<TEngineTarget>& info) {
  return info.param == TEngineTarget::Local ? "Local" : "Remote";
}

}  // namespace engine_test

#define ENGINE_TARGETS                                                                      \
  ::testing::Values(engine_test::TEngineTarget::Local, engine_test::TEngineTarget::Remote), \
      engine_test::TargetName

// Test support: the engine reached locally or through a remote session, as a fixture parameter,
// so one test body checks every road. TEngineOnTarget gives a session and the database "data"
// on a scratch folder: local, the folder itself; remote, a vuzode-server (server_process.h)
// serving that folder, with the session connected and logged in: on a LAN (uncompressed
// transport, one record per read request) or over the Internet (compressed transport, records
// read ahead). Tables a test needs beforehand are made in Folder() through a local session of
// their own (Seed()).
//
// To run an existing engine suite through every road, derive its fixture from TEngineOnTarget,
// open cursors with OpenOn() (and change the table beneath them through Storage()), and
// instantiate it with ENGINE_TARGETS. Suites that need the files themselves stay local.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace engine_test {

enum class TEngineTarget { Local, RemoteLan, RemoteInternet, Remote = RemoteLan };

class TEngineOnTarget : public ::testing::TestWithParam<TEngineTarget> {
 protected:
  // The server starts with the first use of the session, so a test that runs locally only
  // (LOCAL_ONLY) costs no server.
  void SetUp() override {}
  void StartServer() {
    if (!Remote() || server_) return;
    server_.emplace(folder_.Path());
    session_.SetRemote(true);
    TDataSession::TRemoteSettings& remote = session_.RemoteSettings();
    remote.Uncompressed = GetParam() == TEngineTarget::RemoteLan;
    remote.Port = server_->Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 30;
    session_.RemoteClient().Connect();
    session_.RemoteClient().Login();
  }
  void TearDown() override {
    CloseCursors();
    if (session_.Remote() && session_.RemoteSettings().Connected) {
      session_.RemoteClient().Logout();
    }
  }

  bool Remote() const { return GetParam() != TEngineTarget::Local; }
  // Records asked for by each read request of a remote cursor.
  uint32_t ReadAhead() const { return GetParam() == TEngineTarget::RemoteInternet ? 8 : 1; }
  TDataSession& Session() {
    StartServer();
    return session_;
  }
  const std::string Folder() const { return folder_.Path(); }
  // The database "data": the scratch folder, locally or on the server.
  TDataDirectory& OpenDatabase() {
    StartServer();
    return session_.OpenDirectory("data", Remote() ? std::string() : folder_.Path());
  }
  // A local session on the same folder, for preparing tables.
  TDataDirectory& Seed() {
    if (!seed_) seed_ = std::make_unique<TDataSession>();
    return seed_->OpenDirectory("data", folder_.Path());
  }
  // An open cursor on table through the target's session, whose lock waits are short (as
  // TSessionOn's); it lives as long as the fixture.
  TDataCursor& OpenOn(const std::string& table) {
    if (directory_ == nullptr) {
      StartServer();
      session_.SetLockRetryCount(2);
      session_.SetLockWaitTime(1);
      session_.SetFileLockAttempts(3);
      // Remotely the changes through Storage() come from another process: the server's
      // session looks for them at every read, as a local cursor sees its own table's.
      if (Remote()) session_.SetStrictChangeDetection(true);
      directory_ = &OpenDatabase();
    }
    cursors_.push_back(std::make_unique<TDataCursor>(*directory_));
    TDataCursor& cursor = *cursors_.back();
    cursor.SetTableName(table);
    cursor.OpenCursor();
    if (cursor.RemoteOpened()) cursor.SetReadAhead(ReadAhead());
    return cursor;
  }
  // The database of the cursors OpenOn made. REQUIRES: OpenOn called before.
  TDataDirectory& Database() { return *directory_; }
  // The files of cursor's table, for changes made beneath the cursors: the cursor's own table
  // locally; remotely, the same table opened by a local session of its own.
  TDataTable& Storage(TDataCursor& cursor) {
    if (!Remote()) return *cursor.Table();
    for (auto& seeded : seed_cursors_) {
      if (seeded->TableName() == cursor.TableName()) return *seeded->Table();
    }
    seed_cursors_.push_back(std::make_unique<TDataCursor>(Seed()));
    seed_cursors_.back()->SetTableName(cursor.TableName());
    seed_cursors_.back()->OpenCursor();
    return *seed_cursors_.back()->Table();
  }
  // Closes the local cursors behind Storage(): a check that read the files directly may have
  // taken a read lock no later read of theirs gives back, which would keep the server waiting.
  void ReleaseStorage() { seed_cursors_.clear(); }
  // Closes the fixture's cursors (remote ones before the session logs out).
  void CloseCursors() {
    cursors_.clear();
    seed_cursors_.clear();
  }

 private:
  TScratchFolder folder_;
  std::optional<remote_test::TServerProcess> server_;
  std::unique_ptr<TDataSession> seed_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> seed_cursors_;
  std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

inline std::string TargetName(const ::testing::TestParamInfo<TEngineTarget>& info) {
  switch (info.param) {
    case TEngineTarget::Local:
      return "Local";
    case TEngineTarget::RemoteLan:
      return "RemoteLan";
    default:
      return "RemoteInternet";
  }
}

}  // namespace engine_test

#define ENGINE_TARGETS                                                                        \
  ::testing::Values(engine_test::TEngineTarget::Local, engine_test::TEngineTarget::RemoteLan, \
                    engine_test::TEngineTarget::RemoteInternet),                              \
      engine_test::TargetName

// In a test of a TEngineOnTarget fixture: the test runs locally only (why: what it needs that the
// remote road does not carry).
#define LOCAL_ONLY(why) \
  if (Remote()) GTEST_SKIP() << "local only: " << why

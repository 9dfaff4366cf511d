// vuzode-server under load: 32 clients at once, each a thread with its own remote session,
// run mixed requests on one shared table: appends of two records in a transaction, reads of
// their own records by key, and updates of them in a transaction. One client talks through a
// proxy that cuts its connection once meanwhile. Afterwards every change reported done is in
// the table exactly once (the unique key forbids a second copy; a change reported failed may be
// there or not), the table checks clean, and the server's resident memory is back near where it
// was before the clients came (their sessions are kept for one second only).
// Size: PEBRIO_SERVER_LOAD_REQUESTS operations per client (default 2000, 150 under the
// sanitizers); every client also stops after four minutes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/folder_database.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/remote/disconnect_proxy.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace {

constexpr int kClients = 32;
using Clock = std::chrono::steady_clock;

int Operations() {
  if (const char* text = std::getenv("PEBRIO_SERVER_LOAD_REQUESTS"))
    return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  return 150;
#else
  return 2000;
#endif
}

// The server's resident memory in KiB (VmRSS), 0 when unknown.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// What one client was told: the names its records must have (one for a change reported done,
// either of two after a failed update), and the ids whose append failed (there or not).
struct TOutcome {
  std::map<int64_t, std::set<std::string>> Names;
  std::set<int64_t> Maybe;
  std::map<uint16_t, int> Failures;
  int Done = 0;
  int Retries = 0;
};

// One client's run: operations against the table, through port.
void RunClient(int client, int port, int operations, Clock::time_point deadline,
               TOutcome& outcome) {
  TDataSession session;
  session.SetRemote(true);
  TDataSession::TRemoteSettings& remote = session.RemoteSettings();
  remote.Port = port;
  remote.User = "kim";
  remote.Password = "secret";
  remote.ReplyTimeout = 60;
  remote.Uncompressed = client % 2 == 0;
  session.RemoteClient().Connect();
  session.RemoteClient().Login();
  // The server waits for locks with every other session stopped: short waits, and a busy table
  // is a failed operation the client is told of.
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(5);
  TDataDirectory& directory = session.OpenDirectory("data", "");
  TRemoteCursor cursor(session.RemoteClient());
  cursor.Open(directory.RemoteHandle(), "LOG", false, false, false);
  const std::vector<FieldDescriptor> fields = cursor.Table().Fields;
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<uint8_t> found(cursor.RecordSize());
  auto fill = [&](int64_t id, const std::string& name) {
    std::fill(record.begin(), record.end(), 0);
    SetFieldInteger(record, fields[0], id);
    SetFieldString(record, fields[1], name);
  };
  std::mt19937 random(static_cast<uint32_t>(client) * 7919u + 1);
  std::vector<int64_t> mine;
  int64_t next = int64_t{client} * 1000000;
  for (int step = 0; step < operations && Clock::now() < deadline; ++step) {
    const uint32_t dice = random() % 10;
    // A busy table (another client's transaction) is tried again after a moment.
    for (int attempt = 0;; ++attempt) {
      std::vector<int64_t> appended;
      int64_t updated = 0;
      std::string newName;
      try {
        if (mine.empty() || dice < 4) {
          directory.StartTransaction();
          for (int i = 0; i < 2; ++i) {
            appended.push_back(++next);
            fill(next, "a" + std::to_string(next % 100000));
            cursor.Append(record);
          }
          directory.Commit();
          for (int64_t id : appended) {
            outcome.Names[id] = {"a" + std::to_string(id % 100000)};
            mine.push_back(id);
          }
        } else if (dice < 7) {
          // A record of our own reads back as we were last told it is.
          const int64_t id = mine[random() % mine.size()];
          fill(id, "");
          if (!cursor.Find(record, false, 1, false, 0, found)) {
            ADD_FAILURE() << "client " << client << " lost record " << id;
            return;
          }
          std::string name;
          GetFieldString(found, fields[1], name);
          EXPECT_TRUE(outcome.Names[id].count(name) != 0) << id << " reads " << name;
          outcome.Names[id] = {name};  // once read, a name is certain
        } else {
          updated = mine[random() % mine.size()];
          newName = "u" + std::to_string(step);
          directory.StartTransaction();
          fill(updated, "");
          if (!cursor.Find(record, false, 1, false, 0, found)) {
            ADD_FAILURE() << "client " << client << " lost record " << updated;
            return;
          }
          cursor.GetCurrent(found, true);
          fill(updated, newName);
          cursor.Modify(record);
          directory.Commit();
          outcome.Names[updated] = {newName};
        }
        ++outcome.Done;
        break;
      } catch (const EVUZODEEngineError& error) {
        for (int64_t id : appended) outcome.Maybe.insert(id);
        if (updated != 0) outcome.Names[updated].insert(newName);
        if (directory.InTransaction()) {
          try {
            directory.Rollback();
          } catch (const EVUZODEEngineError& again) {
            ++outcome.Failures[again.EngineCode()];
          }
        }
        if (error.EngineCode() != VUZODE_LOCKTIMEOUT || attempt >= 1000) {
          ++outcome.Failures[error.EngineCode()];
          break;
        }
        ++outcome.Retries;
        // Backing off: every transaction takes the table's write lock, so 32 clients mostly
        // find it taken.
        std::this_thread::sleep_for(
            std::chrono::microseconds((200 << std::min(attempt, 5)) + random() % 1000));
      }
    }
  }
  cursor.Close();
  session.RemoteClient().Logout();
}

TEST(ServerLoad, ThirtyTwoClientsChangeOneTableAndTheServerGivesItsMemoryBack) {
  engine_test::TScratchFolder folder;
  {
    TDataSession local;
    TDataCursor create(local.OpenDirectory("data", folder.Path()));
    create.SetTableName("LOG");
    create.SetExclusive(true);
    create.CreateTable(engine_test::PeopleDefinition(), false);
  }
  remote_test::TServerProcess server(folder.Path(), "session_keep_seconds = 1\n");
  remote_test::TDisconnectProxy proxy(server.Port(), 20261213u, 1, 40);
  const int operations = Operations();
  // The memory of a server that has served one client and forgotten it (that client's outcome
  // is the last).
  std::vector<TOutcome> outcomes(kClients + 1);
  RunClient(kClients, server.Port(), 20, Clock::now() + std::chrono::seconds(60),
            outcomes[kClients]);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long before = ResidentKiB(server.Pid());

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::minutes(4);
  proxy.Arm(true);
  {
    std::vector<std::thread> threads;
    for (int client = 0; client < kClients; ++client) {
      threads.emplace_back([&, client] {
        try {
          RunClient(client, client == 0 ? proxy.Port() : server.Port(), operations, deadline,
                    outcomes[client]);
        } catch (const EVUZODEEngineError& error) {
          // Connect, login, open or logout: the run ends, what was told stands.
          ++outcomes[client].Failures[error.EngineCode()];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = ResidentKiB(server.Pid());
  // The sessions go one second after their connections; the sweep runs each second.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const long after = ResidentKiB(server.Pid());
  int done = 0;
  int retries = 0;
  std::map<uint16_t, int> failures;
  for (const TOutcome& outcome : outcomes) {
    done += outcome.Done;
    retries += outcome.Retries;
    for (const auto& [code, count] : outcome.Failures) failures[code] += count;
  }
  std::printf(
      "%d clients, %d operations each: %d done in %.1f s (%d tries again on a busy "
      "table); cuts %d; server RSS %ld KiB before, %ld KiB at the end, %ld KiB after the "
      "sessions went\n",
      kClients, operations, done, seconds, retries, proxy.Cuts(), before, peak, after);
  for (const auto& [code, count] : failures) {
    std::printf("  %d failures with %s\n", count, std::string(EngineErrorName(code)).c_str());
  }
  EXPECT_EQ(proxy.Cuts(), 1);
  EXPECT_GT(done, kClients * operations * 9 / 10) << "nearly every operation succeeds";
#if !defined(__SANITIZE_ADDRESS__)
  // Back near the start: within a quarter or 24 MiB, whichever is more. (Under the address
  // sanitizer freed memory waits in its quarantine: no measure there.)
  EXPECT_LE(after, before + std::max(before / 4, 24L * 1024));
#endif
  EXPECT_EQ(server.Stop(), 0);

  // Exactly once: every reported record there once (the key is unique) with a name it was told,
  // nothing else there but records whose append failed.
  TFolderDatabase database(folder.Path(), std::nullopt, 8);
  EXPECT_TRUE(database.CheckTable("LOG").empty());
  TDataCursor check(database.Directory());
  check.SetTableName("LOG");
  check.OpenCursor();
  std::vector<uint8_t> row(check.RecordSize());
  std::map<int64_t, std::string> present;
  check.SetToBegin();
  while (check.GetNextRecord(row.data()) == 0) {
    int64_t id = 0;
    std::string name;
    GetFieldInteger(row, check.FieldDescriptors()[0], id);
    GetFieldString(row, check.FieldDescriptors()[1], name);
    EXPECT_TRUE(present.emplace(id, name).second) << "record " << id << " twice";
  }
  size_t reported = 0;
  for (const TOutcome& outcome : outcomes) {
    reported += outcome.Names.size();
    for (const auto& [id, names] : outcome.Names) {
      const auto it = present.find(id);
      if (it == present.end()) {
        ADD_FAILURE() << "record " << id << " reported but missing";
      } else {
        EXPECT_TRUE(names.count(it->second) != 0) << id << " holds " << it->second;
      }
    }
  }
  for (const auto& [id, name] : present) {
    const TOutcome& outcome = outcomes[static_cast<size_t>(id / 1000000)];
    EXPECT_TRUE(outcome.Names.count(id) != 0 || outcome.Maybe.count(id) != 0)
        << "record " << id << " was never reported";
  }
  EXPECT_GE(present.size(), reported);
}

}  // namespace

// A remote cursor appends and deletes records through a proxy that cuts the connection at random
// moments (disconnect_proxy.h). The table has no key, so a request the server ran twice would
// leave a duplicate. Afterwards the table must hold every record whose append was reported done
// as often as it was appended, none whose delete was reported done, and at most one copy more
// (or less) of any record whose append (or delete) was reported failed; a second cursor walking
// the table meanwhile never reads a record twice in one walk. Size:
// PEBRIO_DISCONNECT_STEPS (default 400, 120 under the sanitizers); seed: PEBRIO_DISCONNECT_SEED.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/remote/disconnect_proxy.h"
#include "tests/db/engine/remote/server_process.h"
#include "tests/db/engine/support/table_support.h"

namespace {

int Steps() {
  if (const char* text = std::getenv("PEBRIO_DISCONNECT_STEPS"))
    return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  return 120;
#else
  return 400;
#endif
}

uint32_t Seed() {
  const char* text = std::getenv("PEBRIO_DISCONNECT_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20261213u;
}

// How many copies of a record the table may hold after what the client was told.
struct TCopies {
  int Low = 0;
  int High = 0;
};

TEST(RemoteDisconnect, EveryReportedChangeHappenedOnceWhateverTheConnectionDoes) {
  const uint32_t seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  engine_test::TScratchFolder folder;
  {
    TDataSession seed_session;
    TDataCursor create(seed_session.OpenDirectory("data", folder.Path()));
    TTableDefinition definition;
    definition.Fields.push_back(engine_test::MakeField(1, "ID", kFieldInteger));
    definition.Fields.push_back(engine_test::MakeField(2, "NAME", kFieldString, 20));
    create.SetTableName("LOG");
    create.SetExclusive(true);
    create.CreateTable(definition, false);
  }
  remote_test::TServerProcess server(folder.Path());
  remote_test::TDisconnectProxy proxy(server.Port(), seed, Steps() / 4, 12);

  std::map<int64_t, TCopies> copiesOf;
  std::map<uint16_t, int> otherErrors;
  int failures = 0;
  int walks = 0;
  {
    TDataSession session;
    session.SetRemote(true);
    TDataSession::TRemoteSettings& remote = session.RemoteSettings();
    remote.Port = proxy.Port();
    remote.User = "kim";
    remote.Password = "secret";
    remote.ReplyTimeout = 30;
    session.RemoteClient().Connect();
    session.RemoteClient().Login();
    TRemoteCursor cursor(session.RemoteClient());
    cursor.Open(session.OpenDirectory("data", "").RemoteHandle(), "LOG", false, false, false);
    const std::vector<FieldDescriptor> fields = cursor.Table().Fields;
    std::vector<uint8_t> record(cursor.RecordSize());

    // A second cursor walks the table now and then, two records a reply, so its replies are
    // asked for ahead and a cut may fall between sending one and taking it: no walk may hand
    // out a record twice.
    TRemoteCursor walker(session.RemoteClient());
    walker.Open(session.OpenDirectory("data", "").RemoteHandle(), "LOG", false, false, false);
    walker.SetReadAhead(2);
    std::vector<uint8_t> walked(walker.RecordSize());

    proxy.Arm(true);
    std::mt19937 random(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int64_t nextId = 1;
    for (int step = 0; step < Steps() && std::chrono::steady_clock::now() < deadline; ++step) {
      const uint32_t dice = random() % 20;
      const bool append = copiesOf.empty() || dice < 12;
      int64_t id = 0;
      try {
        if (!append && dice >= 18) {
          // An id may be in the table twice (appended twice on purpose): records are told
          // apart by their numbers.
          std::set<uint32_t> seen;
          walker.SetToBegin();
          while (walker.GetNext(walked) == 0) {
            const uint32_t number = walker.Position().Current;
            EXPECT_TRUE(seen.insert(number).second) << "record " << number << " twice";
          }
          ++walks;
          continue;
        }
        if (append) {
          // Now and then the same record twice in a row, staying where the cursor stands: two
          // requests with identical items, both to be run.
          const int times = dice < 3 ? 2 : 1;
          id = nextId++;
          std::fill(record.begin(), record.end(), 0);
          SetFieldInteger(record, fields[0], id);
          SetFieldString(record, fields[1], "r" + std::to_string(id));
          for (int i = 0; i < times; ++i) {
            ++copiesOf[id].High;
            cursor.Append(record, times == 1);
            ++copiesOf[id].Low;
          }
        } else {
          cursor.SetToBegin();
          if (cursor.GetNext(record) != 0) continue;
          GetFieldInteger(record, fields[0], id);
          TCopies& copies = copiesOf[id];
          copies.Low = std::max(0, copies.Low - 1);
          cursor.Delete(record);
          --copies.High;
        }
      } catch (const EVUZODEEngineError& error) {
        ++failures;
        if (error.EngineCode() != VUZODE_REMOTECOMMLOST) ++otherErrors[error.EngineCode()];
      }
    }
    proxy.Arm(false);
    session.RemoteClient().Logout();
  }
  std::printf("cuts %d failures %d records %zu walks %d\n", proxy.Cuts(), failures, copiesOf.size(),
              walks);
  server.Stop();
  EXPECT_GT(proxy.Cuts(), 0);
  EXPECT_GT(failures, 0) << "no cut outlasted the one reconnect";
  for (const auto& [code, count] : otherErrors) {
    ADD_FAILURE() << count << " failures with " << EngineErrorName(code);
  }

  std::map<int64_t, int> copies;
  TDataSession local;
  TDataCursor check(local.OpenDirectory("data", folder.Path()));
  check.SetTableName("LOG");
  check.OpenCursor();
  std::vector<uint8_t> row(check.RecordSize());
  check.SetToBegin();
  while (check.GetNextRecord(row.data()) == 0) {
    int64_t id = 0;
    GetFieldInteger(row, check.FieldDescriptors()[0], id);
    ++copies[id];
  }
  for (const auto& [id, count] : copies) {
    EXPECT_TRUE(copiesOf.count(id) != 0) << "record " << id << " was never written";
  }
  for (const auto& [id, range] : copiesOf) {
    const int count = copies.count(id) != 0 ? copies[id] : 0;
    EXPECT_TRUE(count >= range.Low && count <= range.High)
        << "record " << id << ": " << count << " copies, told " << range.Low << " to "
        << range.High;
  }
}

}  // namespace

// Databases: name normalisation, registration, opening and closing through the session,
// temporary databases, shared directories and transactions.
#include "db/components/database.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/components/database_name.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "tests/db/components/component_fixture.h"

namespace {

using DatabaseTest = ComponentTest;

// A data set as the database sees it: it leaves the list when told to close.
class TFakeDataSet : public TVUZODEDatabaseClient {
 public:
  // Registers itself with the database as soon as it is built, so the database counts it as a
  // client until CloseForDatabase runs. The database and the log are held by reference and must
  // outlive the object.
  TFakeDataSet(TVUZODEDatabase& database, std::vector<std::string>& log, std::string name)
      : database_(database), log_(log), name_(std::move(name)) {
    database_.AddClient(this);
  }
  // Runs when the database closes its clients. Logging "close " plus the name lets the session
  // test check the order of the closes. Removing itself takes the client off the database's list.
  void CloseForDatabase() override {
    log_.push_back("close " + name_);
    database_.RemoveClient(this);
  }

 private:
  TVUZODEDatabase& database_;
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(DatabaseName, NormalisationAndPathTest) {
  struct Row {
    std::string input, name, remote;
    bool path;
  };
  // Each row gives an input, its normalised name, its remote form and whether the normalised name
  // is a path. For example, "/srv/db/" becomes "\srv\db\" because slashes turn into backslashes,
  // while the remote form also drops the outer separators and gives "srv\db".
  const Row rows[] = {
      {"data", "data", "data", false},
      {"", "", "", true},
      {"c:/games/data", "c:\\games\\data", "c:\\games\\data", true},
      {"/srv/db/", "\\srv\\db\\", "srv\\db", true},
      {"  //shop \\ ", "  \\\\shop \\ ", "shop", true},
      {"C:", "C:", "C:", true},
      {"データ", "データ", "データ", false},
      // The continuation bytes of "ぜ" (E3 81 9C) are never read as "\" (5C) or ":" (3A).
      {"\xE3\x81\x9C\xE3\x81\xBA", "\xE3\x81\x9C\xE3\x81\xBA", "\xE3\x81\x9C\xE3\x81\xBA", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NormalizeDatabaseName(row.input), row.name) << row.input;
    EXPECT_EQ(NormalizeRemoteDatabase(row.input), row.remote) << row.input;
    // IsDatabasePath is applied to the normalised name, not the raw input. An empty name counts as
    // a path.
    EXPECT_EQ(IsDatabasePath(NormalizeDatabaseName(row.input)), row.path) << row.input;
  }
}

TEST_F(DatabaseTest, DefaultsAndRegistrationWithTheDefaultSession) {
  std::vector<std::pair<int, TVUZODEDatabase*>> events;
  // Stores each notification with the database it concerns. The final comparison runs after the
  // delete, so it compares the stored pointers only as addresses and never dereferences them.
  Default().DatabaseNotify = [&](TDatabaseEvent event, TVUZODEDatabase& database) {
    events.emplace_back(event, &database);
  };
  auto* db = new TVUZODEDatabase(owner_.get());
  EXPECT_EQ(db->EngineVersion(), "3.30");
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->DatabaseName(), "");
  EXPECT_EQ(db->Directory(), "");
  EXPECT_EQ(db->RemoteDatabase(), "");
  EXPECT_FALSE(db->HandleShared());
  EXPECT_TRUE(db->KeepConnection());
  EXPECT_EQ(db->SessionName(), "Default");
  EXPECT_EQ(db->Session(), &Default());
  db->SetDatabaseName("shop");
  db->SetDirectory("shop");
  db->Open();
  db->Close();
  delete db;
  // The handler is cleared so that no later notification writes into this test's local vector.
  Default().DatabaseNotify = nullptr;
  using E = std::pair<int, TVUZODEDatabase*>;
  // The expected order is: joined on construction, opened, closing, then left on delete.
  EXPECT_EQ(events,
            (std::vector<E>{E{deJoined, db}, E{deOpened, db}, E{deClosing, db}, E{deLeft, db}}));
}

TEST_F(DatabaseTest, MessagesHaveTheirExactText) {
  auto* db = new TVUZODEDatabase(owner_.get());
  auto* other = new TVUZODEDatabase(owner_.get());
  other->SetDatabaseName("Shop");
  struct Row {
    const char* situation;
    std::function<void()> action;
    std::string message;
  };
  // Each action runs against db while it has no name. "duplicate" fails because other already
  // holds "Shop" and names match regardless of case. "a/b" is reported in its normalised form,
  // with a backslash.
  const std::vector<Row> rows = {
      {"open without name", [&] { db->Open(); }, "Database name is missing."},
      {"colon in name", [&] { db->SetDatabaseName("c:shop"); },
       "Database name c:shop is not valid."},
      {"path in name", [&] { db->SetDatabaseName("a/b"); }, "Database name a\\b is not valid."},
      {"duplicate", [&] { db->SetDatabaseName("SHOP"); }, "Database name SHOP already exists."},
      {"transaction while closed", [&] { db->StartTransaction(); },
       "Cannot perform this operation on a closed database."},
      {"commit while closed", [&] { db->Commit(); },
       "Cannot perform this operation on a closed database."},
      {"unknown session", [&] { db->SetSessionName("Nowhere"); },
       "Session name Nowhere is not valid."},
  };
  for (const Row& row : rows) EXPECT_EQ(MessageOf(row.action), row.message) << row.situation;

  // Once db is named and opened, the same setters fail because the database is open, whatever
  // value they are given.
  db->SetSessionName("Default");
  db->SetDatabaseName("own");
  db->Open();
  const std::string open = "Cannot perform this operation on an open database.";
  EXPECT_EQ(MessageOf([&] { db->SetDatabaseName("x"); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetDirectory("x"); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetRemoteDatabase("x"); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetSessionName("x"); }), open);
  // The database is open but no transaction has started, so Commit and Rollback report the missing
  // transaction instead of the closed database.
  EXPECT_EQ(MessageOf([&] { db->Commit(); }), "Database own has no active transaction.");
  EXPECT_EQ(MessageOf([&] { db->Rollback(); }), "Database own has no active transaction.");
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }),
            "Database own already has an active transaction.");
  // After a commit or a rollback, InTransaction is false and StartTransaction succeeds again.
  db->Commit(true);
  EXPECT_FALSE(db->InTransaction());
  db->StartTransaction();
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(DatabaseTest, StoppingTheSessionEndsTemporaryAndClosesPermanentDatabases) {
  std::vector<std::string> log;
  // By folder name, with no database component: a temporary database.
  TVUZODEDatabase& temporary = Default().OpenDatabase("data", owner_.get());
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_EQ(temporary.Directory(), "data");
  EXPECT_EQ(temporary.UserCount(), 1);
  EXPECT_EQ(&Default().OpenDatabase("DATA", owner_.get()), &temporary);
  EXPECT_EQ(temporary.UserCount(), 2);
  TFakeDataSet temporary_set(temporary, log, "t");
  // Through a component.
  auto* permanent = new TVUZODEDatabase(owner_.get());
  permanent->SetDatabaseName("shop");
  permanent->SetDirectory("shopfolder");
  // "Shop" finds the component named "shop" regardless of case, and the call connects it.
  EXPECT_EQ(&Default().OpenDatabase("Shop", owner_.get()), permanent);
  TFakeDataSet first(*permanent, log, "p1");
  TFakeDataSet second(*permanent, log, "p2");
  EXPECT_TRUE(permanent->Connected());
  EXPECT_EQ(Default().Databases().size(), 2u);

  // Closing the session ends the temporary database, so only the permanent one stays listed,
  // disconnected and with no users.
  Default().Close();
  EXPECT_EQ(Default().Databases(), std::vector<TVUZODEDatabase*>{permanent});
  EXPECT_FALSE(permanent->Connected());
  EXPECT_EQ(permanent->UserCount(), 0);
  // Last database first, and each one's data sets the last first.
  EXPECT_EQ(log, (std::vector<std::string>{"close p2", "close p1", "close t"}));
}

TEST_F(DatabaseTest, TemporaryDatabaseGoesWithItsLastUserUnlessConnectionsAreKept) {
  // With KeepConnections off, a CloseDatabase that drops a temporary database's last user removes
  // it from the session's list.
  Default().SetKeepConnections(false);
  TVUZODEDatabase& memory = Default().OpenDatabase("memory", nullptr);
  EXPECT_EQ(memory.Directory(), "");  // the in-memory database has no folder
  EXPECT_TRUE(memory.EngineDirectory()->Path().empty());
  // The forward slash becomes a backslash in both the name and the directory.
  TVUZODEDatabase& slashed = Default().OpenDatabase("sub/folder", nullptr);
  EXPECT_EQ(slashed.DatabaseName(), "sub\\folder");
  EXPECT_EQ(slashed.Directory(), "sub\\folder");
  EXPECT_EQ(slashed.EngineDirectory()->DatabaseName(), "");
  Default().CloseDatabase(slashed);
  Default().CloseDatabase(memory);
  EXPECT_TRUE(Default().Databases().empty());
  Default().SetKeepConnections(true);
  TVUZODEDatabase& kept = Default().OpenDatabase("data", nullptr);
  Default().CloseDatabase(kept);
  // A second close with no users left keeps the count at zero. Because KeepConnections is on, the
  // database stays connected.
  Default().CloseDatabase(kept);  // never below zero
  EXPECT_EQ(kept.UserCount(), 0);
  EXPECT_TRUE(kept.Connected());
  // An unused temporary database makes room for a component of its name.
  auto* db = new TVUZODEDatabase(owner_.get());
  db->SetDatabaseName("DATA");
  EXPECT_EQ(Default().Databases(), std::vector<TVUZODEDatabase*>{db});
}

TEST_F(DatabaseTest, SharedDirectoryOutlivesTheDatabaseThatOpenedIt) {
  auto* opener = new TVUZODEDatabase(owner_.get());
  opener->SetDatabaseName("shared");
  opener->SetDirectory("sharedfolder");
  // Both databases set HandleShared before opening, so the sharer, whose name matches the
  // opener's, reuses the opener's engine directory. That directory's use count reaches 2.
  opener->SetHandleShared(true);
  auto* sharer = new TVUZODEDatabase(owner_.get());
  sharer->SetHandleShared(true);
  sharer->SetDatabaseName("SHARED");
  opener->Open();
  sharer->Open();
  ASSERT_TRUE(sharer->SharesDirectory());
  TDataDirectory* directory = sharer->EngineDirectory();
  EXPECT_EQ(directory, opener->EngineDirectory());
  EXPECT_EQ(directory->UseCount(), 2);
  opener->Close();
  // Still in the engine session's list, so not freed under the sharer.
  const auto& open = Default().EngineSession()->Directories();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].get(), directory);
  sharer->StartTransaction();
  sharer->Rollback();
  // Closing the last user removes the directory from the engine session's list.
  sharer->Close();
  EXPECT_TRUE(Default().EngineSession()->Directories().empty());
}

TEST_F(DatabaseTest, ConnectedReadFromAStoredFormOpensAfterLoading) {
  int before = 0;
  // While the owner is loading, SetConnected(true) only records the request. EndLoading performs
  // the open, and BeforeConnect runs exactly once at that point.
  owner_->BeginLoading();
  auto* db = new TVUZODEDatabase(owner_.get());
  db->BeforeConnect = [&](TVUZODEDatabase&) { ++before; };
  db->SetDatabaseName("later");
  db->SetConnected(true);
  EXPECT_FALSE(db->Connected());
  owner_->EndLoading();
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(before, 1);
  db->SetKeepConnection(false);  // no users: closes
  EXPECT_FALSE(db->Connected());
}

TEST_F(DatabaseTest, DestroyedSessionLeavesItsDatabasesWithoutSession) {
  auto* session = new TVUZODESession(owner_.get());
  session->SetSessionName("Mine");
  // The database's owner is a separate component, so deleting the session does not delete the
  // database. The lowercase name "mine" still finds the session named "Mine".
  platform::TComponent module(nullptr);
  auto* db = new TVUZODEDatabase(&module);
  db->SetSessionName("mine");
  db->SetDatabaseName("x");
  EXPECT_EQ(db->Session(), session);
  db->Open();
  // Deleting the session disconnects db and clears both its session name and its session pointer.
  delete session;
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->SessionName(), "");
  EXPECT_EQ(db->Session(), nullptr);
}

}  // namespace

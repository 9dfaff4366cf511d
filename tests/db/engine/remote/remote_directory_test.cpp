// The directory operations of an engine session, run locally and through a remote session
// against vuzode-server with the same bodies: opening and sharing a database, table existence,
// transactions, and how a refused remote database is reported.
#include <gtest/gtest.h>

#include "db/errors/engine_error.h"
#include "tests/db/engine/support/engine_target.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using engine_test::TEngineOnTarget;

class Directory : public TEngineOnTarget {};

TEST_P(Directory, OpeningTwiceSharesOneDirectoryUntilTheLastClose) {
  TDataDirectory& first = OpenDatabase();
  TDataDirectory& second = OpenDatabase();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UseCount(), 2);
  Session().CloseDirectory(&first);
  ASSERT_EQ(Session().Directories().size(), 1u);
  Session().CloseDirectory(&first);
  EXPECT_TRUE(Session().Directories().empty());
  // Opened anew after the last close: the server gave the database back under a new handle.
  EXPECT_EQ(OpenDatabase().UseCount(), 1);
}

TEST_P(Directory, TableExistsSeesTheFilesOfTheDatabase) {
  engine_test::CreatePeople(Seed(), "PEOPLE", 1);
  TDataDirectory& directory = OpenDatabase();
  EXPECT_TRUE(directory.TableExists("people", kDiskTable));
  EXPECT_TRUE(directory.TableExists(" PEOPLE.DAT ", kDiskTable));
  EXPECT_FALSE(directory.TableExists("OTHER", kDiskTable));
}

TEST_P(Directory, TransactionsStartAndEnd) {
  TDataDirectory& directory = OpenDatabase();
  for (bool commit : {true, false}) {
    directory.StartTransaction();
    EXPECT_TRUE(directory.InTransaction());
    if (commit) {
      directory.Commit();
    } else {
      directory.Rollback();
    }
    EXPECT_FALSE(directory.InTransaction());
  }
}

TEST_P(Directory, SettingChangesReachAnActiveSession) {
  OpenDatabase();
  // A remote session sends each change at once; a refused one would raise here.
  Session().SetLockRetryCount(3);
  Session().SetLockWaitTime(7);
  Session().SetLockProtocol(1);
  EXPECT_EQ(Session().LockRetryCount(), 3);
  EXPECT_EQ(Session().LockProtocol(), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, Directory, ENGINE_TARGETS);

class RemoteDirectory : public TEngineOnTarget {};

TEST_P(RemoteDirectory, UnknownDatabaseIsReportedWithTheServerAndLeavesNoDirectory) {
  try {
    Session().OpenDirectory("nosuch", "");
    FAIL();
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.EngineCode(), VUZODE_REMOTENODB);
    EXPECT_EQ(e.ContextDatabase(), "nosuch");
    EXPECT_EQ(e.ContextServer(), "127.0.0.1");
  }
  EXPECT_TRUE(Session().Directories().empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, RemoteDirectory,
                         ::testing::Values(engine_test::TEngineTarget::Remote),
                         engine_test::TargetName);

}  // namespace

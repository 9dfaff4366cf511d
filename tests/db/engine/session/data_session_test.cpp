// Tests of TDataSession and TDataDirectory: directory sharing by path, the working and private
// directories, passwords, progress steps and unique table names.
#include "db/engine/session/data_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "platform/os/path.h"
#include "tests/db/engine/support/table_support.h"

namespace {

using engine_test::TScratchFolder;

// Folders are trimmed of blanks, and their separator becomes a trailing backslash. An empty or
// blank folder gives the working directory, except for the name "memory" in any case, which gets
// an empty path. A named folder such as " mem " still gets its path, whatever the database name.
TEST(DataSession, DirectoriesAreSharedByNormalizedPath) {
  struct TCase {
    const char* Database;
    const char* Folder;
    const char* Path;  // expected path; "*" for the working directory
  } const cases[] = {
      {"data", "data", "data\\"},
      {"other", "  data  ", "data\\"},  // same path, same directory whatever the name
      {"data", "DATA\\", "data\\"},
      {"data", "Data/", "data\\"},
      {"memory", "", ""},  // the in-memory database has no path
      {"MEMORY", " ", ""},
      {"Memory", " mem ", "mem\\"},
      {"data", "", "*"},
      {"kazu", "", "*"},
  };
  TDataSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Database) + " on '" + c.Folder + "'");
    const std::string expected = c.Path == std::string("*") ? session.WorkingDirectory() : c.Path;
    TDataDirectory& directory = session.OpenDirectory(c.Database, c.Folder);
    EXPECT_TRUE(platform::SameFileName(directory.Path(), expected)) << directory.Path();
  }
  // One directory per distinct path, counted once per open.
  ASSERT_EQ(session.Directories().size(), 4u);
  // The directory keeps the database name of its first open, even though the second case opened it
  // as "other".
  EXPECT_EQ(session.Directories()[0]->UseCount(), 4);
  EXPECT_EQ(session.Directories()[0]->DatabaseName(), "data");
  EXPECT_EQ(session.Directories()[1]->UseCount(), 2);
  EXPECT_EQ(session.Directories()[1]->Path(), "");

  TDataDirectory* data = session.Directories()[0].get();
  // Each close takes one from the use count. Three closes leave 1, and only the fourth removes the
  // directory from the session.
  for (int i = 0; i < 3; ++i) session.CloseDirectory(data);
  ASSERT_EQ(session.Directories().size(), 4u);
  EXPECT_EQ(data->UseCount(), 1);
  session.CloseDirectory(data);
  EXPECT_EQ(session.Directories().size(), 3u);
}

// The working directory is read when the session is built. Changing the process's directory
// afterwards moves neither the session's directories nor its working directory. A session built
// later sees the new one.
TEST(DataSession, WorkingDirectoryIsCapturedAtConstruction) {
  TScratchFolder elsewhere;
  const std::filesystem::path original = std::filesystem::current_path();
  TDataSession session;
  std::filesystem::current_path(elsewhere.Path());
  TDataDirectory& directory = session.OpenDirectory("data", "");
  const std::string path = directory.Path();
  TDataSession later;
  // The original directory is restored before the checks, so the tests that follow run where they
  // began.
  std::filesystem::current_path(original);
  EXPECT_TRUE(platform::SameFileName(path, original.string() + "/")) << path;
  EXPECT_TRUE(platform::SameFileName(later.WorkingDirectory(), elsewhere.Path() + "/"));
}

// By default the private directory is the system temp directory. A set value is trimmed and ends
// with a backslash, and setting an empty one falls back to the working directory.
TEST(DataSession, PrivateDirectoryFallsBackToTheWorkingDirectory) {
  TDataSession session;
  EXPECT_TRUE(platform::SameFileName(session.GetPrivateDir(),
                                     std::filesystem::temp_directory_path().string() + "/"));
  session.SetPrivateDir("  /var/tmp/work ");
  EXPECT_EQ(session.GetPrivateDir(), "/var/tmp/work\\");
  session.SetPrivateDir("");
  EXPECT_EQ(session.GetPrivateDir(), session.WorkingDirectory());
}

// Empty and duplicate passwords are dropped, and comparison keeps case. So "Secret" and "SECRET"
// make two entries, and " Secret\t" and "   " add none.
TEST(DataSession, PasswordsCompareExactly) {
  TDataSession session;
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("");
  EXPECT_EQ(session.PasswordCount(), 1u);
  session.AddPassword("SECRET");
  EXPECT_EQ(session.PasswordCount(), 2u);
  EXPECT_TRUE(session.HasPassword("SECRET"));
  EXPECT_FALSE(session.HasPassword("secret"));
  // Blanks around a password are no part of it, as tables store it.
  session.AddPassword(" Secret\t");
  session.AddPassword("   ");
  EXPECT_EQ(session.PasswordCount(), 2u);
  EXPECT_TRUE(session.HasPassword("  SECRET "));
  EXPECT_FALSE(session.HasPassword("SEC RET"));
  session.RemovePassword("Secret");
  EXPECT_FALSE(session.HasPassword("Secret"));
  EXPECT_TRUE(session.HasPassword("SECRET"));
  session.RemoveAllPasswords();
  EXPECT_EQ(session.PasswordCount(), 0u);
}

// The step expected is 100 divided by the steps in whole numbers: 3 steps give 33 and 200 give 0.
// Zero steps give 100 rather than a division by zero. A new session starts at 20 steps.
TEST(DataSession, ProgressPercentStep) {
  const std::pair<uint16_t, uint16_t> cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {200, 0}};
  TDataSession session;
  EXPECT_EQ(session.ProgressSteps(), 20);
  for (auto [steps, percent] : cases) {
    session.SetProgressSteps(steps);
    EXPECT_EQ(session.ProgressPercentStep(), percent) << steps << " steps";
  }
}

// A generated name is a digit stem of at most five characters, then one counter digit, then
// ".DAT". The test strips the last five characters, "0.DAT", to get the stem.
TEST(DataDirectory, UniqueTableNameSkipsTakenNames) {
  TScratchFolder folder;
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("data", folder.Path());
  const std::string first = directory.UniqueTableName(kDiskTable);
  ASSERT_GE(first.size(), 6u);
  const std::string base = first.substr(0, first.size() - 5);
  EXPECT_LE(base.size(), 5u);
  EXPECT_EQ(base.find_first_not_of("0123456789"), std::string::npos) << first;
  EXPECT_EQ(first, base + "0.DAT");

  TDataCursor cursor(directory);
  cursor.SetTableName(first);
  cursor.SetExclusive(true);
  cursor.CreateTable(engine_test::PeopleDefinition(), false);
  // Once a table takes the "0" name, the next free name moves the counter to 1.
  EXPECT_EQ(directory.UniqueTableName(kDiskTable), base + "1.DAT");
  // The other kind has names of its own; a taken name is found whatever its spelling.
  EXPECT_EQ(directory.UniqueTableName(kMemoryTable), first);
  // Disk tables leave the memory-table names free. The existence check trims blanks and ignores
  // case.
  EXPECT_TRUE(directory.TableExists(" " + base + "0.dat ", kDiskTable));
}

}  // namespace

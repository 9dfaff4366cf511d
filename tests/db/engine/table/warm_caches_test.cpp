// Warm caches: a table closed and opened again takes its record and page caches back only while
// its files are as they were. Each case reads a table, closes it either when its last write is
// settled or right after its own write (the close then dates the files finely), changes the
// files (or not) in one way, opens it again and compares what it reads with the files'
// contents read by a fresh session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "tests/db/engine/support/table_support.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using engine_test::CreatePeople;
using engine_test::TScratchFolder;
using TRows = std::vector<std::pair<int64_t, std::string>>;

// Every (id, name) of the table in record order; the record cache's misses of the read when
// misses is given.
TRows ReadPeople(TDataDirectory& directory, uint64_t* misses = nullptr) {
  TDataCursor cursor(directory);
  cursor.SetTableName("PEOPLE");
  cursor.OpenCursor();
  cursor.SetIndexNumber(kRecordOrder);
  const uint64_t before = cursor.Table()->DataFile().RecordCache()->Misses();
  std::vector<uint8_t> buffer(cursor.RecordSize());
  const TConstRecordImage image(buffer.data(), buffer.size());
  TRows rows;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    int64_t id = 0;
    std::string name;
    GetFieldInteger(image, cursor.FieldDescriptors()[0], id);
    GetFieldString(image, cursor.FieldDescriptors()[1], name);
    rows.emplace_back(id, name);
  }
  if (misses) *misses = cursor.Table()->DataFile().RecordCache()->Misses() - before;
  return rows;
}

void Rename(TDataDirectory& directory, int64_t id, const std::string& name) {
  TDataCursor cursor(directory);
  cursor.SetTableName("PEOPLE");
  cursor.OpenCursor();
  std::vector<uint8_t> buffer(cursor.RecordSize());
  const TRecordImage image(buffer.data(), buffer.size());
  SetFieldInteger(image, cursor.FieldDescriptors()[0], id);
  ASSERT_TRUE(cursor.FindKey(buffer.data(), false, buffer.data(), 0, false, 0));
  SetFieldString(image, cursor.FieldDescriptors()[1], name);
  cursor.ModifyRecord(buffer.data());
}

// Lets the files' last write settle, so that a close keeps the caches.
void Settle() {
  usleep(80000);
}

struct TChangeCase {
  const char* name;
  bool keptAndTaken;  // the reopen takes the kept caches
  // Changes the files of folder between the close and the reopen (other is another session).
  void (*change)(const std::string& folder, TDataDirectory& other);
};

const TChangeCase kCases[] = {
    {"nothing changes", true, [](const std::string&, TDataDirectory&) {}},
    {"another session changes a record", false,
     [](const std::string&, TDataDirectory& other) { Rename(other, 2, "changed"); }},
    {"bytes of a record are overwritten in place at once", false,
     [](const std::string& folder, TDataDirectory&) {
       // The start of the last record's name (its last field): the file keeps its length and
       // header, only its time differs.
       std::fstream file(folder + "/PEOPLE.DAT", std::ios::in | std::ios::out | std::ios::binary);
       file.seekp(-20, std::ios::end);
       file.write("XXXX", 4);
     }},
    {"the table is deleted and made anew", false,
     [](const std::string&, TDataDirectory& other) {
       TDataCursor cursor(other);
       cursor.SetTableName("PEOPLE");
       cursor.DeleteTable();
       CreatePeople(other, "PEOPLE", 30);
       Rename(other, 5, "anew");
     }},
};

// Changes the files as c says, reopens them in directory and compares with a fresh session.
void CheckReopen(const TChangeCase& c, TScratchFolder& folder, TDataDirectory& directory,
                 const TRows& before) {
  TDataSession otherSession;
  c.change(folder.Path(), otherSession.OpenDirectory("data", folder.Path()));
  uint64_t misses = 0;
  const TRows after = ReadPeople(directory, &misses);
  TDataSession fresh;
  EXPECT_EQ(after, ReadPeople(fresh.OpenDirectory("data", folder.Path())));
  EXPECT_EQ(misses == 0, c.keptAndTaken) << misses << " misses";
  if (c.keptAndTaken) {
    EXPECT_EQ(after, before);
  }
}

TEST(WarmCaches, AReopenTakesTheCachesBackOnlyWhileTheFilesAreUnchanged) {
  for (const bool rightAfterAWrite : {false, true}) {
    for (const TChangeCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (rightAfterAWrite ? ", right after a write" : ""));
      TScratchFolder folder;
      TDataSession session;
      TDataDirectory& directory = session.OpenDirectory("data", folder.Path());
      CreatePeople(directory, "PEOPLE", 40);
      ASSERT_TRUE(directory.Tables().empty());
      Settle();
      // Right after its own write a close keeps the caches under fine stamps, and a read's
      // close keeps them again while those stamps stand.
      if (rightAfterAWrite) Rename(directory, 1, "own");
      uint64_t misses = 0;
      const TRows before = ReadPeople(directory, &misses);
      ASSERT_EQ(before.size(), 40u);
      EXPECT_EQ(directory.WarmCaches().Count(), 1u);
      if (rightAfterAWrite) {
        EXPECT_EQ(misses, 0u);
      }
      CheckReopen(c, folder, directory, before);
    }
  }
}

TEST(WarmCaches, ACloseRightAfterAnotherSessionsWriteKeepsNothing) {
  TScratchFolder folder;
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("data", folder.Path());
  CreatePeople(directory, "PEOPLE", 5);
  Settle();
  TDataSession otherSession;
  Rename(otherSession.OpenDirectory("data", folder.Path()), 1, "fresh");
  // That write's time may share the clock tick of a write by someone else right after this
  // close, which then could not be told from it; only the writer dates the files anew.
  ReadPeople(directory);
  EXPECT_EQ(directory.WarmCaches().Count(), 0u);
  Settle();
  ReadPeople(directory);
  EXPECT_EQ(directory.WarmCaches().Count(), 1u);
}

// Another session's write while the table is still open here lies in the stamps the close
// takes: the caches, filled before that write, must not be handed back for the files after it
// (several shells inserting at once lost rows to such a reopen).
TEST(WarmCaches, AWriteWhileTheTableIsStillOpenIsNotMistakenForTheKeptState) {
  TScratchFolder folder;
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("data", folder.Path());
  CreatePeople(directory, "PEOPLE", 40);
  Settle();
  {
    TDataCursor holder(directory);
    holder.SetTableName("PEOPLE");
    holder.OpenCursor();
    ReadPeople(directory);
    TDataSession otherSession;
    Rename(otherSession.OpenDirectory("data", folder.Path()), 2, "changed");
    Settle();
  }
  EXPECT_EQ(directory.WarmCaches().Count(), 1u);
  const TRows after = ReadPeople(directory);
  TDataSession fresh;
  EXPECT_EQ(after, ReadPeople(fresh.OpenDirectory("data", folder.Path())));
}

}  // namespace

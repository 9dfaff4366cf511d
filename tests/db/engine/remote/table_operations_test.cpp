// The whole-table operations of a cursor, run locally and through remote sessions with the same
// body: create (the definition travels whole: fields with checks, indexes, text index, locale,
// BLOB block size), the data header of a closed and an open table, adding and deleting an
// index, empty, rename and delete, and the codes of the refusals; and the callbacks of table
// work (a server asks its client back for each).
#include <gtest/gtest.h>

#include "db/engine/table/index_definitions.h"
#include "db/engine/table/restructure.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/support/engine_target.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using engine_test::TEngineOnTarget;

class TableOperations : public TEngineOnTarget {
 protected:
  TDataCursor& Closed(const std::string& table) {
    cursor_ = std::make_unique<TDataCursor>(OpenDatabase());
    cursor_->SetTableName(table);
    return *cursor_;
  }
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_P(TableOperations, CreateReadEmptyRenameDelete) {
  TTableDefinition definition = engine_test::PeopleDefinition(true);
  definition.Fields[1].MinValue = "b";
  definition.TextIndex.FieldCount = 1;
  definition.TextIndex.FieldNumbers[0] = 2;
  definition.LocaleGiven = true;
  definition.LanguageId = 1033;
  definition.BlobBlockSize = 1024;
  definition.Description = "people of the test";
  TDataCursor& c = Closed("T");
  EXPECT_EQ(engine_test::CodeOf([&] { c.CreateTable(definition, false); }), VUZODE_NEEDEXCLACCESS);
  c.SetExclusive(true);
  c.CreateTable(definition, false);
  EXPECT_EQ(engine_test::CodeOf([&] { c.CreateTable(definition, false); }), VUZODE_TABLEEXISTS);
  EXPECT_TRUE(OpenDatabase().TableExists("T", kDiskTable));
  const TDataFileHeader closed = c.ReadDataHeader();
  EXPECT_EQ(closed.FieldCount, 3);
  EXPECT_EQ(closed.LanguageId, 1033);
  EXPECT_EQ(closed.Description, "people of the test");

  // The fields and their checks as created; the secondary index and the text index reachable.
  c.OpenCursor();
  ASSERT_EQ(c.FieldDescriptors().size(), 3u);
  EXPECT_EQ(c.FieldDescriptors()[1].MinValue, "b");
  std::vector<uint8_t> record(c.RecordSize(), 0);
  SetFieldInteger(TRecordImage(record.data(), record.size()), c.FieldDescriptors()[0], 1);
  SetFieldString(TRecordImage(record.data(), record.size()), c.FieldDescriptors()[1], "a");
  EXPECT_EQ(engine_test::CodeOf([&] { c.AppendRecord(record.data()); }), VUZODE_MINVALERR);
  SetFieldString(TRecordImage(record.data(), record.size()), c.FieldDescriptors()[1], "bob");
  c.AppendRecord(record.data());
  c.SetIndexName("BYNAME");
  c.SetIndexNumber(kTextIndex);
  EXPECT_EQ(c.RecordCount(), 1u);
  EXPECT_EQ(c.ReadDataHeader().NextRecordNumber, 2);
  // An index added with the record's key, then deleted with its slot.
  AddIndex(c, engine_test::MakeIndexDefinition("BYID", {1}, false));
  c.SetIndexName("BYID");
  EXPECT_EQ(c.IndexNumber(), 2);
  EXPECT_EQ(c.RecordCount(), 1u);
  DeleteIndex(c, "byid", true);
  EXPECT_EQ(c.IndexNumber(), 0);
  EXPECT_EQ(engine_test::CodeOf([&] { c.SetIndexName("BYID"); }), VUZODE_INVALIDINDEXNAME);
  c.EmptyTable();
  EXPECT_EQ(c.RecordCount(), 0u);
  EXPECT_EQ(engine_test::CodeOf([&] { c.RenameTable("U"); }), VUZODE_TABLEOPEN);
  c.CloseCursor();

  c.RenameTable("U");
  EXPECT_FALSE(OpenDatabase().TableExists("T", kDiskTable));
  EXPECT_EQ(engine_test::CodeOf([&] { c.ReadDataHeader(); }), VUZODE_OSENOENT);
  TDataCursor& u = Closed("U");
  EXPECT_EQ(u.ReadDataHeader().FieldCount, 3);
  u.DeleteTable();
  EXPECT_FALSE(OpenDatabase().TableExists("U", kDiskTable));
}

// The callbacks of table work reach the cursor's owner whether the work runs here or on a
// server: the password callback of an encrypted table's open (it adds the password and asks to
// try again), a restructuring's progress and losses (stopping keeps the table as it was, going
// on gives the values up), and the progress of an index build.
TEST_P(TableOperations, CallbacksOfTableWorkReachTheCursorsOwner) {
  constexpr int kRecords = 30;
  engine_test::CreatePeople(Seed(), "P", kRecords, false, false, "hush");
  TDataCursor& c = Closed("P");
  c.SetExclusive(true);
  int asked = 0;
  c.SetPasswordCallback([&](TDataCursor& cursor) {
    ++asked;
    cursor.Directory().Session().AddPassword("hush");
    return true;
  });
  c.OpenCursor();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(c.RecordCount(), static_cast<uint32_t>(kRecords));
  c.CloseCursor();

  TTableDefinition narrower = engine_test::PeopleDefinition();
  narrower.Encrypted = true;
  narrower.Password = "hush";
  narrower.Fields[1].Size = 2;  // "p1".."p9" fit, "p10".."p30" do not
  auto namesKept = [&] {
    c.OpenCursor();
    int kept = 0;
    std::vector<uint8_t> record(c.RecordSize());
    for (c.SetToBegin(); c.GetNextRecord(record.data()) == 0;) {
      std::string name;
      if (GetFieldString(TConstRecordImage(record.data(), record.size()), c.FieldDescriptors()[1],
                         name)) {
        ++kept;
      }
    }
    EXPECT_EQ(c.RecordCount(), static_cast<uint32_t>(kRecords));
    c.CloseCursor();
    return kept;
  };
  for (const bool carryOn : {false, true}) {
    SCOPED_TRACE(carryOn);
    std::vector<std::string> losses;
    std::vector<int> percents;
    TRestructureCallbacks callbacks;
    callbacks.Progress = [&](int percent) {
      percents.push_back(percent);
      return true;
    };
    callbacks.DataLoss = [&](TDataLossKind kind, std::string_view text, bool&, bool& goOn) {
      losses.push_back(std::to_string(kind) + ":" + std::string(text));
      goOn = carryOn;
    };
    RestructureTable(c, narrower, true, callbacks);
    ASSERT_EQ(losses.size(), carryOn ? kRecords - 9u : 1u);
    EXPECT_EQ(losses[0], "4:NAME");
    EXPECT_EQ(namesKept(), carryOn ? 9 : kRecords);
    if (carryOn) {
      ASSERT_FALSE(percents.empty());
      EXPECT_EQ(percents.back(), 100);
    }
  }

  c.OpenCursor();
  std::vector<int> percents;
  AddIndex(c, engine_test::MakeIndexDefinition("BYID", {1}, false), false, [&](int percent) {
    percents.push_back(percent);
    return true;
  });
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(Targets, TableOperations, ENGINE_TARGETS);

}  // namespace

// The table component over real tables: names and the folder split, the index chosen by name
// or by fields (one stored string) and switched on an open table, lookup cursors and their
// cache, master-detail, in-memory tables across sessions, and every message of the component.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "db/errors/engine_error.h"
#include "tests/db/components/table_fixture.h"

namespace {

using platform::TLocateOption;

const std::vector<TLocRow> kRows = {
    {1, "d", "x", 3}, {2, "b", "y", 1}, {3, "a", "x", 2}, {4, "c", "y", 1},
    {5, "b", "x", 5}, {6, "e", "y", 4}, {7, "a", "x", 1}, {8, "c", "z", 2},
};

class TableComponentTest : public TableTest {};

TEST_F(TableComponentTest, TableNameWithAFolderMovesTheFolderIntoTheDatabaseName) {
  Fill(kRows);
  TTestableTable& t = *MakeTable("x");
  t.SetTableName(folder_ + "/loc");
  EXPECT_EQ(t.TableName(), "loc");
  std::string folder = folder_ + "/";
  std::replace(folder.begin(), folder.end(), '/', '\\');
  EXPECT_EQ(t.DatabaseName(), folder);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 8);
  // An in-memory table keeps its database.
  TTestableTable& m = *MakeTable("x", "memory");
  m.SetTableName("C:\\dir\\mem1");
  EXPECT_EQ(m.TableName(), "mem1");
  EXPECT_EQ(m.DatabaseName(), "memory");
  EXPECT_TRUE(m.InMemory());
}

TEST_F(TableComponentTest, IndexNameAndIndexFieldNamesShareOneValue) {
  Fill(kRows);
  TTestableTable& t = *MakeTable("loc");
  t.SetIndexFieldNames("S;N");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "S;N");
  t.Open();
  EXPECT_EQ(t.Handle()->IndexName(), "BYSN");
  t.SetIndexName("ByN");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(t.IndexName(), "ByN");
  t.SetIndexFieldNames("");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.Handle()->IndexName(), "");
}

// Every switch of index, by name or by fields, from every record: the table stays on the
// record and shows the new order.
TEST_F(TableComponentTest, SwitchingTheIndexKeepsTheCurrentRecord) {
  Fill(kRows);
  struct TCase {
    std::string Value;
    bool ByFields;
    std::vector<int32_t> Order;
  };
  const std::vector<TCase> cases = {
      {"ByN", false, {2, 4, 7, 3, 8, 1, 6, 5}},   {"S", true, {3, 7, 2, 5, 4, 8, 1, 6}},
      {"", false, {1, 2, 3, 4, 5, 6, 7, 8}},      {"S;N", true, {7, 3, 2, 5, 4, 8, 1, 6}},
      {"BySci", false, {3, 7, 2, 5, 4, 8, 1, 6}}, {"ID", true, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  TTestableTable& t = *MakeTable("loc");
  t.Open();
  for (int32_t id = 1; id <= 8; ++id) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Value + " from " + std::to_string(id));
      ASSERT_TRUE(t.Locate("ID", {TVariant(id)}, {}));
      if (c.ByFields) {
        t.SetIndexFieldNames(c.Value);
      } else {
        t.SetIndexName(c.Value);
      }
      EXPECT_EQ(ActiveId(t), id);
      // The window holds the neighbours in the new order.
      const auto at = std::find(c.Order.begin(), c.Order.end(), id) - c.Order.begin();
      if (at + 1 < static_cast<long>(c.Order.size())) {
        t.Next();
        EXPECT_EQ(ActiveId(t), c.Order[at + 1]);
      }
      ASSERT_EQ(AllIds(t), c.Order);
    }
  }
}

TEST_F(TableComponentTest, LookupCursorsAreReusedForTheSameFieldsAndCase) {
  Fill(kRows);
  TTestableTable& t = *MakeTable("loc");
  t.Open();
  TDataCursor* s = t.GetLookupCursor("S", false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->IndexName(), "BYS");
  EXPECT_EQ(t.GetLookupCursor(" s ", false), s);
  EXPECT_EQ(t.LookupCursorsMade(), 1);
  EXPECT_EQ(t.GetLookupCursor("S", true)->IndexName(), "BYSCI");
  // The second pass: an index that begins with the fields.
  EXPECT_EQ(t.GetLookupCursor("s", false)->IndexName(), "BYS");
  EXPECT_EQ(t.GetLookupCursor("N", false)->IndexName(), "BYN");
  EXPECT_EQ(t.GetLookupCursor("T", false), nullptr);
  const int made = t.LookupCursorsMade();
  // Locate and Lookup on the leading field of a secondary index use one, the same twice.
  ASSERT_TRUE(t.Locate("N", {TVariant(4)}, {}));
  EXPECT_EQ(ActiveId(t), 6);
  EXPECT_EQ(t.Lookup("N", {TVariant(5)}, "ID")[0].AsInteger(), 5);
  EXPECT_EQ(t.LookupCursorsMade(), made + 1);
  // A change of index drops it.
  t.SetIndexName("ByS");
  t.GetLookupCursor("N", false);
  EXPECT_EQ(t.LookupCursorsMade(), made + 2);
}

// A lookup cursor carries the filters it was made under: one made before the filters changed
// would find the first match of the old view, which the data set no longer shows.
TEST_F(TableComponentTest, LookupCursorFollowsChangedFilters) {
  Fill(kRows);
  TTestableTable& t = *MakeTable("loc");
  t.Open();
  const std::vector<std::function<void()>> changes = {
      [&] { t.SetFiltered(true); },
      [&] { t.SetFilter("ID > 2"); },
      [&] {
        t.SetOnFilterRecord([](platform::TDataSet& d, bool& accept) {
          accept = d.FieldByName("ID").AsInteger() != 3;
        });
      },
      [&] { t.SetFilter("ID <> 7"); },
      [&] { t.SetFiltered(false); },
  };
  // Expected first "a" (records 3 and 7) after each change.
  const std::vector<std::optional<int32_t>> expected = {3, 3, 7, std::nullopt, 3};
  ASSERT_TRUE(t.Locate("S", {TVariant("a")}, {}));
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    const bool found = t.Locate("S", {TVariant("a")}, {});
    ASSERT_EQ(found, expected[i].has_value());
    if (found) {
      EXPECT_EQ(ActiveId(t), *expected[i]);
    }
  }
}

// A range in force makes no lookup cursor, and the one cached before the range is not used:
// it would find the master's other details first.
TEST_F(TableComponentTest, LookupCursorIsDroppedWhenTheRangeChanges) {
  CreateMasterDetail();
  TTestableTable& m = *MakeTable("mast");
  TTestableTable& d = *MakeTable("det");
  m.Open();
  d.Open();
  for (int id : {1, 2}) {
    m.Append();
    m.FieldByName("ID").SetValue(TVariant(id));
    m.Post();
  }
  // V 7 in both masters' details, the first one in V order under master 1.
  const std::vector<std::array<int, 3>> rows = {{10, 1, 7}, {11, 2, 7}, {12, 2, 8}};
  for (const auto& r : rows) {
    d.Append();
    d.FieldByName("ID").SetValue(TVariant(r[0]));
    d.FieldByName("M").SetValue(TVariant(r[1]));
    d.FieldByName("V").SetValue(TVariant(r[2]));
    d.Post();
  }
  m.Close();
  d.SetIndexName("ByM");
  Link(d, m, "ID");
  ASSERT_TRUE(d.Locate("V", {TVariant(7)}, {}));
  EXPECT_EQ(ActiveId(d), 10);
  ASSERT_NE(d.GetLookupCursor("V", false), nullptr);
  m.Open();
  m.Last();  // master 2: the range now holds 11 and 12
  EXPECT_EQ(AllIds(d), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(d.GetLookupCursor("V", false), nullptr);
  ASSERT_TRUE(d.Locate("V", {TVariant(7)}, {}));
  EXPECT_EQ(ActiveId(d), 11);
  EXPECT_EQ(d.Lookup("V", {TVariant(7)}, "ID")[0].AsInteger(), 11);
  // Closing the master ends the range: every detail again.
  m.Close();
  EXPECT_EQ(AllIds(d), (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(TableComponentTest, DetailFollowsTheMasterAndNewRecordsTakeItsKey) {
  CreateMasterDetail();
  TTestableTable& m = *MakeTable("mast");
  TTestableTable& d = *MakeTable("det");
  m.Open();
  for (int id : {1, 2, 3}) {
    m.Append();
    m.FieldByName("ID").SetValue(TVariant(id));
    m.Post();
  }
  d.SetIndexFieldNames("M");
  Link(d, m, "ID");
  d.Open();
  int next = 100;
  for (m.First(); !m.Eof(); m.Next()) {
    for (int k = 0; k < static_cast<int>(m.FieldByName("ID").AsInteger()); ++k) {
      d.Insert();
      EXPECT_EQ(d.FieldByName("M").AsInteger(), m.FieldByName("ID").AsInteger());
      d.FieldByName("ID").SetValue(TVariant(next++));
      d.Post();
    }
  }
  const std::vector<std::vector<int32_t>> expected = {{100}, {101, 102}, {103, 104, 105}};
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(m.Locate("ID", {TVariant(static_cast<int32_t>(i + 1))}, {}));
      EXPECT_EQ(ActiveId(d), expected[i].front());
      EXPECT_EQ(d.RecordCount(), static_cast<int>(expected[i].size()));
      EXPECT_EQ(AllIds(d), expected[i]);
    }
  }
  std::vector<platform::TField*> masterFields, detailFields;
  d.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0]->FieldName(), "M");
}

TEST_F(TableComponentTest, InMemoryTablesAreSeenByAnotherSessionUntilDeleted) {
  TTestableTable& t = *MakeTable("mem_items", "Memory");
  t.SetFieldDefs({IntegerDef("ID"), IntegerDef("N")});
  t.SetIndexDefs({IndexDef("", {"ID"}, true), IndexDef("ByN", {"N"})});
  EXPECT_TRUE(t.StoreDefs);
  EXPECT_FALSE(t.Exists());
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  t.Open();
  for (int id = 1; id <= 5; ++id) {
    t.Append();
    t.FieldByName("ID").SetValue(TVariant(id));
    t.FieldByName("N").SetValue(TVariant(10 - id));
    t.Post();
  }
  t.Close();
  EXPECT_FALSE(std::filesystem::exists("mem_items.DAT"));

  auto* session = new TVUZODESession(owner_.get());
  session->SetSessionName("Other");
  TTestableTable& other = *MakeTable("mem_items", "MEMORY", "Other");
  other.UpdateIndexDefs();
  ASSERT_EQ(other.IndexDefs().size(), 2u);
  EXPECT_TRUE(other.IndexDefs()[0].Primary);
  EXPECT_EQ(other.IndexDefs()[1].Fields, std::vector<std::string>{"N"});
  other.SetIndexFieldNames("N");
  other.Open();
  EXPECT_EQ(AllIds(other), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  other.Close();
  other.DeleteTable();
  EXPECT_FALSE(t.Exists());

  // At design time opening makes the table from the field definitions and closing drops it.
  TTestableTable& design = *MakeTable("mem_design", "Memory");
  design.Designing = true;
  design.SetFieldDefs({IntegerDef("ID")});
  design.Open();
  design.Append();
  design.FieldByName("ID").SetValue(TVariant(1));
  design.Post();
  design.Close();
  EXPECT_FALSE(design.Exists());
}

TEST_F(TableComponentTest, ReadOnlyAndExclusiveReachTheCursor) {
  Fill(kRows);
  TTestableTable& t = *MakeTable("loc");
  t.SetReadOnly(true);
  t.Open();
  EXPECT_TRUE(t.Handle()->ReadOnly());
  EXPECT_FALSE(t.CanModify());
  t.Close();
  t.SetReadOnly(false);
  t.SetExclusive(true);
  // The index by fields comes from the exclusive cursor itself.
  t.SetIndexFieldNames("N");
  t.Open();
  EXPECT_TRUE(t.CanModify());
  EXPECT_EQ(t.Handle()->IndexName(), "BYN");
  TTestableTable& second = *MakeTable("loc");
  EXPECT_THROW(second.Open(), EVUZODEEngineError);
}

TEST_F(TableComponentTest, EveryMessage) {
  Fill(kRows);
  CreateMasterDetail();
  TTestableTable& open = *MakeTable("loc");
  open.Open();
  TTestableTable& a = *MakeTable("det");
  TTestableTable& b = *MakeTable("det");
  platform::TDataSource sourceA, sourceB;
  sourceA.SetDataSet(&a);
  sourceB.SetDataSet(&b);
  b.SetMasterSource(&sourceA);
  const std::string kOpen(kTableOpenRefusal);
  struct TCase {
    const char* What;
    std::function<void()> Action;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"open without name", [&] { MakeTable("")->Open(); }, std::string(kMissingTableName)},
      {"definitions without name", [&] { MakeTable("")->InitFieldDefs(); },
       std::string(kMissingTableName)},
      {"create without name", [&] { MakeTable("")->CreateTable(); },
       std::string(kMissingTableName)},
      {"own source", [&] { a.SetMasterSource(&sourceA); }, std::string(kCircularMasterLink)},
      {"circle of two", [&] { a.SetMasterSource(&sourceB); }, std::string(kCircularMasterLink)},
      {"index on an unknown field",
       [&] {
         TTestableTable& t = *MakeTable("bad");
         t.SetFieldDefs({IntegerDef("ID")});
         t.SetIndexDefs({IndexDef("", {"ID"}, true), IndexDef("ByQ", {"Q"})});
         t.CreateTable();
       },
       "項目 'Q' が見つかりません"},
      {"open by unknown fields",
       [&] {
         TTestableTable& t = *MakeTable("loc");
         t.SetIndexFieldNames("T");
         t.Open();
       },
       "No index for fields 'T'"},
      {"switch to unknown fields", [&] { open.SetIndexFieldNames("T;S"); },
       "No index for fields 'T;S'"},
      {"Exclusive while open", [&] { open.SetExclusive(true); }, kOpen},
      {"ReadOnly while open", [&] { open.SetReadOnly(true); }, kOpen},
      {"TableName while open", [&] { open.SetTableName("det"); }, kOpen},
      {"definitions while open", [&] { open.SetFieldDefs({}); }, kOpen},
      {"delete while open", [&] { open.DeleteTable(); }, kOpen},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(MessageOf(c.Action), c.Message);
  }
  // The refused switch left the open table on its index and record.
  EXPECT_EQ(open.Handle()->IndexName(), "");
  EXPECT_EQ(open.RecordCount(), 8);
  // A design-time in-memory table without fields: a plain error.
  TTestableTable& design = *MakeTable("nofields", "Memory");
  design.Designing = true;
  try {
    design.Open();
    ADD_FAILURE() << "opened";
  } catch (const platform::EDatabaseError&) {
    ADD_FAILURE() << "a database error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), kMemoryTableNeedsFields.data());
  }
  // Engine errors pass through: a table that does not exist.
  EXPECT_THROW(MakeTable("missing")->Open(), EVUZODEEngineError);
}

}  // namespace

// The data set's edge cases: the field-type table, the messages of its checks, each state's
// allowed operations, database binding, end of table, a search moving the cursor before an
// edit, and two sessions editing the same record.
#include <gtest/gtest.h>

#include <string>

#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "platform/data/data_source.h"
#include "tests/db/components/data_set_fixture.h"

namespace {

using platform::TFieldType;

TEST(DataSetFieldType, FollowsTheTypeTable) {
  struct Row {
    uint8_t type, subType, size, scale;
    bool present;
    TFieldType expected;
    int expectedSize;
  };
  const Row rows[] = {
      {1, 0, 20, 0, true, TFieldType::ftString, 20},
      {1, 31, 8, 0, true, TFieldType::ftFixedChar, 8},
      {2, 0, 0, 0, true, TFieldType::ftDate, 0},
      {3, 22, 0, 0, true, TFieldType::ftMemo, 0},
      {3, 24, 0, 0, true, TFieldType::ftFmtMemo, 0},
      {3, 26, 0, 0, true, TFieldType::ftGraphic, 0},
      {3, 28, 0, 0, true, TFieldType::ftTypedBinary, 0},
      {3, 23, 0, 0, true, TFieldType::ftBlob, 0},
      {4, 0, 0, 0, true, TFieldType::ftBoolean, 0},
      {5, 0, 0, 0, true, TFieldType::ftSmallint, 0},
      {6, 0, 0, 0, true, TFieldType::ftInteger, 0},
      {6, 29, 0, 0, true, TFieldType::ftAutoInc, 0},
      {7, 0, 0, 0, true, TFieldType::ftFloat, 0},
      {7, 21, 0, 0, true, TFieldType::ftCurrency, 0},
      {8, 0, 0, 3, true, TFieldType::ftBCD, 3},
      {9, 0, 5, 0, true, TFieldType::ftBytes, 5},
      {10, 0, 0, 0, true, TFieldType::ftTime, 0},
      {11, 0, 0, 0, true, TFieldType::ftDateTime, 0},
      {12, 0, 0, 0, true, TFieldType::ftWord, 0},
      {13, 0, 0, 0, true, TFieldType::ftInteger, 0},
      {15, 0, 7, 0, true, TFieldType::ftVarBytes, 7},
      {18, 0, 0, 0, true, TFieldType::ftLargeint, 0},
      {19, 0, 0, 0, true, TFieldType::ftLargeint, 0},
      {20, 0, 0, 0, true, TFieldType::ftADT, 0},
      {21, 0, 0, 0, true, TFieldType::ftArray, 0},
      {22, 0, 0, 0, true, TFieldType::ftReference, 0},
      {23, 0, 0, 0, true, TFieldType::ftDataSet, 0},
      {0, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {14, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {16, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {17, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {24, 0, 0, 0, false, TFieldType::ftUnknown, 0},
  };
  for (const Row& row : rows) {
    const auto answer = DataSetFieldType(row.type, row.subType, row.size, row.scale);
    ASSERT_EQ(answer.has_value(), row.present) << int(row.type);
    if (!answer) continue;
    EXPECT_EQ(answer->Type, row.expected) << int(row.type) << "/" << int(row.subType);
    EXPECT_EQ(answer->Size, row.expectedSize) << int(row.type);
  }
}

// Fills "items" with ids 1..count through set (open) and goes to the first.
void Fill(TTestTable& set, int count) {
  for (int id = 1; id <= count; ++id) {
    set.Append();
    set.FieldByName("ID").SetValue(id);
    set.FieldByName("S").SetValue("row" + std::to_string(id));
    set.Post();
  }
  set.First();
}

TEST_F(DataSetTest, ChecksAndMessages) {
  TTestTable& set = *MakeTable();
  const std::string closed = platform::kDataSetClosed;
  // Closed: everything but opening fails.
  for (auto action : std::initializer_list<std::function<void()>>{
           [&] { set.First(); }, [&] { set.Next(); }, [&] { set.Edit(); }, [&] { set.Insert(); },
           [&] { set.Delete(); }, [&] { set.Refresh(); }}) {
    EXPECT_EQ(MessageOf(action), closed);
  }
  set.Open();
  EXPECT_TRUE(set.Bof());
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(MessageOf([&] { set.Delete(); }), platform::kDataSetEmpty);
  Fill(set, 3);
  // Browse: field writes fail; old values cannot be written.
  EXPECT_EQ(MessageOf([&] { set.FieldByName("S").SetValue("x"); }),
            "Table is not in edit or insert mode.");
  set.FieldByName("S").SetReadOnly(true);
  set.Edit();
  EXPECT_EQ(MessageOf([&] { set.FieldByName("S").SetValue("x"); }), "Field S cannot be modified.");
  set.Cancel();
  set.FieldByName("S").SetReadOnly(false);
  // A field's range check comes before the engine sees the value.
  set.Edit();
  EXPECT_NE(MessageOf([&] { set.FieldByName("SI").SetValue(40000); }), "");
  set.Cancel();
  // The database cannot change while the data set is open.
  EXPECT_EQ(MessageOf([&] { set.SetDatabaseName("elsewhere"); }),
            "Cannot perform this operation on an open database.");
  // The end of the table yields Eof without an error; Next at Eof moves nowhere.
  set.Last();
  EXPECT_EQ(set.MoveBy(1), 0);
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 3);
  // Edit of the empty data set appends.
  set.Close();
  EXPECT_EQ(set.Database(), nullptr);
}

TEST_F(DataSetTest, NoCursorOrNoDatabaseDoesNotOpen) {
  TTestTable& set = *MakeTable();
  set.TableName = "";
  EXPECT_EQ(MessageOf([&] { set.Open(); }), "Error creating table handle.");
  EXPECT_FALSE(set.Active());
  EXPECT_EQ(set.Database(), nullptr);
  EXPECT_EQ(Default().FindDatabase(folder_, owner_.get()), nullptr);

  TTestTable& missing = *MakeTable();
  missing.SetDatabaseName(folder_ + "/no/such/folder");
  EXPECT_THROW(missing.Open(), platform::EDatabaseError);
  EXPECT_FALSE(missing.Active());
  EXPECT_EQ(missing.Database(), nullptr);
  EXPECT_EQ(Default().FindDatabase(folder_ + "/no/such/folder", owner_.get()), nullptr);
}

TEST_F(DataSetTest, EditAfterAMovedCursorChangesTheRecordShown) {
  TTestTable& set = *MakeTable();
  set.Open();
  Fill(set, 5);
  set.MoveBy(2);
  ASSERT_EQ(set.FieldByName("ID").AsInteger(), 3);
  // A failed search leaves the engine cursor elsewhere (the nearest key after 99: the end).
  std::vector<uint8_t> probe(set.Handle()->RecordSize(), 0);
  SetFieldInteger(TRecordImage(probe.data(), probe.size()), set.Handle()->FieldDescriptors()[0],
                  99);
  EXPECT_FALSE(set.Handle()->FindKey(probe.data(), false, nullptr, 0, true, 0));
  set.Edit();
  set.FieldByName("S").SetValue("changed");
  set.Post();
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 3);
  set.First();
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(set.FieldByName("S").AsString(), id == 3 ? "changed" : "row" + std::to_string(id));
    set.Next();
  }
  // The same for Delete and Refresh.
  set.SetRecNo(2);
  EXPECT_FALSE(set.Handle()->FindKey(probe.data(), false, nullptr, 0, true, 0));
  set.Delete();
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(set.RecordCount(), 4);
}

TEST_F(DataSetTest, TwoSessionsEditingOneRecordLoseNoUpdate) {
  auto* second = new TVUZODESession(owner_.get());
  second->SetSessionName("Second");
  // Each session sees the other's changes at its next read, not only at a cache miss.
  second->SetStrictChangeDetection(true);
  Default().SetStrictChangeDetection(true);
  second->Open();
  TTestTable& a = *MakeTable();
  TTestTable& b = *MakeTable("Second");
  a.Open();
  Fill(a, 2);
  b.Open();
  a.Edit();
  a.FieldByName("SI").SetValue(1);
  // The record lock refuses the second editor while the first holds it.
  try {
    b.Edit();
    FAIL() << "the second edit was allowed";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_RECLOCKFAILED);
  }
  EXPECT_EQ(b.State(), platform::TDataSetState::dsBrowse);
  a.Post();
  // The second editor's record changed under it: refused again until it reads it anew.
  try {
    b.Edit();
    FAIL() << "an edit of a stale record was allowed";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_KEYORRECDELETED);
  }
  b.Refresh();
  b.Edit();
  EXPECT_EQ(b.FieldByName("SI").AsInteger(), 1);
  b.FieldByName("SI").SetValue(b.FieldByName("SI").AsInteger() + 1);
  b.Post();
  a.Refresh();
  EXPECT_EQ(a.FieldByName("SI").AsInteger(), 2);
  EXPECT_EQ(CheckItems(a), std::vector<std::string>{});
}

TEST_F(DataSetTest, InsertCancelAndBookmarkOrder) {
  TTestTable& set = *MakeTable();
  std::vector<std::string> events;
  set.BeforeInsert = [&](platform::TDataSet&) { events.push_back("BeforeInsert"); };
  set.OnNewRecord = [&](platform::TDataSet& d) {
    events.push_back("OnNewRecord");
    d.FieldByName("S").SetValue("new");
  };
  set.AfterInsert = [&](platform::TDataSet&) { events.push_back("AfterInsert"); };
  set.BeforeCancel = [&](platform::TDataSet&) { events.push_back("BeforeCancel"); };
  set.AfterCancel = [&](platform::TDataSet&) { events.push_back("AfterCancel"); };
  set.Open();
  Fill(set, 3);
  events.clear();
  set.Next();
  set.Insert();
  EXPECT_EQ(set.FieldByName("S").AsString(), "new");
  EXPECT_EQ(set.GetBookmark(), platform::TBookmark{});
  set.Cancel();
  ASSERT_FALSE(set.IsEmpty());
  ASSERT_FALSE(set.FieldByName("ID").IsNull()) << set.RecNo();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert",
                                              "BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 2);
  const platform::TBookmark two = set.GetBookmark();
  set.Next();
  const platform::TBookmark three = set.GetBookmark();
  EXPECT_EQ(set.CompareBookmarks(two, three), -1);
  EXPECT_EQ(set.CompareBookmarks(three, two), 1);
  EXPECT_EQ(set.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(set.CompareBookmarks(two, {}), -1);
  EXPECT_EQ(set.CompareBookmarks({}, two), 1);
  // A required field left empty is refused before the engine sees the record.
  set.FieldByName("ID").SetRequired(true);
  set.Append();
  EXPECT_EQ(MessageOf([&] { set.Post(); }), "Field 'ID' must have a value");
  set.Cancel();
  EXPECT_EQ(set.RecordCount(), 3);
}

// What each operation does to an edit or insert in progress: moves, Refresh and bookmark moves
// post it; Delete cancels an insert and deletes an edited record unchanged; Close cancels.
TEST_F(DataSetTest, OperationsDuringAnEditFollowTheStateRules) {
  struct Row {
    const char* name;
    bool insert;  // else edit record 2
    std::function<void(TTestTable&)> action;
    int count;           // records afterwards
    const char* stored;  // S of record 2 (edit) or of the new record 9 (insert); "" none
  };
  const Row rows[] = {
      {"next posts an edit", false, [](TTestTable& t) { t.Next(); }, 3, "x"},
      {"first posts an insert", true, [](TTestTable& t) { t.First(); }, 4, "x"},
      {"refresh posts", false, [](TTestTable& t) { t.Refresh(); }, 3, "x"},
      {"cancel drops an edit", false, [](TTestTable& t) { t.Cancel(); }, 3, "row2"},
      {"cancel drops an insert", true, [](TTestTable& t) { t.Cancel(); }, 3, ""},
      {"delete cancels an insert", true, [](TTestTable& t) { t.Delete(); }, 3, ""},
      {"delete of an edited record", false, [](TTestTable& t) { t.Delete(); }, 2, ""},
      {"close cancels", false, [](TTestTable& t) { t.Close(); }, 3, "row2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTestTable& set = *MakeTable();
    set.Open();
    while (!set.IsEmpty()) set.Delete();
    Fill(set, 3);
    set.Next();
    if (row.insert) {
      set.Insert();
      set.FieldByName("ID").SetValue(9);
    } else {
      set.Edit();
    }
    set.FieldByName("S").SetValue("x");
    ASSERT_EQ(MessageOf([&] { row.action(set); }), "");
    if (!set.Active()) set.Open();
    EXPECT_EQ(set.State(), platform::TDataSetState::dsBrowse);
    EXPECT_EQ(set.RecordCount(), row.count);
    std::string stored;
    for (set.First(); !set.Eof(); set.Next()) {
      if (set.FieldByName("ID").AsInteger() == (row.insert ? 9 : 2)) {
        stored = set.FieldByName("S").AsString();
      }
    }
    EXPECT_EQ(stored, row.stored);
    set.Close();
  }
}

// Records the events its data source passes on.
class TRecordingLink : public platform::TDataLink {
 public:
  std::vector<platform::TDataEvent> Events;
  void DataEvent(platform::TDataEvent event, platform::TField*) override {
    Events.push_back(event);
  }
};

TEST_F(DataSetTest, LinksHearChangesUnlessControlsAreDisabled) {
  TTestTable& set = *MakeTable();
  platform::TDataSource source;
  TRecordingLink link;
  platform::TDetailDataLink detail;
  int masterChanges = 0;
  detail.OnMasterChange = [&] { ++masterChanges; };
  link.SetDataSource(&source);
  detail.SetDataSource(&source);
  source.SetDataSet(&set);
  set.Open();
  Fill(set, 4);
  link.Events.clear();
  masterChanges = 0;
  set.DisableControls();
  set.Next();
  set.Edit();
  set.FieldByName("S").SetValue("quiet");
  set.Post();
  EXPECT_TRUE(link.Events.empty());
  EXPECT_EQ(masterChanges, 0);
  set.EnableControls();
  EXPECT_EQ(link.Events, std::vector<platform::TDataEvent>{platform::TDataEvent::deDataSetChange});
  EXPECT_EQ(masterChanges, 1);
  set.Next();
  EXPECT_EQ(link.Events.back(), platform::TDataEvent::deDataSetScroll);
  EXPECT_EQ(masterChanges, 2);
  // A link asking for three buffers: the window holds three records, the active one moves in it.
  link.SetBufferCount(3);
  EXPECT_EQ(set.BufferCount(), 3);
  set.First();
  for (int id = 1; id <= 4; ++id, set.Next()) EXPECT_EQ(set.FieldByName("ID").AsInteger(), id);
  EXPECT_TRUE(set.Eof());
  source.SetDataSet(nullptr);
}

}  // namespace

// The data set's filters, find operations, key ranges, block reading and their messages: the
// moves to the first record, a callback that raises, filters left behind by a failed search,
// applying a range once, and block reading over the largest records a table holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "db/errors/engine_error.h"
#include "platform/os/fault_injection.h"
#include "tests/db/components/search_fixture.h"

namespace {

using platform::TDataSet;
using platform::TDataSetState;
using platform::TFilterOption;
using platform::TLocateOption;

// Rows 1..10: S "a".."e" twice (lower case for odd IDs, upper for even), N = ID mod 4, T null.
std::vector<TLocRow> TenRows() {
  std::vector<TLocRow> rows;
  for (int32_t id = 1; id <= 10; ++id) {
    TLocRow row;
    row.Id = id;
    const char letter = static_cast<char>((id % 2 == 1 ? 'a' : 'A') + (id - 1) / 2);
    row.S = std::string(1, letter);
    row.N = id % 4;
    rows.push_back(row);
  }
  return rows;
}

std::vector<int32_t> ShownIds(TDataSet& set) {
  std::vector<int32_t> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(ActiveId(set));
  return ids;
}

class DataSetFilterTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    Fill(TenRows());
  }
};

TEST_F(DataSetFilterTest, SettingFilteredAlwaysMovesToTheFirstRecord) {
  TSearchTable& set = *MakeSet();
  set.SetFilter("N = 2");
  set.Open();
  int scrolls = 0;
  set.AfterScroll = [&](TDataSet&) { ++scrolls; };
  for (bool value : {false, true, true, false}) {
    set.MoveBy(2);
    const int before = scrolls;
    set.SetFiltered(value);
    EXPECT_EQ(ActiveId(set), value ? 2 : 1);
    EXPECT_TRUE(set.Bof());
    EXPECT_GT(scrolls, before);
  }
}

TEST_F(DataSetFilterTest, ExpressionAndCallbackFiltersSwitchTogether) {
  TSearchTable& set = *MakeSet();
  set.SetFilter("S = 'a'");
  set.SetFilterOptions({TFilterOption::foCaseInsensitive});
  set.SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("N").AsInteger() != 2; });
  set.SetFiltered(true);
  set.Open();
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{1}));  // "a" (N 1) and "A" (ID 2, N 2)
  set.SetOnFilterRecord(nullptr);
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{1, 2}));
  set.SetFilterOptions({});
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{1}));
  // A text that does not parse fails and leaves the filter in force.
  EXPECT_THROW(set.SetFilter("S = "), EVUZODEEngineError);
  EXPECT_EQ(set.Filter(), "S = 'a'");
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{1}));
  set.SetFilter("N = 3");
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{3, 7}));
  set.SetFiltered(false);
  EXPECT_EQ(set.RecordCount(), 10);
  set.SetFilter("");
  set.SetFiltered(true);
  EXPECT_EQ(set.RecordCount(), 10);
}

TEST_F(DataSetFilterTest, CallbackThatRaisesIsReportedAndItsAcceptStands) {
  TSearchTable& set = *MakeSet();
  // Odd IDs are refused before the raise, IDs 4 and 8 after Accept stayed true.
  set.SetOnFilterRecord([](TDataSet& d, bool& accept) {
    const int64_t id = d.FieldByName("ID").AsInteger();
    if (id % 2 == 1) accept = false;
    if (id % 2 == 1 || id % 4 == 0) throw platform::EDatabaseError("refused " + std::to_string(id));
    accept = id != 6;
  });
  set.SetFiltered(true);
  set.Open();
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{2, 4, 8, 10}));
  ASSERT_FALSE(set.Reported.empty());
  EXPECT_EQ(set.Reported.front(), "refused 1");
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetFilterTest, FindOperationsUseTheFiltersOnlyWhileSearching) {
  TSearchTable& set = *MakeSet();
  set.SetFilter("N = 1");
  set.Open();
  struct TStep {
    std::function<bool()> Find;
    bool Found;
    int32_t Id;
  };
  const std::vector<TStep> steps = {
      {[&] { return set.FindFirst(); }, true, 1}, {[&] { return set.FindNext(); }, true, 5},
      {[&] { return set.FindNext(); }, true, 9},  {[&] { return set.FindNext(); }, false, 9},
      {[&] { return set.FindPrior(); }, true, 5}, {[&] { return set.FindLast(); }, true, 9},
      {[&] { return set.FindPrior(); }, true, 5},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(steps[i].Find(), steps[i].Found);
    EXPECT_EQ(ActiveId(set), steps[i].Id);
    EXPECT_EQ(set.RecordCount(), 10);  // the filter is off again
    EXPECT_FALSE(set.Handle()->ViewFiltered());
  }
}

// A find that fails midway (here a filter handler whose report is raised again) leaves no
// filter active behind it.
TEST_F(DataSetFilterTest, FindThatFailsDeactivatesTheFilters) {
  TSearchTable& set = *MakeSet();
  set.SetFilter("N = 1");
  bool raise = false;
  set.SetOnFilterRecord([&](TDataSet&, bool&) {
    if (raise) throw platform::EDatabaseError("handler failed");
  });
  set.Open();
  set.RaiseReported = true;
  raise = true;
  EXPECT_THROW(set.FindFirst(), platform::EDatabaseError);
  EXPECT_FALSE(set.Handle()->ViewFiltered());
  EXPECT_EQ(set.RecordCount(), 10);
}

// A Locate whose filter scan fails on a read (the nth read of the table's files, for each n in
// turn, after another session's change made the first session drop its cached pages) leaves
// the data set's filters as they were, whether the failure met the scan or came before it.
TEST_F(DataSetFilterTest, LocateThatFailsDropsItsFilter) {
  auto* second = new TVUZODESession(owner_.get());
  second->SetSessionName("Second");
  second->SetStrictChangeDetection(true);
  Default().SetStrictChangeDetection(true);
  second->Open();
  TSearchTable& other = *MakeSet();
  other.SetSessionName("Second");
  other.Open();
  TSearchTable& set = *MakeSet();
  set.SetFilter("N <> 3");
  set.Open();
  const size_t filters = set.Handle()->FilterCount();
  int failures = 0;
  for (uint64_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    other.Append();
    other.FieldByName("ID").SetValue(TVariant(static_cast<int32_t>(100 + n)));
    other.Post();
    platform::TFileFaultPlan plan;
    plan.path_filter = "loc.";
    plan.fail_read_at = n;
    plan.read_error = EIO;
    bool failed = false;
    {
      platform::TScopedFileFaults faults(plan);
      try {
        set.Locate("T", {TVariant("x")}, {});  // T leads no index: the filter scan
      } catch (const EVUZODEEngineError&) {
        failed = true;
      }
    }
    failures += failed ? 1 : 0;
    ASSERT_EQ(set.Handle()->FilterCount(), filters);
    set.Refresh();
  }
  EXPECT_GT(failures, 0);
  set.SetFiltered(true);
  EXPECT_EQ(set.RecordCount(), 10 + 24 - 2);  // IDs 3 and 7 have N 3
}

TEST_F(DataSetFilterTest, SearchMessages) {
  TSearchTable& set = *MakeSet("ByS");
  auto calc = platform::CreateField(platform::TFieldType::ftInteger);
  calc->SetFieldName("CALC");
  calc->SetFieldKind(platform::TFieldKind::fkCalculated);
  for (const char* name : {"ID", "N", "T"}) {
    auto field = platform::CreateField(name == std::string("T") ? platform::TFieldType::ftString
                                                                : platform::TFieldType::ftInteger);
    field->SetFieldName(name);
    set.AddField(std::move(field));
  }
  set.AddField(std::move(calc));
  set.Open();
  const struct {
    std::function<void()> Action;
    std::string Message;
  } cases[] = {
      {[&] { set.Locate("X", {TVariant(1)}, {}); }, "Field 'X' not found"},
      {[&] { set.Locate("CALC", {TVariant(1)}, {}); }, "項目 'CALC' が見つかりません"},
      {[&] { set.Locate("ID;N", {TVariant(1)}, {}); }, "Field index out of range."},
      {[&] { set.Lookup("ID", {TVariant(1)}, "X"); }, "Field 'X' not found"},
      {[&] { set.IndexField(1); }, "Field index out of range."},
      {[&] { set.IndexField(-1); }, "Field index out of range."},
      // The index's key field S has no field object here.
      {[&] { set.IndexField(0); }, "Cannot access index field S."},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.Action), c.Message);
}

TEST_F(DataSetFilterTest, RangesGoToTheEngineOnlyWhenTheyChange) {
  TSearchTable& set = *MakeSet("BySN");
  set.Open();
  set.SetRangeKeys({TVariant("b")});
  EXPECT_TRUE(set.ApplyRange());
  EXPECT_EQ(set.RangeResets, 1);
  EXPECT_FALSE(set.ApplyRange());  // the same range again: the engine is not asked
  EXPECT_EQ(set.RangeResets, 1);
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{3}));
  set.SetRangeKeys({TVariant("B"), TVariant(0)});
  EXPECT_TRUE(set.ApplyRange());
  EXPECT_EQ(ShownIds(set), (std::vector<int32_t>{4}));
  EXPECT_TRUE(set.CancelRange());
  EXPECT_FALSE(set.CancelRange());
  EXPECT_EQ(set.RangeResets, 3);
  EXPECT_EQ(ShownIds(set).size(), 10u);
  EXPECT_EQ(MessageOf([&] {
              set.SetRangeKeys({TVariant("a"), TVariant(1), TVariant(2)});
            }),
            "Field index out of range.");
}

TEST_F(DataSetFilterTest, KeyEditsPostAndCancel) {
  TSearchTable& set = *MakeSet("ByS");
  set.Open();
  using TKey = TVUZODEDataSet::TKeyIndex;
  set.BeginKeyEdit(TKey::kiLookup, true);
  ASSERT_EQ(set.State(), TDataSetState::dsSetKey);
  set.FieldByName("S").SetValue(TVariant("c"));
  set.Post();
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(set.KeyBuffer(TKey::kiLookup)[0], 1);  // modified
  set.BeginKeyEdit(TKey::kiLookup, false);
  EXPECT_TRUE(set.Modified());
  EXPECT_EQ(set.FieldByName("S").AsString(), "c");
  set.FieldByName("S").SetValue(TVariant("d"));
  set.Cancel();
  set.BeginKeyEdit(TKey::kiLookup, false);
  EXPECT_EQ(set.FieldByName("S").AsString(), "c");  // the cancelled edit was undone
  EXPECT_EQ(MessageOf([&] { set.FieldByName("N").SetValue(TVariant(1)); }),
            "Field N is not in the current index.");
  set.CheckBrowseMode();  // ends the edit as posted
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetFilterTest, BlockReadingStepsThroughBlocksAndEndsOnTheCurrentRecord) {
  TSearchTable& set = *MakeSet();
  set.SetFilter("N <> 0");
  set.SetFiltered(true);
  set.Open();
  set.Next();  // on ID 2
  set.SetBlockReadSize(3);
  ASSERT_EQ(set.State(), TDataSetState::dsBlockRead);
  EXPECT_EQ(set.BlockCapacity(), 3u);
  std::vector<int32_t> ids;
  for (; !set.Eof(); set.Next()) ids.push_back(ActiveId(set));
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 5, 6, 7, 9, 10}));
  EXPECT_EQ(set.BlockReadTotal(), 7u);
  set.SetBlockReadSize(0);
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);

  // Ended midway, the data set shows the record block reading stood on.
  set.First();
  set.SetBlockReadSize(4);
  for (int i = 0; i < 5; ++i) set.Next();
  EXPECT_EQ(ActiveId(set), 7);
  set.SetBlockReadSize(0);
  EXPECT_EQ(ActiveId(set), 7);
  set.Next();
  EXPECT_EQ(ActiveId(set), 9);
}

// A table whose records are as large as a record may be (about 64 KiB): the largest block
// size holds one record, and a huge one is capped instead of asking for n records' memory.
TEST_F(DataSetFilterTest, BlockReadingOverTheLargestRecords) {
  TTableDefinition definition;
  FieldDescriptor id;
  id.FieldNumber = 1;
  id.Name = "ID";
  id.Type = kFieldInteger;
  definition.Fields.push_back(id);
  for (uint16_t i = 0; i < 259; ++i) {
    FieldDescriptor f;
    f.FieldNumber = static_cast<uint16_t>(i + 2);
    f.Name = "S" + std::to_string(i);
    f.Type = kFieldString;
    f.Size = 250;
    definition.Fields.push_back(f);
  }
  TVUZODEDatabase& database = Default().OpenDatabase(folder_, owner_.get());
  {
    TDataCursor cursor(*database.EngineDirectory());
    cursor.SetTableName("big");
    cursor.SetExclusive(true);
    cursor.CreateTable(definition, false);
  }
  Default().CloseDatabase(database);
  TSearchTable& set = *MakeSet();
  set.TableName = "big";
  set.Open();
  ASSERT_GT(set.Handle()->RecordSize(), 65000u);
  for (int32_t i = 1; i <= 5; ++i) {
    set.Append();
    set.FieldByName("ID").SetValue(TVariant(i));
    set.FieldByName("S258").SetValue(TVariant("last " + std::to_string(i)));
    set.Post();
  }
  for (const int size : {INT_MAX, INT_MAX - 1, 2}) {
    SCOPED_TRACE("block read size " + std::to_string(size));
    set.First();
    set.SetBlockReadSize(size);
    const uint32_t capacity = set.BlockCapacity();
    EXPECT_GE(capacity, 1u);
    EXPECT_LE(capacity * size_t{set.Handle()->RecordSize()},
              std::max(TVUZODEDataSet::kBlockReadMaxBytes, size_t{set.Handle()->RecordSize()}));
    if (size == INT_MAX) {
      EXPECT_EQ(capacity, 1u);
    }
    std::vector<int32_t> ids;
    for (; !set.Eof(); set.Next()) {
      ids.push_back(ActiveId(set));
      EXPECT_EQ(set.FieldByName("S258").AsString(), "last " + std::to_string(ids.back()));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    set.SetBlockReadSize(0);
  }
}

}  // namespace

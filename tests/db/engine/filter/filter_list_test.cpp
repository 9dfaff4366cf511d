// The filter list of a cursor and its limits: 64 filters and the 65th refused, the messages
// of filters that cannot be made, unknown handles, constants written on the left, callback
// filters asked only about records that passed the others, the servability verdicts, ranges
// under filters (no end key, an empty range, a change of index), the view rebuilt after
// another session's changes, and clones that take the whole view; locally and through a
// remote session (callback filters, server-side trees and clones locally only).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "db/engine/filter/filter.h"
#include "db/expressions/exp_token.h"
#include "db/expressions/exp_token_stack.h"
#include "tests/db/engine/locking/locking_test_util.h"
#include "tests/db/engine/support/engine_target.h"
#include "tests/db/engine/support/storage_changes.h"

namespace engine_test {
namespace {

class FilterListTest : public TEngineOnTarget {
 protected:
  void SetUp() override {
    CreateTable(Folder(), "people", PeopleDefinition());
    TEngineOnTarget::SetUp();
    cursor_ = &OpenOn("people");
    // Ids 1..200; names cycle through five values, every seventh NULL.
    for (int id = 1; id <= 200; ++id) {
      Append(id, id % 7 == 0 ? std::nullopt : std::optional<std::string>(Names()[id % 5]));
    }
    Cursor().Refresh();
  }
  static const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = {"", "anna", "bob", "carl", "dora"};
    return names;
  }
  void Append(int id, std::optional<std::string> name) {
    const std::vector<FieldDescriptor>& f = Cursor().FieldDescriptors();
    std::vector<uint8_t> bytes(Storage(Cursor()).DataFile().RecordSize(), 0);
    TRecordImage image(bytes.data(), bytes.size());
    SetFieldInteger(image, f[0], id);
    if (name) SetFieldString(image, f[1], *name);
    AppendImage(Storage(Cursor()), bytes);
  }
  TDataCursor& Cursor() { return *cursor_; }
  // The ids of the view in its order.
  std::vector<int64_t> Ids(TDataCursor& c) {
    std::vector<int64_t> ids;
    std::vector<uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) {
      int64_t id = 0;
      GetFieldInteger(TConstRecordImage(buffer.data(), buffer.size()), c.FieldDescriptors()[0], id);
      ids.push_back(id);
    }
    return ids;
  }
  std::string Detail(const std::function<void()>& f) {
    try {
      f();
    } catch (const EVUZODEEngineError& e) {
      return std::to_string(e.EngineCode()) + " " + e.ContextDetail();
    }
    return "no error";
  }
  TFilter* Active(const std::string& text, TFilterOptions options = {}) {
    TFilter* filter = Cursor().AddFilter(text, options);
    Cursor().ActivateFilter(filter);
    return filter;
  }

  TDataCursor* cursor_ = nullptr;
};

TEST_P(FilterListTest, SixtyFourFiltersAndNoMore) {
  for (int i = 0; i < 64; ++i) Active("ID > " + std::to_string(i));
  EXPECT_EQ(Cursor().RecordCount(), 200u - 63u);
  EXPECT_EQ(CodeOf([&] { Cursor().AddFilter("ID > 0", {}); }), VUZODE_INTERNALLIMIT);
  EXPECT_EQ(Cursor().FilterCount(), 64u);
  Cursor().DropFilter(nullptr);
  EXPECT_EQ(Cursor().FilterCount(), 0u);
  EXPECT_EQ(Cursor().RecordCount(), 200u);
}

TEST_P(FilterListTest, FiltersThatCannotBeMadeSayWhyAndLeaveTheListAlone) {
  const std::string invalid = std::to_string(VUZODE_INVALIDFILTER) + " ";
  const struct {
    const char* text;
    std::string detail;
  } cases[] = {
      {"", invalid + "filter expression is empty"},
      {"   ", invalid + "filter expression is empty"},
      {"ID + 1", invalid + "filter expression must be a boolean expression"},
      {"NAME", invalid + "filter expression must be a boolean expression"},
      {"ID = 1 NAME = 'a'", invalid + "End of filter expression expected, instead found 'NAME' in "
                                      "filter expression"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Detail([&] { Cursor().AddFilter(c.text, {}); }), c.detail) << c.text;
  }
  EXPECT_EQ(CodeOf([&] { Cursor().AddFilter("NOSUCH = 1", {}); }), VUZODE_INVALIDFILTER);
  EXPECT_EQ(Detail([&] { Cursor().AddFilter(TFilterOptions{}); }),
            invalid + "filter expression is invalid");
  EXPECT_EQ(Cursor().FilterCount(), 0u);

  // Unknown handles: a dropped filter, and replacing an inactive one.
  TFilter* kept = Cursor().AddFilter("ID > 1", {});
  TFilter* dropped = Cursor().AddFilter("ID > 2", {});
  Cursor().DropFilter(dropped);
  for (auto op :
       {&TDataCursor::DropFilter, &TDataCursor::ActivateFilter, &TDataCursor::DeactivateFilter}) {
    EXPECT_EQ(CodeOf([&] { (Cursor().*op)(dropped); }), VUZODE_NOSUCHFILTER);
  }
  TExpToken* tree = GlobalExpTokenStack().Take();
  EXPECT_EQ(CodeOf([&] { Cursor().ReplaceFilterExpression(tree, kept); }), VUZODE_NOSUCHFILTER);
  GlobalExpTokenStack().Return(tree);
}

TEST_P(FilterListTest, AConstantOnTheLeftIsServedAsTheMirroredComparison) {
  for (const auto& [left, right] :
       std::vector<std::pair<std::string, std::string>>{{"150 < ID", "ID > 150"},
                                                        {"150 >= ID", "ID <= 150"},
                                                        {"'bob' = NAME", "NAME = 'bob'"},
                                                        {"'bob' > NAME", "NAME < 'bob'"}}) {
    TFilter* a = Active(left);
    EXPECT_EQ(a->Servability, 2) << left;
    EXPECT_EQ(a->Expression->Left->NodeClass, kNodeColumn) << left;
    const std::vector<int64_t> seen = Ids(Cursor());
    Cursor().DropFilter(a);
    Active(right);
    EXPECT_EQ(Ids(Cursor()), seen) << left;
    Cursor().DropFilter(nullptr);
  }
}

TEST_P(FilterListTest, NullNamesOrderAsEmptyWhetherServedOrEvaluated) {
  // NAME < 'b' holds for '', 'anna' and NULL: the index range takes the nulls in.
  TFilter* served = Active("NAME < 'b'");
  EXPECT_EQ(served->Servability, 2);
  const std::vector<int64_t> byIndex = Ids(Cursor());
  Cursor().DropFilter(nullptr);
  // The same comparison through a function is evaluated record by record.
  TFilter* evaluated = Active("TRIM(BOTH ' ' FROM NAME) < 'b'");
  EXPECT_EQ(evaluated->Servability, 0);
  EXPECT_EQ(Ids(Cursor()), byIndex);
  size_t nulls = 0;
  for (int64_t id : byIndex) nulls += id % 7 == 0;
  EXPECT_EQ(nulls, 200u / 7);
  EXPECT_EQ(byIndex.size(), 200u / 7 + 2 * (200u - 200u / 7) / 5 + 1);
}

TEST_P(FilterListTest, CallbackFiltersAreAskedOnlyAboutRecordsThatPassedTheOthers) {
  std::set<int64_t> asked;
  TFilterOptions callback;
  callback.AfterOthers = true;
  callback.Callback = [&](TDataCursor& c, const uint8_t* record, uint32_t) {
    int64_t id = 0;
    GetFieldInteger(TConstRecordImage(record, c.RecordSize()), c.FieldDescriptors()[0], id);
    asked.insert(id);
    return id % 2 == 0;
  };
  TFilter* odd = Cursor().AddFilter(callback);
  // Added first, still behind the expression filter added after it.
  TFilter* high = Cursor().AddFilter("ID > 180 AND NAME <> 'bob'", {});
  Cursor().ActivateFilter(nullptr);
  // A NULL name is not 'bob'.
  auto passes = [](int64_t id) { return id > 180 && (id % 5 != 2 || id % 7 == 0); };
  for (int64_t id : asked) EXPECT_TRUE(passes(id)) << id;
  std::vector<int64_t> want;
  for (int64_t id = 181; id <= 200; ++id) {
    if (id % 2 == 0 && passes(id)) want.push_back(id);
  }
  EXPECT_EQ(Ids(Cursor()), want);
  EXPECT_EQ(high->Servability, 2);
  EXPECT_EQ(odd->Servability, 0);
}

TEST_P(FilterListTest, ServabilityVerdictsAndEstimates) {
  LOCAL_ONLY("the estimates stay in the server's trees");
  // An equality on the indexed NAME with a comparison of ID through a function: partly
  // servable, the served side moved first.
  TFilter* partly = Cursor().AddFilter("ABS(ID) > 3 AND NAME = 'bob'", {});
  EXPECT_EQ(partly->Servability, 1);
  EXPECT_EQ(partly->Expression->Left->OpCode, kOpEqual);
  EXPECT_EQ(partly->Expression->Left->Servability, 2);
  EXPECT_EQ(partly->Expression->Left->Estimate, 200 / 5 - 6);  // the bobs, less the NULLs
  EXPECT_EQ(Cursor().AddFilter("ABS(ID) > 3 OR NAME = 'bob'", {})->Servability, 0);
  EXPECT_EQ(Cursor().AddFilter("ID > 3 OR NAME = 'bob'", {})->Servability, 2);
  // BETWEEN: the smaller of its two sides' counts.
  EXPECT_EQ(Cursor().AddFilter("ID BETWEEN 10 AND 19", {})->Expression->Estimate, 19);
  EXPECT_EQ(Cursor().AddFilter("ID BETWEEN 190 AND 300", {})->Expression->Estimate, 11);
  EXPECT_EQ(Cursor().AddFilter("ID IN (3, 4, 500)", {})->Expression->Estimate, 0);

  // A column under unary plus leads its index as the column does; under minus it is read.
  // Around a condition (a tree built by the caller) both take their operand's verdict.
  for (const auto& [text, servability, estimate] :
       std::vector<std::tuple<std::string, uint8_t, int32_t>>{{"+ID > 150", 2, 50},
                                                              {"-ID < -150", 0, -1}}) {
    TFilter* filter = Active(text);
    EXPECT_EQ(filter->Servability, servability) << text;
    EXPECT_EQ(filter->Expression->Estimate, estimate) << text;
    EXPECT_EQ(Cursor().RecordCount(), 50u) << text;
    Cursor().DropFilter(filter);
  }
  const TFilter* bob = Cursor().AddFilter("NAME = 'bob'", {});
  for (uint8_t op : {kOpPlusSign, kOpNegate}) {
    TExpToken* sign = GlobalExpTokenStack().Take();
    sign->NodeClass = kNodeUnary;
    sign->OpCode = op;
    sign->ValueType = kFieldBoolean;
    sign->Left = CopyExpressionTree(*bob->Expression, nullptr, nullptr);
    TFilter* signed_ = Cursor().AddFilter(TFilterOptions{}, sign);
    EXPECT_EQ(signed_->Servability, 2);
    EXPECT_EQ(signed_->Expression->Estimate, 200 / 5 - 6);
    Cursor().ActivateFilter(signed_);
    EXPECT_EQ(Cursor().RecordCount(), 200u / 5 - 6);
    Cursor().DropFilter(signed_);
  }

  // The threshold applies to live results: a range of nearly every record is read instead,
  // unless the other side of an AND is served.
  TDataCursor live(OpenDatabase());
  live.SetTableName("people");
  live.SetLiveResult(true);
  live.OpenCursor();
  TFilter* wide = live.AddFilter("ID > 5", {});
  EXPECT_EQ(wide->Servability, 0);
  EXPECT_EQ(wide->Expression->HeldBack, 1);
  EXPECT_EQ(live.AddFilter("ID > 5 AND NAME = 'bob'", {})->Servability, 2);
  EXPECT_EQ(live.AddFilter("ID > 5 OR ABS(ID) = 1", {})->Servability, 0);
  live.ActivateFilter(wide);
  EXPECT_EQ(live.RecordCount(), 195u);
}

TEST_P(FilterListTest, RangesUnderFilters) {
  TDataCursor& c = Cursor();
  Active("ID <> 150");
  // No end key: to the end of the index.
  std::vector<uint8_t> start(c.RecordSize(), 0);
  TRecordImage image(start.data(), start.size());
  SetFieldInteger(image, c.FieldDescriptors()[0], 147);
  c.SetRange(false, start.data(), 0, nullptr, 0);
  std::vector<int64_t> want;
  for (int64_t id = 147; id <= 200; ++id) {
    if (id != 150) want.push_back(id);
  }
  EXPECT_EQ(Ids(c), want);
  EXPECT_EQ(c.RecordCount(), want.size());
  EXPECT_TRUE(c.SetToRecNo(4));
  EXPECT_EQ(c.RecordNumber(), 4u);
  // The start above the end: nothing.
  std::vector<uint8_t> end(start);
  SetFieldInteger(TRecordImage(end.data(), end.size()), c.FieldDescriptors()[0], 100);
  c.SetRange(false, start.data(), 0, end.data(), 0);
  std::vector<uint8_t> buffer(c.RecordSize());
  c.SetToBegin();
  EXPECT_EQ(c.GetNextRecord(buffer.data()), VUZODE_EOF);
  EXPECT_EQ(c.RecordCount(), 0u);
  // A change of index ends the range; the filter stays.
  c.SetIndexName("BYNAME");
  EXPECT_FALSE(c.RangeActive());
  EXPECT_EQ(c.RecordCount(), 199u);
}

// A view change that fails (a filter that fails while the view is built, at activation, at a
// replaced expression or a new range) changes nothing that reads see: the filter is not
// active, the range not set, and the next read builds the view as it was.
TEST_P(FilterListTest, AViewChangeThatFailsLeavesTheViewAsItWas) {
  TDataCursor& c = Cursor();
  bool fail = false;
  TFilterOptions options;
  options.Callback = [&](TDataCursor& cursor, const uint8_t*, uint32_t) {
    if (fail) cursor.CheckCode(VUZODE_INVALIDFILTER, "callback");
    return true;
  };
  TFilter* callback = c.AddFilter(options);
  Active("ID > 100");
  const std::vector<int64_t> want = Ids(c);
  auto failing = [&](const std::function<void()>& change) {
    fail = true;
    EXPECT_EQ(CodeOf(change), VUZODE_INVALIDFILTER);
    fail = false;
    EXPECT_EQ(c.RecordCount(), want.size());
    EXPECT_EQ(Ids(c), want);
  };
  failing([&] { c.ActivateFilter(callback); });
  EXPECT_FALSE(callback->Active);
  failing([&] { c.ActivateFilter(nullptr); });
  EXPECT_FALSE(callback->Active);
  std::vector<uint8_t> start(c.RecordSize(), 0);
  SetFieldInteger(TRecordImage(start.data(), start.size()), c.FieldDescriptors()[0], 150);
  c.ActivateFilter(callback);
  failing([&] { c.SetRange(false, start.data(), 0, nullptr, 0); });
  EXPECT_FALSE(c.RangeActive());
}

// A second cursor of the session on the same table, read inside a filter callback while the
// outer cursor builds its view under the table's read lock, leaves that lock to the outer one.
TEST_P(FilterListTest, AnInnerCursorLeavesTheOuterReadLock) {
  LOCAL_ONLY("the table's read lock");
  Session().SetStrictChangeDetection(true);
  TDataCursor inner(OpenDatabase());
  inner.SetTableName("people");
  inner.OpenCursor();
  int asked = 0;
  int unlocked = 0;
  TFilterOptions options;
  options.Callback = [&](TDataCursor& cursor, const uint8_t*, uint32_t) {
    ++asked;
    EXPECT_GT(inner.RecordCount(), 0u);
    if (!cursor.Table()->ReadLockHeld()) ++unlocked;
    return true;
  };
  TFilter* filter = Cursor().AddFilter(options);
  TSessionOn other(Folder(), "people");
  AppendPerson(other.Table(), 500, "eve");
  Cursor().ActivateFilter(filter);
  EXPECT_EQ(Cursor().RecordCount(), 201u);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(unlocked, 0);
  EXPECT_FALSE(Cursor().Table()->ReadLockHeld());
}

TEST_P(FilterListTest, AnotherSessionsChangesRebuildTheView) {
  Session().SetStrictChangeDetection(true);
  Active("NAME = 'carl' OR ID > 195");
  auto carl = [](int64_t id) { return id > 200 || (id % 5 == 3 && id % 7 != 0); };
  std::vector<int64_t> want;
  for (int64_t id = 1; id <= 200; ++id) {
    if (carl(id) || id > 195) want.push_back(id);
  }
  EXPECT_EQ(Ids(Cursor()), want);
  TSessionOn other(Folder(), "people");
  for (int id = 201; id <= 240; ++id) AppendPerson(other.Table(), id, "carl");
  DeleteRecordAt(other.Table(), 200);
  DeleteRecordAt(other.Table(), 198);
  std::erase(want, 200);
  std::erase(want, 198);
  for (int64_t id = 201; id <= 240; ++id) want.push_back(id);
  EXPECT_EQ(Cursor().RecordCount(), want.size());
  EXPECT_EQ(Ids(Cursor()), want);
}

TEST_P(FilterListTest, ChangesThroughTheCursorKeepTheViewForTheOneRecord) {
  for (int order : {0, kRecordOrder}) {
    SCOPED_TRACE(order);
    TDataCursor& c = Cursor();
    c.SetIndexNumber(order);
    TFilter* filter = Active("NAME = 'carl'");
    const uint32_t carls = c.RecordCount();
    std::vector<uint8_t> record(c.RecordSize(), 0);
    TRecordImage image(record.data(), record.size());
    auto put = [&](int id, const char* name) {
      std::fill(record.begin(), record.end(), 0);
      SetFieldInteger(image, c.FieldDescriptors()[0], id);
      SetFieldString(image, c.FieldDescriptors()[1], name);
    };
    // A record the filter refuses: not counted, not reachable.
    put(1000 + order, "zed");
    c.AppendRecord(record.data());
    EXPECT_EQ(c.RecordCount(), carls);
    std::vector<int64_t> ids = Ids(c);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1000 + order), 0);
    // One it takes, then changed so that it no longer passes, then back, then deleted.
    put(2000 + order, "carl");
    c.AppendRecord(record.data());
    EXPECT_EQ(c.RecordCount(), carls + 1);
    ids = Ids(c);
    ASSERT_EQ(std::count(ids.begin(), ids.end(), 2000 + order), 1);
    std::vector<uint8_t> read(c.RecordSize());
    c.SetToEnd();
    if (order == 0) {
      ASSERT_EQ(c.GetPriorRecord(read.data()), 0);
      put(2000 + order, "carla");
      c.ModifyRecord(record.data());
      EXPECT_EQ(c.RecordCount(), carls);
      put(3000 + order, "anna");
      c.AppendRecord(record.data());
      EXPECT_EQ(c.RecordCount(), carls);
    }
    c.DropFilter(filter);
  }
}

// A clone has the original's index, range and filters (active or not, callbacks too) and
// stands where it stood, on a record, before the first or after the last; afterwards each goes
// its own way.
TEST_P(FilterListTest, AClonesViewIsTheOriginals) {
  LOCAL_ONLY("clones and callback filters");
  TDataCursor& c = Cursor();
  TFilterOptions options;
  options.AfterOthers = true;
  options.Callback = [](TDataCursor&, const uint8_t*, uint32_t n) { return n % 3 != 0; };
  for (int order : {1, kRecordOrder}) {
    SCOPED_TRACE(order);
    c.SetIndexNumber(order);
    std::vector<uint8_t> low(c.RecordSize(), 0), high(c.RecordSize(), 0);
    SetFieldString(TRecordImage(low.data(), low.size()), c.FieldDescriptors()[1], "bob");
    SetFieldString(TRecordImage(high.data(), high.size()), c.FieldDescriptors()[1], "dora");
    c.SetRange(false, low.data(), 1, high.data(), 1);  // names bob to dora; none in record order
    TFilter* callback = c.AddFilter(options);
    Active("ID > 100 AND ABS(ID) < 190");
    c.AddFilter("ID < 0", {});
    c.ActivateFilter(callback);
    const std::vector<int64_t> ids = Ids(c);
    ASSERT_GT(ids.size(), 10u);
    for (int place : {4, 0, -1}) {
      ASSERT_TRUE(place <= 0 || c.SetToRecNo(static_cast<uint32_t>(place)));
      if (place == 0) c.SetToBegin();
      if (place < 0) c.SetToEnd();
      std::unique_ptr<TDataCursor> clone = c.CloneCursor();
      EXPECT_EQ(clone->IndexNumber(), c.IndexNumber());
      EXPECT_EQ(clone->FilterCount(), 3u);
      std::vector<uint8_t> mine(c.RecordSize()), its(c.RecordSize());
      EXPECT_EQ(clone->GetCurRecord(its.data()), c.GetCurRecord(mine.data())) << place;
      EXPECT_EQ(clone->RecordNumber(), c.RecordNumber()) << place;
      EXPECT_EQ(clone->GetNextRecord(its.data()), c.GetNextRecord(mine.data())) << place;
      EXPECT_EQ(its, mine) << place;
      c.DeactivateFilter(callback);
      EXPECT_EQ(Ids(*clone), ids);
      c.ActivateFilter(callback);
    }
    c.DropFilter(nullptr);
    c.ResetRange();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FilterListTest, ENGINE_TARGETS);

}  // namespace
}  // namespace engine_test

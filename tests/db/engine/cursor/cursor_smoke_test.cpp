// A first walk through a small table in key order, record order and by secondary index, and
// key ranges; locally and through a remote session.
#include <gtest/gtest.h>

#include "tests/db/engine/locking/locking_test_util.h"
#include "tests/db/engine/support/engine_target.h"

namespace engine_test {
namespace {

// Reads the first field of the cursor's descriptors, the id, as an integer from a record image in
// buffer; id starts at 0 before the read.
int64_t IdOf(const TDataCursor& c, const std::vector<uint8_t>& buffer) {
  int64_t id = 0;
  GetFieldInteger(TConstRecordImage(buffer.data(), buffer.size()), c.FieldDescriptors()[0], id);
  return id;
}

// Adds nothing to TEngineOnTarget, so each test here runs against whatever target the parameter
// selects.
class CursorSmoke : public TEngineOnTarget {};

TEST_P(CursorSmoke, WalksEveryOrder) {
  CreateTable(Folder(), "T", PeopleDefinition());
  TDataCursor& c = OpenOn("T");
  const int ids[] = {5, 3, 9, 1, 7};
  const char* names[] = {"e", "c", "a", "d", "b"};
  for (int i = 0; i < 5; ++i) AppendPerson(Storage(c), ids[i], names[i]);
  // The rows went in through Storage rather than the cursor, so the cursor is refreshed before it
  // reads them.
  c.Refresh();
  std::vector<uint8_t> buffer(c.RecordSize());
  std::vector<int64_t> seen;
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) seen.push_back(IdOf(c, buffer));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 3, 5, 7, 9}));
  seen.clear();
  while (c.GetPriorRecord(buffer.data()) == 0) seen.push_back(IdOf(c, buffer));
  EXPECT_EQ(seen, (std::vector<int64_t>{9, 7, 5, 3, 1}));
  c.SetIndexName("byname");
  seen.clear();
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) seen.push_back(IdOf(c, buffer));
  EXPECT_EQ(seen, (std::vector<int64_t>{9, 7, 3, 1, 5}));
  c.SetIndexNumber(kRecordOrder);
  seen.clear();
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) seen.push_back(IdOf(c, buffer));
  EXPECT_EQ(seen, (std::vector<int64_t>{5, 3, 9, 1, 7}));
  EXPECT_EQ(c.RecordCount(), 5u);
  // Record number 3 in record order is the third row appended, id 9.
  EXPECT_TRUE(c.SetToRecNo(3));
  EXPECT_EQ(c.GetCurRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(c, buffer), 9);
  // Changing the index keeps the current record, so 9 stays current; its number becomes 5 because
  // 9 is fifth of 1, 3, 5, 7, 9.
  c.SetIndexNumber(0);
  EXPECT_EQ(c.GetCurRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(c, buffer), 9);
  EXPECT_EQ(c.RecordNumber(), 5u);
  EXPECT_TRUE(c.SetToRecNo(2));
  EXPECT_EQ(c.GetCurRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(c, buffer), 3);
  // FindKey by a record holding the id.
  std::vector<uint8_t> probe(c.RecordSize(), 0);
  SetFieldInteger(TRecordImage(probe.data(), probe.size()), c.FieldDescriptors()[0], 7);
  EXPECT_TRUE(c.FindKey(probe.data(), false, buffer.data(), 0, false, 0));
  EXPECT_EQ(IdOf(c, buffer), 7);
  SetFieldInteger(TRecordImage(probe.data(), probe.size()), c.FieldDescriptors()[0], 6);
  // With the fifth argument true, a miss still returns false but leaves the cursor on the next
  // larger key, 7 for 6, or on the last key, 9 for 60.
  EXPECT_FALSE(c.FindKey(probe.data(), false, buffer.data(), 0, true, 0));
  EXPECT_EQ(IdOf(c, buffer), 7);
  SetFieldInteger(TRecordImage(probe.data(), probe.size()), c.FieldDescriptors()[0], 60);
  EXPECT_FALSE(c.FindKey(probe.data(), false, buffer.data(), 0, true, 0));
  EXPECT_EQ(IdOf(c, buffer), 9);
  // An exact search that misses stands on the key before, or the first key when none is.
  for (const auto& [id, reached] : {std::pair<int64_t, int64_t>{6, 5}, {0, 1}, {60, 9}}) {
    SetFieldInteger(TRecordImage(probe.data(), probe.size()), c.FieldDescriptors()[0], id);
    EXPECT_FALSE(c.FindKey(probe.data(), false, buffer.data(), 0, false, 0));
    EXPECT_EQ(IdOf(c, buffer), reached) << id;
  }
  // Another cursor onto c's record (9, the first by name), and not while c has none.
  TDataCursor& d = OpenOn("T");
  d.SetIndexName("BYNAME");
  EXPECT_EQ(d.SetToCursor(c), 0);
  EXPECT_EQ(d.GetCurRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(d, buffer), 9);
  EXPECT_EQ(d.GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(d, buffer), 7);
  c.SetToBegin();
  // After SetToBegin, c has no current record, so d cannot be set onto it.
  EXPECT_EQ(d.SetToCursor(c), VUZODE_NOCURRREC);
}

// Each read on a table with no rows returns its own code: EOF forward, BOF backward, and no
// current record.
TEST_P(CursorSmoke, EmptyTable) {
  CreateTable(Folder(), "T", PeopleDefinition());
  TDataCursor& c = OpenOn("T");
  std::vector<uint8_t> buffer(c.RecordSize());
  EXPECT_EQ(c.GetNextRecord(buffer.data()), VUZODE_EOF);
  EXPECT_EQ(c.GetCurRecord(buffer.data()), VUZODE_NOCURRREC);
  EXPECT_EQ(c.GetPriorRecord(buffer.data()), VUZODE_BOF);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Restarts at the beginning every time and collects ids until GetNextRecord returns nonzero.
std::vector<int64_t> WalkIds(TDataCursor& c) {
  std::vector<uint8_t> buffer(c.RecordSize());
  std::vector<int64_t> ids;
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) ids.push_back(IdOf(c, buffer));
  return ids;
}

TEST_P(CursorSmoke, RangesBoundTheViewAndItsRecordNumbers) {
  CreateTable(Folder(), "T", PeopleDefinition());
  TDataCursor& c = OpenOn("T");
  // Appended from 10 down to 1, so record order is the reverse of the primary index's order 1 to
  // 10.
  for (int id = 10; id >= 1; --id) AppendPerson(Storage(c), id, "n" + std::to_string(id % 3));
  c.Refresh();
  auto probe = [&](int64_t id) {
    std::vector<uint8_t> r(c.RecordSize(), 0);
    SetFieldInteger(TRecordImage(r.data(), r.size()), c.FieldDescriptors()[0], id);
    return r;
  };
  struct TCase {
    int64_t from, to;  // 0: not given
    std::vector<int64_t> ids;
  };
  // Bounds are inclusive (5..5 gives {5}), a from above the to gives nothing, 0 leaves that side
  // open, and a range past every key is empty.
  const TCase cases[] = {
      {3, 7, {3, 4, 5, 6, 7}},
      {7, 3, {}},
      {4, 0, {4, 5, 6, 7, 8, 9, 10}},
      {0, 2, {1, 2}},
      {11, 20, {}},
      {5, 5, {5}},
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  std::vector<uint8_t> buffer(c.RecordSize());
  for (const TCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.from << ".." << t.to);
    const std::vector<uint8_t> a = probe(t.from), b = probe(t.to);
    // A null bound leaves that end of the range open.
    c.SetRange(false, t.from ? a.data() : nullptr, 0, t.to ? b.data() : nullptr, 0);
    EXPECT_EQ(WalkIds(c), t.ids);
    EXPECT_EQ(c.RecordCount(), t.ids.size());
    // Record numbers count within the view.
    for (size_t n = 1; n <= t.ids.size(); ++n) {
      ASSERT_TRUE(c.SetToRecNo(static_cast<uint32_t>(n)));
      ASSERT_EQ(c.GetCurRecord(buffer.data()), 0);
      EXPECT_EQ(IdOf(c, buffer), t.ids[n - 1]);
      EXPECT_EQ(c.RecordNumber(), n);
    }
    EXPECT_FALSE(c.SetToRecNo(static_cast<uint32_t>(t.ids.size() + 1)));
    // Past the view's last number, a nonempty view reports EOF, while an empty view reports no
    // current record.
    EXPECT_EQ(c.GetCurRecord(buffer.data()), t.ids.empty() ? VUZODE_NOCURRREC : VUZODE_EOF);
    if (t.ids.empty()) {
      EXPECT_EQ(c.GetNextRecord(buffer.data()), VUZODE_EOF);
    }
  }
  c.ResetRange();
  EXPECT_EQ(c.RecordCount(), 10u);
  const std::vector<uint8_t> a = probe(2), b = probe(4);
  // Keys 2 to 4 inclusive make a view of three records.
  c.SetRange(false, a.data(), 0, b.data(), 0);
  EXPECT_EQ(c.RecordCount(), 3u);
  // A change of index ends the range.
  c.SetIndexName("BYNAME");
  EXPECT_EQ(c.RecordCount(), 10u);
  EXPECT_FALSE(c.RangeActive());
}

// Runs every CursorSmoke test once on each target listed in ENGINE_TARGETS.
INSTANTIATE_TEST_SUITE_P(Targets, CursorSmoke, ENGINE_TARGETS);

}  // namespace
}  // namespace engine_test

// Remote cursors against vuzode-server, checked against a local cursor on the same table as
// the model: the records and positions of reading both ways, read-ahead (one request for ten
// records, and a kept reply never used after this cursor's own change or a repositioning),
// record changes, and a failed open that leaves nothing behind.
#include "db/engine/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <random>

#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/support/engine_target.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using engine_test::TEngineTarget;

class RemoteCursor : public engine_test::TEngineOnTarget {
 protected:
  void SetUp() override {
    engine_test::CreatePeople(Seed(), "PEOPLE", kRecords);
    TEngineOnTarget::SetUp();
  }
  TRemoteCursor& Open() {
    cursor_ = std::make_unique<TRemoteCursor>(Session().RemoteClient());
    cursor_->Open(OpenDatabase().RemoteHandle(), "PEOPLE", false, false, false);
    return *cursor_;
  }
  // The local model: a cursor of a session of its own on the same files.
  TDataCursor& Model() {
    model_ = std::make_unique<TDataCursor>(Seed());
    model_->SetTableName("PEOPLE");
    model_->OpenCursor();
    return *model_;
  }
  int64_t IdOf(const std::vector<uint8_t>& record) {
    int64_t id = -1;
    GetFieldInteger(record, cursor_->Table().Fields[0], id);
    return id;
  }

  static constexpr int kRecords = 25;
  std::unique_ptr<TRemoteCursor> cursor_;
  std::unique_ptr<TDataCursor> model_;
};

TEST_P(RemoteCursor, ReadsWhatALocalCursorReadsBothWays) {
  TRemoteCursor& remote = Open();
  TDataCursor& model = Model();
  EXPECT_EQ(remote.RecordSize(), model.RecordSize());
  ASSERT_EQ(remote.Table().Fields.size(), model.FieldDescriptors().size());
  EXPECT_EQ(remote.Table().Fields[1].Name, "NAME");
  for (uint32_t ahead : {1u, 4u, 10u}) {
    SCOPED_TRACE(ahead);
    remote.SetReadAhead(ahead);
    std::vector<uint8_t> a(remote.RecordSize()), b(model.RecordSize());
    for (bool forward : {true, false}) {
      if (forward) {
        remote.SetToBegin();
        model.SetToBegin();
      } else {
        remote.SetToEnd();
        model.SetToEnd();
      }
      for (int i = 0; i <= kRecords; ++i) {
        const uint16_t got = forward ? remote.GetNext(a) : remote.GetPrior(a);
        const uint16_t want =
            forward ? model.GetNextRecord(b.data()) : model.GetPriorRecord(b.data());
        ASSERT_EQ(got, want) << i;
        EXPECT_EQ(a, b) << i;
        EXPECT_EQ(remote.Position().Logical, model.RecordNumber());
        EXPECT_EQ(remote.Position().Count, static_cast<uint32_t>(kRecords));
        EXPECT_EQ(remote.Position().Bof, model.AtBof());
        EXPECT_EQ(remote.Position().Eof, model.AtEof());
      }
    }
  }
  // An index by name: the same order as the model's.
  EXPECT_EQ(remote.SetIndexName("BYNAME"), 1);
  model.SetIndexName("BYNAME");
  std::vector<uint8_t> a(remote.RecordSize()), b(model.RecordSize());
  remote.SetToBegin();
  model.SetToBegin();
  while (model.GetNextRecord(b.data()) == 0) {
    ASSERT_EQ(remote.GetNext(a), 0);
    EXPECT_EQ(a, b);
  }
}

TEST_P(RemoteCursor, TenReadsAheadTakeOneRequestUntilTheCursorMovesOrChanges) {
  TRemoteCursor& remote = Open();
  remote.SetReadAhead(10);
  std::vector<uint8_t> record(remote.RecordSize());
  remote.SetToBegin();
  const uint64_t start = remote.RequestCount();
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(remote.GetNext(record), 0);
    EXPECT_EQ(IdOf(record), i);
  }
  EXPECT_EQ(remote.RequestCount(), start + 1);
  ASSERT_EQ(remote.GetNext(record), 0);
  EXPECT_EQ(remote.RequestCount(), start + 2) << "the kept reply was used up";
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNext(record), 0);
  EXPECT_EQ(IdOf(record), 1) << "a SetToBegin makes the kept reply stale";
  // Our own delete of the record after the current one: the kept reply still holds it, and
  // must not hand it out.
  ASSERT_EQ(remote.GetNext(record), 0);
  EXPECT_EQ(IdOf(record), 2);
  ASSERT_EQ(remote.GetNext(record), 0);
  remote.Delete(record);  // deletes id 3, standing where it stood
  const uint64_t before = remote.RequestCount();
  ASSERT_EQ(remote.GetNext(record), 0);
  EXPECT_EQ(remote.RequestCount(), before + 1) << "the kept reply is dropped after our change";
  EXPECT_GT(IdOf(record), 3);
  EXPECT_EQ(remote.Position().Count, static_cast<uint32_t>(kRecords - 1));
}

// Two cursors of one client walk at random, each a short read-ahead so that nearly every
// reply has the next one sent ahead: a reply taken by the wrong cursor, or asked for from the
// wrong place, or kept past the other cursor's request, shows as a record or position that
// differs from the local models'.
TEST_P(RemoteCursor, WalksSentAheadAreTakenOnlyByTheirOwnCursorFromWhereItStood) {
  TRemoteCursor& a = Open();
  TRemoteCursor b(Session().RemoteClient());
  b.Open(OpenDatabase().RemoteHandle(), "PEOPLE", false, false, false);
  TDataCursor& ma = Model();
  const std::unique_ptr<TDataCursor> keepA = std::move(model_);  // Model() makes a new one
  TDataCursor& mb = Model();
  a.SetReadAhead(2);
  b.SetReadAhead(3);
  std::mt19937 random(4242);
  std::vector<uint8_t> got(a.RecordSize()), want(ma.RecordSize());
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const bool onA = random() % 3 != 0;
    TRemoteCursor& remote = onA ? a : b;
    TDataCursor& model = onA ? ma : mb;
    const uint32_t dice = random() % 20;
    if (dice == 0) {
      remote.SetToBegin();
      model.SetToBegin();
      continue;
    }
    if (dice == 1) {
      remote.SetToEnd();
      model.SetToEnd();
      continue;
    }
    const bool forward = dice > 3;
    const uint16_t code = forward ? remote.GetNext(got) : remote.GetPrior(got);
    const uint16_t expected =
        forward ? model.GetNextRecord(want.data()) : model.GetPriorRecord(want.data());
    ASSERT_EQ(code, expected);
    if (code == 0) {
      ASSERT_EQ(got, want);
    }
    ASSERT_EQ(remote.Position().Logical, model.RecordNumber());
  }
}

TEST_P(RemoteCursor, AppendsAndChangesReachTheTable) {
  TRemoteCursor& remote = Open();
  std::vector<uint8_t> record(remote.RecordSize());
  const std::vector<FieldDescriptor>& fields = remote.Table().Fields;
  SetFieldInteger(record, fields[0], 100);
  SetFieldString(record, fields[1], "new");
  remote.Append(record);
  EXPECT_EQ(remote.Position().Count, static_cast<uint32_t>(kRecords + 1));
  std::vector<uint8_t> current(remote.RecordSize());
  ASSERT_EQ(remote.GetCurrent(current), 0);
  // A locking read compares the record as we read it with the stored one.
  std::vector<uint8_t> stale = current;
  SetFieldString(stale, fields[1], "stale");
  EXPECT_EQ(engine_test::CodeOf([&] { remote.GetCurrent(stale, true); }), VUZODE_KEYORRECDELETED);
  ASSERT_EQ(remote.GetCurrent(current, true), 0);
  EXPECT_EQ(IdOf(current), 100);
  SetFieldString(current, fields[1], "changed");
  remote.Modify(current);
  EXPECT_EQ(engine_test::CodeOf([&] { remote.Append(record); }), VUZODE_KEYVIOL);
  TDataCursor& model = Model();
  model.SetToEnd();
  std::vector<uint8_t> last(model.RecordSize());
  ASSERT_EQ(model.GetPriorRecord(last.data()), 0);
  std::string name;
  GetFieldString(last, fields[1], name);
  EXPECT_EQ(name, "changed");
}

TEST_P(RemoteCursor, FailedOpenLeavesNoCursorBehind) {
  TRemoteCursor remote(Session().RemoteClient());
  EXPECT_NE(engine_test::CodeOf(
                [&] { remote.Open(OpenDatabase().RemoteHandle(), "NOSUCH", false, false, false); }),
            0);
  EXPECT_FALSE(remote.Opened());
  // The database closes cleanly: no server cursor holds it.
  Session().CloseDirectory(&OpenDatabase());
  Session().CloseDirectory(Session().Directories().front().get());
  EXPECT_TRUE(Session().Directories().empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, RemoteCursor, ::testing::Values(TEngineTarget::Remote),
                         engine_test::TargetName);

}  // namespace

// Remote SQL statements against vuzode-server: a SELECT with parameters read through its result
// cursor, the rows affected by changes (checked on the table through a local session), errors
// carried back with their texts, the progress callback and its abort, the transaction flag of
// the client's database, and a result that goes with its statement.
#include "db/engine/remote/remote_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "tests/db/engine/support/engine_target.h"
#include "tests/db/engine/table/people_table.h"

namespace {

using engine_test::CodeOf;
using engine_test::TEngineTarget;

class RemoteStatement : public engine_test::TEngineOnTarget {
 protected:
  void SetUp() override {
    // The table of 25 records is written through Seed() before the base SetUp runs.
    engine_test::CreatePeople(Seed(), "PEOPLE", kRecords);
    TEngineOnTarget::SetUp();
  }
  // The ids of the table, read locally.
  std::vector<int64_t> Ids() {
    // Ids reads through a local cursor of its own on Seed(), so the checks see what the server
    // actually stored and not what the remote client reports.
    TDataCursor model(Seed());
    model.SetTableName("PEOPLE");
    model.OpenCursor();
    std::vector<uint8_t> record(model.RecordSize());
    std::vector<int64_t> ids;
    model.SetToBegin();
    while (model.GetNextRecord(record.data()) == 0) {
      int64_t id = 0;
      GetFieldInteger(record, model.FieldDescriptors()[0], id);
      ids.push_back(id);
    }
    return ids;
  }

  static constexpr int kRecords = 25;
};

// Integer parameters as TQueryStatement::BindParameters lays them out.
struct TIntegerParameters {
  // Each value takes five bytes: a byte of 1, then the four bytes of the int32 in host order, with
  // Offset pointing at the leading byte; {5, 9} gives ten bytes, P1 at offset 0 and P2 at offset
  // 5.
  explicit TIntegerParameters(std::initializer_list<int32_t> given) {
    for (int32_t value : given) {
      FieldDescriptor field;
      field.FieldNumber = static_cast<uint16_t>(Fields.size() + 1);
      field.Name = "P" + std::to_string(field.FieldNumber);
      field.Type = kFieldInteger;
      field.StoredLength = 4;
      field.Offset = static_cast<uint16_t>(Values.size());
      Fields.push_back(field);
      Values.push_back(1);
      Values.resize(Values.size() + 4);
      std::memcpy(Values.data() + Values.size() - 4, &value, 4);
    }
  }
  std::vector<FieldDescriptor> Fields;
  std::vector<uint8_t> Values;
};

TEST_P(RemoteStatement, SelectWithParametersIsReadThroughItsResultCursor) {
  TRemoteStatement statement(OpenDatabase());
  const TRemoteStatement::TPrepared& prepared =
      statement.Prepare("SELECT ID, NAME FROM PEOPLE WHERE ID >= ? AND ID < ? ORDER BY ID");
  EXPECT_EQ(prepared.Kind, 1);
  EXPECT_EQ(prepared.ParameterCount, 2u);
  // The second range runs past the table, so it also checks that the result ends where the data
  // does.
  for (auto [from, to] : {std::pair{5, 9}, std::pair{20, 40}}) {
    const TIntegerParameters parameters{from, to};
    statement.SetParameters(parameters.Fields, parameters.Values);
    std::unique_ptr<TRemoteCursor> result = statement.Execute();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->Table().Fields.size(), 2u);
    result->SetReadAhead(3);
    std::vector<uint8_t> record(result->RecordSize());
    std::vector<int64_t> ids;
    result->SetToBegin();
    while (result->GetNext(record) == 0) {
      int64_t id = 0;
      GetFieldInteger(record, result->Table().Fields[0], id);
      ids.push_back(id);
    }
    std::vector<int64_t> expected;
    // The upper bound is clipped to kRecords + 1: for {20, 40} this expects ids 20 to 25, and for
    // {5, 9} it expects 5 to 8.
    for (int id = from; id < std::min(to, kRecords + 1); ++id) expected.push_back(id);
    EXPECT_EQ(ids, expected);
  }
  // The result goes with its statement.
  std::unique_ptr<TRemoteCursor> result = statement.Execute();
  // Freeing the statement also invalidates the result cursor it returned, so the next request on
  // that cursor is refused with VUZODE_REMOTEINVREQUEST.
  statement.Free();
  std::vector<uint8_t> record(result->RecordSize());
  EXPECT_EQ(CodeOf([&] { result->SetToBegin(); }), VUZODE_REMOTEINVREQUEST);
}

TEST_P(RemoteStatement, ChangesAnswerTheRowsTheyAffectedAndErrorsComeBack) {
  struct TCase {
    const char* Sql;
    uint8_t Kind;
    int32_t Rows;
    uint16_t Error;
  };
  // The cases run in order on one table. The UPDATE touches ids 1 to 10. The DELETE then removes
  // 21 to 25 plus the inserted 100, which makes 6 rows. Re-inserting id 1 breaks the key.
  const TCase cases[] = {
      {"INSERT INTO PEOPLE (ID, NAME) VALUES (100, 'new')", 2, 1, 0},
      {"UPDATE PEOPLE SET NAME = 'changed' WHERE ID <= 10", 3, 10, 0},
      {"DELETE FROM PEOPLE WHERE ID > 20", 4, 6, 0},
      {"INSERT INTO PEOPLE (ID, NAME) VALUES (1, 'again')", 2, 0, VUZODE_KEYVIOL},
      {"SELEC * FROM PEOPLE", 0, 0, VUZODE_SQLPARSE},
      {"SELECT * FROM NOSUCH", 1, 0, VUZODE_OSENOENT},
  };
  TRemoteStatement statement(OpenDatabase());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    try {
      EXPECT_EQ(statement.Prepare(c.Sql).Kind, c.Kind);
      // Execute returns no cursor for a change, and the two checks after it run only when nothing
      // threw.
      EXPECT_EQ(statement.Execute(), nullptr);
      EXPECT_EQ(c.Error, 0);
      EXPECT_EQ(statement.RowsAffected(), c.Rows);
    } catch (const EVUZODEEngineError& error) {
      EXPECT_EQ(error.EngineCode(), c.Error) << error.what();
      if (c.Error == VUZODE_SQLPARSE) {
        EXPECT_NE(error.ContextDetail().find("SELEC"), std::string::npos) << error.ContextDetail();
      }
    }
  }
  // Running a change whose preparation failed is refused; the server goes on.
  EXPECT_EQ(CodeOf([&] { statement.Prepare("INSERT INTO NOSUCH VALUES (1, 'one')"); }),
            VUZODE_OSENOENT);
  // A refusal other than VUZODE_REMOTECOMMLOST shows the connection survived the bad request.
  const uint16_t refused = CodeOf([&] { statement.Execute(); });
  EXPECT_TRUE(refused != 0 && refused != VUZODE_REMOTECOMMLOST) << EngineErrorName(refused);
  statement.Prepare("SELECT * FROM PEOPLE");
  EXPECT_NE(statement.Execute(), nullptr);
  std::vector<int64_t> expected;
  // After the cases the table holds exactly ids 1 to 20, because 100 was removed by the same
  // DELETE as 21 to 25.
  for (int id = 1; id <= 20; ++id) expected.push_back(id);
  EXPECT_EQ(Ids(), expected);
}

TEST_P(RemoteStatement, ProgressReachesTheClientAndItsAbortStopsTheWork) {
  TRemoteStatement statement(OpenDatabase());
  std::vector<int> percents;
  // The callback asks for an abort from the first report of 40 or more.
  statement.ProgressCallback = [&](int percent, bool& abort) {
    percents.push_back(percent);
    abort = percent >= 40;
  };
  statement.Prepare("DELETE FROM PEOPLE WHERE ID > 0");
  // The host's stop comes back as the statement's error, with nothing changed.
  EXPECT_EQ(CodeOf([&] { statement.Execute(); }), VUZODE_SQLPARSE);
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The walk stopped at the first report of 40 or more (the closing 100 aside).
  EXPECT_EQ(std::count_if(percents.begin(), percents.end(), [](int p) { return p >= 40; }) -
                std::count(percents.begin(), percents.end(), 100),
            1)
      << ::testing::PrintToString(percents);
  EXPECT_EQ(Ids().size(), static_cast<size_t>(kRecords));
  // The session goes on after the callbacks.
  statement.ProgressCallback = nullptr;
  statement.Prepare("SELECT COUNT(*) FROM PEOPLE");
  EXPECT_NE(statement.Execute(), nullptr);
}

// Transaction statements sent as SQL must update the InTransaction flag of the local
// TDataDirectory, and ROLLBACK must undo the DELETE on the server.
TEST_P(RemoteStatement, TransactionStatementsSetTheDatabasesFlag) {
  TDataDirectory& database = OpenDatabase();
  TRemoteStatement statement(database);
  statement.Prepare("START TRANSACTION");
  statement.Execute();
  EXPECT_TRUE(database.InTransaction());
  statement.Prepare("DELETE FROM PEOPLE");
  statement.Execute();
  statement.Prepare("ROLLBACK");
  statement.Execute();
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(Ids().size(), static_cast<size_t>(kRecords)) << "the delete was rolled back";
}

INSTANTIATE_TEST_SUITE_P(Targets, RemoteStatement, ::testing::Values(TEngineTarget::Remote),
                         engine_test::TargetName);

}  // namespace

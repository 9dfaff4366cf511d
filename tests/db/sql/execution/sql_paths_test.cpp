// The faults the live and key-range paths had and the statement-level rules around them, each
// as a case that failed before its mend: a text constant longer than its column, ranges and
// ORDER BY over descending indexes, conditions that name no column (constants and
// parameters), INTO with its options and an existing target, SUM overflow, a stop asked for through
// the progress callback, and DELETE batches that keep to the commit interval.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "db/sql/execution/result_table.h"
#include "db/sql/statements/query_statement.h"
#include "tests/db/sql/execution/sql_test_support.h"

namespace sql_test {
namespace {

using Rows = std::vector<std::string>;

// t (c VARCHAR(5) indexed, n INTEGER under a descending index), the table of the reports.
class SqlPaths : public testing::Test {
 protected:
  void SetUp() override {
    db_.Run("CREATE TABLE t (c VARCHAR(5), n INTEGER)");
    db_.Run("CREATE INDEX ic ON t (c)");
    db_.Run("CREATE DESC INDEX d ON t (n)");
    for (const char* row : {"('ABCDE', 1)", "('AB', -40)", "('XY', 35)", "('ABCDE', 50)"})
      db_.Run(std::string("INSERT INTO t VALUES ") + row);
  }
  Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TSqlDatabase db_;
};

TEST_F(SqlPaths, EveryPathGivesTheRowsOfTheCondition) {
  struct TCase {
    const char* Where;
    Rows Expected;  // c|n, sorted
  };
  const TCase cases[] = {
      {"c = 'ABCDEFGH'", {}},
      {"c = 'ABCDE'", {"ABCDE|1", "ABCDE|50"}},
      {"n > 0", {"ABCDE|1", "ABCDE|50", "XY|35"}},
      {"n > 30", {"ABCDE|50", "XY|35"}},
      {"n < -30", {"AB|-40"}},
      {"n >= 1 AND n <= 35", {"ABCDE|1", "XY|35"}},
      {"1 = 0", {}},
      {"n > 10 AND 1 = 0", {}},
      {"2 > 1 AND c = 'XY'", {"XY|35"}},
  };
  const Rows all = {"AB|-40", "ABCDE|1", "ABCDE|50", "XY|35"};
  for (const TCase& test : cases) {
    const std::string where = test.Where;
    for (const bool live : {false, true})
      EXPECT_EQ(Sorted(db_.Rows("SELECT c, n FROM t WHERE " + where, live)), Sorted(test.Expected))
          << where << (live ? " (live)" : "");
    // Through a change, rolled back after.
    db_.Run("START TRANSACTION");
    EXPECT_EQ(db_.Run("UPDATE t SET n = n WHERE " + where),
              static_cast<int64_t>(test.Expected.size()))
        << where;
    EXPECT_EQ(db_.Run("DELETE FROM t WHERE " + where), static_cast<int64_t>(test.Expected.size()))
        << where;
    Rows left = all;
    for (const std::string& gone : test.Expected) std::erase(left, gone);
    EXPECT_EQ(Sorted(db_.Rows("SELECT c, n FROM t")), Sorted(left)) << where;
    db_.Run("ROLLBACK");
  }
}

TEST_F(SqlPaths, OrderByADescendingIndexComesOutInItsDirection) {
  for (const bool live : {false, true}) {
    bool granted = false;
    // A live result shows every field of the table.
    EXPECT_EQ(db_.Rows("SELECT c, n FROM t ORDER BY n DESC", live, -1, &granted),
              (Rows{"ABCDE|50", "XY|35", "ABCDE|1", "AB|-40"}));
    EXPECT_EQ(granted, live);  // the descending index serves it
    EXPECT_EQ(db_.Rows("SELECT c, n FROM t ORDER BY n", live, -1, &granted),
              (Rows{"AB|-40", "ABCDE|1", "XY|35", "ABCDE|50"}));
    EXPECT_FALSE(granted);  // no index ascends on n
  }
}

// Runs sql with one integer parameter bound to value; the rows.
Rows WithParameter(TSqlDatabase& db, const std::string& sql, int32_t value, bool live) {
  TQueryStatement statement(&db.Directory());
  statement.RequestLive = live;
  statement.Prepare(sql);
  FieldDescriptor descriptor;
  descriptor.Type = kFieldInteger;
  descriptor.StoredLength = 4;
  descriptor.Offset = 0;
  uint8_t values[5] = {1};
  std::memcpy(values + 1, &value, 4);
  statement.BindParameters({&descriptor, 1}, values);
  std::unique_ptr<TDataCursor> result(statement.Execute());
  return TSqlDatabase::RowsOf(*result);
}

TEST_F(SqlPaths, ConditionsOnParametersOnlyAreEvaluated) {
  for (const bool live : {false, true}) {
    EXPECT_EQ(WithParameter(db_, "SELECT n FROM t WHERE ? = 1", 2, live).size(), 0u) << live;
    EXPECT_EQ(WithParameter(db_, "SELECT n FROM t WHERE ? = 1", 1, live).size(), 4u) << live;
    EXPECT_EQ(WithParameter(db_, "SELECT n FROM t WHERE n > 0 AND ? = 1", 2, live).size(), 0u);
    EXPECT_EQ(WithParameter(db_, "SELECT COUNT(*) FROM t WHERE ? = 1", 2, live), (Rows{"0"}));
  }
}

TEST_F(SqlPaths, IntoRefusesAnExistingTableAndKeepsItsOptions) {
  db_.Run("CREATE TABLE people (id INTEGER)");
  db_.Run("INSERT INTO people VALUES (7)");
  try {
    db_.Rows("SELECT c INTO people FROM t");
    ADD_FAILURE() << "INTO replaced a table";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_TABLEEXISTS);
  }
  EXPECT_EQ(db_.Rows("SELECT * FROM people"), (Rows{"7"}));
  // The same prepared statement executed again refills its own result.
  {
    TQueryStatement statement(&db_.Directory());
    statement.Prepare("SELECT c, n INTO kept FROM t WHERE n > 30");
    std::unique_ptr<TDataCursor>(statement.Execute()).reset();
    db_.Run("INSERT INTO t VALUES ('NEW', 99)");
    std::unique_ptr<TDataCursor>(statement.Execute()).reset();
  }
  EXPECT_EQ(Sorted(db_.Rows("SELECT n FROM kept")), (Rows{"35", "50", "99"}));
  // ENCRYPTED WITH scrambles the result's file and needs the password to open it again.
  db_.Rows("SELECT c, n INTO secret FROM t ENCRYPTED WITH 'pw'");
  std::ifstream file(db_.Folder().Path() + "/secret.DAT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes.find("ABCDE"), std::string::npos);
  TDataCursor cursor(db_.Directory());
  cursor.SetTableName("secret");
  cursor.SetPasswordCallback([](TDataCursor&) { return false; });
  EXPECT_THROW(cursor.OpenCursor(), EVUZODEEngineError);
  db_.Session().AddPassword("pw");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.RecordCount(), 5u);
}

TEST_F(SqlPaths, SumOverflowFailsInsteadOfGivingNull) {
  db_.Run("CREATE TABLE big (v LARGEINT, w SMALLINT)");
  db_.Run("INSERT INTO big VALUES (9000000000000000000, 30000)");
  db_.Run("INSERT INTO big VALUES (9000000000000000000, 30000)");
  for (const char* query : {"SELECT SUM(v) FROM big", "SELECT w, RUNSUM(v) FROM big GROUP BY w"}) {
    const std::string error = db_.ErrorOf(query);
    EXPECT_NE(error.find("too large"), std::string::npos) << query << ": " << error;
  }
}

TEST_F(SqlPaths, ATinyMemoryBudgetGivesTheRowsOfAnAmpleOne) {
  for (int i = 0; i < 300; ++i)
    db_.Run("INSERT INTO t VALUES ('Z" + std::to_string(i % 7) + "', " + std::to_string(i % 50) +
            ")");
  // Each query once in memory and once past a budget of a few rows, where its rows, groups
  // and UNION members go to tables and the external sort finishes them.
  const char* const queries[] = {
      "SELECT c, n FROM t ORDER BY n DESC, c",
      "SELECT DISTINCT c, n FROM t",
      "SELECT DISTINCT c FROM t ORDER BY c DESC TOP 3",
      "SELECT c, COUNT(*), SUM(n), MIN(n), MAX(n), AVG(n) FROM t GROUP BY c HAVING SUM(n) > 100",
      "SELECT n, RUNSUM(n) FROM t GROUP BY n",
      "SELECT c FROM t WHERE n < 5 UNION SELECT c FROM t WHERE n > 40 ORDER BY 1",
      "SELECT n FROM t WHERE n < 3 UNION ALL SELECT n FROM t WHERE n > 47 ORDER BY 1 TOP 20",
      "SELECT c, n + 1 FROM t WHERE n > 10",
  };
  for (const char* query : queries) {
    const Rows ample = db_.Rows(query, false, 250);
    SetCannedResultMemoryLimit(db_.Session(), 64);
    EXPECT_EQ(db_.Rows(query, false, 250), ample) << query;
    SetCannedResultMemoryLimit(db_.Session(), kDefaultCannedResultMemoryLimit);
  }
}

// The progress callback that asks to stop at its second call.
void StopAtSecondCall(void* calls, int, bool& abort) {
  abort = ++*static_cast<int*>(calls) >= 2;
}

TEST_F(SqlPaths, AStopAskedForUndoesAChangeButKeepsASelectsRows) {
  for (int i = 0; i < 200; ++i)
    db_.Run("INSERT INTO t VALUES ('Z" + std::to_string(i % 7) + "', " + std::to_string(i) + ")");
  const Rows before = Sorted(db_.Rows("SELECT c, n FROM t"));
  db_.Run("CREATE TABLE copy (c VARCHAR(5), n INTEGER)");
  struct TCase {
    std::string Sql;
    int64_t Committed;  // rows an interval commit kept
  };
  const TCase cases[] = {{"INSERT INTO copy SELECT c, n FROM t", 0},
                         {"INSERT INTO copy SELECT c, n FROM t COMMIT INTERVAL 1", 1},
                         {"UPDATE t SET n = n + 1", 0},
                         {"DELETE FROM t WHERE n >= 0", 0}};
  for (const TCase& test : cases) {
    int calls = 0;
    TQueryStatement statement(&db_.Directory());
    statement.Callbacks.Progress = StopAtSecondCall;
    statement.Callbacks.ProgressData = &calls;
    statement.Prepare(test.Sql);
    try {
      std::unique_ptr<TDataCursor>(statement.Execute()).reset();
      ADD_FAILURE() << test.Sql << " was stopped without an error";
    } catch (const EVUZODEEngineError& error) {
      EXPECT_NE(error.ContextDetail().find("stopped"), std::string::npos) << test.Sql;
      if (test.Committed > 0) {
        EXPECT_NE(error.ContextDetail().find("rows were committed"), std::string::npos);
      }
    }
    EXPECT_FALSE(db_.Directory().InTransaction()) << test.Sql;
    EXPECT_EQ(Sorted(db_.Rows("SELECT c, n FROM t")), before) << test.Sql;
    const int64_t copied = std::stoll(db_.Rows("SELECT COUNT(*) FROM copy").front());
    EXPECT_GE(copied, test.Committed) << test.Sql;
    if (test.Committed == 0) {
      EXPECT_EQ(copied, 0) << test.Sql;
    }
    db_.Run("DELETE FROM copy");
  }
  // A SELECT keeps the rows made before the stop.
  int calls = 0;
  TQueryStatement statement(&db_.Directory());
  statement.Callbacks.Progress = StopAtSecondCall;
  statement.Callbacks.ProgressData = &calls;
  statement.Prepare("SELECT c, n + 1 FROM t");
  std::unique_ptr<TDataCursor> result(statement.Execute());
  EXPECT_LT(result->RecordCount(), before.size());
}

TEST_F(SqlPaths, DeleteBatchesCommitNoRowPastTheInterval) {
  db_.Run("CREATE TABLE w (id INTEGER, PRIMARY KEY (id))");
  for (int i = 1; i <= 25; ++i) db_.Run("INSERT INTO w VALUES (" + std::to_string(i) + ")");
  // Another session holds record 15 for an edit: the DELETE fails there.
  TDataSession otherSession;
  TDataDirectory& other = otherSession.OpenDirectory("other", db_.Folder().Path());
  TDataCursor holder(other);
  holder.SetTableName("w");
  holder.OpenCursor();
  std::vector<uint8_t> record(holder.RecordSize());
  holder.SetToBegin();
  for (int i = 0; i < 15; ++i) holder.GetNextRecord(record.data());
  ASSERT_EQ(holder.GetCurRecord(record.data(), true), 0);
  db_.Session().SetLockRetryCount(1);
  db_.Session().SetLockWaitTime(1);
  std::string detail;
  try {
    db_.Run("DELETE FROM w COMMIT INTERVAL 10");
  } catch (const EVUZODEEngineError& error) {
    detail = error.ContextDetail();
  }
  holder.CloseCursor();
  EXPECT_NE(detail.find("10 rows were committed"), std::string::npos) << detail;
  // Exactly the committed rows are gone: the first batch ended at the interval.
  EXPECT_EQ(db_.Rows("SELECT COUNT(*) FROM w"), (Rows{"15"}));
  EXPECT_EQ(db_.Rows("SELECT MIN(id) FROM w"), (Rows{"11"}));
}

}  // namespace
}  // namespace sql_test

// The faults the live and key-range paths had and the statement-level rules around them, each
// as a case that failed before its mend: a text constant longer than its column, ranges and
// ORDER BY over descending indexes, conditions that name no column (constants and
// parameters), INTO with its options and an existing target, INTO past the memory budget
// inside a transaction, SUM overflow, a stop asked for through the progress callback, DELETE
// batches that keep to the commit interval; LASTAUTOINC and IDENT_CURRENT; the origins of
// result fields.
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
  // The query's user versions go to the result table, whether its rows stayed in memory or
  // went past the budget first.
  for (const uint64_t budget : {kDefaultCannedResultMemoryLimit, uint64_t{64}}) {
    SetCannedResultMemoryLimit(db_.Session(), budget);
    const std::string name = "versioned" + std::to_string(budget);
    TQueryStatement statement(&db_.Directory());
    statement.Prepare("SELECT c, n INTO " + name + " FROM t ORDER BY n");
    TDataQuery& query = *statement.Master();
    query.UserMajorVersion = 7, query.UserMajorVersionGiven = true;
    query.UserMinorVersion = 3, query.UserMinorVersionGiven = true;
    std::unique_ptr<TDataCursor>(statement.Execute()).reset();
    TDataCursor versioned(db_.Directory());
    versioned.SetTableName(name);
    const TDataFileHeader header = versioned.ReadDataHeader();
    EXPECT_EQ(header.UserMajorVersion, 7) << budget;
    EXPECT_EQ(header.UserMinorVersion, 3) << budget;
  }
  SetCannedResultMemoryLimit(db_.Session(), kDefaultCannedResultMemoryLimit);
}

// INTO with ORDER BY, DISTINCT or GROUP BY inside the user's transaction, its rows past the
// budget: they are finished outside the transaction (a table in it cannot be sorted) and then
// written to the INTO table. A failure after the rows passed the budget leaves no INTO table.
TEST_F(SqlPaths, IntoPastTheBudgetInsideATransactionKeepsEveryRow) {
  for (int i = 0; i < 300; ++i)
    db_.Run("INSERT INTO t VALUES ('Z" + std::to_string(i % 7) + "', " + std::to_string(i % 50) +
            ")");
  const char* const queries[] = {
      "SELECT c, n INTO r FROM t ORDER BY n DESC, c",
      "SELECT DISTINCT c, n INTO r FROM t",
      "SELECT c, SUM(n), COUNT(*) INTO r FROM t GROUP BY c",
      "SELECT c, n INTO r FROM t WHERE n < 10 UNION SELECT c, n FROM t WHERE n > 45 ORDER BY 2, 1",
  };
  engine_test::TScratchFolder work;
  // The private directory the database's own folder (then in the transaction too), and one of
  // its own.
  for (const bool ownFolder : {false, true}) {
    db_.Session().SetPrivateDir(ownFolder ? work.Path() : db_.Folder().Path());
    for (const std::string query : queries) {
      std::string plain = query;
      plain.erase(plain.find(" INTO r"), 7);
      const Rows expected = db_.Rows(plain);
      SetCannedResultMemoryLimit(db_.Session(), 64);
      db_.Run("START TRANSACTION");
      try {
        EXPECT_EQ(db_.Rows(query), expected) << query << ownFolder;
      } catch (const EVUZODEEngineError& error) {
        ADD_FAILURE() << query << ": " << error.what() << " " << error.ContextDetail();
      }
      db_.Run("COMMIT");
      SetCannedResultMemoryLimit(db_.Session(), kDefaultCannedResultMemoryLimit);
      if (db_.Directory().TableExists("r", kDiskTable)) {
        EXPECT_EQ(db_.Rows("SELECT * FROM r"), expected) << query;
        db_.Run("DROP TABLE r");
      } else {
        ADD_FAILURE() << query << " made no table";
      }
    }
  }
  SetCannedResultMemoryLimit(db_.Session(), 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string error = db_.ErrorOf("SELECT c, n INTO part FROM t UNION SELECT n, c FROM t");
    EXPECT_NE(error.find("Type mismatch"), std::string::npos) << error;
    EXPECT_FALSE(db_.Directory().TableExists("part", kDiskTable));
  }
  SetCannedResultMemoryLimit(db_.Session(), kDefaultCannedResultMemoryLimit);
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

// LASTAUTOINC and IDENT_CURRENT give the last auto-increment value the named table handed
// out: read afresh at each execution (another session's rows count) and after each row a
// statement appends to that table, wherever the function stands.
TEST_F(SqlPaths, LastAutoIncrementReadsTheNamedTable) {
  db_.Run("CREATE TABLE a (id AUTOINC, v INTEGER)");
  for (int i = 0; i < 3; ++i) db_.Run("INSERT INTO a (v) VALUES (" + std::to_string(i) + ")");
  struct TCase {
    const char* Sql;
    Rows Expected;  // sorted
  };
  const TCase cases[] = {
      {"SELECT DISTINCT LASTAUTOINC('a'), IDENT_CURRENT('a') FROM t", {"3|3"}},
      {"SELECT id, v FROM a WHERE id = LASTAUTOINC('a')", {"3|2"}},
      {"SELECT id, v FROM a WHERE id < IDENT_CURRENT('a') - 1", {"1|0"}},
      {"SELECT c, n FROM t WHERE n > LASTAUTOINC('a') * 10", {"ABCDE|50", "XY|35"}},
      {"SELECT COUNT(*) FROM t WHERE LASTAUTOINC('a') = 3", {"4"}},
      {"SELECT n FROM t WHERE LASTAUTOINC('a') = 2", {}},
      {"SELECT t.n, a.v FROM t JOIN a ON a.id = LASTAUTOINC('a') AND t.n > 40", {"50|2"}},
      {"SELECT a.v, t.n FROM a LEFT JOIN t ON t.n = a.id + LASTAUTOINC('a') - 3",
       {"0|1", "1|NULL", "2|NULL"}},
  };
  for (const TCase& test : cases)
    for (const bool live : {false, true})
      EXPECT_EQ(Sorted(db_.Rows(test.Sql, live)), test.Expected) << test.Sql << live;

  // Each row appended sees the rows appended before it.
  db_.Run("INSERT INTO a (v) VALUES (LASTAUTOINC('a') * 10)");
  db_.Run("INSERT INTO a (v) VALUES (LASTAUTOINC('a')), (IDENT_CURRENT('a'))");
  db_.Run("INSERT INTO a (v) SELECT LASTAUTOINC('a') FROM a WHERE id = 1");
  EXPECT_EQ(db_.Run("UPDATE t SET n = LASTAUTOINC('a') WHERE c = 'XY'"), 1);
  EXPECT_EQ(db_.Run("DELETE FROM a WHERE id = LASTAUTOINC('a') - 1"), 1);
  EXPECT_EQ(db_.Rows("SELECT id, v FROM a ORDER BY id"),
            (Rows{"1|0", "2|1", "3|2", "4|30", "5|4", "7|6"}));
  EXPECT_EQ(db_.Rows("SELECT n FROM t WHERE c = 'XY'"), (Rows{"7"}));

  // A prepared statement reads the value again at each execution.
  TQueryStatement statement(&db_.Directory());
  statement.Prepare("SELECT v FROM a WHERE id = LASTAUTOINC('a')");
  EXPECT_EQ(TSqlDatabase::RowsOf(*std::unique_ptr<TDataCursor>(statement.Execute())), (Rows{"6"}));
  {
    TDataSession otherSession;
    TQueryStatement insert(&otherSession.OpenDirectory("other", db_.Folder().Path()));
    insert.Prepare("INSERT INTO a (v) VALUES (99)");
    std::unique_ptr<TDataCursor>(insert.Execute()).reset();
  }
  EXPECT_EQ(TSqlDatabase::RowsOf(*std::unique_ptr<TDataCursor>(statement.Execute())), (Rows{"99"}));

  // HAVING reads result columns, where no table is at hand; a missing table is the engine's
  // error.
  EXPECT_EQ(db_.ErrorOf("SELECT c, COUNT(*) FROM t GROUP BY c HAVING COUNT(*) < LASTAUTOINC('a')"),
            "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
  try {
    db_.Rows("SELECT LASTAUTOINC('nosuch') FROM t");
    ADD_FAILURE() << "a missing table was read";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_NE(error.EngineCode(), VUZODE_SQLPARSE);
  }
}

// Every result field tells the table column it copies ("table.column" and the table's
// database); computed ones tell none.
TEST_F(SqlPaths, ResultFieldsNameTheColumnsTheyCopy) {
  db_.Run("CREATE TABLE u (id INTEGER, c VARCHAR(5))");
  const std::string path = db_.Directory().Path();
  struct TCase {
    const char* Sql;
    bool Live;
    std::vector<std::string> Origins;
  };
  const TCase cases[] = {
      {"SELECT x.c, n AS num, n + 1, MAX(n) FROM t x GROUP BY 1, 2, 3",
       false,
       {"t.c", "t.n", "", ""}},
      {"SELECT * FROM t", true, {"t.c", "t.n"}},
      {"SELECT * FROM t", false, {"t.c", "t.n"}},
      {"SELECT u.c, t.* FROM t JOIN u ON u.c = t.c", false, {"u.c", "t.c", "t.n"}},
      {"SELECT n FROM t UNION SELECT id FROM u", false, {"t.n"}},
  };
  for (const TCase& test : cases) {
    TQueryStatement statement(&db_.Directory());
    statement.RequestLive = test.Live;
    statement.Prepare(test.Sql);
    EXPECT_EQ(statement.ResultIsLive, test.Live) << test.Sql;
    std::vector<std::string> origins;
    for (const TResultFieldOrigin& field : statement.ResultOrigins) {
      origins.push_back(field.Origin);
      EXPECT_EQ(field.Database, field.Origin.empty() ? "" : path) << test.Sql;
    }
    EXPECT_EQ(origins, test.Origins) << test.Sql;
  }
}

}  // namespace
}  // namespace sql_test

namespace sql_test {
namespace {

// SQL's own evaluation (the select list, conditions checked on complete rows, SET) reads a memo
// column's value and searches the table's text index, as a cursor filter does.
TEST(SqlBlobValues, ExpressionsReadMemosAndSearchTheTextIndex) {
  TSqlDatabase db;
  db.Run("CREATE TABLE m (id INTEGER, note MEMO, n INTEGER, PRIMARY KEY (id) TEXT INDEX (note))");
  db.Run("INSERT INTO m VALUES (1, 'pear and apple', 0), (2, 'plum', 0), (3, NULL, 0)");
  EXPECT_EQ(db.Rows("SELECT id, LENGTH(note) FROM m"), (Rows{"1|14", "2|4", "3|NULL"}));
  EXPECT_EQ(db.Rows("SELECT id, TEXTSEARCH('apple' IN note) FROM m"), (Rows{"1|1", "2|0", "3|0"}));
  // OR with a condition on another table's column keeps it from becoming a cursor filter.
  db.Run("CREATE TABLE one (k INTEGER)");
  db.Run("INSERT INTO one VALUES (1)");
  EXPECT_EQ(db.Rows("SELECT m.id FROM m, one WHERE note = 'plum' OR one.k = 2"), (Rows{"2"}));
  EXPECT_EQ(db.Run("UPDATE m SET n = LENGTH(note) WHERE id < 3"), 2);
  EXPECT_EQ(db.Rows("SELECT id, n FROM m"), (Rows{"1|14", "2|4", "3|0"}));
}

}  // namespace
}  // namespace sql_test

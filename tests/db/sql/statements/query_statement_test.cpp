// TQueryStatement: scripts of several statements run through a recording runner, the totals of
// time and rows, the refusal to execute without a runner, parameters in text order and their
// binding, and the life of the queries.
#include "db/sql/statements/query_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/errors/engine_error.h"
#include "db/sql/statements/sql_keywords.h"
#include "db/storage/data/field_types.h"
#include "query_text.h"

namespace {

// Records what it is asked to do; each executed statement affects as many rows as its kind
// code and takes a quarter of a second.
class TRecordingRunner : public TStatementRunner {
 public:
  // Logs the first six characters of each query's text. Only the master query's LiveAllowed
  // decides ResultIsLive, so sub-selects and UNION members cannot change it.
  void PrepareQuery(TQueryStatement& statement, TDataQuery& query) override {
    (void)statement;
    log += "prepare " + QueryText(query).substr(0, 6) + "; ";
    if (&query == statement.Master()) statement.ResultIsLive = query.LiveAllowed;
  }
  // Each call counts as one executed statement. Its rows are its kind code and its time is 0.25 s,
  // so the totals a script reports can be worked out from the statements it holds.
  TDataCursor* ExecuteStatement(TQueryStatement& statement, bool returnResult) override {
    TDataQuery& master = *statement.Master();
    log += "execute " + std::string(StatementName(master.Kind)) +
           (returnResult ? "" : " (no result)") + "; ";
    // For example, INSERT counts 2 rows and DELETE counts 4, following the row comment in the
    // script test.
    master.RowCount = master.Kind;
    master.ExecutionTime = 0.25;
    // The result pointer is only passed back when a result is asked for. The script log shows that
    // only the first statement asks.
    return returnResult ? result : nullptr;
  }
  void ReleaseQuery(TDataQuery& query) noexcept override {
    (void)query;
    // Counts how many queries are handed back, so tests can check when the statement frees them.
    ++released;
  }
  std::string log;
  int released = 0;
  // Tests point this at an int and only compare it, so it is never read as a cursor.
  TDataCursor* result = nullptr;
};

// Prepares and then executes text, giving the ContextDetail of an engine error or "" when both
// steps succeed. Exceptions of any other type propagate.
std::string ErrorOf(TQueryStatement& statement, const std::string& text) {
  try {
    statement.Prepare(text);
    statement.Execute();
  } catch (const EVUZODEEngineError& error) {
    return error.ContextDetail();
  }
  return "";
}

// No runner is installed globally or on the statement, so parsing works and only Execute is
// refused.
TEST(QueryStatement, ExecutingWithoutARunnerIsRefusedButParsingWorks) {
  ASSERT_EQ(InstalledStatementRunner(), nullptr);
  TQueryStatement statement(nullptr);
  statement.Prepare("SELECT a FROM t");
  EXPECT_EQ(statement.Kind(), kStatementSelect);
  try {
    statement.Execute();
    FAIL() << "executed without a runner";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_NOTINITIALIZED);
    EXPECT_EQ(error.ContextDetail(),
              "SQL statements cannot be executed: no statement runner is installed");
  }
}

TEST(QueryStatement, ScriptRunsEveryStatementAndSumsTimeAndRows) {
  TRecordingRunner runner;
  TQueryStatement statement(nullptr);
  statement.Runner = &runner;
  int marker = 0;
  // The address of marker is used only as an identity to match against Execute's return value.
  runner.result = reinterpret_cast<TDataCursor*>(&marker);
  // Rows: INSERT 2; START remembers 2; UPDATE 3 (5); ROLLBACK restores 2; DELETE 4 (6).
  statement.Prepare(
      "INSERT INTO t VALUES (1); START TRANSACTION; UPDATE t SET a = 1; ROLLBACK;"
      "DELETE FROM t;");
  // Only the first statement of the script is prepared before Execute. The later ones are prepared
  // one at a time as execution reaches them.
  EXPECT_EQ(runner.log, "prepare INSERT; ");
  EXPECT_EQ(statement.Execute(), runner.result);  // the first statement's result
  EXPECT_EQ(statement.RowsAffected(), 6);
  // Five statements at 0.25 s each give 1.25 s.
  EXPECT_DOUBLE_EQ(statement.ExecutionTime(), 1.25);
  EXPECT_EQ(runner.log,
            "prepare INSERT; execute INSERT; prepare START ; execute START TRANSACTION (no "
            "result); prepare UPDATE; execute UPDATE (no result); prepare ROLLBA; execute "
            "ROLLBACK (no result); prepare DELETE; execute DELETE (no result); ");
  EXPECT_FALSE(statement.HasNextStatement());  // the trailing ";" starts no statement
  // Five statements were prepared. Four queries were released when the next statement replaced
  // them, and the last query stays held.
  EXPECT_EQ(runner.released, 4);               // each statement's query freed before the next
}

// Queries are listed in the order they were created: the master first, then each nested or UNION
// query as the parser meets it.
TEST(QueryStatement, QueriesArePreparedLastCreatedFirst) {
  TRecordingRunner runner;
  TQueryStatement statement(nullptr);
  statement.Runner = &runner;
  statement.RequestLive = true;
  statement.Prepare("SELECT a FROM t WHERE a IN (SELECT b FROM u) UNION SELECT c FROM v");
  EXPECT_EQ(runner.log, "prepare SELECT; prepare SELECT; prepare SELECT; ");
  ASSERT_EQ(statement.Queries().size(), 3u);
  // The live flag comes from the runner's PrepareQuery, which copies the master's LiveAllowed
  // after RequestLive was set.
  EXPECT_TRUE(statement.ResultIsLive);
  // The sub-select was met before the UNION member, so it was created second.
  EXPECT_TRUE(statement.Queries()[1]->IsSubQuery);
  EXPECT_TRUE(statement.Queries()[2]->UnionMember);
  EXPECT_EQ(statement.Master()->NextUnion, statement.Queries()[2].get());
}

TEST(QueryStatement, ScriptStopsAtTheFirstBadStatement) {
  TRecordingRunner runner;
  TQueryStatement statement(nullptr);
  statement.Runner = &runner;
  // The first DELETE has already executed when the second fails to parse, as the log that follows
  // shows.
  EXPECT_EQ(ErrorOf(statement, "DELETE FROM t; DELETE t"),
            "FROM keyword expected, instead found 't'");
  EXPECT_EQ(runner.log, "prepare DELETE; execute DELETE; ");
  // Two statements not separated by ";" are refused as leftover text after the first.
  EXPECT_EQ(ErrorOf(statement, "DELETE FROM t WHERE a = 1 DELETE FROM u"),
            "End of DELETE statement expected, instead found 'DELETE'");
}

TEST(QueryStatement, StatementInformationFollowsEachPrepare) {
  struct TInfo {
    std::string seen;
  } info;
  TQueryStatement statement(nullptr);
  statement.Callbacks.StatementInfoData = &info;
  // Receives the statement kind plus star, live and cursor flags on every Prepare. The expected
  // text depends on these flags.
  statement.Callbacks.StatementInfo = [](void* data, uint8_t kind, bool star, bool live,
                                         bool cursor) {
    static_cast<TInfo*>(data)->seen +=
        std::to_string(kind) + (star ? "*" : "") + (live ? "L" : "") + (cursor ? "C" : "") + " ";
  };
  statement.Prepare("SELECT * FROM t");
  statement.Prepare("DROP TABLE t");
  // Kind 1 with a star for the SELECT and kind 7 for DROP TABLE, with no flags set.
  EXPECT_EQ(info.seen, "1* 7 ");
  EXPECT_TRUE(statement.Master() != nullptr);
  // The second Prepare replaced the first statement's queries instead of adding to them.
  EXPECT_EQ(statement.Queries().size(), 1u);
}

TEST(QueryStatement, ParametersAreListedInTextOrderAcrossSubSelects) {
  TQueryStatement statement(nullptr);
  statement.Prepare("SELECT a FROM t WHERE b = ? AND c IN (SELECT d FROM u WHERE e = ?) AND f = ?");
  ASSERT_EQ(statement.ParameterCount(), 3u);
  const TExpToken* where = statement.Master()->Where.get();
  // (AND (AND (= b ?1) (IN c SELECT)) (= f ?3))
  EXPECT_EQ(statement.Parameters()[0], where->Left->Left->Right);
  // The middle parameter belongs to the sub-select's own WHERE, yet it is listed second because it
  // comes second in the text.
  EXPECT_EQ(statement.Parameters()[1], statement.Queries()[1]->Where->Right);
  EXPECT_EQ(statement.Parameters()[2], where->Right->Right);
  statement.Prepare("DELETE FROM t");
  // Preparing again clears the previous statement's parameters.
  EXPECT_EQ(statement.ParameterCount(), 0u);
}

TEST(QueryStatement, BindParametersCopiesEachValueAndRefusesBadLayouts) {
  TQueryStatement statement(nullptr);
  statement.Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
  const char memo[] = "long text";
  std::vector<uint8_t> values(64, 0);
  std::vector<FieldDescriptor> descriptors(4);
  // Each value starts with an indicator byte at Offset (1 means present), and the value itself
  // follows it. Here that gives byte 0 for the indicator and bytes 1 to 4 for 42.
  descriptors[0].Type = kFieldInteger;  // 42 at offset 0
  descriptors[0].StoredLength = 4;
  descriptors[0].Offset = 0;
  values[0] = 1;
  int32_t answer = 42;
  std::memcpy(&values[1], &answer, 4);
  descriptors[1].Type = kFieldString;  // "ab" in a CHAR(3) at offset 5
  descriptors[1].StoredLength = 4;
  descriptors[1].Offset = 5;
  values[5] = 1;
  std::memcpy(&values[6], "ab", 3);
  // The indicator byte at 10 is left 0, so this parameter is NULL while still keeping its scale.
  descriptors[2].Type = kFieldBcd;  // NULL at offset 10
  descriptors[2].Scale = 2;
  descriptors[2].StoredLength = 34;
  descriptors[2].Offset = 10;
  // The indicator is at 45, the 4-byte length at 46 and the pointer at 50. With an 8-byte pointer
  // this ends at 58, inside the 64 bytes.
  descriptors[3].Type = kFieldBlob;  // a memo's length and content pointer at offset 45
  descriptors[3].SubType = kSubtypeMemo;
  descriptors[3].Scale = 3;
  descriptors[3].Offset = 45;
  values[45] = 1;
  uint32_t length = 9;
  const char* content = memo;
  std::memcpy(&values[46], &length, 4);
  std::memcpy(&values[50], &content, sizeof content);
  statement.BindParameters(descriptors, values);

  auto parameters = statement.Parameters();
  EXPECT_EQ(parameters[0]->IntegerValue(), 42);
  EXPECT_EQ(parameters[1]->StringValue(), "ab");
  // The size follows StoredLength, not the two characters of text.
  EXPECT_EQ(parameters[1]->ValueSize(), 4);
  EXPECT_TRUE(parameters[2]->IsNull);
  EXPECT_EQ(parameters[2]->Scale, 2);
  EXPECT_EQ(parameters[3]->ValueType, kFieldBlob);
  // The descriptor's scale of 3 is not carried over to a blob value.
  EXPECT_EQ(parameters[3]->Scale, 0);
  // Nine characters plus the terminator give 10.
  EXPECT_EQ(parameters[3]->ValueSize(), 10);  // the content and its terminating zero
  EXPECT_EQ(parameters[3]->StringValue(), "long text");

  auto refused = [&](std::vector<FieldDescriptor> given, const std::string& message) {
    try {
      statement.BindParameters(given, values);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const EVUZODEEngineError& error) {
      EXPECT_EQ(error.ContextDetail(), message);
    }
  };
  refused({descriptors.begin(), descriptors.begin() + 3},
          "3 parameter values given for 4 parameters");
  std::vector<FieldDescriptor> outside = descriptors;
  // 40 + 1 + 34 = 75, which is past the 64 bytes.
  outside[2].Offset = 40;  // 1 + 34 bytes from 40 pass the end of the 64
  refused(outside, "The value of parameter 3 lies outside the parameter values");
  std::vector<FieldDescriptor> badType = descriptors;
  // 99 is not one of the handled field types, so binding is refused before any value is read.
  badType[0].Type = 99;
  refused(badType, "Invalid data type given for parameter 1");
}

TEST(QueryStatement, AQueryThatHasRunIsNotParsedAgain) {
  TQueryStatement statement(nullptr);
  statement.Prepare("SELECT a FROM t; SELECT b FROM u");
  TDataQuery& master = *statement.Master();
  // Marking the master as executed makes Parse leave it as it is, and the second statement stays
  // pending.
  master.Executed = true;
  master.Parse(false, false, nullptr);  // would read the second statement into it otherwise
  EXPECT_EQ(QueryText(master), "SELECT cols=[a] from=[t]");
  EXPECT_TRUE(statement.HasNextStatement());
}

TEST(QueryStatement, FreedStatementsHandTheirQueriesBackToTheRunner) {
  TRecordingRunner runner;
  {
    TQueryStatement statement(nullptr);
    statement.Runner = &runner;
    statement.Prepare("INSERT INTO t SELECT a FROM u WHERE a IN (SELECT b FROM v)");
    // The master, the SELECT it inserts from, and the sub-select.
    EXPECT_EQ(statement.Queries().size(), 3u);
    // A failed parse keeps the queries made so far until the statement goes.
    EXPECT_EQ(ErrorOf(statement, "SELECT a FROM t WHERE a IN (SELECT b FROM u) x"),
              "End of SELECT statement expected, instead found 'x'");
    // The earlier statement's three queries are released when the new Prepare starts. The failed
    // parse then holds two: its master and its sub-select.
    EXPECT_EQ(runner.released, 3);
    EXPECT_EQ(statement.Queries().size(), 2u);
  }
  // Destroying the statement releases the two queries left from the failed parse, giving 3 + 2 =
  // 5.
  EXPECT_EQ(runner.released, 5);
}

}  // namespace

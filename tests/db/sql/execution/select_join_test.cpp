// Joins (inner, comma, left, right after any table, self, three tables, NOJOINOPTIMIZE) and
// the errors of join clauses, UNION [ALL], IN sub-selects and parameters; and the index seek
// of joins checked against the same join without an index over random tables with NULLs and
// repeated keys, and on a unique index of two fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/db/sql/execution/sql_test_support.h"

namespace sql_test {
namespace {

using Rows = std::vector<std::string>;

// Takes the rows by value and returns them sorted, so two results compare as multisets whatever
// order the engine produced them in.
Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// gtest builds a new fixture object for each test, so each test starts from its own database and
// SetUp's rows; changes made by one test never reach another.
class SelectJoin : public testing::Test {
 protected:
  void SetUp() override {
    // The index lists name fields by position from 1, as the pairs table below shows with {1, 2}
    // for (k, w). So emp is indexed on id and on dept, and dept on id, and every join column used
    // here carries an index.
    db_.CreateTable("emp", {{"id", 'i'}, {"name", 's'}, {"dept", 'i'}, {"boss", 'i'}}, {{1}, {3}},
                    true);
    // The rows give each outer join something to pad. dan's dept is NULL and eve's dept 30 has no
    // dept row, so a LEFT JOIN gives both a NULL title. ann has no boss, so a self join on boss
    // drops her as an employee.
    db_.Insert("emp", {{"1", "ann", "10", std::nullopt},
                       {"2", "bob", "10", "1"},
                       {"3", "cid", "20", "1"},
                       {"4", "dan", std::nullopt, "2"},
                       {"5", "eve", "30", "2"}});
    db_.CreateTable("dept", {{"id", 'i'}, {"title", 's'}}, {{1}}, true);
    // hr (40) has no employee, so a RIGHT JOIN onto dept yields hr with a NULL partner.
    db_.Insert("dept", {{"10", "sales"}, {"20", "ops"}, {"40", "hr"}});
  }
  TSqlDatabase db_;
};

TEST_F(SelectJoin, ScriptOfJoinsUnionsAndSubSelects) {
  struct TCase {
    const char* Sql;
    Rows Expected;  // compared as multisets unless Ordered
    bool Ordered = false;
  };
  // Fields are joined by "|" and NULL is written as NULL. In the first RIGHT JOIN after a JOIN, e
  // JOIN d pairs ids 1, 2 and 3; x then keeps all five emp rows, and x.id 4 and 5 find no e row,
  // which gives two NULLs. In the nested IN, sales is 10 and ids 1 and 2 work in dept 10; the rows
  // whose boss is 1 or 2 are bob, cid, dan and eve.
  const TCase cases[] = {
      {"SELECT e.name, d.title FROM emp e JOIN dept d ON e.dept = d.id",
       {"ann|sales", "bob|sales", "cid|ops"}},
      {"SELECT e.name, d.title FROM emp e INNER JOIN dept d ON e.dept = d.id NOJOINOPTIMIZE",
       {"ann|sales", "bob|sales", "cid|ops"}},
      {"SELECT e.name, d.title FROM emp e, dept d WHERE e.dept = d.id AND d.title = 'sales'",
       {"ann|sales", "bob|sales"}},
      {"SELECT e.name, d.title FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id",
       {"ann|sales", "bob|sales", "cid|ops", "dan|NULL", "eve|NULL"}},
      {"SELECT e.name FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE d.title IS NULL",
       {"dan", "eve"}},
      {"SELECT e.name, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id AND d.title = 'ops'",
       {"ann|NULL", "bob|NULL", "cid|ops", "dan|NULL", "eve|NULL"}},
      {"SELECT d.title, e.name FROM emp e RIGHT OUTER JOIN dept d ON e.dept = d.id",
       {"sales|ann", "sales|bob", "ops|cid", "hr|NULL"}},
      // RIGHT JOIN keeps every row of its table, the tables before it as one NULL partner.
      {"SELECT e.id FROM emp e JOIN dept d ON e.dept = d.id RIGHT JOIN emp x ON x.id = e.id",
       {"1", "2", "3", "NULL", "NULL"}},
      {"SELECT e.name, b.name, d.title FROM emp e JOIN emp b ON e.boss = b.id "
       "RIGHT JOIN dept d ON b.dept = d.id",
       {"bob|ann|sales", "cid|ann|sales", "dan|bob|sales", "eve|bob|sales", "NULL|NULL|ops",
        "NULL|NULL|hr"}},
      {"SELECT e.name, b.name, d.title FROM emp e JOIN emp b ON e.boss = b.id "
       "RIGHT JOIN dept d ON b.dept = d.id AND e.name <> 'bob'",
       {"cid|ann|sales", "dan|bob|sales", "eve|bob|sales", "NULL|NULL|ops", "NULL|NULL|hr"}},
      {"SELECT e.name, d.title, x.name FROM emp e LEFT JOIN dept d ON e.dept = d.id "
       "RIGHT JOIN emp x ON x.id = e.boss",
       {"bob|sales|ann", "cid|ops|ann", "dan|NULL|bob", "eve|NULL|bob", "NULL|NULL|cid",
        "NULL|NULL|dan", "NULL|NULL|eve"}},
      // The RIGHT JOIN's condition names the LEFT JOIN's table: a NULL there partners nothing.
      {"SELECT d.id, e.name, b.name FROM emp e LEFT JOIN emp b ON e.boss = b.id "
       "RIGHT JOIN dept d ON b.dept = d.id",
       {"10|bob|ann", "10|cid|ann", "10|dan|bob", "10|eve|bob", "20|NULL|NULL", "40|NULL|NULL"}},
      {"SELECT d.title, e.name, b.name FROM dept d RIGHT JOIN emp e ON e.dept = d.id "
       "RIGHT JOIN emp b ON e.boss = b.id",
       {"sales|bob|ann", "ops|cid|ann", "NULL|dan|bob", "NULL|eve|bob", "NULL|NULL|cid",
        "NULL|NULL|dan", "NULL|NULL|eve"}},
      {"SELECT d.title, e.name, x.name FROM emp e RIGHT JOIN dept d ON e.dept = d.id "
       "JOIN emp x ON x.id = e.boss",
       {"sales|bob|ann", "ops|cid|ann"}},
      {"SELECT e.name, d.title FROM emp x JOIN emp e ON e.boss = x.id "
       "RIGHT JOIN dept d ON e.dept = d.id WHERE e.name IS NULL",
       {"NULL|hr"}},
      {"SELECT e.name, d.title FROM emp x JOIN emp e ON e.boss = x.id "
       "RIGHT JOIN dept d ON e.dept = d.id WHERE x.name = 'ann'",
       {"bob|sales", "cid|ops"}},
      {"SELECT e.name, b.name FROM emp e JOIN emp b ON e.boss = b.id",
       {"bob|ann", "cid|ann", "dan|bob", "eve|bob"}},
      {"SELECT e.name, b.name, d.title FROM emp e JOIN emp b ON e.boss = b.id "
       "JOIN dept d ON b.dept = d.id",
       {"bob|ann|sales", "cid|ann|sales", "dan|bob|sales", "eve|bob|sales"}},
      {"SELECT d.title, COUNT(*) FROM emp e JOIN dept d ON e.dept = d.id GROUP BY d.title",
       {"ops|1", "sales|2"},
       true},
      {"SELECT e.name, d.title FROM emp e, dept d WHERE e.id = 1 AND d.id > 10",
       {"ann|ops", "ann|hr"}},
      {"SELECT id FROM emp WHERE id < 3 UNION SELECT id FROM dept WHERE id < 20", {"1", "2", "10"}},
      {"SELECT dept FROM emp WHERE dept = 10 UNION ALL SELECT id FROM dept WHERE id = 10",
       {"10", "10", "10"}},
      {"SELECT dept FROM emp WHERE dept = 10 UNION SELECT id FROM dept WHERE id = 10", {"10"}},
      {"SELECT id FROM emp UNION SELECT id FROM dept ORDER BY 1 DESC TOP 3",
       {"40", "20", "10"},
       true},
      {"SELECT name FROM emp WHERE dept IN (SELECT id FROM dept WHERE title <> 'ops')",
       {"ann", "bob"}},
      {"SELECT name FROM emp WHERE dept IS NOT NULL AND dept NOT IN (SELECT id FROM dept)",
       {"eve"}},
      {"SELECT name FROM emp WHERE boss IN (SELECT id FROM emp WHERE dept IN "
       "(SELECT id FROM dept WHERE title = 'sales'))",
       {"bob", "cid", "dan", "eve"}},
  };
  // Only the GROUP BY case and the ORDER BY ... TOP case are Ordered; every other case sorts both
  // sides before comparing.
  for (const TCase& c : cases) {
    // The failure message names the SQL of the case, since all cases share one test.
    const Rows rows = db_.Rows(c.Sql);
    if (c.Ordered)
      EXPECT_EQ(rows, c.Expected) << c.Sql;
    else
      EXPECT_EQ(Sorted(rows), Sorted(c.Expected)) << c.Sql;
  }
}

// The messages are compared whole, character for character, so any change to the engine's wording
// or spacing fails here.
TEST_F(SelectJoin, JoinErrorsAreReported) {
  EXPECT_EQ(db_.ErrorOf("SELECT id FROM emp UNION SELECT id, title FROM dept"),
            "The number of columns  in the UNION query must match the  number of columns in the "
            "master query");
  EXPECT_EQ(db_.ErrorOf("SELECT name FROM emp UNION SELECT id FROM dept"),
            "Type mismatch between column expression 'id' in the UNION query and column "
            "expression 'name' in the master query");
  // An ON clause fails in three ways: it names only its own table (d.id = 10), names a table
  // joined later (x), or names one never declared (q). A WHERE on an undeclared name gets its own
  // message, and so does a comparison whose operands each mix two tables.
  const std::pair<const char*, const char*> joins[] = {
      {"SELECT e.id FROM emp e JOIN dept d ON d.id = 10",
       "Internal join error - JOIN clause expression for table \"d\" is invalid"},
      {"SELECT e.id FROM emp e RIGHT JOIN dept d ON d.id = 10 AND d.title = 'x'",
       "Internal join error - JOIN clause expression for table \"d\" is invalid"},
      {"SELECT e.id FROM emp e JOIN dept d ON d.id = x.dept JOIN emp x ON x.id = e.id",
       "Internal join error - table correlation name \"x\" in JOIN clause expression is "
       "invalid"},
      {"SELECT e.id FROM emp e LEFT JOIN dept d ON d.id = q.dept",
       "Internal join error - table correlation name \"q\" in JOIN clause expression is "
       "invalid"},
      {"SELECT e.id FROM emp e WHERE q.id = 1",
       "Table correlation name 'q' referenced in WHERE clause is not defined in the FROM clause"},
      {"SELECT e.id FROM emp e, dept d WHERE e.id + d.id = e.dept + d.id",
       "The join condition cannot contain multiple table correlation names in either the left "
       "or right operand in WHERE or JOIN clause"},
      {"SELECT e.id FROM emp e JOIN dept d ON e.dept = d.id AND e.id - d.id > d.id * e.boss",
       "The join condition cannot contain multiple table correlation names in either the left "
       "or right operand in WHERE or JOIN clause"},
  };
  // In the OR query after this loop, only e.id 2 with d.id 10 sums to 12. No emp id (1 to 5)
  // equals a dept id (10, 20, 40). So exactly one row comes back.
  for (const auto& [sql, message] : joins) EXPECT_EQ(db_.ErrorOf(sql), message) << sql;
  // One side naming several tables is a condition like any other.
  EXPECT_EQ(db_.Rows("SELECT e.id FROM emp e, dept d WHERE e.id + d.id = 12 OR e.id - d.id = 0"),
            (Rows{"2"}));
}

TEST_F(SelectJoin, ParametersAreBoundForEachExecution) {
  TQueryStatement statement(&db_.Directory());
  // The statement is prepared once, then bound and executed three times; each Execute must read
  // the values bound just before it, not those of an earlier run.
  statement.Prepare("SELECT name FROM emp WHERE id = ?");
  ASSERT_EQ(statement.ParameterCount(), 1u);
  FieldDescriptor descriptor;
  descriptor.Type = kFieldInteger;
  descriptor.StoredLength = 4;
  for (int32_t id : {3, 5, 9}) {
    // The buffer has five bytes: the first is set to 1, and the memcpy puts the id into the other
    // four in host byte order. The descriptor describes that 4-byte integer.
    uint8_t values[5] = {1};
    std::memcpy(values + 1, &id, 4);
    statement.BindParameters({&descriptor, 1}, values);
    std::unique_ptr<TDataCursor> result(statement.Execute());
    const Rows rows = TSqlDatabase::RowsOf(*result);
    // Ids 3 and 5 each match one row and 9 matches none, so an empty result must also come back
    // after earlier executions found rows.
    EXPECT_EQ(rows, id == 3 ? Rows{"cid"} : id == 5 ? Rows{"eve"} : Rows{}) << id;
  }
}

// Joins whose inner table is sought by index give the rows of the same joins over a copy
// without indexes, NULL keys matching NULL keys as "=" does.
TEST(SelectJoinSeek, IndexedJoinsMatchUnindexedJoins) {
  TSqlDatabase db;
  // x, z, sx and sz have no index, while y and sy are indexed on k. z gets the same rows as y and
  // sz those of sy, so each pair of tables differs only by its index.
  db.CreateTable("x", {{"k", 'i'}, {"v", 'i'}});
  db.CreateTable("y", {{"k", 'i'}, {"w", 'i'}}, {{1}});
  db.CreateTable("z", {{"k", 'i'}, {"w", 'i'}});
  db.CreateTable("sx", {{"k", 's'}, {"v", 'i'}});
  db.CreateTable("sy", {{"k", 's'}, {"w", 'i'}}, {{1}});
  db.CreateTable("sz", {{"k", 's'}, {"w", 'i'}});
  // The seed is fixed, so the random tables are the same on every run and a failure repeats.
  std::mt19937 random(7);
  // The key is k from 1 to 11 as text, or NULL when k is 0. About one row in twelve has a NULL
  // key, and the 40 and 60 rows repeat keys many times.
  auto key = [&]() -> std::optional<std::string> {
    const int k = static_cast<int>(random() % 12);
    if (k == 0) return std::nullopt;
    return std::to_string(k);
  };
  // k 0 gives NULL; otherwise the text is "Ab" for odd k or "ab" for even k, followed by k, so 3
  // gives "Ab3" and 4 gives "ab4". That makes seven distinct strings spread over 30 rows.
  auto text = [&]() -> std::optional<std::string> {
    const int k = static_cast<int>(random() % 8);
    if (k == 0) return std::nullopt;
    return std::string(k % 2 ? "Ab" : "ab") + std::to_string(k);
  };
  std::vector<TRow> xs, ys, sxs, sys;
  // v and w hold the row's ordinal, so every output row shows which input rows were paired.
  for (int i = 0; i < 40; ++i) xs.push_back({key(), std::to_string(i)});
  for (int i = 0; i < 60; ++i) ys.push_back({key(), std::to_string(i)});
  for (int i = 0; i < 30; ++i) sxs.push_back({text(), std::to_string(i)});
  for (int i = 0; i < 30; ++i) sys.push_back({text(), std::to_string(i)});
  db.Insert("x", xs), db.Insert("y", ys), db.Insert("z", ys);
  db.Insert("sx", sxs), db.Insert("sy", sys), db.Insert("sz", sys);
  // Each join names its inner table T, which query swaps for a real table. A lowercase x appears
  // only as the table x and its references, never inside a keyword, and the rewrite below relies
  // on that.
  const char* joins[] = {
      "SELECT x.v, t.w FROM x JOIN T t ON x.k = t.k",
      "SELECT x.v, t.w FROM x LEFT JOIN T t ON t.k = x.k",
      "SELECT x.v, t.w FROM x, T t WHERE x.k = t.k AND t.w > 10",
      "SELECT x.v, t.w FROM x LEFT JOIN T t ON x.k = t.k AND t.w < 30 WHERE x.v > 5",
      "SELECT x.v, COUNT(*) FROM x JOIN T t ON x.k = t.k GROUP BY x.v",
  };
  for (const char* join : joins) {
    for (const char* prefix : {"", "s"}) {
      // With prefix "s" and table "y", "SELECT x.v, t.w FROM x JOIN T t ON x.k = t.k" becomes
      // "SELECT sx.v, t.w FROM sx JOIN sy t ON sx.k = t.k".
      auto query = [&](const std::string& table) {
        std::string sql = join;
        sql.replace(sql.find(" T "), 3, " " + std::string(prefix) + table + " ");
        // After "sx" is written at position at, the search resumes at at + 2, past the x just
        // written, so it is not replaced again. With an empty prefix the loop changes nothing.
        for (size_t at = sql.find("x"); at != std::string::npos; at = sql.find("x", at + 2))
          if (*prefix) sql.replace(at, 1, "sx");
        return sql;
      };
      // Both results are sorted because the seek and the scan may return rows in different orders.
      const Rows indexed = Sorted(db.Rows(query("y")));
      EXPECT_EQ(indexed, Sorted(db.Rows(query("z")))) << query("y");
      // A non-empty result keeps the comparison from passing on two empty joins.
      EXPECT_FALSE(indexed.empty()) << query("y");
    }
  }
}

// A join seek on a unique index of two fields finds every record of the first field's value:
// the index is unique on the pair, not on its first field. Both ways of seeking are taken: the
// index itself (the inner table larger than the driving one) and the copy read into memory
// (not larger).
TEST(SelectJoinSeek, TwoFieldUniqueIndexIsNotUniqueOnItsFirstField) {
  TSqlDatabase db;
  db.CreateTable("pairs", {{"k", 'i'}, {"w", 'i'}}, {{1, 2}}, true);  // primary key (k, w)
  db.Insert("pairs", {{"1", "10"}, {"1", "11"}, {"2", "20"}, {"2", "21"}});
  db.CreateTable("few", {{"k", 'i'}});
  db.Insert("few", {{"1"}, {"2"}});
  db.CreateTable("many", {{"k", 'i'}});
  // many holds k 3 three times, which no pair has, so those rows only add driving rows that join
  // nothing. Both drivings must give the same four rows, two per key.
  db.Insert("many", {{"1"}, {"2"}, {"3"}, {"3"}, {"3"}});
  // few (2 rows) is smaller than pairs (4 rows) and many (5 rows) is larger, which selects each of
  // the two ways of seeking.
  for (const char* driving : {"few", "many"}) {
    const std::string sql = std::string("SELECT d.k, p.w FROM ") + driving +
                            " d JOIN pairs p ON p.k = d.k NOJOINOPTIMIZE";
    EXPECT_EQ(Sorted(db.Rows(sql)), (Rows{"1|10", "1|11", "2|20", "2|21"})) << sql;
  }
}

}  // namespace
}  // namespace sql_test

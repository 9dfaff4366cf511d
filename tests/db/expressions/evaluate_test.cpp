// Evaluate: scripts of an expression (constant or over preset columns) and the text of its
// value, grouped by behaviour; then short-circuiting, the pool discipline and column errors.
#include "db/expressions/evaluate.h"

#include <gtest/gtest.h>

#include "expression_test_util.h"

namespace {

using exptest::Eval;

// One script: the expression text and the exact text Eval must give for its value, including the
// quotes around strings and the "error: ..." form.
struct TScript {
  const char* Text;
  const char* Expected;
};

// Each script is evaluated against the given row, or against an empty row when none is passed. The
// script text is streamed into the failure message, so a failing entry in a long list names
// itself.
void RunScripts(std::initializer_list<TScript> scripts, exptest::TRow* row = nullptr) {
  for (const TScript& script : scripts) {
    // The empty row is built inside the loop, so each script without a row starts fresh and
    // nothing fetched by one script can reach the next.
    exptest::TRow empty;
    EXPECT_EQ(Eval(script.Text, row ? *row : empty), script.Expected) << script.Text;
  }
}

// An integer divided by an integer keeps its fraction (7 / 2 is 3.5). Division by zero and
// overflow past 32 or 64 bits give NULL. 3000000000 is already beyond 32 bits, so it is taken as a
// wider integer and gives 3000000001. '+' on strings concatenates, and || with NULL keeps the
// string.
TEST(Evaluate, ArithmeticTypesAndOverflow) {
  RunScripts({
      {"7 / 2", "3.5"},
      {"7 * 2 - 1", "13"},
      {"1 / 0", "NULL"},
      {"1.5 / 0", "NULL"},
      {"2147483647 + 1", "NULL"},  // integer overflow is NULL, never a wrapped number
      {"-2147483647 - 2", "NULL"},
      {"9223372036854775807 + 1", "NULL"},
      {"9223372036854775807 * 2", "NULL"},
      {"-(-9223372036854775807 - 1)", "NULL"},
      {"3000000000 + 1", "3000000001"},
      {"1 + NULL", "NULL"},
      {"'ab' + 'cd'", "'abcd'"},
      {"'ab' || NULL", "'ab'"},
      {"1.5 + 2", "3.5"},
  });
}

// Columns are preset from expression text. Dates are counted in days and times in milliseconds.
// For example, ts + 1000 adds one second, and t + 120000 adds two minutes, which wraps 23:59 to
// 00:01. ts - d is ten hours, 36000000. 2004 is a leap year, so d - 1 is 02-29 and March 1 minus
// January 1 is 31 + 29 = 60. bc holds 12.35, so bc / 3 = 4.116... rounds to 4.12.
TEST(Evaluate, ColumnArithmeticKeepsItsTypes) {
  exptest::TRow row;
  row.Set("sm", "30000");
  row.Set("bc", "CAST(12.345 AS DECIMAL(10, 2))");
  row.Set("d", "CAST('2004-03-01' AS DATE)");
  row.Set("t", "CAST('23:59' AS TIME)");
  row.Set("ts", "CAST('2004-03-01 10:00' AS TIMESTAMP)");
  row.Set("w", "65535");
  row.Set("m", "CAST(2.5 AS MONEY)");
  RunScripts(
      {
          {"sm + sm", "60000"},  // smallint + smallint is an integer
          {"w * w", "NULL"},     // word * word is an integer: beyond 32 bits it is NULL
          {"-w", "error: Type mismatch between '-' operator and 'w' in filter expression"},
          {"bc", "12.35"},
          {"bc * 2", "24.70"},
          {"bc / 3", "4.12"},
          {"bc / 0", "NULL"},
          {"d - 1", "2004-02-29"},
          {"d + 365", "2005-03-01"},
          {"d - CAST('2004-01-01' AS DATE)", "60"},  // date - date in days
          {"t + 120000", "00:01"},                   // around the clock
          {"t - t", "0"},
          {"ts - d", "36000000"},
          {"ts + 1000", "2004-03-01 10:00:01"},
          {"m * 2", "5"},
          {"d + 4000000", "NULL"},
      },
      &row);
}

// NULL here is not three-valued. NULL = NULL is TRUE, a NULL column compares as its zero-filled
// value, and a NULL string compares as empty text. So i <= j holds and i < j does not, and LIKE
// '%' fails on the NULL string.
TEST(Evaluate, NullComparisons) {
  exptest::TRow row;  // every column NULL
  RunScripts(
      {
          {"NULL = NULL", "TRUE"},
          {"NULL <> 1", "TRUE"},
          {"i = NULL", "TRUE"},
          {"i <> NULL", "FALSE"},
          {"i = 1", "FALSE"},
          {"i <> 1", "TRUE"},
          {"i < 1", "FALSE"},
          {"i <= j", "TRUE"},  // two NULLs compare their zero-filled values
          {"i < j", "FALSE"},
          {"s < 'a'", "TRUE"},  // a NULL string is the empty text
          {"s = ''", "TRUE"},   // the empty literal is the NULL constant
          {"s NOT LIKE 'a%'", "TRUE"},
          {"s LIKE '%'", "FALSE"},
          {"i IN (1, 2)", "FALSE"},
          {"i NOT IN (1, 2)", "TRUE"},
          {"i BETWEEN 1 AND 2", "FALSE"},
          {"NOT (i = 1)", "TRUE"},
          {"i = 1 OR TRUE", "TRUE"},
      },
      &row);
}

// Decimals compare with integers and floats, a date equals the timestamp of its midnight, and a
// date compares with a string literal even without zero padding. String comparison is
// case-sensitive. 9007199254740993 is 2^53 + 1, which a double cannot hold, so TRUE shows large
// integers are not compared as doubles.
TEST(Evaluate, MixedComparisons) {
  exptest::TRow row;
  row.Set("bc", "CAST(1.5 AS DECIMAL(10, 2))");
  row.Set("d", "CAST('2004-02-03' AS DATE)");
  row.Set("ts", "CAST('2004-02-03' AS TIMESTAMP)");
  row.Set("b", "TRUE");
  row.Set("s", "'abc'");
  RunScripts(
      {
          {"bc > 1", "TRUE"},
          {"bc < 2", "TRUE"},
          {"bc = 1.5", "TRUE"},
          {"d = ts", "TRUE"},  // a date is its midnight
          {"d = '2004-2-3'", "TRUE"},
          {"d < '2004-02-04'", "TRUE"},
          {"b", "TRUE"},
          {"s > 'abb'", "TRUE"},
          {"s = 'ABC'", "FALSE"},
          {"9007199254740993 > 9007199254740992", "TRUE"},
          {"1 BETWEEN 1 AND 1", "TRUE"},
          {"2 NOT BETWEEN 1 AND 3", "FALSE"},
          {"3 IN (1, 2, 3)", "TRUE"},
      },
      &row);
}

// The value text of a constant expression evaluated under the table locale languageId.
std::string EvalUnder(std::string_view text, uint16_t languageId) {
  // The row stays empty, so only constant expressions can be evaluated. The value node is handed
  // back to the global pool once its text is read. The tree is released on the normal path and
  // also in the catch before rethrowing, so a throwing Evaluate leaves no tree taken from the
  // pool.
  exptest::TRow row;
  TExpToken* tree = exptest::ParseChecked(text, row);
  std::string result;
  try {
    TExpToken* value = Evaluate(*tree, nullptr, &row, 0, languageId);
    result = exptest::ValueString(*value);
    GlobalExpTokenStack().Return(value);
  } catch (...) {
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    throw;
  }
  ReleaseExpTree(GlobalExpTokenStack(), tree);
  return result;
}

// Byte order and a table locale (German) match alike: a locale compares characters with its
// collation but never ignores case, and a differing first character is no match.
TEST(Evaluate, LikeWithAndWithoutALocale) {
  // Every script is run under both languages below, so each pattern must give the same answer with
  // and without the table locale.
  const TScript scripts[] = {
      {"'abc' LIKE 'a%c'", "TRUE"},    {"'ac' LIKE 'a%c'", "TRUE"},
      {"'abd' LIKE 'a%c'", "FALSE"},   {"'abc' LIKE 'x%'", "FALSE"},
      {"'abc' LIKE 'ABC'", "FALSE"},  // case-sensitive
      {"'ABC' LIKE 'a%'", "FALSE"},    {"'aBc' LIKE '_B_'", "TRUE"},
      {"'abc' LIKE '%'", "TRUE"},      {"'abc' LIKE 'a_c'", "TRUE"},
      {"'abc' LIKE '_'", "FALSE"},     {"'aXbXc' LIKE '%b%c'", "TRUE"},
      {"'aXbXc' LIKE '%x%'", "FALSE"}, {"'abcabd' LIKE '%abd'", "TRUE"},
      {"'ab' LIKE 'a%%%b%'", "TRUE"},  {"'a%' LIKE 'a%'", "TRUE"},
      {"'abc' NOT LIKE 'b%'", "TRUE"}, {"'abc' NOT LIKE 'x%'", "TRUE"},
  };
  // The language goes into the failure message, since the same script text appears once per
  // language.
  for (uint16_t language : {0, 1031}) {
    for (const TScript& script : scripts) {
      EXPECT_EQ(EvalUnder(script.Text, language), script.Expected)
          << script.Text << " language " << language;
    }
  }
}

// Division of BCD values rounds the exact half away from zero, whatever the signs, both in
// the ten-thousandths and when the result's scale is smaller.
TEST(Evaluate, BcdDivisionRoundsExactHalvesAwayFromZero) {
  // Traced examples: 0.0003 / 2 = 0.00015, whose half rounds away to 0.0002, or -0.0002 when
  // either sign is negative. 0.0005 / 2 = 0.00025 gives 0.0003. -0.0001 / 3 = -0.0000333 rounds to
  // zero and prints without a sign. At scale 2, 0.03 / 2 = 0.015 gives 0.02.
  RunScripts({
      {"CAST(0.0003 AS DECIMAL(10, 4)) / 2", "0.0002"},
      {"CAST(-0.0003 AS DECIMAL(10, 4)) / 2", "-0.0002"},
      {"CAST(0.0003 AS DECIMAL(10, 4)) / -2", "-0.0002"},
      {"CAST(-0.0003 AS DECIMAL(10, 4)) / CAST(-2 AS DECIMAL(10, 4))", "0.0002"},
      {"CAST(0.0005 AS DECIMAL(10, 4)) / 2", "0.0003"},
      {"CAST(0.0002 AS DECIMAL(10, 4)) / 3", "0.0001"},
      {"CAST(-0.0001 AS DECIMAL(10, 4)) / 3", "0.0000"},
      {"CAST(0.03 AS DECIMAL(10, 2)) / 2", "0.02"},
      {"CAST(-0.03 AS DECIMAL(10, 2)) / 2", "-0.02"},
      {"CAST(-0.01 AS DECIMAL(10, 2)) / 3", "0.00"},
  });
}

TEST(Evaluate, StringFunctions) {
  // Positions are 1-based. A start below 1 behaves as 1 with the length kept, as FROM 0 FOR 2 and
  // the extreme pair show. A start past the end or a negative length gives NULL. An empty result
  // from LENGTH, REPLACE or TRIM is NULL. REPLACE of 'a' with 'bb' in 'banana' gives
  // b·bb·n·bb·n·bb. POS gives 0 when absent or when either text is empty.
  RunScripts({
      {"SUBSTRING('abc' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2)", "'bc'"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"SUBSTRING('abc' FROM 3 FOR 100)", "'c'"},
      {"SUBSTRING('abc' FROM -2147483647 FOR 2147483647)", "'abc'"},
      {"UPPER('abc') + LOWER('DeF')", "'ABCdef'"},
      {"LENGTH('hello')", "5"},
      {"LENGTH('')", "NULL"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
      {"REPLACE('an' WITH '' IN 'banana')", "'ba'"},
      {"REPLACE('x' WITH 'x' IN 'xx')", "'xx'"},
      {"REPLACE('' WITH 'z' IN 'abc')", "'abc'"},  // an empty search changes nothing
      {"REPLACE('abc' WITH '' IN 'abc')", "NULL"},
      {"POS('na' IN 'banana')", "3"},
      {"POS('x' IN 'banana')", "0"},
      {"POS('' IN 'banana')", "0"},
      {"POS('a' IN '')", "0"},
      {"OCCURS('ana' IN 'banana')", "1"},  // non-overlapping
      {"OCCURS('a' IN 'banana')", "3"},
      {"OCCURS('' IN 'banana')", "0"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
  });
}

// Out-of-range casts give NULL rather than a truncated number, and a float cast to an integer
// truncates toward zero (-2.9 gives -2). Weeks are ISO: 2005-01-01 is still week 53 of 2004, and
// 2008-12-29 is week 1 of 2009. DAYOFWEEK gives Sunday 2004-01-04 the value 7. ROUND takes halves
// away from zero, and rounding a DECIMAL keeps its scale, as 2.3500 shows. ABS of the smallest
// 32-bit integer overflows to NULL.
TEST(Evaluate, CastExtractRoundAbs) {
  RunScripts({
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST('42' AS INTEGER) + 1", "43"},
      {"CAST(70000 AS SMALLINT)", "NULL"},  // never the low 16 bits
      {"CAST(70000 AS WORD)", "NULL"},
      {"CAST(-1 AS WORD)", "NULL"},
      {"CAST(65535 AS WORD)", "65535"},
      {"CAST(1e300 AS INTEGER)", "NULL"},
      {"CAST(1e19 AS LARGEINT)", "NULL"},
      {"CAST(-2.9 AS INTEGER)", "-2"},
      {"CAST(1e15 AS DECIMAL(20, 2))", "NULL"},  // beyond 64-bit ten-thousandths
      {"CAST(123.456 AS DECIMAL(10, 2))", "123.46"},
      {"CAST('12:30 AM' AS TIME)", "00:30"},
      {"CAST('12:30 PM' AS TIME)", "12:30"},
      {"CAST('1:05 pm' AS TIME)", "13:05"},
      {"CAST('2004-02-30' AS DATE)", "NULL"},
      {"CAST('2004-2-3' AS DATE)", "2004-02-03"},
      {"CAST(1 AS BOOLEAN)", "TRUE"},
      {"CAST('false' AS BOOLEAN)", "FALSE"},
      {"CAST(12 AS CHAR(1))", "'1'"},
      {"CAST('2004-02-03 13:14:15.5' AS TIMESTAMP)", "2004-02-03 13:14:15.5"},
      {"EXTRACT(WEEK FROM '2004-01-01')", "1"},
      {"EXTRACT(WEEK FROM '2005-01-01')", "53"},
      {"EXTRACT(WEEK FROM '2008-12-29')", "1"},
      {"EXTRACT(DAYOFWEEK FROM '2004-01-04')", "7"},
      {"EXTRACT(DAYOFYEAR FROM '2004-12-31')", "366"},
      {"EXTRACT(YEAR FROM '13:45')", "1899"},
      {"EXTRACT(HOUR FROM '2004-01-01 13:45')", "13"},
      {"EXTRACT(MINUTE FROM '13:45:10')", "45"},
      {"EXTRACT(SECOND FROM '13:45:10')", "10"},
      {"EXTRACT(HOUR FROM '2004-01-01')", "0"},
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(0.0)", "0"},
      {"ROUND(1.2345 TO 2)", "1.23"},
      {"ROUND(1e300 TO 32)", "1e+300"},
      {"ROUND(CAST(2.345 AS DECIMAL(10, 4)) TO 2)", "2.3500"},
      {"ABS(-3)", "3"},
      {"ABS(-2147483647 - 1)", "NULL"},
      {"ABS(-1.5)", "1.5"},
      {"ABS(CAST(-2.5 AS DECIMAL(10, 1)))", "2.5"},
  });
}

// j is never set, so it is NULL. IFNULL picks THEN when its argument is NULL, and COALESCE gives
// the first non-NULL argument, or NULL when there is none.
TEST(Evaluate, ConditionalFunctions) {
  exptest::TRow row;
  row.Set("i", "5");
  RunScripts(
      {
          {"IF(i > 3 THEN 'big' ELSE 'small')", "'big'"},
          {"IF(j > 3 THEN 'big' ELSE 'small')", "'small'"},  // NULL condition is false
          {"IFNULL(j THEN 1 ELSE 2)", "1"},
          {"IFNULL(i THEN 1 ELSE 2)", "2"},
          {"COALESCE(j, NULL, i, 7)", "5"},
          {"COALESCE(j, NULL)", "NULL"},
          {"IF(TRUE THEN 1 ELSE 2.5)", "1"},
      },
      &row);
}

// AND and OR read their right operand first and skip the left one when it decides.
class TCountingRow : public exptest::TRow {
 public:
  // Counts every fetch per column name before delegating, so a test can tell which operands were
  // actually read.
  void FetchColumn(const uint8_t* record, const TExpToken& column, TExpToken& value) override {
    ++fetches[column.ColumnName];
    TRow::FetchColumn(record, column, value);
  }
  // The counts accumulate over every Eval on the same row object; they are not cleared between
  // calls.
  std::map<std::string, int> fetches;
};

// In the first two calls the right operand alone decides the result (j = 3 is false for AND, j = 2
// is true for OR), so i is never fetched. In the third, j = 2 is true and leaves AND open, so i is
// read exactly once; the count of 1 also proves the earlier calls read nothing.
TEST(Evaluate, AndOrShortCircuitOnTheRight) {
  TCountingRow row;
  row.Set("i", "1");
  row.Set("j", "2");
  EXPECT_EQ(Eval("i = 1 AND j = 3", row), "FALSE");
  EXPECT_EQ(row.fetches["i"], 0);
  EXPECT_EQ(Eval("i = 5 OR j = 2", row), "TRUE");
  EXPECT_EQ(row.fetches["i"], 0);
  EXPECT_EQ(Eval("i = 1 AND j = 2", row), "TRUE");
  EXPECT_EQ(row.fetches["i"], 1);
}

// The first Holds call warms the evaluator. The pool's count must then stay the same over 100
// further evaluations of a tree that mixes AND, OR, function calls and LIKE. The evaluator lives
// in its own block, so it is destroyed before the tree goes back to the pool.
TEST(Evaluate, WarmEvaluatorTakesNothingFromThePool) {
  exptest::TRow row;
  row.Set("i", "5");
  row.Set("s", "'abc'");
  TExpToken* tree =
      exptest::ParseChecked("(i > 3 AND UPPER(s) = 'ABC') OR SUBSTRING(s FROM 2) LIKE 'b%'", row);
  {
    TExpEvaluator evaluator(&row);
    EXPECT_TRUE(evaluator.Holds(*tree, nullptr));
    const size_t pooled = GlobalExpTokenStack().PooledCount();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(evaluator.Holds(*tree, nullptr));
    EXPECT_EQ(GlobalExpTokenStack().PooledCount(), pooled);
  }
  ReleaseExpTree(GlobalExpTokenStack(), tree);
}

// Without a row to fetch from, a column reference raises an engine error rather than yielding a
// value. If it ever returns, the value is handed back to the pool before the failure is recorded.
// The tree is released on both paths.
TEST(Evaluate, ColumnWithoutFetchRaises) {
  exptest::TRow row;
  TExpToken* tree = exptest::ParseChecked("i + 1", row);
  try {
    TExpToken* value = Evaluate(*tree, nullptr, nullptr, 0, 0);
    GlobalExpTokenStack().Return(value);
    ADD_FAILURE() << "no error";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_SQLPARSE);
    EXPECT_EQ(error.ContextDetail(), "Internal error: Column 'i' specified illegally");
  }
  ReleaseExpTree(GlobalExpTokenStack(), tree);
}

}  // namespace

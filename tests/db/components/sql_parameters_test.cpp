// The ":name" parameters of a query's SQL: which colons make a parameter and which text the
// engine then sees.
#include "db/components/sql_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SqlParameters, ReplacesNamesOutsideQuotesBracketsAndComments) {
  struct Row {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"select * from t", "select * from t", {}},
      {"select * from t where a = :a and b=:B_2",
       "select * from t where a = ? and b=?",
       {"a", "B_2"}},
      {"where a = :x or b = :x", "where a = ? or b = ?", {"x", "x"}},
      {"where t = '12:30' and n = \":no\"", "where t = '12:30' and n = \":no\"", {}},
      {"where s = 'it''s :no' and x = :yes", "where s = 'it''s :no' and x = ?", {"yes"}},
      {"select [a:b] from t /* :c */ where d=:d", "select [a:b] from t /* :c */ where d=?", {"d"}},
      {"where a = :\"odd name\" and b = :\"q\"\"q\"",
       "where a = ? and b = ?",
       {"odd name", "q\"q"}},
      {"where a = :名前", "where a = ?", {"名前"}},
      {"where a = '::' and b = x::y", "where a = '::' and b = x:y", {}},
      {"where a = : b and c = :", "where a = : b and c = :", {}},
      {"where a = :1", "where a = ?", {"1"}},
      // An unclosed quote is copied to the end; the engine reports it.
      {"where a = ':x", "where a = ':x", {}},
      {"/* :x", "/* :x", {}},
  };
  for (const Row& row : rows) {
    const TSqlParameters parsed = ParseSqlParameters(row.sql);
    EXPECT_EQ(parsed.Text, row.text) << row.sql;
    EXPECT_EQ(parsed.Names, row.names) << row.sql;
  }
}

}  // namespace

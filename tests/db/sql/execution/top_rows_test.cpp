// ORDER BY with TOP or a maximum row count keeps only the best rows while it collects them, and
// a spilled sort with a limit keeps only the head of each run. Both must give exactly the first
// rows of the whole ordered result, ties in the order the rows were made, for every cut: below,
// at and past the point where the collector first prunes, in memory and past the budget (where
// the whole order is merged from sorted runs). A table with an integer primary key the select
// list holds is read in record order, its key breaking ties: the rows must come as its index
// order gives them, whatever order they were made in.
#include <gtest/gtest.h>

#include "db/sql/execution/result_table.h"
#include "tests/db/sql/execution/sql_test_support.h"

namespace sql_test {
namespace {

using Rows = std::vector<std::string>;

Rows Head(const Rows& rows, size_t n) {
  return Rows(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(std::min(n, rows.size())));
}

TEST(TopRows, TheFirstRowsOfTheWholeOrder) {
  TSqlDatabase db;
  db.Run("CREATE TABLE t (s INTEGER, k INTEGER, c VARCHAR(8))");
  db.Run("CREATE TABLE p (s INTEGER, k INTEGER, c VARCHAR(8), PRIMARY KEY (s))");
  // 10,000 rows with many ties on k and on c; s tells the order t's were made in, while p's
  // come in a scrambled order of s.
  const int count = 10000;
  uint32_t seed = 12345;
  for (int first = 0; first < count; first += 500) {
    std::string values, scrambled;
    for (int s = first; s < first + 500; ++s) {
      seed = seed * 1103515245u + 12345u;
      const int k = static_cast<int>((seed >> 8) % 97) - 40;
      const std::string rest = ", " + (k % 13 == 0 ? std::string("NULL") : std::to_string(k)) +
                               ", 'w" + std::to_string((seed >> 4) % 31) + "')";
      values += (s == first ? "(" : ", (") + std::to_string(s) + rest;
      scrambled += (s == first ? "(" : ", (") + std::to_string(s * 7919 % count) + rest;
    }
    db.Run("INSERT INTO t VALUES " + values);
    db.Run("INSERT INTO p VALUES " + scrambled);
  }
  const char* const orders[] = {"k", "k DESC", "c DESC, k", "c"};
  const size_t cuts[] = {0, 1, 7, 2047, 2048, 4096, 6000, 10000, 12000};
  for (const uint64_t budget : {kDefaultCannedResultMemoryLimit, uint64_t{2048}}) {
    SetCannedResultMemoryLimit(db.Session(), budget);
    for (const char* table : {"t", "p"})
      for (const char* order : orders) {
        const std::string query =
            std::string("SELECT s, k, c FROM ") + table + " ORDER BY " + order;
        SetCannedResultMemoryLimit(db.Session(), kDefaultCannedResultMemoryLimit);
        // p's ties follow its key; t's the order its rows were made in.
        const Rows all = db.Rows(table == std::string("p") ? query + ", s" : query);
        SetCannedResultMemoryLimit(db.Session(), budget);
        ASSERT_EQ(all.size(), size_t{count});
        EXPECT_EQ(db.Rows(query), all) << query << " budget " << budget;
        for (const size_t n : cuts) {
          SCOPED_TRACE(query + " cut " + std::to_string(n) + " budget " + std::to_string(budget));
          const std::string top = query + " TOP " + std::to_string(n);
          EXPECT_EQ(db.Rows(top), Head(all, n));
          if (n > 0) {
            EXPECT_EQ(db.Rows(query, false, static_cast<int32_t>(n)), Head(all, n));
          }
        }
      }
  }
  SetCannedResultMemoryLimit(db.Session(), kDefaultCannedResultMemoryLimit);
}

}  // namespace
}  // namespace sql_test

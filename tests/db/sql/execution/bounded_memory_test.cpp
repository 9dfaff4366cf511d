// ORDER BY, GROUP BY and DISTINCT over a table several times the session's memory budget, each
// run in a child process of its own whose peak memory is measured (the rusage of the waited
// child), and whose rows are checked while they are read: in order, all of them, the right
// group counts and sums; the ordered rows also after a move back. The table's size comes from
// PEBRIO_SQL_MEMORY_MB (100, a quarter in the sanitizer build, where the peak is not checked: its
// shadow memory dwarfs the budget).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "db/sql/execution/result_table.h"
#include "tests/db/sql/execution/sql_test_support.h"

namespace sql_test {
namespace {

constexpr uint32_t kRowBytes = 110;  // about: header, three integers and an 80-character text

// b (id, g, u, pad): g takes every value four times, u is a permutation of 0 .. rows - 1.
void FillTable(TSqlDatabase& db, uint32_t rows) {
  db.Run("CREATE TABLE b (id INTEGER, g INTEGER, u INTEGER, pad VARCHAR(80))");
  TDataCursor cursor(db.Directory());
  cursor.SetTableName("b");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const auto& fields = cursor.FieldDescriptors();
  std::vector<uint8_t> buffer(cursor.RecordSize());
  const std::string pad(80, 'p');
  for (uint32_t i = 0; i < rows; ++i) {
    std::fill(buffer.begin(), buffer.end(), 0);
    TRecordImage image(buffer.data(), buffer.size());
    SetFieldInteger(image, fields[0], i);
    SetFieldInteger(image, fields[1], i % (rows / 4));
    SetFieldInteger(image, fields[2], (uint64_t{i} * 7919) % rows);
    SetFieldString(image, fields[3], pad);
    cursor.AppendRecord(buffer.data(), false);
  }
}

int64_t IntegerAt(const TDataCursor& cursor, const std::vector<uint8_t>& buffer, size_t field) {
  int64_t value = -1;
  GetFieldInteger(TConstRecordImage(buffer.data(), buffer.size()), cursor.FieldDescriptors()[field],
                  value);
  return value;
}

// Runs work in a child process of its own; answers "" when work answered "", else what went
// wrong; peakKiB is that child's peak resident memory.
std::string RunInChild(const std::function<std::string()>& work, long& peakKiB) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string outcome;
    try {
      outcome = work();
    } catch (const std::exception& error) {
      outcome = std::string("raised: ") + error.what();
    }
    if (outcome.empty()) outcome = "ok";
    const ssize_t written = write(channel[1], outcome.data(), outcome.size());
    _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string outcome;
  char chunk[256];
  for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) > 0;) outcome.append(chunk, n);
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + outcome;
  return outcome == "ok" ? "" : outcome;
}

TEST(BoundedMemory, LargeResultsAreOrderedGroupedAndDeduplicatedWithinTheBudget) {
  const int64_t megabytes = engine_test::HeavyTestSize("PEBRIO_SQL_MEMORY_MB", 100);
  const uint32_t rows = static_cast<uint32_t>(megabytes * 1000000 / kRowBytes) / 4 * 4;
  const uint64_t budget = std::min<uint64_t>(16u << 20, uint64_t(megabytes) * 1000000 / 6);
  const uint32_t groups = rows / 4;
  struct TCase {
    const char* Query;
    std::function<std::string(TDataCursor&)> Check;
  };
  const TCase cases[] = {
      {"SELECT id, u, pad FROM b ORDER BY u",
       [&](TDataCursor& result) -> std::string {
         std::vector<uint8_t> buffer(result.RecordSize());
         int64_t expected = 0;
         result.SetToBegin();
         while (result.GetNextRecord(buffer.data()) == 0)
           if (IntegerAt(result, buffer, 1) != expected++) return "out of order";
         if (expected != rows) return "rows missing";
         // Merged as they were read; moving back makes the table take them all, in order.
         if (result.GetPriorRecord(buffer.data()) != 0 || IntegerAt(result, buffer, 1) != rows - 1)
           return "the last row read back is another";
         if (!result.SetToRecNo(rows / 2) || result.GetCurRecord(buffer.data()) != 0 ||
             IntegerAt(result, buffer, 1) != rows / 2 - 1)
           return "the middle row is another";
         return result.RecordCount() == rows ? "" : "rows missing after the move back";
       }},
      {"SELECT g, COUNT(*), SUM(u) FROM b GROUP BY g",
       [&](TDataCursor& result) -> std::string {
         std::vector<uint8_t> buffer(result.RecordSize());
         int64_t expected = 0, sum = 0;
         result.SetToBegin();
         while (result.GetNextRecord(buffer.data()) == 0) {
           if (IntegerAt(result, buffer, 0) != expected++) return "groups out of order";
           if (IntegerAt(result, buffer, 1) != 4) return "a group's count is not 4";
           sum += IntegerAt(result, buffer, 2);
         }
         if (expected != groups) return "groups missing";
         return sum == int64_t{rows} * (rows - 1) / 2 ? "" : "sums wrong";
       }},
      {"SELECT DISTINCT g, pad FROM b",
       [&](TDataCursor& result) -> std::string {
         std::vector<uint8_t> buffer(result.RecordSize());
         int64_t expected = 0;
         result.SetToBegin();
         while (result.GetNextRecord(buffer.data()) == 0)
           if (IntegerAt(result, buffer, 0) != expected++) return "not each value once, in order";
         return expected == groups ? "" : "values missing";
       }},
  };
  // The table is made by a child of its own, so that each query's child starts from a small
  // process and opens the table from its files.
  engine_test::TScratchFolder folder;
  long peakKiB = 0;
  ASSERT_EQ(RunInChild(
                [&] {
                  TSqlDatabase db(folder.Path());
                  FillTable(db, rows);
                  return std::string();
                },
                peakKiB),
            "");
  for (const TCase& test : cases) {
    EXPECT_EQ(RunInChild(
                  [&] {
                    TSqlDatabase db(folder.Path());
                    SetCannedResultMemoryLimit(db.Session(), budget);
                    auto result = db.Open(test.Query);
                    return test.Check(*result);
                  },
                  peakKiB),
              "")
        << test.Query;
#if !defined(__SANITIZE_ADDRESS__)
    // The rows alone are several times the budget; a result held whole would pass the bound.
    EXPECT_LT(peakKiB, static_cast<long>(budget / 1024 * 2 + 24 * 1024))
        << test.Query << " peaked at " << peakKiB / 1024 << " MiB";
#endif
  }
}

}  // namespace
}  // namespace sql_test

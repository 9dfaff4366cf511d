// .dump round trips: tables with every column type, NULLs, quotes, line breaks (CR LF too),
// Japanese text and BLOB and bytes values, dumped and read into a new folder through
// standard input, give every row back exactly; and table passwords reach the session from
// the environment and .password, never asked for without end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/vuzode_support.h"

namespace vuzode_test {
namespace {

TEST(VuzodeDump, RebuildsEveryRow) {
  engine_test::TScratchFolder first, second;
  const std::string db = first.Path();
  const TRun made = RunShell(
      db, {db},
      "CREATE TABLE w (a INTEGER, s VARCHAR(20), c MONEY, d DECIMAL(10,2), e TIMESTAMP, "
      "f MEMO, g AUTOINC, h SMALLINT, i LARGEINT, j TIME, k BYTES(4), l DATE, m BOOLEAN, "
      "n WORD, o FLOAT, p BLOB, q CHAR(3), PRIMARY KEY (a));\n"
      "INSERT INTO w (a, s, c, d, e, f, h, i, j, l, m, n, o, q) VALUES "
      "(3, 'it''s \"ペブリオ\"', 1.25, -3.14, '2020-01-02 03:04:05.678', 'memo\nline;', -3, "
      "123456789012, '10:11:12', '1999-12-31', TRUE, 65535, 1e300, 'abc'), "
      "(1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(2, '-- not a comment', 0, 0, NULL, '', 0, -9223372036854775807, NULL, NULL, FALSE, 0, "
      "-0.1, NULL);\n"
      "DELETE FROM w WHERE a = 1;\n"
      "INSERT INTO w (a, s) VALUES (4, '日本語');\n"
      // Records count in key order: a = 2, 3, 4.
      ".blob w 2 p AAEC/w==\n.blob w 1 k AAECAw==\n.blob w 3 f YQ0KYg0K\n.blob w 3 p \n"
      "CREATE TABLE \"two words\" (x VARCHAR(5));\n"
      "INSERT INTO \"two words\" VALUES ('x'), ('y');\n");
  ASSERT_EQ(made.Status, 0) << made.Err;
  const TRun dump = RunShell(db, {db, ".dump"});
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  EXPECT_NE(dump.Out.find(".blob \"w\" 2 \"p\" AAEC/w==\n"), std::string::npos) << dump.Out;
  const TRun restored = RunShell(second.Path(), {second.Path()}, dump.Out);
  ASSERT_EQ(restored.Status, 0) << restored.Err;
  for (const std::string select :
       {"SELECT * FROM w ORDER BY a", "SELECT * FROM \"two words\" ORDER BY x"}) {
    const TRun before = RunShell(db, {"-json", db, select});
    const TRun after = RunShell(second.Path(), {"-json", second.Path(), select});
    EXPECT_EQ(after.Out, before.Out);
    EXPECT_EQ(after.Err, "");
  }
  const TRun blob = RunShell(db, {"-json", db, "SELECT a, p, f FROM w WHERE a = 3"});
  EXPECT_EQ(blob.Out, "[{\"a\":3,\"p\":\"AAEC/w==\",\"f\":\"memo\\nline;\"}]\n");
  // A dump of one table names only that table, and the copy dumps the same text.
  const TRun one = RunShell(db, {db, ".dump \"two words\""});
  EXPECT_EQ(one.Out.find("\"w\""), std::string::npos) << one.Out;
  EXPECT_EQ(RunShell(second.Path(), {second.Path(), ".dump"}).Out, dump.Out);
}

TEST(VuzodeDump, TablePasswords) {
  engine_test::TScratchFolder folder;
  const std::string db = folder.Path();
  const TRun made = RunShell(db, {db,
                                  "CREATE TABLE s (a INTEGER ENCRYPTED WITH 'pw1'); "
                                  "INSERT INTO s VALUES (7); SELECT a FROM s"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  EXPECT_EQ(made.Out, "7\n");
  const std::string kSelect = "SELECT a FROM s";
  const struct {
    const char* Environment;  // VUZODE_TABLE_PASSWORDS, or nullptr for none
    std::string Input;
    std::string Out;
    int Status;
  } kRuns[] = {
      {nullptr, kSelect, "", 1},
      {"other::pw1:", kSelect, "7\n", 0},
      {"PW1:other", kSelect, "", 1},
      {nullptr, ".password add\npw1\n" + kSelect + ";\n.password remove\npw1\n" + kSelect, "7\n",
       1},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.Input);
    if (run.Environment != nullptr)
      setenv("VUZODE_TABLE_PASSWORDS", run.Environment, 1);
    else
      unsetenv("VUZODE_TABLE_PASSWORDS");
    const TRun shell = RunShell(db, {db}, run.Input);
    unsetenv("VUZODE_TABLE_PASSWORDS");
    EXPECT_EQ(shell.Out, run.Out);
    EXPECT_EQ(shell.Status, run.Status);
    if (run.Status != 0) {
      EXPECT_NE(shell.Err.find("a password is required"), std::string::npos) << shell.Err;
    }
  }
}

}  // namespace
}  // namespace vuzode_test

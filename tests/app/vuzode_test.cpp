// The SQL shell driven as a user drives it: one table of command lines, inputs and expected
// outputs over a fixture table whose values hold NULLs, quotes, separators, line breaks and
// Japanese text; and .schema round trips through CREATE statements.
#include <gtest/gtest.h>

#include "tests/app/vuzode_support.h"

namespace vuzode_test {
namespace {

// Fixture table v: id (primary key), txt VARCHAR(30) with index BYNAME, n FLOAT, ok BOOLEAN.
void MakeFixture(const std::string& folder) {
  // The rows are given as text, one string per column, with std::nullopt for a NULL. Every case
  // below expects these cells as empty fields, NULL or null. The .schema and .indexes cases expect
  // this call to leave a primary key on id and an index BYNAME on txt.
  MakeTable(
      folder, "v",
      {{"id", kFieldInteger}, {"txt", kFieldString, 30}, {"n", kFieldFloat}, {"ok", kFieldBoolean}},
      {{"1", "ペブリオ", "1.5", "1"},
       {"2", "a|b,c", std::nullopt, "0"},
       {"3", "say \"hi\"", "-0.25", std::nullopt},
       {"4", "two\nlines", std::nullopt, std::nullopt}},
      true, {2});
}

// One run of the shell, filled in by aggregate initialisation in field order. Every field after
// File has a default, so most cases stop at File and leave the second-shell and output-file checks
// off.
struct TCase {
  const char* Name;
  // Substitute replaces each "DB" with the scratch folder, also inside longer arguments. For
  // example, ".read DB/file.txt" becomes ".read <folder>/file.txt".
  std::vector<std::string> Args;  // "DB" stands for the database folder
  std::string Input;              // standard input
  // A leading "~" turns the exact match into a substring match on the rest of the text (see the
  // check in the test loop).
  std::string Out;                // standard output exactly
  // Empty means standard error must be exactly empty, so a stray warning fails the case; otherwise
  // only this part has to appear somewhere in it.
  std::string Err;                // a part of standard error ("" : empty)
  int Status = 0;
  // Written before the shell starts, so .read and .import in the same run find it as DB/file.txt.
  std::string File;  // written to DB/file.txt before the run, when not empty
  // SQL run by a second shell afterwards, and its standard output exactly (when After is set).
  std::string After = "";
  // Compared only when After is not empty. The second shell gets the folder and After as
  // arguments, so it sees only what the first run left on disk.
  std::string AfterOut = "";
  // Checked only when not empty, so a case cannot require out.txt to be empty or absent.
  std::string Written = "";  // DB/out.txt after the run exactly, when not empty
};

// There is no ORDER BY: the list, csv, json and box cases expect the rows in id order 1 to 4 as
// the table gives them.
const std::string kAll = "SELECT * FROM v";

// Each case gets its own freshly built fixture, so inserts, deletes and rolled-back transactions
// in one case never reach the next.
const TCase kCases[] = {
    {"list",
     {"DB", kAll},
     "",
     "1|ペブリオ|1.5|true\n2|a|b,c||false\n3|say \"hi\"|-0.25|\n4|two\nlines||\n",
     "",
     0,
     ""},
    {"list options",
     {"-header", "-separator", ";", "-nullvalue", "NULL", "DB", kAll},
     "",
     "id;txt;n;ok\n1;ペブリオ;1.5;true\n2;a|b,c;NULL;false\n3;say \"hi\";-0.25;NULL\n"
     "4;two\nlines;NULL;NULL\n",
     "",
     0,
     ""},
    {"csv",
     {"-csv", "-header", "DB", kAll},
     "",
     "id,txt,n,ok\r\n1,ペブリオ,1.5,true\r\n2,\"a|b,c\",,false\r\n3,\"say \"\"hi\"\"\",-0.25,\r\n"
     "4,\"two\nlines\",,\r\n",
     "",
     0,
     ""},
    {"json",
     {"-json", "DB", kAll},
     "",
     "[{\"id\":1,\"txt\":\"ペブリオ\",\"n\":1.5,\"ok\":true},\n"
     "{\"id\":2,\"txt\":\"a|b,c\",\"n\":null,\"ok\":false},\n"
     "{\"id\":3,\"txt\":\"say \\\"hi\\\"\",\"n\":-0.25,\"ok\":null},\n"
     "{\"id\":4,\"txt\":\"two\\nlines\",\"n\":null,\"ok\":null}]\n",
     "",
     0,
     ""},
    {"json empty result", {"-json", "DB", "SELECT id FROM v WHERE id > 9"}, "", "[]\n", "", 0, ""},
    {"box",
     {"-box", "DB", kAll},
     "",
     "┌────┬────────────┬───────┬───────┐\n"
     "│ id │ txt        │ n     │ ok    │\n"
     "├────┼────────────┼───────┼───────┤\n"
     "│  1 │ ペブリオ   │   1.5 │ true  │\n"
     "│  2 │ a|b,c      │       │ false │\n"
     "│  3 │ say \"hi\"   │ -0.25 │       │\n"
     "│  4 │ two\\nlines │       │       │\n"
     "└────┴────────────┴───────┴───────┘\n",
     "",
     0,
     ""},
    {"projection of a live result",
     {"DB", "SELECT ok, id FROM v WHERE id = 2"},
     "",
     "false|2\n",
     "",
     0,
     ""},
    {"-cmd before SQL",
     {"-cmd", ".mode csv", "-cmd", ".headers on", "DB", "SELECT id FROM v"},
     "",
     "id\r\n1\r\n2\r\n3\r\n4\r\n",
     "",
     0,
     ""},
    {"stdin: statements over lines, ';' and '--' in quotes, comments",
     {"DB"},
     ".headers on\nSELECT id, txt -- the text\n FROM v WHERE id = 1; SELECT id FROM v\n"
     "  WHERE txt = 'x;y--z' ;\n/* block; */ SELECT COUNT(*) AS c FROM v\n",
     "id|txt\n1|ペブリオ\nid\nc\n4\n",
     "",
     0,
     ""},
    {"-echo",
     {"-echo", "DB", "SELECT id FROM v WHERE id = 1"},
     "",
     "SELECT id FROM v WHERE id = 1;\n1\n",
     "",
     0,
     ""},
    {"-version", {"-version"}, "", "vuzode 1.0\n", "", 0, ""},
    {"unknown option", {"-frobnicate"}, "", "", "Error: unknown option: -frobnicate", 2, ""},
    {"bad SQL: the engine's message, status 1",
     {"DB", "SELEC id FROM v"},
     "",
     "",
     "Error: VUZODE Engine Error # 11949 SQL error - SELECT, INSERT, UPDATE, DELETE, CREATE, "
     "ALTER, or DROP keyword expected, instead found 'SELEC'",
     1,
     ""},
    {"a failed statement changes nothing; the next one runs",
     {"DB", "INSERT INTO v VALUES (1, 'dup', 0, TRUE); SELECT COUNT(*) FROM v"},
     "",
     "4\n",
     "Error: VUZODE Engine Error # 9729",
     1,
     ""},
    {"-bail stops at the first error",
     {"-bail", "DB", "SELECT x FROM nosuch; SELECT 1 FROM v"},
     "",
     "",
     "does not exist",
     1,
     ""},
    {"-bail on standard input",
     {"-bail", "DB"},
     "SELECT id FROM v WHERE id = 1;\nBAD;\n.tables\n",
     "1\n",
     "Error:",
     1,
     ""},
    {".tables", {"DB", ".tables"}, "", "v\n", "", 0, ""},
    {".indexes", {"DB", ".indexes v"}, "", "PRIMARY\nBYNAME\n", "", 0, ""},
    {".schema",
     {"DB", ".schema v"},
     "",
     "CREATE TABLE \"v\" (\n  \"id\" INTEGER,\n  \"txt\" VARCHAR(30),\n  \"n\" FLOAT,\n"
     "  \"ok\" BOOLEAN,\n  UNIQUE PRIMARY KEY (\"id\")\n);\n"
     "CREATE INDEX \"BYNAME\" ON \"v\" (\"txt\");\n",
     "",
     0,
     ""},
    {".schema of a missing table", {"DB", ".schema nosuch"}, "", "", "Error: no such table", 1, ""},
    {"unknown dot command",
     {"DB"},
     ".frob\nSELECT 1 FROM v WHERE id = 1;\n",
     "1\n",
     "Error: unknown command",
     1,
     ""},
    {".mode with a bad mode", {"DB", ".mode tabular"}, "", "", "usage: .mode", 1, ""},
    {".mode and .nullvalue on stdin",
     {"DB"},
     ".mode json\n.nullvalue -\nSELECT n FROM v WHERE id = 2;\n.mode list\n"
     "SELECT n FROM v WHERE id = 2;\n",
     "[{\"n\":null}]\n-\n",
     "",
     0,
     ""},
    {".read",
     {"DB"},
     ".read DB/file.txt\nSELECT 2 FROM v WHERE id = 1;\n",
     "1\n2\n",
     "",
     0,
     "SELECT id FROM v\n WHERE id = 1;\n"},
    {".read of a missing file", {"DB", ".read DB/none.sql"}, "", "", "Error: cannot open", 1, ""},
    {".import: good records in, bad ones reported by line",
     {"DB"},
     ".import --csv DB/file.txt v\nSELECT id, txt FROM v WHERE id > 4;\n",
     "5|with, comma\n6|quoted \"\" and\nbreak\n9|\n",
     "file.txt:4: 'x' is no number for column n",
     1,
     "5,\"with, comma\",1,true\n6,\"quoted \"\"\"\" and\nbreak\",2,false\n7,bad,x,true\n"
     "1,duplicate key,1,true\n8,too,few\n9,,,\n"},
    {".import of integers at and past each type's limits",
     {"DB"},
     "CREATE TABLE lim (s SMALLINT, w WORD, i INTEGER, l LARGEINT);\n"
     ".import --csv DB/file.txt lim\nSELECT s, w, i, l FROM lim;\n",
     "-32768|0|-2147483648|-9223372036854775808\n32767|65535|2147483647|9223372036854775807\n"
     "7|0|42|-7\n",
     "file.txt:6: '2147483648' is out of range for column i",
     1,
     "-32768,0,-2147483648,-9223372036854775808\n32767,65535,2147483647,9223372036854775807\n"
     "007,-0,42,-7\n32768,1,1,1\n1,-1,1,1\n1,1,2147483648,1\n1,1,1,9223372036854775808\n"},
    {".import reports every bad line",
     {"DB", ".import --csv DB/file.txt v"},
     "",
     "",
     "file.txt:2: VUZODE Engine Error # 9729",
     1,
     "10,a,1,1\n1,dup,1,1\n"},
    {".timer",
     {"DB"},
     ".timer on\nSELECT id FROM v WHERE id = 3;\n",
     "~Run Time: real ",
     "",
     0,
     ""},
    {".changes counts the rows of each change, off by default",
     {"DB"},
     "INSERT INTO v VALUES (7, 'x', 1, TRUE);\n.changes on\nINSERT INTO v VALUES (5, 'x', 1, TRUE);"
     "\nUPDATE v SET n = 2 WHERE id > 2;\nDELETE FROM v WHERE id = 99;\nSELECT id FROM v WHERE id "
     "= 1;"
     "\n.changes off\nDELETE FROM v WHERE id = 5;\n",
     "1 row\n4 rows\n0 rows\n1\n",
     "",
     0,
     ""},
    {"-changes", {"-changes", "DB", "UPDATE v SET n = 1"}, "", "4 rows\n", "", 0, ""},
    {"INSERT of several rows",
     {"-changes", "DB",
      "INSERT INTO v VALUES (5, 'a', 1, TRUE), (6, 'b''c', NULL, FALSE) , (7,'',2,NULL); "
      "SELECT id, txt, n FROM v WHERE id > 4"},
     "",
     "3 rows\n5|a|1\n6|b'c|\n7||2\n",
     "",
     0,
     ""},
    {"INSERT of several rows is whole or nothing, inside a transaction too",
     {"DB"},
     "INSERT INTO v VALUES (5, 'a', 1, TRUE), (1, 'dup', 1, TRUE);\nSTART TRANSACTION;\n"
     "INSERT INTO v VALUES (8, 'a', 1, TRUE), (8, 'b', 1, TRUE);\nCOMMIT;\n"
     "SELECT COUNT(*) FROM v;\n",
     "4\n",
     "Error: VUZODE Engine Error # 9729",
     1,
     ""},
    {"INSERT rows of different lengths",
     {"DB", "INSERT INTO v VALUES (5, 'a', 1, TRUE), (6, 'b')"},
     "",
     "",
     "must hold as many values as the first",
     1,
     ""},
    {"control characters are escaped in list and box, exact in csv and json",
     {"-cmd", "INSERT INTO v VALUES (9, 'a\x1b[2Jb\x7f\rc\x01\td', NULL, NULL)", "DB"},
     "SELECT txt FROM v WHERE id = 9;\n.mode box\nSELECT txt FROM v WHERE id = 9;\n.mode csv\n"
     "SELECT txt FROM v WHERE id = 9;\n.mode json\nSELECT txt FROM v WHERE id = 9;\n",
     "a\\e[2Jb\\x7F\\rc\\x01\td\n"
     "┌───────────────────────┐\n"
     "│ txt                   │\n"
     "├───────────────────────┤\n"
     "│ a\\e[2Jb\\x7F\\rc\\x01\\td │\n"
     "└───────────────────────┘\n"
     "\"a\x1b[2Jb\x7f\rc\x01\td\"\r\n"
     "[{\"txt\":\"a\\u001b[2Jb\x7f\\rc\\u0001\\td\"}]\n",
     "",
     0,
     ""},
    {".separator and -separator understand \\t",
     {"-separator", "\\n", "DB"},
     "SELECT id, ok FROM v WHERE id = 1;\n.separator \\t\nSELECT id, ok FROM v WHERE id = 1;\n",
     "1\ntrue\n1\ttrue\n",
     "",
     0,
     ""},
    {".output sends results to a file and back",
     {"DB"},
     ".output DB/out.txt\nSELECT id FROM v WHERE id < 3;\n.output\nSELECT id FROM v WHERE id = "
     "4;\n",
     "4\n",
     "",
     0,
     "",
     "",
     "",
     "1\n2\n"},
    {".import - reads standard input",
     {"DB", "-cmd", ".import --csv - v", "SELECT id, txt FROM v WHERE id > 4"},
     "5,five,1,true\n6,\"six\nlines\",,\n",
     "5|five\n6|six\nlines\n",
     "",
     0,
     ""},
    {".import refuses a bad --skip",
     {"DB", ".import --csv --skip -1 DB/file.txt v"},
     "",
     "",
     "--skip takes a count of records (0 or more), not \"-1\"",
     1,
     "5,a,1,true\n"},
    {".import --skip leaves out the first records",
     {"DB", "-cmd", ".import --csv --skip 1 DB/file.txt v", "SELECT id FROM v WHERE id > 4"},
     "",
     "6\n",
     "",
     0,
     "id,txt,n,ok\n6,a,1,true\n"},
    {"leaving with a transaction open rolls it back: an error in a script",
     {"DB"},
     "START TRANSACTION;\nINSERT INTO v VALUES (5, 'x', 1, TRUE);\n",
     "",
     "Error: the shell ended with a transaction open; it was rolled back",
     1,
     "",
     "SELECT COUNT(*) FROM v",
     "4\n"},
    {".quit with a transaction open rolls it back",
     {"DB"},
     "START TRANSACTION;\nDELETE FROM v;\n.quit\nSELECT 1 FROM v;\n",
     "",
     "rolled back",
     1,
     "",
     "SELECT COUNT(*) FROM v",
     "4\n"},
    {"messages name paths with /",
     {"DB", "SELECT * FROM nosuch"},
     "",
     "",
     "/nosuch.DAT' does not exist",
     1,
     ""},
    {".blob refuses what it cannot store",
     {"DB"},
     ".blob v 1 id AAEC\n.blob v 9 txt AAEC\n.blob v 1 txt !!\n.blob v x txt AA\n",
     "",
     "holds no bytes or text",
     1,
     ""},
};

// Every occurrence is replaced, in SQL and standard input too, so case texts hold the letters DB
// only where the folder is meant. The next search starts one character after the match. For
// example, with folder /tmp/q, "x DB/a" becomes "x /tmp/q/a".
std::string Substitute(const std::string& text, const std::string& folder) {
  std::string out = text;
  for (size_t at = out.find("DB"); at != std::string::npos; at = out.find("DB", at + 1))
    out.replace(at, 2, folder);
  return out;
}

// Runs every case in kCases through the real shell and checks stdout, stderr, exit status and,
// when asked, out.txt and a follow-up query.
TEST(Vuzode, CommandLinesInputsAndOutputs) {
  for (const TCase& c : kCases) {
    // Labels each failure with the case name, since every case runs inside this one test.
    SCOPED_TRACE(c.Name);
    engine_test::TScratchFolder folder;
    // The fixture is rebuilt per case, before any file is written into the folder.
    MakeFixture(folder.Path());
    if (!c.File.empty()) WriteWhole(folder.Path() + "/file.txt", c.File);
    std::vector<std::string> args;
    for (const std::string& arg : c.Args) args.push_back(Substitute(arg, folder.Path()));
    // Standard input is substituted as well, for inputs such as ".read DB/file.txt" or ".import
    // --csv DB/file.txt v".
    const TRun run = RunShell(folder.Path(), args, Substitute(c.Input, folder.Path()));
    // Only the .timer case uses "~": its timing figures vary, so it asks just for "Run Time: real
    // " somewhere in the output.
    if (c.Out.starts_with("~")) {
      EXPECT_NE(run.Out.find(c.Out.substr(1)), std::string::npos) << run.Out;
    } else {
      EXPECT_EQ(run.Out, c.Out);
    }
    if (c.Err.empty()) {
      EXPECT_EQ(run.Err, "");
    } else {
      // Substring search, so a case can name only the stable part of an engine message, such as
      // "Error: VUZODE Engine Error # 9729".
      EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    }
    // Standard error is printed with a wrong status because it usually tells why the run ended
    // early.
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    if (!c.Written.empty()) {
      // Read after the run ends, once .output has switched back to standard output; for example,
      // the .output case expects "1\n2\n" here while "4\n" goes to the console.
      EXPECT_EQ(ReadWhole(folder.Path() + "/out.txt"), c.Written);
    }
    if (!c.After.empty()) {
      // A fresh shell checks what persisted. In the rollback cases, COUNT(*) must still be 4 after
      // an INSERT or DELETE inside an unfinished transaction.
      EXPECT_EQ(RunShell(folder.Path(), {folder.Path(), c.After}).Out, c.AfterOut);
    }
  }
}

// .schema written, run in an empty database and written again gives the same text: every
// column type, option and index flag the statements can express survives; an index mixing
// directions is written as a comment and made nowhere.
TEST(Vuzode, SchemaRecreatesTheTable) {
  // first holds the tables as created; second starts empty and receives only what .schema wrote.
  engine_test::TScratchFolder first, second;
  // One argument with several ';'-separated statements, covering every column type plus the
  // column, key and index options that .schema must write back.
  const TRun made = RunShell(
      first.Path(),
      {first.Path(),
       "CREATE TABLE w (a INTEGER NOT NULL DEFAULT 5, b VARCHAR(10) MIN 'A' CHARCASE UPPER, "
       "c MONEY, d DECIMAL(10,2), e TIMESTAMP, f MEMO, g AUTOINC, h SMALLINT, i LARGEINT, "
       "j TIME, k BYTES(4), l DATE, m BOOLEAN, n WORD, o FLOAT DESCRIPTION 'it''s', "
       "DESC NOCASE PRIMARY KEY (b, a) COMPRESS FULL TEXT INDEX (b) DESCRIPTION 'tbl'); "
       "CREATE UNIQUE INDEX ix1 ON w (h, i); CREATE DESC INDEX ix2 ON w (c) COMPRESS DUPBYTE"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  // An index with mixed directions, which only the engine can make.
  {
    // The braces end the session, directory and cursor before the next shell opens the same
    // folder; the cursor takes the table exclusively.
    TDataSession session;
    TDataDirectory& directory = session.OpenDirectory("fixture", first.Path());
    TTableDefinition definition;
    definition.Fields.push_back(engine_test::MakeField(1, "x", kFieldInteger));
    definition.Fields.push_back(engine_test::MakeField(2, "y", kFieldString, 8));
    // An empty descriptor fills the first index slot, so MIXED is not the first index of mix.
    definition.Indexes.push_back(IndexDescriptor{});
    IndexDescriptor mixed = engine_test::MakeIndexDefinition("MIXED", {1, 2}, false);
    // Marks only the second key field, y, as descending; x stays ascending, which is the mix of
    // directions SQL cannot state.
    mixed.FieldDescending[1] = true;
    definition.Indexes.push_back(mixed);
    TDataCursor cursor(directory);
    cursor.SetTableName("mix");
    cursor.SetExclusive(true);
    // Creates mix directly through the engine, outside any shell.
    cursor.CreateTable(definition, false);
  }
  const TRun schema = RunShell(first.Path(), {first.Path(), ".schema"});
  ASSERT_EQ(schema.Status, 0) << schema.Err;
  // .schema writes the mixed index as a comment line, not as a CREATE INDEX statement.
  EXPECT_NE(schema.Out.find("-- index MIXED of mix on (\"x\" ASC, \"y\" DESC) mixes directions"),
            std::string::npos)
      << schema.Out;
  WriteWhole(second.Path() + "/schema.sql", schema.Out);
  // The whole schema runs in the empty folder through .read, comment lines included.
  const TRun rerun =
      RunShell(second.Path(), {second.Path(), ".read " + second.Path() + "/schema.sql"});
  // A failure here means some statement that .schema wrote cannot be parsed or run again.
  ASSERT_EQ(rerun.Status, 0) << rerun.Err;
  const TRun again = RunShell(second.Path(), {second.Path(), ".schema"});
  // The copy has no MIXED index, so its .schema has no note about it. The expected text is the
  // first .schema output with that one line removed.
  std::string expected = schema.Out;
  const size_t note = expected.find("-- index MIXED");
  // Erases from the note to just past its newline: the length is the newline position plus 1,
  // minus note.
  expected.erase(note, expected.find('\n', note) + 1 - note);
  // Every other line must match exactly, including the CREATE TABLE for mix without the mixed
  // index.
  EXPECT_EQ(again.Out, expected);
}

}  // namespace
}  // namespace vuzode_test

// The shell as a client of the database server: the real vuzode-server on a free port of
// 127.0.0.1 and the shell run against vuzode://kim@127.0.0.1:PORT/data, one run per step, the
// steps building on each other's tables. Each step checks the exit status, parts of the output
// and of the error text, and that the password shows nowhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/app/vuzode_support.h"
#include "tests/db/engine/remote/server_process.h"

namespace {

using vuzode_test::RunShell;

TEST(VuzodeRemote, StatementsAndCommandsRunOnTheServer) {
  engine_test::TScratchFolder served, local;
  remote_test::TServerProcess server(served.Path());
  const std::string url = "vuzode://kim@127.0.0.1:" + std::to_string(server.Port()) + "/data";
  vuzode_test::WriteWhole(local.Path() + "/people.csv", "2,Ben\n3,Chie\n");
  const char* kSchema =
      "CREATE TABLE \"people\" (\n  \"id\" INTEGER,\n  \"name\" VARCHAR(20)\n);\n"
      "-- the indexes of a table on a server are not shown\n";
  const char* kInsert = "INSERT INTO \"people\" ([id], [name]) VALUES ";
  const struct {
    const char* Name;
    const char* Password;
    std::string Script;
    std::string Out;  // the whole output
    const char* Err;  // expected in the error text ("": none)
    int Status;
  } steps[] = {
      {"create, insert, select", "secret",
       "CREATE TABLE people (id INTEGER, name VARCHAR(20), PRIMARY KEY (id));\n"
       "INSERT INTO people VALUES (1, 'Aiko');\nSELECT name FROM people;\n",
       "Aiko\n", "", 0},
      {".tables lists the server's tables", "secret", ".tables\n", "people\n", "", 0},
      {".schema from the remote cursor's fields", "secret", ".schema PEOPLE\n", kSchema, "", 0},
      {".import appends through the server", "secret",
       ".import --csv " + local.Path() +
           "/people.csv people\n"
           "SELECT COUNT(*) FROM people;\n",
       "3\n", "", 0},
      {".dump reads the records", "secret", ".dump people\n",
       std::string(kSchema) + kInsert + "(1, 'Aiko');\n" + kInsert + "(2, 'Ben');\n" + kInsert +
           "(3, 'Chie');\n",
       "", 0},
      {"a server's error reads like a local one", "secret", "SELECT * FROM nosuch;\n", "",
       "Error: ", 1},
      {".check is refused", "secret", ".check people\n", "",
       "Error: .check is not available on a remote database", 1},
      {"a wrong password ends the shell", "sesame", "SELECT 1;\n", "",
       "the login information provided is invalid", 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    setenv("VUZODE_PASSWORD", step.Password, 1);
    const vuzode_test::TRun run = RunShell(local.Path(), {url}, step.Script);
    EXPECT_EQ(run.Status, step.Status) << run.Err;
    EXPECT_EQ(run.Out, step.Out);
    if (*step.Err == '\0') {
      EXPECT_EQ(run.Err, "");
    } else {
      EXPECT_NE(run.Err.find(step.Err), std::string::npos) << run.Err;
    }
    for (const std::string& text : {run.Out, run.Err})
      EXPECT_EQ(text.find(step.Password), std::string::npos) << text;
  }
  // A malformed location is a bad command line.
  const vuzode_test::TRun bad = RunShell(local.Path(), {url + "/more"}, "");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("vuzode://USER@HOST[:PORT]/DATABASE"), std::string::npos) << bad.Err;
  unsetenv("VUZODE_PASSWORD");
  // The table lives in the server's folder, not in the shell's.
  EXPECT_TRUE(std::filesystem::exists(served.Path() + "/people.DAT"));
  EXPECT_FALSE(std::filesystem::exists(local.Path() + "/people.DAT"));
}

}  // namespace

// The game's data module: its components as stored, a life that starts no session and touches
// no file, and its query over the table "kazu" of the folder "data" in the working directory,
// present or missing.
#include "db/components/data_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/components/database.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "tests/db/components/data_set_fixture.h"

namespace {

using pebrio::TDataModule1;

class DataModuleTest : public ComponentTest {};

TEST_F(DataModuleTest, ComponentsAsStoredAndNeverOpened) {
  {
    TDataModule1 module;
    EXPECT_FALSE(module.Loading());
    ASSERT_EQ(module.ComponentCount(), 2);
    EXPECT_EQ(module.DataSource1->Name(), "DataSource1");
    EXPECT_EQ(module.DataSource1->DataSet(), nullptr);
    const TVUZODEQuery& q = *module.VUZODEQuery1;
    EXPECT_EQ(q.Name(), "VUZODEQuery1");
    EXPECT_EQ(q.DatabaseName(), "data");
    EXPECT_EQ(q.SessionName(), "");
    EXPECT_EQ(q.SQL(), std::vector<std::string>{"select * from kazu"});
    EXPECT_EQ(q.Text(), "select * from kazu");
    EXPECT_TRUE(q.RequestLive());
    EXPECT_EQ(q.MaxRowCount(), -1);
    EXPECT_FALSE(q.AutoDisplayLabels);
    EXPECT_FALSE(q.CopyOnAppend);
    EXPECT_EQ(q.EngineVersion(), "3.30");
    EXPECT_EQ(q.Params().Count(), 0);
    EXPECT_EQ(q.DataSource(), nullptr);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
    // Destroying it never opened: nothing raised, nothing closed, nothing started.
  }
  EXPECT_FALSE(Default().Active());
  EXPECT_TRUE(Default().Databases().empty());
  EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(DataModuleTest, QueryIsALiveEditableViewOfKazu) {
  std::filesystem::create_directory("data");
  {
    TVUZODEDatabase& database = Default().OpenDatabase("data", owner_.get());
    CreateTestTable(*database.EngineDirectory(), "kazu");
    Default().CloseDatabase(database);
  }
  TDataModule1 module(owner_.get());
  TVUZODEQuery& query = *module.VUZODEQuery1;
  query.Open();
  for (int id = 1; id <= 3; ++id) {
    query.Append();
    query.FieldByName("ID").SetValue(id);
    query.FieldByName("S").SetValue("kazu" + std::to_string(id));
    query.Post();
  }
  query.First();
  query.Next();
  query.Edit();
  query.FieldByName("S").SetValue("edited");
  query.Post();
  EXPECT_TRUE(query.CanModify());
  module.DataModuleDestroy();
  EXPECT_FALSE(query.Active());
  // Opened again, the query reads the rows back from the table.
  query.Open();
  std::vector<std::string> texts;
  for (; !query.Eof(); query.Next()) texts.push_back(query.FieldByName("S").AsString());
  EXPECT_EQ(texts, (std::vector<std::string>{"kazu1", "edited", "kazu3"}));
}

TEST_F(DataModuleTest, WithoutTheTableOpeningFailsAndLeavesNothingOpen) {
  for (const bool folder : {false, true}) {
    if (folder) std::filesystem::create_directory("data");
    TDataModule1 module(owner_.get());
    TVUZODEQuery& query = *module.VUZODEQuery1;
    try {
      query.Open();
      ADD_FAILURE() << "opened without kazu";
    } catch (const EVUZODEEngineError& error) {
      EXPECT_EQ(error.EngineCode(), VUZODE_OSENOENT) << error.what();
      EXPECT_NE(std::string(error.what()).find("kazu"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.Handle(), nullptr);
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr);
    for (int flag = 0; flag < 16; ++flag) EXPECT_FALSE(query.DBFlag(flag));
    // The temporary database "data" may stay connected (KeepConnections), with no user.
    if (TVUZODEDatabase* data = Default().FindDatabase("data", nullptr)) {
      EXPECT_TRUE(data->Temporary());
      EXPECT_EQ(data->UserCount(), 0);
    }
  }
}

}  // namespace

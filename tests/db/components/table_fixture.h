// Shared set-up of the table component tests: a table component that lets the tests reach its
// lookup cursors, and a master-detail pair made through the component's own CreateTable:
// "mast" (ID integer, primary) and "det" (ID integer, primary; M integer, the master's ID;
// V integer) with secondary indexes ByM on M and ByV on V.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/components/vuzode_table.h"
#include "platform/data/data_source.h"
#include "tests/db/components/search_fixture.h"

class TTestableTable : public TVUZODETable {
 public:
  using TVUZODETable::GetLookupCursor;
  using TVUZODETable::LookupCursorsMade;
  using TVUZODETable::TVUZODETable;
};

inline platform::TFieldDef IntegerDef(const std::string& name) {
  platform::TFieldDef def;
  def.Name = name;
  def.DataType = platform::TFieldType::ftInteger;
  return def;
}

inline platform::TIndexDef IndexDef(const std::string& name, std::vector<std::string> fields,
                                    bool primary = false) {
  platform::TIndexDef def;
  def.Name = name;
  def.Fields = std::move(fields);
  def.Primary = primary;
  def.Unique = primary;
  return def;
}

class TableTest : public SearchTest {
 protected:
  // A table component over table in database (the scratch folder when empty), owned by the
  // fixture.
  TTestableTable* MakeTable(const std::string& table, const std::string& database = "",
                            const std::string& session = "") {
    auto* t = new TTestableTable(owner_.get());
    t->SetDatabaseName(database.empty() ? folder_ : database);
    t->SetSessionName(session);
    t->SetTableName(table);
    return t;
  }
  // Creates "mast" and "det" (see above) through the component.
  void CreateMasterDetail() {
    TTestableTable& m = *MakeTable("mast");
    m.SetFieldDefs({IntegerDef("ID")});
    m.SetIndexDefs({IndexDef("", {"ID"}, true)});
    m.CreateTable();
    TTestableTable& d = *MakeTable("det");
    d.SetFieldDefs({IntegerDef("ID"), IntegerDef("M"), IntegerDef("V")});
    // The primary index given last is moved to the front.
    d.SetIndexDefs({IndexDef("ByM", {"M"}), IndexDef("ByV", {"V"}), IndexDef("", {"ID"}, true)});
    d.CreateTable();
    delete &m;
    delete &d;
  }
  // The detail of master through a data source owned by the fixture.
  void Link(TVUZODETable& detail, platform::TDataSet& master, const std::string& fields) {
    sources_.push_back(std::make_unique<platform::TDataSource>());
    sources_.back()->SetDataSet(&master);
    detail.SetMasterSource(sources_.back().get());
    detail.SetMasterFields(fields);
  }
  void TearDown() override {
    owner_.reset();
    sources_.clear();
    SearchTest::TearDown();
  }

  std::vector<std::unique_ptr<platform::TDataSource>> sources_;
};

// The IDs of set's records from the first on (the set ends after its last).
inline std::vector<int32_t> AllIds(platform::TDataSet& set) {
  std::vector<int32_t> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(ActiveId(set));
  return ids;
}

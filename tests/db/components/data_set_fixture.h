// Shared set-up of the data-set tests: a table with a field of every type the data set reads
// (ID primary key), a table data set that opens a cursor on it, and row values as variants.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/components/vuzode_db_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/table/table_check.h"
#include "platform/data/field.h"
#include "tests/db/components/component_fixture.h"

// A data set over one table of its database, as the table component will be.
class TTestTable : public TVUZODEDBDataSet {
 public:
  using TVUZODEDBDataSet::TVUZODEDBDataSet;
  std::string TableName;
  bool ReadOnly = false;

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override {
    if (TableName.empty()) return nullptr;
    auto cursor = std::make_unique<TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(TableName);
    cursor->SetReadOnly(ReadOnly);
    cursor->OpenCursor();
    return cursor;
  }
};

// The columns of the test table: name, engine type, size, subtype.
struct TColumn {
  const char* Name;
  uint8_t Type;
  uint8_t Size;
  uint8_t SubType;
  uint8_t Scale;
};
inline const std::vector<TColumn>& Columns() {
  static const std::vector<TColumn> columns = {
      {"ID", kFieldInteger, 0, 0, 0},  {"S", kFieldString, 20, 0, 0},
      {"D", kFieldDate, 0, 0, 0},      {"M", kFieldBlob, 0, kSubtypeMemo, 0},
      {"B", kFieldBoolean, 0, 0, 0},   {"SI", kFieldSmallInt, 0, 0, 0},
      {"F", kFieldFloat, 0, 0, 0},     {"C", kFieldFloat, 0, kSubtypeMoney, 0},
      {"N", kFieldBcd, 0, 0, 2},       {"BY", kFieldBytes, 4, 0, 0},
      {"T", kFieldTime, 0, 0, 0},      {"TS", kFieldTimestamp, 0, 0, 0},
      {"W", kFieldWord, 0, 0, 0},      {"I32", kFieldInt32, 0, 0, 0},
      {"VB", kFieldVarBytes, 6, 0, 0}, {"L", kFieldLargeInt, 0, 0, 0},
  };
  return columns;
}

// Creates table name in directory with Columns() and a primary index on ID.
inline void CreateTestTable(TDataDirectory& directory, const std::string& name) {
  TTableDefinition definition;
  uint16_t number = 1;
  for (const TColumn& c : Columns()) {
    FieldDescriptor f;
    f.FieldNumber = number++;
    f.Name = c.Name;
    f.Type = c.Type;
    f.Size = c.Size;
    f.SubType = c.SubType;
    f.Scale = c.Scale;
    definition.Fields.push_back(f);
  }
  IndexDescriptor primary;
  primary.Unique = true;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  definition.Indexes.push_back(primary);
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, false);
}

using platform::TVariant;

// One row: a value per column, in Columns() order.
using TRow = std::vector<TVariant>;

// A random value of column c (null about one time in five, never for ID).
inline TVariant RandomValue(std::mt19937& random, const TColumn& c) {
  if (std::uniform_int_distribution<int>(0, 4)(random) == 0) return TVariant();
  auto between = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  auto text = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + between(0, 25));
    return s;
  };
  auto bytes = [&](size_t length) {
    platform::TBytes b;
    for (size_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>(between(0, 255)));
    return b;
  };
  const std::string name = c.Name;
  if (name == "S") return TVariant(text(static_cast<size_t>(between(1, 20))));
  if (name == "D") return TVariant(platform::TDateValue{static_cast<int32_t>(between(1, 800000))});
  if (name == "M") return TVariant(text(static_cast<size_t>(between(1, 700))));
  if (name == "B") return TVariant(between(0, 1) == 1);
  if (name == "SI") return TVariant(between(-32768, 32767));
  if (name == "F") return TVariant(static_cast<double>(between(-1000000, 1000000)) / 8);
  if (name == "C") return TVariant(static_cast<double>(between(-100000, 100000)) / 4);
  if (name == "N") return TVariant(platform::TBcd{between(-999999, 999999) * 100});
  if (name == "BY") return TVariant(bytes(4));
  if (name == "T")
    return TVariant(platform::TTimeValue{static_cast<int32_t>(between(0, 86399999))});
  if (name == "TS")
    return TVariant(platform::TTimestampValue{static_cast<double>(between(86400000, 6.9e13))});
  if (name == "W") return TVariant(between(0, 65535));
  if (name == "I32") return TVariant(between(INT32_MIN, INT32_MAX));
  if (name == "VB") return TVariant(bytes(6));
  if (name == "L") return TVariant(between(INT64_MIN / 2, INT64_MAX / 2));
  return TVariant();
}

// Writes row into the data set's fields (in edit or insert state).
inline void WriteRow(platform::TDataSet& set, const TRow& row) {
  for (size_t i = 0; i < Columns().size(); ++i) set.FieldByName(Columns()[i].Name).SetValue(row[i]);
}

// The data set's active record as a row.
inline TRow ReadRow(platform::TDataSet& set) {
  TRow row;
  for (const TColumn& c : Columns()) row.push_back(set.FieldByName(c.Name).Value());
  return row;
}

inline std::string RowText(const TRow& row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) {
    text +=
        std::string(Columns()[i].Name) + "=" + (row[i].IsNull() ? "null" : row[i].AsString()) + " ";
  }
  return text;
}

// The fixture: a database over the scratch folder holding table "items".
class DataSetTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    TVUZODEDatabase& database = Default().OpenDatabase(folder_, owner_.get());
    CreateTestTable(*database.EngineDirectory(), "items");
    Default().CloseDatabase(database);
  }
  // A data set over "items" in session (the default one when empty), owned by the fixture.
  TTestTable* MakeTable(const std::string& session = "") {
    auto* table = new TTestTable(owner_.get());
    table->SetDatabaseName(folder_);
    table->SetSessionName(session);
    table->TableName = "items";
    return table;
  }
  // CheckTable's findings on "items" through a fresh cursor of set's database.
  std::vector<std::string> CheckItems(TTestTable& set) {
    TDataCursor cursor(*set.Database()->EngineDirectory());
    cursor.SetTableName("items");
    cursor.OpenCursor();
    return CheckTable(*cursor.Table());
  }
};

// Shared set-up of the searching, filter and range tests: a small table "loc" (ID integer with
// the primary index, S and T strings of 8, N integer) with secondary indexes on S (ByS), on S
// without regard to case (BySci), on S then N (BySN) and on N (ByN), and a data set over it that
// opens on a chosen index, can supply lookup cursors and lets the tests reach its ranges.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/db/components/data_set_fixture.h"

// One row of "loc"; a missing value is null.
struct TLocRow {
  int32_t Id = 0;
  std::optional<std::string> S, T;
  std::optional<int32_t> N;
};

inline void CreateLocTable(TDataDirectory& directory, const std::string& name) {
  TTableDefinition definition;
  const std::vector<std::pair<const char*, uint8_t>> fields = {
      {"ID", kFieldInteger}, {"S", kFieldString}, {"T", kFieldString}, {"N", kFieldInteger}};
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDescriptor f;
    f.FieldNumber = static_cast<uint16_t>(i + 1);
    f.Name = fields[i].first;
    f.Type = fields[i].second;
    f.Size = f.Type == kFieldString ? 8 : 0;
    definition.Fields.push_back(f);
  }
  auto index = [&](const char* indexName, std::vector<uint16_t> numbers, bool unique,
                   bool caseInsensitive) {
    IndexDescriptor d;
    d.Name = indexName;
    d.Unique = unique;
    d.CaseInsensitive = caseInsensitive;
    d.FieldCount = static_cast<uint8_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) d.FieldNumbers[i] = numbers[i];
    definition.Indexes.push_back(d);
  };
  index("", {1}, true, false);
  index("ByS", {2}, false, false);
  index("BySci", {2}, false, true);
  index("BySN", {2, 4}, false, false);
  index("ByN", {4}, false, false);
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, true);
}

// The data set under test: opens on IndexName; with UseLookup, a lookup cursor on the index
// that leads with the key fields (a clone of its cursor, kept while the fields stay the same).
class TSearchTable : public TTestTable {
 public:
  using TTestTable::TTestTable;
  using TVUZODEDataSet::ApplyRange;
  using TVUZODEDataSet::BeginKeyEdit;
  using TVUZODEDataSet::CancelRange;
  using TVUZODEDataSet::IndexField;
  using TVUZODEDataSet::KeyBuffer;
  using TVUZODEDataSet::SetRangeKeys;

  std::string IndexName;
  bool UseLookup = false;
  int LookupRequests = 0;
  int RangeResets = 0;
  std::vector<std::string> Reported;  // messages InternalHandleException saw
  bool RaiseReported = false;         // pass them on instead

  // The index a lookup cursor for keyFields uses; empty when none serves.
  static std::string LookupIndex(const std::string& keyFields, bool caseInsensitive) {
    if (keyFields == "S") return caseInsensitive ? "BySci" : "ByS";
    if (keyFields == "S;N" && !caseInsensitive) return "BySN";
    if (keyFields == "N") return "ByN";
    return "";
  }

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override {
    std::unique_ptr<TDataCursor> cursor = TTestTable::CreateHandle();
    if (cursor != nullptr && !IndexName.empty()) cursor->SetIndexName(IndexName);
    return cursor;
  }
  void DestroyHandle() override {
    lookup_.reset();
    lookup_fields_.clear();
    TTestTable::DestroyHandle();
  }
  TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive) override {
    ++LookupRequests;
    const std::string index = LookupIndex(keyFields, caseInsensitive);
    if (!UseLookup || index.empty()) return nullptr;
    const std::string key = keyFields + (caseInsensitive ? "/ci" : "/cs");
    if (lookup_ == nullptr || lookup_fields_ != key) {
      lookup_ = Handle()->CloneCursor();
      lookup_->SetIndexName(index);
      lookup_fields_ = key;
    }
    return lookup_.get();
  }
  void ResetCursorRange() override { ++RangeResets; }
  void InternalHandleException() override {
    try {
      throw;
    } catch (const std::exception& e) {
      Reported.push_back(e.what());
      if (RaiseReported) throw;
    }
  }

 private:
  std::unique_ptr<TDataCursor> lookup_;
  std::string lookup_fields_;
};

// The fixture: the database over the scratch folder with "loc" filled from rows.
class SearchTest : public ComponentTest {
 protected:
  void Fill(const std::vector<TLocRow>& rows) {
    TVUZODEDatabase& database = Default().OpenDatabase(folder_, owner_.get());
    CreateLocTable(*database.EngineDirectory(), "loc");
    Default().CloseDatabase(database);
    TSearchTable& set = *MakeSet();
    set.Open();
    for (const TLocRow& row : rows) {
      set.Append();
      set.FieldByName("ID").SetValue(TVariant(row.Id));
      if (row.S) set.FieldByName("S").SetValue(TVariant(*row.S));
      if (row.T) set.FieldByName("T").SetValue(TVariant(*row.T));
      if (row.N) set.FieldByName("N").SetValue(TVariant(*row.N));
      set.Post();
    }
    set.Close();
  }
  TSearchTable* MakeSet(const std::string& index = "") {
    auto* set = new TSearchTable(owner_.get());
    set->SetDatabaseName(folder_);
    set->TableName = "loc";
    set->IndexName = index;
    return set;
  }
};

inline int32_t ActiveId(platform::TDataSet& set) {
  return static_cast<int32_t>(set.FieldByName("ID").AsInteger());
}

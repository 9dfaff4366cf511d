// What the parts of bench_components share: the scratch folder's engine session with its cache
// budget, and the parts themselves, each run in turn by main (bench_components.cpp). A part
// prints its own lines and hands its ratios to AddRatio; main prints them all last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"

class TDataDirectory;

namespace bench {

// A data set over one table of a directory, as the table component gives one.
class TBenchDataSet : public TVUZODEDataSet {
 public:
  TBenchDataSet(TDataDirectory& directory, std::string table)
      : TVUZODEDataSet(nullptr), directory_(directory), table_(std::move(table)) {}
  ~TBenchDataSet() override { Close(); }

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override {
    auto cursor = std::make_unique<TDataCursor>(directory_);
    cursor->SetTableName(table_);
    cursor->OpenCursor();
    return cursor;
  }

 private:
  TDataDirectory& directory_;
  std::string table_;
};

// The cache budget of every side: our session's data and index figures, and SQLite's
// cache_size (their sum).
inline constexpr uint32_t kComponentsDataCacheBytes = 64u << 20;
inline constexpr uint32_t kComponentsIndexCacheBytes = 32u << 20;

// One million records walked through a data set, a cursor and Qt's QSqlQuery
// (bench_components.cpp): ratio dataset_walk_vs_cursor, ratio dataset_walk_vs_qsqlquery.
void RunWalkBench(TDataDirectory& directory, const std::filesystem::path& folder);
// 1 MiB written and read back through a BLOB stream and through the cursor's BLOB calls
// (bench_components_blobs.cpp): ratio blob_stream_vs_cursor.
void RunBlobStreamBench(TDataDirectory& directory);
// A data set's Locate on an indexed field against the cursor's FindKey, through the default
// session in a folder of its own (bench_components_locate.cpp): ratio
// locate_indexed_vs_findkey.
void RunLocateBench();
// QSqlQuery through QVUZODE against QSqlQuery through QSQLITE over the walk benchmark's
// tables in folder (bench_components_qsql.cpp): ratio qsqlquery_vuzode_vs_sqlite.
void RunQSqlDriverBench(const std::filesystem::path& folder);

// Keeps a ratio line for the end: every part's ratio lines are printed last, together.
void AddRatio(const std::string& name, double value);

}  // namespace bench

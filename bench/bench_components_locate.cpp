// A data set's Locate on an indexed field against the raw cursor's FindKey. A table of 200,000
// records (K integer with a unique primary index, S a 20-character string) is filled through a
// cursor in one transaction; a data set opens it on the primary index, through the default
// session and a database component as an application would.
//
// Timed, three rounds, the best counting, 100,000 random keys on each side, the found record's
// K and S read on both:
//   locate   TVUZODEDataSet::Locate("K", {k}), then the fields' values;
//   findkey  TDataCursor::FindKey with a record holding k, output into a buffer, then the
//            values from the record image.
// The last line is the ratio of the two: what the data set layer costs over the cursor.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_components.h"
#include "db/components/session.h"
#include "db/components/session_list.h"
#include "db/components/vuzode_db_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "platform/component/component.h"

namespace {

constexpr int32_t kRecords = 200000;
constexpr int kLookups = 100000;
constexpr int kRounds = 3;
constexpr const char* kTable = "LOCATES";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& folder) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::exit(1);
}

std::string TextOf(int32_t k) {
  std::string s = "row " + std::to_string(k);
  s.resize(20, '.');
  return s;
}

// The data set over the table, as the table component will open it.
class TBenchTable : public TVUZODEDBDataSet {
 public:
  using TVUZODEDBDataSet::TVUZODEDBDataSet;

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override {
    auto cursor = std::make_unique<TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(kTable);
    cursor->OpenCursor();
    return cursor;
  }
};

void Fill(TDataDirectory& directory) {
  TTableDefinition definition;
  FieldDescriptor k, s;
  k.FieldNumber = 1;
  k.Name = "K";
  k.Type = kFieldInteger;
  s.FieldNumber = 2;
  s.Name = "S";
  s.Type = kFieldString;
  s.Size = 20;
  definition.Fields = {k, s};
  IndexDescriptor primary;
  primary.Unique = true;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  definition.Indexes.push_back(primary);
  TDataCursor cursor(directory);
  cursor.SetTableName(kTable);
  cursor.SetExclusive(true);
  cursor.CreateTable(definition, true);
  cursor.SetExclusive(false);
  cursor.OpenCursor();
  const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
  std::vector<uint8_t> record(cursor.RecordSize());
  const TRecordImage image(record.data(), record.size());
  directory.StartTransaction();
  for (int32_t key = 1; key <= kRecords; ++key) {
    std::fill(record.begin(), record.end(), uint8_t{0});
    SetFieldInteger(image, fields[0], key);
    SetFieldString(image, fields[1], TextOf(key));
    cursor.AppendRecord(record.data(), false);
  }
  directory.Commit();
  cursor.CloseCursor();
}

}  // namespace

namespace bench {

void RunLocateBench() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pebrio_bench_locate_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::mt19937 random(20261213u);
  std::vector<int32_t> probes(kLookups);
  for (int32_t& k : probes) k = static_cast<int32_t>(1 + random() % kRecords);

  double locate = 1e9, findKey = 1e9;
  int64_t locateSum = 0, findKeySum = 0;
  try {
    auto owner = std::make_unique<platform::TComponent>(nullptr);
    TVUZODESession& session = *Sessions().DefaultSession();
    TVUZODEDatabase& database = session.OpenDatabase(folder.string(), owner.get());
    Fill(*database.EngineDirectory());
    auto* set = new TBenchTable(owner.get());
    set->SetDatabaseName(folder.string());
    set->Open();
    platform::TField& kField = set->FieldByName("K");
    platform::TField& sField = set->FieldByName("S");

    TDataCursor cursor(*database.EngineDirectory());
    cursor.SetTableName(kTable);
    cursor.OpenCursor();
    const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
    std::vector<uint8_t> buffer(cursor.RecordSize()), probe(cursor.RecordSize(), 0);
    const TConstRecordImage image(buffer.data(), buffer.size());
    std::string text;

    for (int round = 0; round < kRounds; ++round) {
      int64_t sum = 0;
      auto start = Clock::now();
      for (int32_t k : probes) {
        if (!set->Locate("K", {platform::TVariant(k)}, {})) Fail("locate missed", folder);
        sum += kField.AsInteger() + static_cast<int64_t>(sField.AsString().size());
      }
      locate = std::min(locate, Seconds(start));
      locateSum = sum;

      sum = 0;
      start = Clock::now();
      for (int32_t k : probes) {
        SetFieldInteger(TRecordImage(probe.data(), probe.size()), fields[0], k);
        if (!cursor.FindKey(probe.data(), false, buffer.data(), 0, false, 0)) {
          Fail("findkey missed", folder);
        }
        int64_t value = 0;
        GetFieldInteger(image, fields[0], value);
        GetFieldString(image, fields[1], text);
        sum += value + static_cast<int64_t>(text.size());
      }
      findKey = std::min(findKey, Seconds(start));
      findKeySum = sum;
    }
    cursor.CloseCursor();
    set->Close();
    owner.reset();
    session.Close();
  } catch (const EVUZODEEngineError& e) {
    Fail(std::string("engine error: ") + e.what(), folder);
  } catch (const std::exception& e) {
    Fail(std::string("error: ") + e.what(), folder);
  }
  std::filesystem::remove_all(folder);
  if (locateSum != findKeySum) {
    std::fprintf(stderr, "the two sides read different rows\n");
    std::exit(1);
  }
  std::printf("locate: %d lookups in %.3f s (%.2f us each)\n", kLookups, locate,
              locate * 1e6 / kLookups);
  std::printf("findkey: %d lookups in %.3f s (%.2f us each)\n", kLookups, findKey,
              findKey * 1e6 / kLookups);
  AddRatio("locate_indexed_vs_findkey", locate / findKey);
}

}  // namespace bench

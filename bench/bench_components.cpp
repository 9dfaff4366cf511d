// Data sets against the cursor beneath them and against Qt's QSqlQuery; main runs every part
// and prints all their ratio lines last. A table of one million
// records (K integer with a unique primary index, A integer, S a 20-character string, F float)
// is built once through a cursor in one transaction; the same rows go once into an SQLite file
// (k INTEGER PRIMARY KEY, a INTEGER, s TEXT, f REAL) in the same folder.
//
// Each run walks every record in key order and reads every field, each side opening afresh and
// closing after its walk (the files stay in the operating system's cache; one untimed walk per
// side comes first):
//   data set   Open, then First/Next until Eof, each field's Value() read as its type;
//   cursor     OpenCursor, SetToBegin, GetNextRecord until VUZODE_EOF, each field read from the
//              record image;
//   qsqlquery  a QSQLITE connection opened, a forward-only QSqlQuery of
//              SELECT k, a, s, f FROM t ORDER BY k (its plan checked to scan without sorting),
//              each value() read as its type, the connection closed.
// Every side reads the same values (summed and compared). Cache budgets are equal: our
// session's data and index figures, SQLite's cache_size their sum. The runs alternate the
// sides; the median of kRuns counts.
#include "bench/bench_components.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_rows.h"
#include "bench/bench_support.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/field_value.h"
#include "platform/data/field.h"

namespace bench {
namespace {

constexpr int32_t kRecords = 1000000;
constexpr int kRuns = 5;
constexpr size_t kStringLength = bench::kRowStringLength;
constexpr const char* kTable = "WALK";

using bench::RowOf;
using bench::TRow;

// What a walk read, summed so the sides can be compared.
struct TSum {
  int64_t Count = 0;
  int64_t Integers = 0;
  uint64_t Letters = 0;
  double Floats = 0;
  bool operator==(const TSum&) const = default;
  void AddNumbers(int64_t k, int64_t a, double f) {
    ++Count;
    Integers += k * 3 + a;
    Floats += f;
  }
  void AddText(const char* s, size_t length) {
    for (size_t i = 0; i < length; ++i) Letters += static_cast<uint8_t>(s[i]) * (i + 1);
  }
  void AddText(const QChar* s, size_t length) {
    for (size_t i = 0; i < length; ++i) Letters += s[i].unicode() * (i + 1);
  }
};

TTableDefinition Definition() {
  TTableDefinition d;
  d.Fields = {bench::Field(1, "K", kFieldInteger, 0), bench::Field(2, "A", kFieldInteger, 0),
              bench::Field(3, "S", kFieldString, kStringLength),
              bench::Field(4, "F", kFieldFloat, 0)};
  IndexDescriptor primary;
  primary.Unique = true;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  d.Indexes.push_back(primary);
  return d;
}

void BuildOurs(TDataDirectory& directory) {
  TDataCursor cursor(directory);
  cursor.SetTableName(kTable);
  cursor.SetExclusive(true);
  cursor.CreateTable(Definition(), true);
  cursor.SetExclusive(false);
  cursor.OpenCursor();
  const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
  std::vector<uint8_t> record(cursor.RecordSize());
  const TRecordImage image(record.data(), record.size());
  directory.StartTransaction();
  for (int32_t k = 1; k <= kRecords; ++k) {
    const TRow row = RowOf(k);
    std::fill(record.begin(), record.end(), uint8_t{0});
    SetFieldInteger(image, fields[0], row.K);
    SetFieldInteger(image, fields[1], row.A);
    SetFieldString(image, fields[2], std::string_view(row.S, kStringLength));
    SetFieldFloat(image, fields[3], row.F);
    cursor.AppendRecord(record.data(), false);
  }
  directory.Commit();
  cursor.CloseCursor();
}

void BuildSqlite(const std::string& file) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  Check(sqlite3_exec(db,
                     "PRAGMA synchronous=OFF; CREATE TABLE t(k INTEGER PRIMARY KEY, a INTEGER, "
                     "s TEXT, f REAL); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr), db,
        "prepare");
  for (int32_t k = 1; k <= kRecords; ++k) {
    const TRow row = RowOf(k);
    sqlite3_bind_int64(insert, 1, row.K);
    sqlite3_bind_int64(insert, 2, row.A);
    sqlite3_bind_text(insert, 3, row.S, static_cast<int>(kStringLength), SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, row.F);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

double WalkDataSet(TDataDirectory& directory, TSum& sum) {
  const auto start = Clock::now();
  TBenchDataSet set(directory, kTable);
  set.Open();
  const platform::TField& k = set.FieldByName("K");
  const platform::TField& a = set.FieldByName("A");
  const platform::TField& s = set.FieldByName("S");
  const platform::TField& f = set.FieldByName("F");
  for (set.First(); !set.Eof(); set.Next()) {
    sum.AddNumbers(k.Value().AsInteger(), a.Value().AsInteger(), f.Value().AsFloat());
    const std::string text = s.Value().AsString();
    sum.AddText(text.data(), text.size());
  }
  set.Close();
  return Seconds(start);
}

double WalkCursor(TDataDirectory& directory, TSum& sum) {
  const auto start = Clock::now();
  TDataCursor cursor(directory);
  cursor.SetTableName(kTable);
  cursor.OpenCursor();
  const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
  std::vector<uint8_t> buffer(cursor.RecordSize());
  const TConstRecordImage image(buffer.data(), buffer.size());
  std::string s;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    int64_t k = 0, a = 0;
    double f = 0;
    GetFieldInteger(image, fields[0], k);
    GetFieldInteger(image, fields[1], a);
    GetFieldString(image, fields[2], s);
    GetFieldFloat(image, fields[3], f);
    sum.AddNumbers(k, a, f);
    sum.AddText(s.data(), s.size());
  }
  cursor.CloseCursor();
  return Seconds(start);
}

constexpr const char* kWalkSql = "SELECT k, a, s, f FROM t ORDER BY k";

void CheckPlan(const std::string& file) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  sqlite3_stmt* plan = nullptr;
  Check(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + kWalkSql).c_str(), -1, &plan,
                           nullptr),
        db, "plan");
  std::string lines;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    lines += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    lines += "; ";
  }
  sqlite3_finalize(plan);
  sqlite3_close(db);
  std::printf("sqlite plan of %s: %s\n", kWalkSql, lines.c_str());
  if (lines.find("SCAN") == std::string::npos || lines.find("TEMP B-TREE") != std::string::npos) {
    Fail("sqlite does not scan t in key order");
  }
}

double WalkQSqlQuery(const std::string& file, TSum& sum) {
  const QString connection = QStringLiteral("walk");
  double time = 0;
  {
    const auto start = Clock::now();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QString::fromStdString(file));
    if (!db.open()) Fail("QSQLITE open: " + db.lastError().text().toStdString());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString cache = QStringLiteral("PRAGMA cache_size=-%1")
                              .arg((kComponentsDataCacheBytes + kComponentsIndexCacheBytes) / 1024);
    if (!query.exec(cache)) Fail("QSQLITE pragma: " + query.lastError().text().toStdString());
    if (!query.exec(QString::fromLatin1(kWalkSql))) {
      Fail("QSQLITE select: " + query.lastError().text().toStdString());
    }
    while (query.next()) {
      sum.AddNumbers(query.value(0).toLongLong(), query.value(1).toLongLong(),
                     query.value(3).toDouble());
      const QString text = query.value(2).toString();
      sum.AddText(text.constData(), static_cast<size_t>(text.size()));
    }
    query.finish();
    db.close();
    time = Seconds(start);
  }
  QSqlDatabase::removeDatabase(connection);
  return time;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

void RunWalkBench(TDataDirectory& directory, const std::filesystem::path& folder) {
  const std::string sqliteFile = (folder / "walk.sqlite").string();
  BuildOurs(directory);
  BuildSqlite(sqliteFile);
  CheckPlan(sqliteFile);

  TSum warmSet, warmCursor, warmQuery;
  WalkDataSet(directory, warmSet);
  WalkCursor(directory, warmCursor);
  WalkQSqlQuery(sqliteFile, warmQuery);
  if (warmSet.Count != kRecords || !(warmSet == warmCursor) || !(warmSet == warmQuery)) {
    Fail("the walks read different rows");
  }

  std::vector<double> set, cursor, query;
  for (int run = 0; run < kRuns; ++run) {
    TSum a, b, c;
    set.push_back(WalkDataSet(directory, a));
    cursor.push_back(WalkCursor(directory, b));
    query.push_back(WalkQSqlQuery(sqliteFile, c));
    if (!(a == warmSet) || !(b == warmSet) || !(c == warmSet)) Fail("a walk read other rows");
  }
  const double setTime = Median(set), cursorTime = Median(cursor), queryTime = Median(query);
  std::printf("walk of %d records, every field read (median of %d runs):\n", kRecords, kRuns);
  std::printf("data set %.3f s, cursor %.3f s, qsqlquery %.3f s\n", setTime, cursorTime, queryTime);
  AddRatio("dataset_walk_vs_cursor", setTime / cursorTime);
  AddRatio("dataset_walk_vs_qsqlquery", setTime / queryTime);
}

namespace {

std::vector<std::pair<std::string, double>>& Ratios() {
  static std::vector<std::pair<std::string, double>> ratios;
  return ratios;
}

}  // namespace

void AddRatio(const std::string& name, double value) {
  Ratios().emplace_back(name, value);
}

}  // namespace bench

int main(int argc, char** argv) {
  // The QSQLITE driver is a plugin; the application object lets Qt find its plugins.
  QCoreApplication application(argc, argv);
  const std::filesystem::path folder = bench::MakeScratchFolder("pebrio_bench_components");
  try {
    TDataSession session;
    session.SetBufferSettings(
        bench::kComponentsDataCacheBytes, bench::kComponentsDataCacheBytes / 32,
        bench::kComponentsIndexCacheBytes, kDefaultBlobCacheBytes, kDefaultMaxCachedBlocks);
    TDataDirectory& directory = session.OpenDirectory("bench", folder.string());
    std::printf("cache budget: ours data %u + index %u bytes, sqlite %u bytes\n",
                bench::kComponentsDataCacheBytes, bench::kComponentsIndexCacheBytes,
                bench::kComponentsDataCacheBytes + bench::kComponentsIndexCacheBytes);
    bench::RunWalkBench(directory, folder);
    bench::RunQSqlDriverBench(folder);
    bench::RunBlobStreamBench(directory);
  } catch (const EVUZODEEngineError& e) {
    std::fprintf(stderr, "engine error %u: %s\n", e.EngineCode(), e.what());
    bench::Fail("the engine failed");
  } catch (const std::exception& e) {
    bench::Fail(std::string("failed: ") + e.what());
  }
  std::filesystem::remove_all(folder);
  bench::RunLocateBench();
  for (const auto& [name, value] : bench::Ratios())
    std::printf("ratio %s %.3f\n", name.c_str(), value);
  return 0;
}

// QSqlQuery through the QVUZODE driver against QSqlQuery through QSQLITE, over the million
// records the walk benchmark built (bench_components.cpp): our table WALK in the scratch
// folder and SQLite's t in walk.sqlite beside it. Each run opens a connection, walks
//   SELECT K, A, S, F FROM WALK ORDER BY K     (QVUZODE, served by the primary index)
//   SELECT k, a, s, f FROM t ORDER BY k        (QSQLITE, a scan of its rowid table)
// with a forward-only QSqlQuery, reads every value as its type, and closes the connection.
// Equal cache budgets: VUZODE_CACHE_MIB gives our session the walk benchmark's data and index
// figures (a quarter and an eighth of it), SQLite's cache_size is their sum. The sides
// alternate; the median of kRuns counts. Ratio qsqlquery_vuzode_vs_sqlite.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_components.h"
#include "bench/bench_support.h"
#include "db/components/qt_sql/vuzode_sql_driver.h"

namespace bench {
namespace {

constexpr int kRuns = 3;

struct TWalkSum {
  int64_t Count = 0;
  int64_t Integers = 0;
  uint64_t Letters = 0;
  double Floats = 0;
  bool operator==(const TWalkSum&) const = default;
};

// Walks sql on a new connection of driver to database; answers the seconds it took.
double Walk(const QString& driver, const QString& database, const QString& options,
            const QString& pragma, const QString& sql, TWalkSum& sum) {
  const QString connection = QStringLiteral("qsql_walk");
  double time = 0;
  {
    const auto start = Clock::now();
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
    db.setDatabaseName(database);
    db.setConnectOptions(options);
    if (!db.open()) Fail(driver.toStdString() + " open: " + db.lastError().text().toStdString());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!pragma.isEmpty() && !query.exec(pragma))
      Fail(driver.toStdString() + " pragma: " + query.lastError().text().toStdString());
    if (!query.exec(sql))
      Fail(driver.toStdString() + " select: " + query.lastError().text().toStdString());
    while (query.next()) {
      ++sum.Count;
      sum.Integers += query.value(0).toLongLong() * 3 + query.value(1).toLongLong();
      sum.Floats += query.value(3).toDouble();
      const QString text = query.value(2).toString();
      for (qsizetype i = 0; i < text.size(); ++i)
        sum.Letters += text[i].unicode() * static_cast<uint64_t>(i + 1);
    }
    if (query.lastError().isValid())
      Fail(driver.toStdString() + " walk: " + query.lastError().text().toStdString());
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

void RunQSqlDriverBench(const std::filesystem::path& folder) {
  TVUZODESqlDriver::Register();
  const QString ours = QString::fromStdString(folder.string());
  const QString sqlite = QString::fromStdString((folder / "walk.sqlite").string());
  const uint32_t budget = kComponentsDataCacheBytes + kComponentsIndexCacheBytes;
  const QString options =
      QStringLiteral("VUZODE_CACHE_MIB=%1").arg(kComponentsDataCacheBytes * 4 >> 20);
  const QString pragma = QStringLiteral("PRAGMA cache_size=-%1").arg(budget / 1024);
  const QString ourSql = QStringLiteral("SELECT K, A, S, F FROM WALK ORDER BY K");
  const QString sqliteSql = QStringLiteral("SELECT k, a, s, f FROM t ORDER BY k");
  const QString vuzode = QStringLiteral("QVUZODE"), qsqlite = QStringLiteral("QSQLITE");

  TWalkSum warmOurs, warmSqlite;
  Walk(vuzode, ours, options, QString(), ourSql, warmOurs);
  Walk(qsqlite, sqlite, QString(), pragma, sqliteSql, warmSqlite);
  if (warmOurs.Count == 0 || !(warmOurs == warmSqlite))
    Fail("the QSqlQuery walks read different rows");
  std::vector<double> ourTimes, sqliteTimes;
  for (int run = 0; run < kRuns; ++run) {
    TWalkSum a, b;
    ourTimes.push_back(Walk(vuzode, ours, options, QString(), ourSql, a));
    sqliteTimes.push_back(Walk(qsqlite, sqlite, QString(), pragma, sqliteSql, b));
    if (!(a == warmOurs) || !(b == warmOurs)) Fail("a QSqlQuery walk read other rows");
  }
  const double ourTime = Median(ourTimes), sqliteTime = Median(sqliteTimes);
  std::printf(
      "QSqlQuery forward-only walk of %lld rows (median of %d runs): QVUZODE %.3f s, "
      "QSQLITE %.3f s\n",
      static_cast<long long>(warmOurs.Count), kRuns, ourTime, sqliteTime);
  AddRatio("qsqlquery_vuzode_vs_sqlite", ourTime / sqliteTime);
}

}  // namespace bench

// The QVUZODE driver through Qt's own classes: values of every field type bound by position
// and by name and read back forward-only and scrollable against the values bound; statements,
// transactions and errors with their engine codes as one table; QSqlTableModel and
// QSqlRelationalTableModel editing tables, checked through plain queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalTableModel>
#include <QSqlTableModel>
#include <QStringList>
#include <QTime>
#include <filesystem>
#include <string>
#include <vector>

#include "db/components/qt_sql/vuzode_sql_driver.h"

namespace {

// Each test gets its own database folder and a named connection opened on it; the static helpers
// reach that connection by name, so they work only between SetUp and TearDown.
class QVuzodeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes before addDatabase, which looks the driver up by the "QVUZODE" key.
    TVUZODESqlDriver::Register();
    // The process id and the test's name keep concurrent runs and separate tests from sharing
    // files; removing the folder first clears anything left by an earlier run with the same name.
    folder_ = std::filesystem::temp_directory_path() /
              ("pebrio_qt_sql_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QVUZODE"), kConnection);
    db.setDatabaseName(QString::fromStdString(folder_.string()));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  void TearDown() override {
    // Passing false fetches the connection without reopening it, so a test that already closed it
    // is not reopened just to be closed; the returned handle is a temporary gone before
    // removeDatabase runs.
    QSqlDatabase::database(kConnection, false).close();
    QSqlDatabase::removeDatabase(kConnection);
    std::filesystem::remove_all(folder_);
  }
  // Also opens nothing, so after Db().close() later calls see the closed connection rather than a
  // fresh one.
  static QSqlDatabase Db() { return QSqlDatabase::database(kConnection, false); }

  // Runs sql (values bound by position); fails the test on an error.
  static QSqlQuery Run(const QString& sql, const QVariantList& values = {}) {
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function; a failed
    // prepare or exec is recorded and the failed query is still returned.
    QSqlQuery query(Db());
    EXPECT_TRUE(query.prepare(sql))
        << sql.toStdString() << ": " << query.lastError().text().toStdString();
    for (const QVariant& value : values) query.addBindValue(value);
    EXPECT_TRUE(query.exec()) << sql.toStdString() << ": "
                              << query.lastError().text().toStdString();
    return query;
  }
  // The rows of a SELECT, columns joined with "|" and rows with ";" (NULL as "-").
  static std::string Rows(const QString& sql) {
    // Example: rows (1, NULL) and (3, 'c') give "1|-;3|c".
    QSqlQuery query = Run(sql);
    std::string text;
    while (query.next()) {
      if (!text.empty()) text += ";";
      for (int i = 0; i < query.record().count(); ++i) {
        if (i > 0) text += "|";
        text += query.isNull(i) ? "-" : query.value(i).toString().toStdString();
      }
    }
    return text;
  }

  static inline const QString kConnection = QStringLiteral("qt_sql_test");
  std::filesystem::path folder_;
};

// The columns of the value table and the type each reads back as.
struct TColumn {
  // The column's name in SQL, its declared SQL type, and the type query.value reports for it.
  const char* Name;
  const char* Type;
  QMetaType::Type ReadType;
};
// Order matters: entry c matches value c of every row from ValueRows, and the created table adds
// an [ai] AUTOINC column after them, so SELECT * has kColumns.size() + 1 columns.
const std::vector<TColumn> kColumns = {
    {"id", "INTEGER", QMetaType::Int},
    {"s", "VARCHAR(40)", QMetaType::QString},
    {"d", "DATE", QMetaType::QDate},
    {"b", "BOOLEAN", QMetaType::Bool},
    {"m", "MEMO", QMetaType::QString},
    {"bl", "BLOB", QMetaType::QByteArray},
    {"f", "FLOAT", QMetaType::Double},
    {"n", "NUMERIC(10,2)", QMetaType::Double},
    {"tm", "TIME", QMetaType::QTime},
    {"ts", "TIMESTAMP", QMetaType::QDateTime},
    {"si", "SMALLINT", QMetaType::Int},
    {"li", "LARGEINT", QMetaType::LongLong},
    {"by", "BYTES(4)", QMetaType::QByteArray},
    {"mo", "MONEY", QMetaType::Double},
    {"w", "WORD", QMetaType::Int},
};

QVariant Null(QMetaType::Type type) {
  // A null that still carries its type, so a bound null tells the driver which kind it is.
  return QVariant(QMetaType(type));
}

// Row i (0-based) of the value table, bound by position when i is even, by name otherwise.
std::vector<QVariantList> ValueRows() {
  QByteArray binary(1000, '\0');
  // Because 7 and 256 share no factor, the first 256 bytes of i * 7 already hold every byte value
  // once, zero included.
  for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  // The key column cannot be null, so the all-null row still has id 3.
  QVariantList nulls = {3};
  for (size_t c = 1; c < kColumns.size(); ++c) nulls.push_back(Null(kColumns[c].ReadType));
  // Row 0 has the SMALLINT minimum, the WORD maximum and 2^53 + 1, which no double holds exactly;
  // row 1 has the other SMALLINT limit, the first calendar day and a very large negative float.
  return {
      {1, QStringLiteral("abc"), QDate(2024, 2, 29), true, QString(300, QChar(u'メ')), binary, 2.5,
       1234.56, QTime(13, 45, 7, 250), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
       -32768, qlonglong(9007199254740993LL), QByteArray("\x00\x01\xfe\xff", 4), 19.99, 65535},
      {2, QStringLiteral("日本語のテキスト"), QDate(1, 1, 1), false, QStringLiteral("x"),
       QByteArray("b"), -1e300, -0.01, QTime(0, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
       32767, qlonglong(-1), QByteArray("abcd"), 0.0, 0},
      nulls,
  };
}

TEST_F(QVuzodeDriver, ValuesOfEveryTypeComeBackAsBound) {
  QString create = QStringLiteral("CREATE TABLE [vals] (");
  QStringList names, positional, named;
  for (const TColumn& c : kColumns) {
    create += QStringLiteral("[%1] %2, ").arg(QLatin1String(c.Name), QLatin1String(c.Type));
    names << QStringLiteral("[%1]").arg(QLatin1String(c.Name));
    positional << QStringLiteral("?");
    named << QStringLiteral(":%1").arg(QLatin1String(c.Name));
  }
  Run(create + QStringLiteral("[ai] AUTOINC, PRIMARY KEY ([id]))"));
  const std::vector<QVariantList> rows = ValueRows();
  for (size_t r = 0; r < rows.size(); ++r) {
    QSqlQuery insert(Db());
    // With three rows, rows 0 and 2 are bound by position and row 1 by name.
    const QStringList& marks = r % 2 == 0 ? positional : named;
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO [vals] (%1) VALUES (%2)")
                                   .arg(names.join(u','), marks.join(u','))));
    for (size_t c = 0; c < kColumns.size(); ++c) {
      if (r % 2 == 0)
        insert.addBindValue(rows[r][c]);
      else
        insert.bindValue(named[c], rows[r][c]);
    }
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    EXPECT_EQ(insert.numRowsAffected(), 1);
  }
  // The bound values are the ones the engine's own literals stand for.
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT [id] FROM [vals] WHERE [d] = '2024-02-29' AND [tm] = '13:45:07.250' AND "
                "[ts] = '1999-12-31 23:59:59.999' AND [n] = 1234.56 AND [li] = 9007199254740993 "
                "AND [si] = -32768 AND [b] = TRUE")),
            "1");
  EXPECT_EQ(Rows(QStringLiteral("SELECT [id] FROM [vals] WHERE [s] = '日本語のテキスト' AND "
                                "[d] = '0001-01-01' AND [m] = 'x'")),
            "2");
  // The read type is checked even for nulls; the bound value is converted to the read type before
  // comparing, so 1234.56 bound as a double and NUMERIC read back as Double compare directly.
  const auto check = [&](const QSqlQuery& query, size_t r) {
    for (size_t c = 0; c < kColumns.size(); ++c) {
      SCOPED_TRACE(std::string("row ") + std::to_string(r) + " column " + kColumns[c].Name);
      const QVariant read = query.value(static_cast<int>(c));
      EXPECT_EQ(read.metaType().id(), kColumns[c].ReadType);
      QVariant expected = rows[r][c];
      EXPECT_EQ(query.isNull(static_cast<int>(c)), expected.isNull());
      if (expected.isNull()) continue;
      expected.convert(QMetaType(kColumns[c].ReadType));
      EXPECT_EQ(read, expected) << read.toString().toStdString();
    }
    // AUTOINC numbers the rows 1, 2, 3 in insert order, which ORDER BY [id] also follows.
    EXPECT_EQ(query.value(static_cast<int>(kColumns.size())).toInt(), static_cast<int>(r) + 1);
  };
  const QString select = QStringLiteral("SELECT * FROM [vals] ORDER BY [id]");
  QSqlQuery forward(Db());
  forward.setForwardOnly(true);
  ASSERT_TRUE(forward.exec(select)) << forward.lastError().text().toStdString();
  // The record is available right after exec, before the first next.
  const QSqlRecord record = forward.record();
  ASSERT_EQ(record.count(), static_cast<int>(kColumns.size()) + 1);
  EXPECT_EQ(record.field(1).name(), QStringLiteral("s"));
  EXPECT_TRUE(record.field(static_cast<int>(kColumns.size())).isAutoValue());
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_TRUE(forward.next());
    check(forward, r);
  }
  // Running past the last row returns false without leaving an error.
  EXPECT_FALSE(forward.next());
  EXPECT_FALSE(forward.lastError().isValid());

  // Not forward-only, so last, seek and previous are allowed; seek(3) fails because only rows 0 to
  // 2 exist.
  QSqlQuery scroll(Db());
  ASSERT_TRUE(scroll.exec(select));
  ASSERT_TRUE(scroll.last());
  check(scroll, 2);
  ASSERT_TRUE(scroll.seek(0));
  check(scroll, 0);
  ASSERT_TRUE(scroll.next());
  check(scroll, 1);
  ASSERT_TRUE(scroll.previous());
  check(scroll, 0);
  EXPECT_FALSE(scroll.seek(3));
}

// One statement, what it gives: rows as text, rows affected, or the engine's error code.
struct TStep {
  const char* Sql;
  const char* Rows = nullptr;  // a SELECT's rows (Rows())
  // -2 means not checked, kept apart from the -1 Qt reports when a count is unknown and from a
  // real 0.
  int Affected = -2;           // a change's rows affected
  const char* Code = nullptr;  // the engine error's code
};

TEST_F(QVuzodeDriver, StatementsTransactionsAndErrorsFollowTheEngine) {
  // Steps run in order and share the table's state: the insert of 2 is rolled back, so the later
  // counts see only keys 1 and 3.
  const std::vector<TStep> steps = {
      {"CREATE TABLE [t] ([k] INTEGER, [v] VARCHAR(10), PRIMARY KEY ([k]))"},
      {"INSERT INTO [t] VALUES (1, 'a')", nullptr, 1},
      {"INSERT INTO [t] VALUES (1, 'b')", nullptr, -2, "9729"},
      {"selec x", nullptr, -2, "11949"},
      {"SELECT * FROM [nosuch]", nullptr, -2, "11010"},
      {"SELECT [zz] FROM [t]", nullptr, -2, "11949"},
      {"begin"},
      {"INSERT INTO [t] VALUES (2, 'r')", nullptr, 1},
      {"rollback"},
      {"SELECT [k], [v] FROM [t] ORDER BY [k]", "1|a"},
      {"begin"},
      {"INSERT INTO [t] VALUES (3, 'c')", nullptr, 1},
      {"UPDATE [t] SET [v] = NULL WHERE [k] = 1", nullptr, 1},
      {"commit"},
      {"SELECT [k], [v] FROM [t] ORDER BY [k]", "1|-;3|c"},
      {"DELETE FROM [t] WHERE [k] = 5", nullptr, 0},
      {"START TRANSACTION"},
      {"DELETE FROM [t]", nullptr, 2},
      {"ROLLBACK"},
      {"SELECT COUNT(*) FROM [t]", "2"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Sql);
    const QString sql = QString::fromUtf8(step.Sql);
    // The comparison is case-sensitive: lowercase "begin", "rollback" and "commit" go through
    // QSqlDatabase's transaction calls, while "START TRANSACTION" and "ROLLBACK" are sent to the
    // engine as SQL.
    if (sql == QLatin1String("begin")) {
      EXPECT_TRUE(Db().transaction());
      continue;
    }
    if (sql == QLatin1String("rollback") || sql == QLatin1String("commit")) {
      EXPECT_TRUE(sql == QLatin1String("commit") ? Db().commit() : Db().rollback());
      continue;
    }
    // A step with expected rows is read through Rows, which fails the test itself if the SELECT
    // errs.
    if (step.Rows != nullptr) {
      EXPECT_EQ(Rows(sql), step.Rows);
      continue;
    }
    QSqlQuery query(Db());
    const bool ran = query.exec(sql);
    if (step.Code != nullptr) {
      EXPECT_FALSE(ran);
      // Both the engine's numeric code and its own message must reach QSqlError.
      EXPECT_EQ(query.lastError().nativeErrorCode().toStdString(), step.Code);
      EXPECT_FALSE(query.lastError().databaseText().isEmpty());
      continue;
    }
    EXPECT_TRUE(ran) << query.lastError().text().toStdString();
    if (step.Affected != -2) {
      EXPECT_EQ(query.numRowsAffected(), step.Affected);
    }
  }
  // After the steps only [t] exists; its key, the 10 from VARCHAR(10), and an empty record for an
  // unknown table come from the driver's catalog queries.
  EXPECT_EQ(Db().tables(), QStringList{QStringLiteral("t")});
  EXPECT_EQ(Db().primaryIndex(QStringLiteral("t")).fieldName(0), QStringLiteral("k"));
  EXPECT_EQ(Db().record(QStringLiteral("t")).field(1).length(), 10);
  EXPECT_TRUE(Db().record(QStringLiteral("nosuch")).isEmpty());
}

TEST_F(QVuzodeDriver, TableModelsEditTheTables) {
  Run(QStringLiteral(
      "CREATE TABLE [dept] ([id] INTEGER, [title] VARCHAR(20), PRIMARY KEY ([id]))"));
  Run(
      QStringLiteral("CREATE TABLE [emp] ([id] INTEGER, [name] VARCHAR(20), [dept] INTEGER, "
                     "PRIMARY KEY ([id]))"));
  Run(QStringLiteral("INSERT INTO [dept] VALUES (1, '総務'), (2, '開発')"));
  Run(QStringLiteral("INSERT INTO [emp] VALUES (1, 'Taro', 1), (2, 'Hana', 2), (3, 'Ken', 1)"));

  // OnManualSubmit holds every edit until submitAll; sorting by id makes row 0 id 1 Taro and row 1
  // id 2 Hana.
  QSqlTableModel table(nullptr, Db());
  table.setTable(QStringLiteral("emp"));
  table.setEditStrategy(QSqlTableModel::OnManualSubmit);
  table.setSort(0, Qt::AscendingOrder);
  ASSERT_TRUE(table.select()) << table.lastError().text().toStdString();
  ASSERT_EQ(table.rowCount(), 3);
  EXPECT_TRUE(table.setData(table.index(1, 1), QStringLiteral("Hanako")));
  // record() with no row gives the empty record with the table's field names, the shape
  // insertRecord needs.
  QSqlRecord added = table.record();
  added.setValue(0, 4);
  added.setValue(1, QStringLiteral("Jiro"));
  added.setValue(2, 2);
  EXPECT_TRUE(table.insertRecord(-1, added));
  EXPECT_TRUE(table.removeRow(0));
  ASSERT_TRUE(table.submitAll()) << table.lastError().text().toStdString();
  // Taro removed, Hana renamed, Jiro appended, all in one submit.
  EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM [emp] ORDER BY [id]")),
            "2|Hanako|2;3|Ken|1;4|Jiro|2");

  // A change the engine refuses comes back with its code, and the table keeps its rows.
  QSqlRecord duplicate = table.record();
  // Id 2 already exists, so the submit fails with the engine's duplicate-key code and revertAll
  // drops the pending insert, leaving three rows.
  duplicate.setValue(0, 2);
  duplicate.setValue(1, QStringLiteral("Dup"));
  EXPECT_TRUE(table.insertRecord(-1, duplicate));
  EXPECT_FALSE(table.submitAll());
  EXPECT_EQ(table.lastError().nativeErrorCode(), QStringLiteral("9729"));
  table.revertAll();
  EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM [emp]")), "3");

  QSqlRelationalTableModel relational(nullptr, Db());
  relational.setTable(QStringLiteral("emp"));
  relational.setEditStrategy(QSqlTableModel::OnManualSubmit);
  // Column 2 shows dept.title in place of the stored id: row 0 (id 2, dept 2) reads 開発, row 1 (id
  // 3, dept 1) reads 総務.
  relational.setRelation(
      2, QSqlRelation(QStringLiteral("dept"), QStringLiteral("id"), QStringLiteral("title")));
  relational.setSort(0, Qt::AscendingOrder);
  ASSERT_TRUE(relational.select()) << relational.lastError().text().toStdString();
  ASSERT_EQ(relational.rowCount(), 3);
  EXPECT_EQ(relational.data(relational.index(0, 2)).toString(), QStringLiteral("開発"));
  EXPECT_EQ(relational.data(relational.index(1, 2)).toString(), QStringLiteral("総務"));
  // The value set is the dept id, which the plain query reads back as 2 and the reselect shows as
  // 開発.
  EXPECT_TRUE(relational.setData(relational.index(1, 2), 2));
  ASSERT_TRUE(relational.submitAll()) << relational.lastError().text().toStdString();
  EXPECT_EQ(Rows(QStringLiteral("SELECT [dept] FROM [emp] WHERE [id] = 3")), "2");
  ASSERT_TRUE(relational.select());
  EXPECT_EQ(relational.data(relational.index(1, 2)).toString(), QStringLiteral("開発"));
}

TEST_F(QVuzodeDriver, ClosingTheConnectionFreesLiveQueries) {
  Run(QStringLiteral("CREATE TABLE [t] ([k] INTEGER)"));
  Run(QStringLiteral("INSERT INTO [t] VALUES (1), (2)"));
  QSqlQuery open(Db());
  ASSERT_TRUE(open.exec(QStringLiteral("SELECT * FROM [t]")));
  ASSERT_TRUE(open.next());
  // Db() hands back the very connection the query runs on, so the close reaches the live query.
  Db().close();
  EXPECT_FALSE(open.next());
  EXPECT_FALSE(open.exec(QStringLiteral("SELECT * FROM [t]")));
}

}  // namespace

// Qt frees the registered driver creators when the application object goes.
int main(int argc, char** argv) {
  // The application object outlives every test because RUN_ALL_TESTS runs inside its scope.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The QVUZODE plugin as Qt loads it: this program does not link the driver, so
// QSqlDatabase can only find "QVUZODE" in the plugin under QT_PLUGIN_PATH (set by the test's
// environment to the build's plugins folder).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

TEST(QVuzodePlugin, LoadsByItsKeyAndRunsStatements) {
  int argc = 1;
  char name[] = "qt_sql_plugin_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(QSqlDatabase::drivers().contains(QStringLiteral("QVUZODE")))
      << QSqlDatabase::drivers().join(u' ').toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QVUZODE"), QStringLiteral("p"));
    db.setDatabaseName(QStringLiteral("Memory"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE [t] ([k] INTEGER, [v] VARCHAR(8))")));
    ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO [t] VALUES (:k, :v)")));
    query.bindValue(QStringLiteral(":k"), 7);
    query.bindValue(QStringLiteral(":v"), QStringLiteral("石"));
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT [v] FROM [t] WHERE [k] = 7")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("石"));
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT * FROM [none]")));
    EXPECT_EQ(query.lastError().nativeErrorCode(), QStringLiteral("11010"));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("p"));
}

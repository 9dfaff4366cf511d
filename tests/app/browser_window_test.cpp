// vuzode-browser's window driven as a person drives it: a folder is opened, a table chosen by
// a click in the table list, a cell edited by a double click and typed keys on the view's
// viewport; the engine itself then reads the table back. A typed statement is run with the
// Run button, and the table check runs from its menu action.
#include "app/browser/browser_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "db/components/qt_sql/vuzode_sql_driver.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/storage/data/field_value.h"

namespace {

// The names of table's records in the folder, read by an engine session of its own.
std::vector<std::string> EngineNames(const std::filesystem::path& folder) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("check", folder.string());
  TDataCursor cursor(directory);
  cursor.SetTableName("kazu");
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<std::string> names;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string name;
    GetFieldString(TConstRecordImage(record.data(), record.size()), cursor.FieldDescriptors()[1],
                   name);
    names.push_back(name);
  }
  cursor.CloseCursor();
  return names;
}

TEST(BrowserWindow, EditsACellWithMouseAndKeysAndTheEngineSeesIt) {
  TVUZODESqlDriver::Register();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pebrio_browser_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QVUZODE"), QStringLiteral("setup"));
    db.setDatabaseName(QString::fromStdString(folder.string()));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral(
        "CREATE TABLE [kazu] ([id] INTEGER, [name] VARCHAR(20), PRIMARY KEY ([id]))")));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE [ban] ([x] INTEGER)")));
    ASSERT_TRUE(query.exec(
        QStringLiteral("INSERT INTO [kazu] VALUES (1, 'Taro'), (2, 'Hana'), (3, 'Ken')")))
        << query.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("setup"));

  TBrowserWindow window;
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.OpenFolder(QString::fromStdString(folder.string())));

  auto* list = window.findChild<QListWidget*>(QStringLiteral("tableList"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  ASSERT_EQ(window.ShownTable(), QStringLiteral("ban"));  // the first table is shown at once
  const QList<QListWidgetItem*> items = list->findItems(QStringLiteral("kazu"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(items.front()).center());
  ASSERT_EQ(window.ShownTable(), QStringLiteral("kazu"));

  auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->rowCount(), 3);
  const QPoint cell = view->visualRect(view->model()->index(1, 1)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr) << "no cell editor opened";
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Hanako"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate hands the text to the model from a queued call once the editor closes.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return view->indexWidget(view->currentIndex()) == nullptr &&
           QApplication::focusWidget() != editor;
  }));
  QApplication::processEvents();
  EXPECT_EQ(EngineNames(folder), (std::vector<std::string>{"Taro", "Hanako", "Ken"}));

  auto* sql = window.findChild<QPlainTextEdit*>(QStringLiteral("sqlEdit"));
  auto* run = window.findChild<QPushButton*>(QStringLiteral("runButton"));
  auto* result = window.findChild<QTableView*>(QStringLiteral("resultView"));
  ASSERT_TRUE(sql && run && result);
  QTest::keyClicks(sql, QStringLiteral("SELECT [name] FROM [kazu] WHERE [id] >= 2"));
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_EQ(result->model()->rowCount(), 2);
  EXPECT_EQ(result->model()->index(0, 0).data().toString(), QStringLiteral("Hanako"));

  auto* check = window.findChild<QAction*>(QStringLiteral("checkAction"));
  ASSERT_NE(check, nullptr);
  check->trigger();
  EXPECT_TRUE(window.Messages().contains(QStringLiteral("Table kazu is sound")))
      << window.Messages().toStdString();

  window.close();
  std::filesystem::remove_all(folder);
}

}  // namespace

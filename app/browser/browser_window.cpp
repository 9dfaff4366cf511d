// The browser's main window (see browser_window.h).
#include "app/browser/browser_window.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "db/components/qt_sql/vuzode_sql_driver.h"

namespace {

// The one named connection the window uses; OpenFolder adds it, CloseFolder removes it, and every
// query and model reaches the database through it.
const QString kConnection = QStringLiteral("vuzode-browser");

// Passing false only looks the connection up and does not open it; before OpenFolder or after
// CloseFolder this answers an invalid handle.
QSqlDatabase Connection() {
  return QSqlDatabase::database(kConnection, false);
}

// The error's text with the engine's code, as the message pane shows it.
QString ErrorText(const QSqlError& error) {
  // The database's own text is preferred and the driver's text is the fallback; a native code,
  // when there is one, is appended in brackets, so "text" becomes "text [code]".
  QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
  if (!error.nativeErrorCode().isEmpty())
    text += QStringLiteral(" [%1]").arg(error.nativeErrorCode());
  return text;
}

// Puts content under a title row; extra, when given, sits at the row's right end after the
// stretch, as the Run button does beside "SQL". The layouts make the widgets children of box, so
// the caller keeps only box.
QWidget* Titled(const QString& title, QWidget* content, QWidget* extra = nullptr) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(title));
  header->addStretch();
  if (extra != nullptr) header->addWidget(extra);
  layout->addLayout(header);
  layout->addWidget(content);
  return box;
}

}  // namespace

TBrowserWindow::TBrowserWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("BrowserWindow"));
  setWindowTitle(tr("VUZODE Browser"));
  tables_ = new QListWidget;
  tables_->setObjectName(QStringLiteral("tableList"));
  table_view_ = new QTableView;
  table_view_->setObjectName(QStringLiteral("tableView"));
  // Only the table view can be edited (double click or the edit key); the result view stays
  // read-only because a query model's rows are not written back.
  table_view_->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed);
  sql_edit_ = new QPlainTextEdit;
  sql_edit_->setObjectName(QStringLiteral("sqlEdit"));
  sql_edit_->setPlaceholderText(tr("Type an SQL statement and press Run"));
  run_button_ = new QPushButton(tr("Run"));
  run_button_->setObjectName(QStringLiteral("runButton"));
  result_view_ = new QTableView;
  result_view_->setObjectName(QStringLiteral("resultView"));
  result_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  messages_ = new QPlainTextEdit;
  messages_->setObjectName(QStringLiteral("messages"));
  messages_->setReadOnly(true);
  // Parented to the window and kept for its whole life; CloseFolder and RunStatement only clear
  // it, while the table model is replaced for each table.
  result_model_ = new QSqlQueryModel(this);
  result_view_->setModel(result_model_);

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(Titled(tr("Table"), table_view_));
  right->addWidget(Titled(tr("SQL"), sql_edit_, run_button_));
  right->addWidget(Titled(tr("Result"), result_view_));
  right->addWidget(Titled(tr("Messages"), messages_));
  // The four panes share the height 4:1:3:1, so the table gets most of it and the SQL box and the
  // messages a strip each.
  right->setStretchFactor(0, 4);
  right->setStretchFactor(1, 1);
  right->setStretchFactor(2, 3);
  right->setStretchFactor(3, 1);
  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(Titled(tr("Tables"), tables_));
  main->addWidget(right);
  main->setStretchFactor(1, 4);
  main->setSizes({180, 720});
  setCentralWidget(main);
  BuildMenus();
  resize(900, 680);
  statusBar()->showMessage(tr("Open a database folder from the File menu"));

  connect(tables_, &QListWidget::currentTextChanged, this, [this](const QString& table) {
    // Empty text arrives while the list is cleared, and ShowTable sets table_ before it selects
    // the row itself, so both checks keep a clear or a reselection from loading a table again.
    if (!table.isEmpty() && table != table_) ShowTable(table);
  });
  connect(run_button_, &QPushButton::clicked, this,
          [this] { RunStatement(sql_edit_->toPlainText()); });
}

TBrowserWindow::~TBrowserWindow() {
  // Runs the same teardown as opening another folder, so the table model is gone and the
  // connection removed before the widgets are destroyed.
  CloseFolder();
}

void TBrowserWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open Folder..."), this, &TBrowserWindow::ChooseFolder);
  open->setObjectName(QStringLiteral("openAction"));
  open->setShortcut(QKeySequence::Open);
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  QMenu* table = menuBar()->addMenu(tr("&Table"));
  QAction* check = table->addAction(tr("&Check Table"), this, [this] { CheckShownTable(); });
  check->setObjectName(QStringLiteral("checkAction"));
  // Calls ShowTable directly, past the list handler's same-name check, so the shown table is read
  // again from the database.
  QAction* refresh = table->addAction(tr("&Reload"), this, [this] {
    if (!table_.isEmpty()) ShowTable(table_);
  });
  refresh->setShortcut(QKeySequence::Refresh);
}

void TBrowserWindow::ChooseFolder() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Open a database folder"), folder_);
  // A cancelled dialog answers an empty string, which leaves the open folder as it is.
  if (!folder.isEmpty()) OpenFolder(folder);
}

void TBrowserWindow::CloseFolder() {
  // The view is detached before the model is deleted, so it never holds a freed model.
  table_view_->setModel(nullptr);
  delete table_model_;
  table_model_ = nullptr;
  result_model_->clear();
  table_.clear();
  if (QSqlDatabase::contains(kConnection)) {
    // The handle from Connection() is a temporary that ends with this statement, so no handle
    // remains when the connection is removed.
    Connection().close();
    QSqlDatabase::removeDatabase(kConnection);
  }
  folder_.clear();
}

void TBrowserWindow::Report(const QString& text) {
  messages_->appendPlainText(text);
  // The pane gets the whole text and the status bar only its first line, so a multi-line check
  // report shows there as its heading.
  statusBar()->showMessage(text.section(u'\n', 0, 0));
}

QString TBrowserWindow::Messages() const {
  return messages_->toPlainText();
}

bool TBrowserWindow::OpenFolder(const QString& folder) {
  CloseFolder();
  // Clearing the list emits an empty current text, which the list's handler ignores.
  tables_->clear();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QVUZODE"), kConnection);
    db.setDatabaseName(folder);
    // The handle lives only in this block; on failure it is reset by hand before removeDatabase so
    // that no handle to the connection is left.
    if (!db.open()) {
      Report(tr("Cannot open %1: %2").arg(folder, ErrorText(db.lastError())));
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(kConnection);
      return false;
    }
    tables_->addItems(db.tables());
  }
  folder_ = folder;
  setWindowTitle(tr("VUZODE Browser") + QStringLiteral(" - ") + folder);
  Report(tr("Opened %1 (%n table(s))", nullptr, tables_->count()).arg(folder));
  // Selecting row 0 fires the list's handler, which calls ShowTable; a folder without tables shows
  // none.
  if (tables_->count() > 0) tables_->setCurrentRow(0);  // shows the first table
  return true;
}

bool TBrowserWindow::ShowTable(const QString& table) {
  // Without an open folder nothing is read and nothing is reported.
  if (folder_.isEmpty()) return false;
  auto* model = new QSqlTableModel(this, Connection());
  model->setTable(table);
  // Each edited cell is written as soon as it changes; a refused write shows only through
  // lastError, which the handler below reports after each change.
  model->setEditStrategy(QSqlTableModel::OnFieldChange);
  connect(model, &QSqlTableModel::dataChanged, this, [this, model] {
    if (model->lastError().isValid()) Report(tr("Error: %1").arg(ErrorText(model->lastError())));
  });
  // A failed select deletes the new model and leaves the view, table_model_ and table_ on the
  // table shown before.
  if (!model->select()) {
    Report(tr("Cannot read %1: %2").arg(table, ErrorText(model->lastError())));
    delete model;
    return false;
  }
  while (model->canFetchMore()) model->fetchMore();
  // The loop above reads every row first, so the status bar counts the whole table and not one
  // batch; the view gets the new model before the old one is deleted.
  table_view_->setModel(model);
  delete table_model_;
  table_model_ = model;
  table_ = table;
  // MatchFixedString compares without case, so a name given in another case still selects its
  // entry; table_ is set first, so the handler fired by this selection skips the reload.
  const QList<QListWidgetItem*> items = tables_->findItems(table, Qt::MatchFixedString);
  if (!items.isEmpty()) tables_->setCurrentItem(items.front());
  statusBar()->showMessage(tr("%1: %n row(s)", nullptr, model->rowCount()).arg(table));
  return true;
}

bool TBrowserWindow::RunStatement(const QString& text) {
  if (folder_.isEmpty()) {
    Report(tr("Open a database folder first"));
    return false;
  }
  const QString sql = text.trimmed();
  // A blank or whitespace-only statement is refused without a message.
  if (sql.isEmpty()) return false;
  QSqlQuery query(Connection());
  if (!query.exec(sql)) {
    Report(tr("Error: %1").arg(ErrorText(query.lastError())));
    return false;
  }
  if (query.isSelect()) {
    // The query is moved into the model, which then holds its result; the loop below reads all
    // rows so the reported count is complete.
    result_model_->setQuery(std::move(query));
    while (result_model_->canFetchMore()) result_model_->fetchMore();
    Report(tr("%n row(s)", nullptr, result_model_->rowCount()));
  } else {
    // Drops the rows of an earlier SELECT, so the result view never shows rows that do not belong
    // to this statement.
    result_model_->clear();
    Report(tr("Done; rows affected: %1").arg(query.numRowsAffected()));
    // A definition or change may have made or dropped tables, or changed the shown one.
    const QString shown = table_;
    // Signals are blocked so that clearing and refilling the list does not drive ShowTable through
    // the handler; the shown table is then reloaded once by its remembered name, and if it was
    // dropped ShowTable reports that it cannot be read.
    tables_->blockSignals(true);
    tables_->clear();
    tables_->addItems(Connection().tables());
    tables_->blockSignals(false);
    if (!shown.isEmpty()) ShowTable(shown);
  }
  return true;
}

QStringList TBrowserWindow::CheckShownTable() {
  // qobject_cast answers null when the connection's driver is not the engine's driver, which is
  // reported like having no table to check.
  auto* driver = qobject_cast<TVUZODESqlDriver*>(Connection().driver());
  if (table_.isEmpty() || driver == nullptr) {
    Report(tr("Choose a table first"));
    // The refusal is also returned as a one-item list, so a caller testing for an empty list never
    // takes it for a sound table.
    return {tr("Choose a table first")};
  }
  const QStringList problems = driver->CheckTable(table_);
  // Each problem goes on its own indented line under the heading, and Report puts only the heading
  // in the status bar.
  if (problems.isEmpty())
    Report(tr("Table %1 is sound").arg(table_));
  else
    Report(tr("Table %1 has problems:").arg(table_) + QStringLiteral("\n  ") +
           problems.join(QStringLiteral("\n  ")));
  return problems;
}

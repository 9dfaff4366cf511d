// TBrowserWindow: the main window of vuzode-browser. It opens one database folder through the
// QVUZODE driver, lists its tables, shows the chosen one in an editable QTableView over a
// QSqlTableModel (each edited cell is written to the table at once), runs a typed SQL statement
// into a result view, and runs the engine's consistency check on the chosen table. Messages
// (statement outcomes, check reports, errors) go to the message pane and the status bar, never
// to modal boxes, so the window can be driven without a person.
//
// Texts are English in the source and Japanese through the translation file loaded at start
// (main.cpp).
//
// Invariant: the table model and the result model are freed before the connection closes
// (CloseFolder), so no query outlives its connection.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QSqlTableModel;
class QTableView;

class TBrowserWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TBrowserWindow(QWidget* parent = nullptr);
  ~TBrowserWindow() override;

  // Opens folder as the database (closing the one open before), lists its tables and shows
  // the first; false with the reason in the message pane when the driver refuses it.
  bool OpenFolder(const QString& folder);
  // Shows table in the table view; false when it cannot be read.
  bool ShowTable(const QString& table);
  // Runs the statement text; a SELECT's rows go to the result view. False on an error.
  bool RunStatement(const QString& text);
  // Checks the shown table with the engine's table check; answers the problems (empty when
  // it is sound) and writes the report to the message pane.
  QStringList CheckShownTable();

  QString Folder() const { return folder_; }
  QString ShownTable() const { return table_; }
  QString Messages() const;

 private:
  void BuildMenus();
  void ChooseFolder();
  void CloseFolder();
  void Report(const QString& text);

  QString folder_;
  QString table_;
  QListWidget* tables_ = nullptr;
  QTableView* table_view_ = nullptr;
  QPlainTextEdit* sql_edit_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QTableView* result_view_ = nullptr;
  QPlainTextEdit* messages_ = nullptr;
  QSqlTableModel* table_model_ = nullptr;
  QSqlQueryModel* result_model_ = nullptr;
};

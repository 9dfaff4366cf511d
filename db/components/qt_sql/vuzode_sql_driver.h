// TVUZODESqlDriver: the Qt SQL driver "QVUZODE" over the engine's SQL layer. The database name
// is a folder of table files (created when missing) or "Memory" for a private scratch folder;
// a password is handed to the session for encrypted tables. Connect option:
// VUZODE_CACHE_MIB=N, the memory for caches and a statement's rows (64 MiB by default).
//
// Identifiers are escaped in square brackets, which the SQL dialect reads as names anywhere
// (a double-quoted text is a string constant inside expressions). Prepared statements take
// "?" placeholders; Qt turns named ones (":name") into them before prepare.
//
// Invariants:
//   (1) Connection() is non-null exactly while the driver is open. close() frees the statement
//       and cursor of every result of the driver (results_) before the connection goes, so a
//       QSqlQuery that outlives its connection holds nothing of the engine.
//   (2) Errors of the engine become QSqlErrors whose nativeErrorCode is the engine code in
//       decimal and whose databaseText is the engine's message.
#pragma once

#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <memory>
#include <set>

class EVUZODEEngineError;
class TFolderDatabase;
class TVUZODESqlResult;

class TVUZODESqlDriver : public QSqlDriver {
  Q_OBJECT

 public:
  explicit TVUZODESqlDriver(QObject* parent = nullptr);
  ~TVUZODESqlDriver() override;

  // Makes "QVUZODE" available to QSqlDatabase::addDatabase in this process, without the plugin;
  // later calls do nothing.
  static void Register();

  bool hasFeature(DriverFeature feature) const override;
  bool open(const QString& database, const QString& user, const QString& password,
            const QString& host, int port, const QString& options) override;
  void close() override;
  QSqlResult* createResult() const override;
  bool beginTransaction() override;
  bool commitTransaction() override;
  bool rollbackTransaction() override;
  QStringList tables(QSql::TableType type) const override;
  QSqlRecord record(const QString& table) const override;
  QSqlIndex primaryIndex(const QString& table) const override;
  QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
  bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override;

  // The open connection's engine session and database; null while closed.
  TFolderDatabase* Connection() const { return connection_.get(); }
  // The problems the engine's table check finds in table; empty when it is sound. Sets the
  // driver's last error and answers the message when the driver is closed.
  QStringList CheckTable(const QString& table);

  // An engine error as a QSqlError of type.
  static QSqlError EngineError(const QString& driverText, const EVUZODEEngineError& error,
                               QSqlError::ErrorType type);

 private:
  // The table as named on disk, the name given when no file has it (unescaped either way).
  std::string DiskName(const QString& table) const;

  friend class TVUZODESqlResult;
  // Every result of the driver, so that close() can free their engine objects first.
  mutable std::set<TVUZODESqlResult*> results_;
  std::unique_ptr<TFolderDatabase> connection_;
};

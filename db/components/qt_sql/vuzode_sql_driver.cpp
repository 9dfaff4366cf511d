// The QVUZODE driver: connection, transactions, catalogue (see vuzode_sql_driver.h).
#include "db/components/qt_sql/vuzode_sql_driver.h"

#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <mutex>
#include <stdexcept>

#include "db/components/qt_sql/sql_values.h"
#include "db/components/qt_sql/vuzode_sql_result.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/restructure.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/folder_database.h"

namespace {

// Cache budget used when the options do not set VUZODE_CACHE_MIB.
constexpr unsigned kDefaultCacheMiB = 64;
// Upper bound of VUZODE_CACHE_MIB, in MiB.
constexpr unsigned kMaxCacheMiB = 65536;

// The cache budget of the connect options; false (and error set) for an option it does not
// know or a value out of range.
bool ParseOptions(const QString& options, unsigned& cacheMiB, QString& error) {
  // Options are separated by semicolons and blank ones are skipped; "VUZODE_CACHE_MIB = 128;" sets
  // 128, and when the option repeats the last value wins.
  for (const QString& raw : options.split(u';', Qt::SkipEmptyParts)) {
    const QString option = raw.trimmed();
    if (option.isEmpty()) continue;
    const qsizetype equals = option.indexOf(u'=');
    const QString name = option.left(equals).trimmed();
    // An option without '=' is refused here too, since equals is then -1.
    if (equals < 0 || name != QLatin1String("VUZODE_CACHE_MIB")) {
      error = QStringLiteral("Unknown connect option '%1'").arg(option);
      return false;
    }
    bool ok = false;
    const uint value = option.mid(equals + 1).trimmed().toUInt(&ok);
    // toUInt fails on text that is not a whole number, so "abc" or "-5" is refused just like 0 or
    // 70000.
    if (!ok || value < 1 || value > kMaxCacheMiB) {
      error = QStringLiteral("VUZODE_CACHE_MIB takes 1 to %1 MiB").arg(kMaxCacheMiB);
      return false;
    }
    cacheMiB = value;
  }
  return true;
}

// Strips one pair of enclosing brackets, the form escapeIdentifier makes: "[Orders]" gives
// "Orders", other names come back unchanged.
QString Unescaped(const QString& identifier) {
  if (identifier.size() >= 2 && identifier.front() == u'[' && identifier.back() == u']')
    return identifier.mid(1, identifier.size() - 2);
  return identifier;
}

}  // namespace

TVUZODESqlDriver::TVUZODESqlDriver(QObject* parent) : QSqlDriver(parent) {}

TVUZODESqlDriver::~TVUZODESqlDriver() {
  // Closing here releases the results and takes back an uncommitted transaction before the
  // connection is freed.
  close();
}

void TVUZODESqlDriver::Register() {
  // Qt frees the creator when the application object goes, and drops without freeing one
  // that a second registration replaces: register once.
  static std::once_flag once;
  std::call_once(once, [] {
    QSqlDatabase::registerSqlDriver(QStringLiteral("QVUZODE"),
                                    new QSqlDriverCreator<TVUZODESqlDriver>());
  });
}

QSqlError TVUZODESqlDriver::EngineError(const QString& driverText, const EVUZODEEngineError& error,
                                        QSqlError::ErrorType type) {
  // The driver text names the failed step, the engine's message becomes the database text and its
  // code the native error code.
  return QSqlError(driverText, QString::fromUtf8(error.what()), type,
                   QString::number(error.EngineCode()));
}

bool TVUZODESqlDriver::hasFeature(DriverFeature feature) const {
  switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case FinishQuery:
      return true;
    default:
      return false;
  }
}

bool TVUZODESqlDriver::open(const QString& database, const QString&, const QString& password,
                            const QString&, int, const QString& options) {
  // Opening an open driver closes it first, so its results and any open transaction are handled as
  // in close.
  if (isOpen()) close();
  unsigned cacheMiB = kDefaultCacheMiB;
  QString optionError;
  // Bad options fail before any database is opened.
  if (!ParseOptions(options, cacheMiB, optionError)) {
    setLastError(QSqlError(QStringLiteral("Unable to open database"), optionError,
                           QSqlError::ConnectionError));
    setOpenError(true);
    return false;
  }
  try {
    // The connection is built in a local and stored only after AddPassword returns, so a failure
    // leaves connection_ empty.
    auto connection =
        std::make_unique<TFolderDatabase>(database.toStdString(), std::nullopt, cacheMiB);
    if (!password.isEmpty()) connection->Session().AddPassword(password.toStdString());
    connection_ = std::move(connection);
  } catch (const EVUZODEEngineError& error) {
    setLastError(
        EngineError(QStringLiteral("Unable to open database"), error, QSqlError::ConnectionError));
    setOpenError(true);
    return false;
  } catch (const std::exception& error) {
    // Any other exception's text becomes the database text.
    setLastError(QSqlError(QStringLiteral("Unable to open database"),
                           QString::fromUtf8(error.what()), QSqlError::ConnectionError));
    setOpenError(true);
    return false;
  }
  setOpen(true);
  setOpenError(false);
  return true;
}

void TVUZODESqlDriver::close() {
  // Every tracked result is released first, while the connection it reads through still exists.
  for (TVUZODESqlResult* result : results_) result->Release();
  if (connection_ != nullptr && connection_->Directory().InTransaction()) {
    // Work that was never committed is taken back, as the engine does for a closing session.
    try {
      connection_->Directory().Rollback();
    } catch (const EVUZODEEngineError& error) {
      setLastError(EngineError(QStringLiteral("Unable to roll back the open transaction"), error,
                               QSqlError::TransactionError));
    }
  }
  connection_.reset();
  if (isOpen()) setOpen(false);
  // Clears any open error, so a driver that failed to open reads as closed, not failed, after
  // close.
  setOpenError(false);
}

QSqlResult* TVUZODESqlDriver::createResult() const {
  return new TVUZODESqlResult(this);
}

bool TVUZODESqlDriver::beginTransaction() {
  // Without a connection these return false and leave the last error as it was.
  if (connection_ == nullptr) return false;
  try {
    connection_->Directory().StartTransaction();
    return true;
  } catch (const EVUZODEEngineError& error) {
    setLastError(EngineError(QStringLiteral("Unable to begin transaction"), error,
                             QSqlError::TransactionError));
    return false;
  }
}

bool TVUZODESqlDriver::commitTransaction() {
  if (connection_ == nullptr) return false;
  try {
    connection_->Directory().Commit();
    return true;
  } catch (const EVUZODEEngineError& error) {
    setLastError(EngineError(QStringLiteral("Unable to commit transaction"), error,
                             QSqlError::TransactionError));
    return false;
  }
}

bool TVUZODESqlDriver::rollbackTransaction() {
  if (connection_ == nullptr) return false;
  try {
    connection_->Directory().Rollback();
    return true;
  } catch (const EVUZODEEngineError& error) {
    setLastError(EngineError(QStringLiteral("Unable to roll back transaction"), error,
                             QSqlError::TransactionError));
    return false;
  }
}

QStringList TVUZODESqlDriver::tables(QSql::TableType type) const {
  QStringList names;
  // Only plain tables are listed; a request for views or system tables alone gives an empty list.
  if (connection_ == nullptr || !(type & QSql::Tables)) return names;
  for (const std::string& name : connection_->TableNames())
    names.push_back(QString::fromStdString(name));
  return names;
}

std::string TVUZODESqlDriver::DiskName(const QString& table) const {
  // A name with no matching table is passed on as given, with its brackets removed.
  const std::string given = Unescaped(table).toStdString();
  const std::string found = connection_->FindTable(given);
  return found.empty() ? given : found;
}

QSqlRecord TVUZODESqlDriver::record(const QString& table) const {
  QSqlRecord record;
  if (connection_ == nullptr) return record;
  const std::string name = connection_->FindTable(Unescaped(table).toStdString());
  if (name.empty()) return record;  // no such table: the empty record Qt expects
  try {
    TDataCursor cursor(connection_->Directory());
    cursor.SetTableName(name);
    cursor.SetReadOnly(true);
    // The cursor is opened read-only just to read the field descriptors.
    cursor.OpenCursor();
    // Under HighPrecision BCD fields present themselves as QString, as FieldValue returns them.
    const bool highPrecision = numericalPrecisionPolicy() == QSql::HighPrecision;
    for (const FieldDescriptor& f : cursor.FieldDescriptors()) {
      QSqlField field(QString::fromStdString(f.Name), vuzode_sql::FieldMetaType(f, highPrecision),
                      QString::fromStdString(name));
      field.setRequired(f.Required);
      field.setAutoValue(f.IsAutoIncrement());
      // A size of zero leaves the length unset.
      if (f.Size > 0) field.setLength(f.Size);
      // For BCD fields the scale is given as Qt's precision.
      if (f.Type == kFieldBcd) field.setPrecision(f.Scale);
      if (!f.DefaultValue.empty()) field.setDefaultValue(QString::fromStdString(f.DefaultValue));
      record.append(field);
    }
    cursor.CloseCursor();
  } catch (const EVUZODEEngineError& error) {
    // setLastError is not const, so the const catalogue methods cast to record the error.
    const_cast<TVUZODESqlDriver*>(this)->setLastError(EngineError(
        QStringLiteral("Unable to read the fields of ") + table, error, QSqlError::StatementError));
    // On failure an empty record is returned, not the fields read so far.
    return QSqlRecord();
  }
  return record;
}

QSqlIndex TVUZODESqlDriver::primaryIndex(const QString& table) const {
  if (connection_ == nullptr) return QSqlIndex();
  const std::string name = connection_->FindTable(Unescaped(table).toStdString());
  if (name.empty()) return QSqlIndex();
  try {
    TDataCursor cursor(connection_->Directory());
    cursor.SetTableName(name);
    cursor.SetReadOnly(true);
    cursor.OpenCursor();
    // The definition is copied before the cursor closes, so the index is built without the table
    // open.
    const TTableDefinition definition = CurrentDefinition(*cursor.Table());
    cursor.CloseCursor();
    QSqlIndex index(QString::fromStdString(name), QStringLiteral("PRIMARY"));
    // The first index is taken as the primary key; with none, or one without fields, the result is
    // an empty index named PRIMARY.
    if (definition.Indexes.empty() || definition.Indexes[0].FieldCount == 0) return index;
    const IndexDescriptor& primary = definition.Indexes[0];
    const bool highPrecision = numericalPrecisionPolicy() == QSql::HighPrecision;
    for (uint8_t i = 0; i < primary.FieldCount; ++i) {
      const uint16_t number = primary.FieldNumbers[i];
      // Field numbers count from 1: 0, or one past the definition's fields, is skipped.
      if (number == 0 || number > definition.Fields.size()) continue;
      const FieldDescriptor& f = definition.Fields[number - 1];
      index.append(QSqlField(QString::fromStdString(f.Name),
                             vuzode_sql::FieldMetaType(f, highPrecision),
                             QString::fromStdString(name)));
      // A field sorts descending when the whole index or that field is descending.
      index.setDescending(index.count() - 1, primary.Descending || primary.FieldDescending[i]);
    }
    return index;
  } catch (const EVUZODEEngineError& error) {
    const_cast<TVUZODESqlDriver*>(this)->setLastError(
        EngineError(QStringLiteral("Unable to read the primary key of ") + table, error,
                    QSqlError::StatementError));
    return QSqlIndex();
  }
}

QString TVUZODESqlDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const {
  // "Orders" becomes "[Orders]", while "[Orders]" and an empty name come back as they are.
  if (identifier.isEmpty() || isIdentifierEscaped(identifier, type)) return identifier;
  return u'[' + identifier + u']';
}

bool TVUZODESqlDriver::isIdentifierEscaped(const QString& identifier, IdentifierType) const {
  // Any name starting with '[' and ending with ']' counts as escaped, whatever lies between.
  return identifier.size() >= 2 && identifier.front() == u'[' && identifier.back() == u']';
}

QStringList TVUZODESqlDriver::CheckTable(const QString& table) {
  // Without a connection the message is both the last error and the only problem returned, so the
  // list is not empty as for a sound table.
  if (connection_ == nullptr) {
    const QString message = QStringLiteral("The driver is not open");
    setLastError(QSqlError(message, QString(), QSqlError::ConnectionError));
    return {message};
  }
  QStringList problems;
  // DiskName resolves the given name to its case on disk before the check.
  for (const std::string& problem : connection_->CheckTable(DiskName(table)))
    problems.push_back(QString::fromStdString(problem));
  return problems;
}

// One QSqlQuery's statement on a QVUZODE connection (see vuzode_sql_result.h).
#include "db/components/qt_sql/vuzode_sql_result.h"

#include <QSqlField>
#include <stdexcept>

#include "db/components/qt_sql/sql_values.h"
#include "db/components/qt_sql/vuzode_sql_driver.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/sql/execution/folder_database.h"
#include "db/sql/execution/select_runner.h"
#include "db/sql/statements/query_statement.h"

TVUZODESqlResult::TVUZODESqlResult(const TVUZODESqlDriver* driver) : QSqlResult(driver) {
  // Entering the driver's set is what lets the driver's close() reach this result; the destructor
  // takes it out again, so the set only ever holds live results.
  driver->results_.insert(this);
}

TVUZODESqlResult::~TVUZODESqlResult() {
  // The driver may be gone before its results (QSqlResult holds it weakly); then it has
  // already released them.
  if (const TVUZODESqlDriver* driver = Driver()) driver->results_.erase(this);
  // Release runs after leaving the set, so a close() of the driver during destruction no longer
  // sees this result.
  Release();
}

const TVUZODESqlDriver* TVUZODESqlResult::Driver() const {
  return static_cast<const TVUZODESqlDriver*>(driver());
}

// FreeResult must come before statement_.reset(): the cursor is freed while the statement it may
// depend on still exists.
void TVUZODESqlResult::Release() {
  FreeResult();
  statement_.reset();
  setActive(false);
}

void TVUZODESqlResult::FreeResult() {
  cursor_.reset();
  // Swapping with an empty vector returns the kept records' memory, which clear() would keep as
  // capacity.
  std::vector<uint8_t>().swap(rows_);
  row_count_ = 0;
  at_end_ = false;
  current_ = nullptr;
}

// Always answers false, so callers can end with return Fail(...); the error has no database text.
bool TVUZODESqlResult::Fail(const QString& text, QSqlError::ErrorType type) {
  setLastError(QSqlError(text, QString(), type));
  return false;
}

bool TVUZODESqlResult::reset(const QString& query) {
  if (!prepare(query)) return false;
  return exec();
}

bool TVUZODESqlResult::prepare(const QString& query) {
  // Release first, so a failed prepare leaves no earlier statement behind; text_ is kept even when
  // the connection check fails, so a later exec prepares it again.
  Release();
  text_ = query;
  script_ = false;
  const TVUZODESqlDriver* driver = Driver();
  if (driver == nullptr || driver->Connection() == nullptr)
    return Fail(QStringLiteral("The database is not open"), QSqlError::ConnectionError);
  try {
    auto statement = std::make_unique<TQueryStatement>(&driver->Connection()->Directory());
    // A live result reads the source table itself, without copying the rows into a result
    // table, and is the only way BLOB columns come out of a SELECT.
    statement->RequestLive = true;
    statement->Prepare(query.toStdString());
    // When the text holds more than one statement, script_ makes every exec parse it again from
    // the start.
    script_ = statement->HasNextStatement();
    statement_ = std::move(statement);
  } catch (const EVUZODEEngineError& error) {
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to prepare statement"), error,
                                               QSqlError::StatementError));
    return false;
  }
  return true;
}

bool TVUZODESqlResult::exec() {
  // Only the previous rows and cursor go; the prepared statement stays for this run.
  FreeResult();
  setActive(false);
  setAt(QSql::BeforeFirstRow);
  // A script has run past its first statement: it is parsed again from the start.
  if (statement_ == nullptr || script_) {
    if (text_.isEmpty()) return Fail(QStringLiteral("No statement"), QSqlError::StatementError);
    if (!prepare(text_)) return false;  // the bound values stay with the result
  }
  TDataCursor* result = nullptr;
  try {
    const QVariantList values = boundValues();
    // A statement with placeholders but nothing bound still goes through Build, with an empty list
    // of values.
    if (!values.isEmpty() || statement_->ParameterCount() > 0) {
      vuzode_sql::TSqlParameters parameters;
      parameters.Build(values);
      statement_->BindParameters(parameters.Descriptors, parameters.Values);
    }
    // Execute gives a cursor for a statement with rows and null otherwise; both cases are handled
    // below.
    result = statement_->Execute();
  } catch (const EVUZODEEngineError& error) {
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to execute statement"), error,
                                               QSqlError::StatementError));
    // A statement that failed to parse part-way through a script cannot run again as it is.
    if (error.EngineCode() == VUZODE_SQLPARSE) statement_.reset();
    return false;
  } catch (const std::exception& error) {
    return Fail(QString::fromUtf8(error.what()), QSqlError::StatementError);
  }
  // A SELECT reports -1; for any other statement the engine's count is used, e.g. an UPDATE that
  // changed 3 rows reports 3.
  rows_affected_ = result != nullptr ? -1 : static_cast<int>(statement_->RowsAffected());
  try {
    TakeResult(result);
  } catch (const EVUZODEEngineError& error) {
    // cursor_ already owns the cursor here, so FreeResult frees it; the statement stays for
    // another exec.
    FreeResult();
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to read the result"), error,
                                               QSqlError::StatementError));
    return false;
  }
  setSelect(cursor_ != nullptr);
  setActive(true);
  return true;
}

void TVUZODESqlResult::TakeResult(TDataCursor* cursor) {
  cursor_.reset(cursor);
  columns_.clear();
  record_info_.clear();
  if (cursor_ == nullptr) return;
  const std::vector<FieldDescriptor>& fields = cursor_->FieldDescriptors();
  // The plan of the statement's master is looked up even for a non-live result, but it is used
  // only when ResultIsLive is set.
  const TQueryPlan* plan = SelectRunner().PlanOf(statement_->Master());
  // A live result's cursor shows every field of its table; the select list picks from them.
  std::vector<std::string> names;
  // SourceField counts from 1: a select list naming the table's second then first field gives
  // columns_ {1, 0}. A field number of 0, or one past the cursor's fields, is handed to CheckCode
  // as VUZODE_FILECORRUPT.
  if (statement_->ResultIsLive && plan != nullptr) {
    for (const auto& column : plan->Columns) {
      if (column.SourceField == 0 || column.SourceField > fields.size())
        cursor_->CheckCode(VUZODE_FILECORRUPT, column.Name);
      columns_.push_back(static_cast<uint16_t>(column.SourceField - 1));
      names.push_back(column.Name);
    }
  } else {
    for (size_t i = 0; i < fields.size(); ++i) {
      columns_.push_back(static_cast<uint16_t>(i));
      names.push_back(fields[i].Name);
    }
  }
  const bool highPrecision = numericalPrecisionPolicy() == QSql::HighPrecision;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const FieldDescriptor& f = fields[columns_[i]];
    QString table;
    // ResultOrigins is indexed by cursor field; an origin "orders.id" gives the table "orders",
    // and rfind makes "a.b.c" give "a.b".
    if (columns_[i] < statement_->ResultOrigins.size()) {
      const std::string& origin = statement_->ResultOrigins[columns_[i]].Origin;
      table = QString::fromStdString(origin.substr(0, origin.rfind('.')));
      // Without a dot, substr(0, npos) would keep the whole origin as the table name, so it is
      // cleared.
      if (origin.find('.') == std::string::npos) table.clear();
    }
    QSqlField field(QString::fromStdString(names[i]), vuzode_sql::FieldMetaType(f, highPrecision),
                    table);
    field.setAutoValue(f.IsAutoIncrement());
    if (f.Size > 0) field.setLength(f.Size);
    if (f.Type == kFieldBcd) field.setPrecision(f.Scale);
    record_info_.append(field);
  }
  // record_ holds one record for forward-only walking; SetToBegin makes the first read return the
  // first record.
  record_.assign(cursor_->RecordSize(), 0);
  cursor_->SetToBegin();
}

int TVUZODESqlResult::FieldOf(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return -1;
  return columns_[static_cast<size_t>(column)];
}

QVariant TVUZODESqlResult::data(int column) {
  const int field = FieldOf(column);
  // A null current_ means no row is positioned, and the answer is an invalid QVariant.
  if (current_ == nullptr || field < 0) return QVariant();
  try {
    return vuzode_sql::FieldValue(*cursor_, static_cast<size_t>(field), current_,
                                  numericalPrecisionPolicy() == QSql::HighPrecision);
  } catch (const EVUZODEEngineError& error) {
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to read a value"), error,
                                               QSqlError::StatementError));
    return QVariant();
  }
}

bool TVUZODESqlResult::isNull(int column) {
  const int field = FieldOf(column);
  if (current_ == nullptr || field < 0) return true;
  // Nullness is read from the current record using the field's descriptor and the record size,
  // without decoding the value.
  return vuzode_sql::FieldIsNull(cursor_->FieldDescriptors()[static_cast<size_t>(field)], current_,
                                 cursor_->RecordSize());
}

bool TVUZODESqlResult::fetchNext() {
  if (cursor_ == nullptr || at() == QSql::AfterLastRow) return false;
  // A scrollable result moves through fetch: from BeforeFirstRow (-1) this asks for row 0.
  if (!isForwardOnly()) return fetch(at() + 1);
  if (at_end_) return false;
  try {
    const uint16_t code = cursor_->GetNextRecord(record_.data());
    // Any non-zero code ends the walk; at_end_ is set first, so calls after an error also return
    // false. EOF is the normal end, and other codes go through CheckCode so their error is
    // recorded below.
    if (code != 0) {
      at_end_ = true;
      current_ = nullptr;
      if (code != VUZODE_EOF) cursor_->CheckCode(code);
      return false;
    }
  } catch (const EVUZODEEngineError& error) {
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to fetch row"), error,
                                               QSqlError::StatementError));
    return false;
  }
  // Each read overwrites record_, so forward-only values are those of the current row only.
  current_ = record_.data();
  setAt(at() + 1);
  return true;
}

// rows_ grows by one record and the cursor reads into its tail. With a RecordSize of 40 and 2
// records kept, rows_ becomes 120 bytes and the read lands at offset 80. On the end or an error
// rows_ shrinks back, so it always holds exactly row_count_ records.
bool TVUZODESqlResult::ReadAhead() {
  if (at_end_) return false;
  const size_t size = cursor_->RecordSize();
  rows_.resize((row_count_ + 1) * size);
  uint16_t code = 0;
  try {
    code = cursor_->GetNextRecord(rows_.data() + row_count_ * size);
    if (code != 0 && code != VUZODE_EOF) cursor_->CheckCode(code);
  } catch (const EVUZODEEngineError& error) {
    rows_.resize(row_count_ * size);
    at_end_ = true;
    setLastError(TVUZODESqlDriver::EngineError(QStringLiteral("Unable to fetch row"), error,
                                               QSqlError::StatementError));
    return false;
  }
  if (code != 0) {
    rows_.resize(row_count_ * size);
    at_end_ = true;
    return false;
  }
  ++row_count_;
  return true;
}

bool TVUZODESqlResult::fetch(int row) {
  if (cursor_ == nullptr || row < 0) return false;
  if (isForwardOnly()) {
    // Going back fails; asking for the current row succeeds without reading.
    if (row < at()) return false;
    while (at() < row)
      if (!fetchNext()) return false;
    return true;
  }
  const size_t wanted = static_cast<size_t>(row);
  // Reads only as far as the wanted row: asking for row 5 with 3 records kept reads records 3, 4
  // and 5.
  while (row_count_ <= wanted && ReadAhead()) {
  }
  if (wanted >= row_count_) return false;
  // A kept row lies at row * RecordSize in rows_; e.g. with a RecordSize of 40, row 2 starts at
  // byte 80.
  current_ = rows_.data() + wanted * cursor_->RecordSize();
  setAt(row);
  return true;
}

bool TVUZODESqlResult::fetchFirst() {
  // Forward only, the first row can be reached only before anything was read.
  if (isForwardOnly()) return at() == QSql::BeforeFirstRow && fetchNext();
  return fetch(0);
}

bool TVUZODESqlResult::fetchLast() {
  if (cursor_ == nullptr) return false;
  if (!isForwardOnly()) {
    while (ReadAhead()) {
    }
    return row_count_ > 0 && fetch(static_cast<int>(row_count_ - 1));
  }
  // Forward only: read to the end, keeping the last record read.
  std::vector<uint8_t> last = record_;
  int moved = 0;
  while (fetchNext()) {
    last = record_;
    ++moved;
  }
  // No record was read: the result was empty, or the walk was already at its end.
  if (moved == 0) return false;
  record_ = std::move(last);
  current_ = record_.data();
  return true;
}

int TVUZODESqlResult::size() {
  // The row count is not known before reading, so it is reported as -1.
  return -1;
}

int TVUZODESqlResult::numRowsAffected() {
  return rows_affected_;
}

QSqlRecord TVUZODESqlResult::record() const {
  // Only an active SELECT has columns; otherwise the record is empty.
  if (!isActive() || !isSelect()) return QSqlRecord();
  return record_info_;
}

void TVUZODESqlResult::detachFromResultSet() {
  // The cursor and kept rows go, but the statement stays, so the query can be executed again.
  FreeResult();
}

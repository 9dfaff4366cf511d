// TVUZODESqlResult: one QSqlQuery's statement on a QVUZODE connection. The statement is
// prepared once and executed with the bound values each time; a SELECT asks for a live result,
// so that a walk reads the table's records through its cursor without copying them.
//
// Walking: forward-only, each fetchNext reads the next record into one buffer and the values
// are decoded from it on demand; scrollable, every record read is kept (RecordSize bytes each)
// so that any row fetched before can be visited again, and records are read only as far as a
// fetch needs.
//
// Invariants:
//   (1) cursor_ is freed before statement_ (a live result's plan belongs to the statement).
//   (2) current_ points into record_ or rows_, at a whole record of the cursor, exactly while
//       isValid(); columns_ maps each result column to its field of the cursor.
#pragma once

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <cstdint>
#include <memory>
#include <vector>

class TDataCursor;
class TQueryStatement;
class TVUZODESqlDriver;

class TVUZODESqlResult : public QSqlResult {
 public:
  explicit TVUZODESqlResult(const TVUZODESqlDriver* driver);
  ~TVUZODESqlResult() override;

 protected:
  QVariant data(int column) override;
  bool isNull(int column) override;
  bool reset(const QString& query) override;
  bool prepare(const QString& query) override;
  bool exec() override;
  bool fetch(int row) override;
  bool fetchNext() override;
  bool fetchFirst() override;
  bool fetchLast() override;
  int size() override;
  int numRowsAffected() override;
  QSqlRecord record() const override;
  void detachFromResultSet() override;

 private:
  friend class TVUZODESqlDriver;
  // Frees the statement and the cursor: the connection is closing.
  void Release();
  const TVUZODESqlDriver* Driver() const;
  // Frees the result cursor and what was read through it.
  void FreeResult();
  // Takes the result cursor of a SELECT and sets up its columns.
  void TakeResult(TDataCursor* cursor);
  // Reads the next record of the cursor at the end of rows_; false at the end.
  bool ReadAhead();
  bool Fail(const QString& text, QSqlError::ErrorType type);
  // The cursor field of column, or -1 when column is out of range.
  int FieldOf(int column) const;

  std::unique_ptr<TQueryStatement> statement_;
  bool script_ = false;  // the prepared text held several statements: prepare again to rerun
  QString text_;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint16_t> columns_;
  QSqlRecord record_info_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> rows_;
  size_t row_count_ = 0;  // records kept in rows_
  bool at_end_ = false;   // the cursor has no more records
  const uint8_t* current_ = nullptr;
  int rows_affected_ = -1;
};

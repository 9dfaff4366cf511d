// The values of the Qt SQL driver: a field of a record image as a QVariant, the QMetaType a
// field presents itself with, and QVariant parameter values laid out as the engine's statement
// binds them (TQueryStatement::BindParameters).
//
// Field value mapping (a NULL field is a null QVariant of the field's type):
//   | Engine type                      | QVariant                                         |
//   |----------------------------------|--------------------------------------------------|
//   | string, memo BLOB                | QString (UTF-8)                                  |
//   | small integer, integer, word,    | int                                              |
//   |   32-bit integer, auto-increment |                                                  |
//   | large integer                    | qlonglong                                        |
//   | float, money                     | double                                           |
//   | BCD                              | double (QString under HighPrecision)             |
//   | boolean                          | bool                                             |
//   | date, time, timestamp            | QDate, QTime, QDateTime (local time)             |
//   | bytes, var bytes, other BLOBs    | QByteArray                                       |
// Dates: the engine's day 1 is 0001-01-01, Qt's Julian day 1721426.
//
// Parameters: a QVariant's type picks the engine type (bool boolean; int, short and uint up to
// INT_MAX integer; qlonglong, qulonglong and larger uint large integer; double and float float;
// QDate date; QTime time; QDateTime timestamp; QByteArray bytes, a BLOB past 250 bytes; every
// other type its text, a memo past 250 bytes). An empty or blank text is NULL, as the engine
// stores it.
//
// Invariant: TSqlParameters keeps the BLOB contents whose addresses its Values hold for as
// long as it lives (a deque never moves what it holds).
#pragma once

#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "db/storage/data/field_types.h"

class TDataCursor;

namespace vuzode_sql {

inline constexpr int64_t kJulianDayOfDayZero = 1721425;

// The type a field presents itself with in a QSqlField.
QMetaType FieldMetaType(const FieldDescriptor& field, bool highPrecision);
// Whether the field of record (a buffer of the cursor's RecordSize()) is NULL.
bool FieldIsNull(const FieldDescriptor& field, const uint8_t* record, uint32_t recordSize);
// The value of field (0-based number index of cursor's fields) in record. BLOBs are read
// through cursor.
QVariant FieldValue(TDataCursor& cursor, size_t index, const uint8_t* record, bool highPrecision);

class TSqlParameters {
 public:
  // Lays out values; raises std::invalid_argument when they take more than the 65535 bytes a
  // descriptor's offset can address.
  void Build(const QVariantList& values);

  std::vector<FieldDescriptor> Descriptors;
  std::vector<uint8_t> Values;

 private:
  std::deque<std::string> blobs_;
};

}  // namespace vuzode_sql

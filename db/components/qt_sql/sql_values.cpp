// Field values as QVariants and QVariant parameters as engine values (see sql_values.h).
#include "db/components/qt_sql/sql_values.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "db/engine/cursor/data_cursor.h"
#include "db/expressions/bcd_value.h"
#include "db/sql/statements/parameter_layout.h"
#include "db/storage/data/field_value.h"

namespace vuzode_sql {
namespace {

// Milliseconds in a day, for splitting and building timestamps.
constexpr int64_t kDayMilliseconds = 86400000;

// Memo and formatted-memo BLOBs hold text; FieldMetaType and FieldValue present them as QString,
// other BLOBs as bytes.
bool IsMemo(const FieldDescriptor& f) {
  return f.SubType == kSubtypeMemo || f.SubType == kSubtypeFormattedMemo;
}

QDate DateOf(int64_t day) {
  return QDate::fromJulianDay(day + kJulianDayOfDayZero);
}

// A BLOB read whole: opened on a copy of the record (opening writes a handle into the
// buffer), read and let go.
QByteArray BlobBytes(TDataCursor& cursor, uint16_t field, const uint8_t* record) {
  std::vector<uint8_t> copy(record, record + cursor.RecordSize());
  uint32_t size = 0;
  cursor.CheckCode(cursor.OpenBlob(field, copy.data(), size, false, false, 1));
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  uint32_t read = 0;
  // An empty BLOB skips GetBlob and counts as success, leaving bytes empty.
  const uint16_t code = size == 0 ? 0
                                  : cursor.GetBlob(field, copy.data(), false, 0, size,
                                                   reinterpret_cast<uint8_t*>(bytes.data()), read);
  // The handle is freed before GetBlob's code is checked, so a failed read still lets it go.
  cursor.CheckCode(cursor.FreeBlob(field, copy.data()));
  cursor.CheckCode(code);
  // Keeps only what GetBlob reported as read, in case it returns less than the opened size.
  bytes.truncate(static_cast<qsizetype>(read));
  return bytes;
}

template <typename T>
std::string Native(T value) {
  // The value's bytes in the machine's own order, sizeof(T) long; Native<int32_t>(x) is four
  // bytes.
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// One parameter, converted, before its offset is known.
using TParameter = TParameterBytes;

// Text longer than kMaxSizedFieldSize becomes a memo BLOB kept as given; shorter text loses its
// trailing spaces and is stored with a closing zero byte, so "ab  " gives StoredLength 3 and bytes
// a, b, 0, and text that trims to nothing is NULL.
void SetText(TParameter& p, QByteArray utf8, bool null) {
  if (utf8.size() > kMaxSizedFieldSize) {
    p.Descriptor.Type = kFieldBlob;
    p.Descriptor.SubType = kSubtypeMemo;
    p.Bytes = utf8.toStdString();
    return;
  }
  while (!utf8.isEmpty() && utf8.back() == ' ') utf8.chop(1);
  p.Descriptor.Type = kFieldString;
  // The length fits a uint8_t because this branch only takes text of at most kMaxSizedFieldSize
  // bytes.
  p.Descriptor.StoredLength = static_cast<uint8_t>(utf8.size() + 1);
  p.HasValue = !null && !utf8.isEmpty();
  p.Bytes = utf8.toStdString();
  p.Bytes.resize(p.Descriptor.StoredLength, '\0');
}

// Values in the int32 range take a 4-byte integer, others an 8-byte large integer: a uint of
// 3000000000 is past 2147483647 and becomes a large integer.
void SetInteger(TParameter& p, qlonglong value) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    p.Descriptor.Type = kFieldInteger;
    p.Descriptor.StoredLength = 4;
    p.Bytes = Native(static_cast<int32_t>(value));
  } else {
    p.Descriptor.Type = kFieldLargeInt;
    p.Descriptor.StoredLength = 8;
    p.Bytes = Native(static_cast<int64_t>(value));
  }
}

// Parameters are numbered from 1 and named P1, P2 and so on; a null QVariant keeps the type its
// metatype picks but gets HasValue false and a zero value.
TParameter Convert(const QVariant& value, size_t number) {
  TParameter p;
  FieldDescriptor& d = p.Descriptor;
  d.FieldNumber = static_cast<uint16_t>(number);
  d.Name = "P" + std::to_string(number);
  const bool null = value.isNull();
  p.HasValue = !null;
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      d.Type = kFieldBoolean;
      d.StoredLength = 2;
      // A boolean takes two bytes, 1 for true and 0 for false or null.
      p.Bytes = Native<uint16_t>(!null && value.toBool() ? 1 : 0);
      break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      SetInteger(p, null ? 0 : value.toInt());
      break;
    case QMetaType::UInt:
      SetInteger(p, null ? 0 : static_cast<qlonglong>(value.toUInt()));
      break;
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // A qulonglong above INT64_MAX is refused; the other types in this group go through
      // toLongLong.
      if (value.metaType().id() == QMetaType::ULongLong &&
          value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<int64_t>::max()))
        throw std::invalid_argument("parameter " + std::to_string(number) +
                                    " does not fit a large integer");
      d.Type = kFieldLargeInt;
      d.StoredLength = 8;
      p.Bytes = Native<int64_t>(null ? 0 : value.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      d.Type = kFieldFloat;
      d.StoredLength = 8;
      p.Bytes = Native<double>(null ? 0 : value.toDouble());
      break;
    case QMetaType::QDate: {
      const QDate date = value.toDate();
      // An invalid date is bound as NULL, as are an invalid time and timestamp below.
      p.HasValue = !null && date.isValid();
      d.Type = kFieldDate;
      d.StoredLength = 4;
      p.Bytes = Native<int32_t>(
          p.HasValue ? static_cast<int32_t>(date.toJulianDay() - kJulianDayOfDayZero) : 0);
      break;
    }
    case QMetaType::QTime: {
      const QTime time = value.toTime();
      p.HasValue = !null && time.isValid();
      d.Type = kFieldTime;
      d.StoredLength = 4;
      p.Bytes = Native<int32_t>(p.HasValue ? time.msecsSinceStartOfDay() : 0);
      break;
    }
    case QMetaType::QDateTime: {
      const QDateTime stamp = value.toDateTime();
      p.HasValue = !null && stamp.isValid();
      d.Type = kFieldTimestamp;
      d.StoredLength = 8;
      double ms = 0;
      // Milliseconds from day zero, from the date and time the QDateTime holds, with no time zone
      // conversion: 0001-01-02 00:00:01 gives 2 * 86400000 + 1000 = 172801000.
      if (p.HasValue)
        ms = static_cast<double>(stamp.date().toJulianDay() - kJulianDayOfDayZero) *
                 kDayMilliseconds +
             stamp.time().msecsSinceStartOfDay();
      p.Bytes = Native<double>(ms);
      break;
    }
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      p.Bytes = bytes.toStdString();
      // Byte arrays past kMaxSizedFieldSize become binary BLOBs; shorter ones a bytes field of
      // their own length.
      if (bytes.size() > kMaxSizedFieldSize) {
        d.Type = kFieldBlob;
        d.SubType = kSubtypeBinary;
      } else {
        d.Type = kFieldBytes;
        d.StoredLength = static_cast<uint8_t>(bytes.size());
      }
      break;
    }
    default:
      SetText(p, value.toString().toUtf8(), null);
  }
  // Any BLOB, memo or binary, declares 8 stored bytes, and its content must stay under INT32_MAX
  // bytes.
  if (d.Type == kFieldBlob) {
    d.StoredLength = 8;
    if (p.Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1))
      throw std::invalid_argument("parameter " + std::to_string(number) + " is too long");
  }
  return p;
}

}  // namespace

QMetaType FieldMetaType(const FieldDescriptor& f, bool highPrecision) {
  switch (f.Type) {
    case kFieldString:
      return QMetaType(QMetaType::QString);
    case kFieldBlob:
      return QMetaType(IsMemo(f) ? QMetaType::QString : QMetaType::QByteArray);
    case kFieldBoolean:
      return QMetaType(QMetaType::Bool);
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldWord:
    case kFieldInt32:
      return QMetaType(QMetaType::Int);
    case kFieldLargeInt:
      return QMetaType(QMetaType::LongLong);
    case kFieldFloat:
      return QMetaType(QMetaType::Double);
    case kFieldBcd:
      return QMetaType(highPrecision ? QMetaType::QString : QMetaType::Double);
    case kFieldDate:
      return QMetaType(QMetaType::QDate);
    case kFieldTime:
      return QMetaType(QMetaType::QTime);
    case kFieldTimestamp:
      return QMetaType(QMetaType::QDateTime);
    default:
      return QMetaType(QMetaType::QByteArray);
  }
}

bool FieldIsNull(const FieldDescriptor& f, const uint8_t* record, uint32_t recordSize) {
  // An auto-increment field is never reported NULL, whatever its null state in the record.
  return !f.IsAutoIncrement() && IsFieldNull(TConstRecordImage(record, recordSize), f);
}

QVariant FieldValue(TDataCursor& cursor, size_t index, const uint8_t* record, bool highPrecision) {
  const FieldDescriptor& f = cursor.FieldDescriptors()[index];
  const TConstRecordImage image(record, cursor.RecordSize());
  // The same rule as FieldIsNull: auto-increment fields skip the NULL test.
  if (!f.IsAutoIncrement() && IsFieldNull(image, f))
    return QVariant(FieldMetaType(f, highPrecision));
  int64_t integer = 0;
  double real = 0;
  switch (f.Type) {
    case kFieldString: {
      // The text ends at its first zero byte or its declared size.
      const char* text = reinterpret_cast<const char*>(record + f.Offset + 1);
      const size_t length = strnlen(text, f.Size);
      return QString::fromUtf8(text, static_cast<qsizetype>(length));
    }
    case kFieldBoolean:
      GetFieldInteger(image, f, integer);
      return QVariant(integer != 0);
    case kFieldLargeInt:
      GetFieldInteger(image, f, integer);
      return QVariant(static_cast<qlonglong>(integer));
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldWord:
    case kFieldInt32:
      GetFieldInteger(image, f, integer);
      return QVariant(static_cast<int>(integer));
    case kFieldFloat:
      GetFieldFloat(image, f, real);
      return QVariant(real);
    case kFieldDate:
      GetFieldInteger(image, f, integer);
      return QVariant(DateOf(integer));
    case kFieldTime:
      GetFieldInteger(image, f, integer);
      return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(integer)));
    case kFieldTimestamp: {
      GetFieldFloat(image, f, real);
      // The stored milliseconds are truncated to whole milliseconds and split into a day and the
      // time within it: 172801000 gives day 2 and 1000 ms, 0001-01-02 00:00:01.
      const int64_t ms = static_cast<int64_t>(real);
      const int64_t day = ms / kDayMilliseconds;
      return QVariant(QDateTime(DateOf(day), QTime::fromMSecsSinceStartOfDay(
                                                 static_cast<int>(ms - day * kDayMilliseconds))));
    }
    case kFieldBcd: {
      std::vector<uint8_t> bytes;
      GetFieldBytes(image, f, bytes);
      int64_t value = 0;
      // Bytes shorter than a BCD value, or that do not decode, are passed to CheckCode as
      // VUZODE_FILECORRUPT with the field's name.
      if (bytes.size() < kBcdValueSize || !BcdToTenThousandths(bytes.data(), value))
        cursor.CheckCode(VUZODE_FILECORRUPT, f.Name);
      // value counts ten-thousandths: 12345 gives 1.2345 as a double, or under HighPrecision the
      // text TenThousandthsToText makes with the field's scale.
      if (highPrecision) return QString::fromStdString(TenThousandthsToText(value, f.Scale));
      return QVariant(static_cast<double>(value) / 10000.0);
    }
    case kFieldBlob: {
      // The BLOB calls number fields from 1, so index 0 is field 1.
      QByteArray bytes = BlobBytes(cursor, static_cast<uint16_t>(index + 1), record);
      if (IsMemo(f)) return QString::fromUtf8(bytes);
      return bytes;
    }
    default: {
      std::vector<uint8_t> bytes;
      GetFieldBytes(image, f, bytes);
      return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
    }
  }
}

// Converts every value first, giving each its offset as the running total of the sizes before it,
// then passes the converted list and total to LayOutParameters along with Descriptors, Values and
// blobs_.
void TSqlParameters::Build(const QVariantList& values) {
  std::vector<TParameter> converted;
  converted.reserve(static_cast<size_t>(values.size()));
  size_t size = 0;
  for (qsizetype i = 0; i < values.size(); ++i) {
    converted.push_back(Convert(values[i], static_cast<size_t>(i) + 1));
    TParameter& p = converted.back();
    // Checked before the offset is set, since an offset past 65535 would not fit the uint16_t
    // field.
    if (size > std::numeric_limits<uint16_t>::max())
      throw std::invalid_argument("the parameter values take more than 65535 bytes");
    p.Descriptor.Offset = static_cast<uint16_t>(size);
    // Each parameter takes one byte ahead of its data plus its stored length, or 4 plus a
    // pointer's size for a BLOB: an int then a double give offsets 0 and 5 and a total of 14.
    size += 1 + (p.Descriptor.Type == kFieldBlob ? 4 + sizeof(const uint8_t*)
                                                 : p.Descriptor.StoredLength);
  }
  LayOutParameters(converted, size, Descriptors, Values, blobs_);
}

}  // namespace vuzode_sql

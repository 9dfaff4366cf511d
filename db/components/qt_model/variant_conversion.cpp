// TVariant <-> QVariant (variant_conversion.h gives the mapping).
#include "db/components/qt_model/variant_conversion.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cmath>

namespace {

using platform::TVariant;

// QDate's Julian day of day 0 of the framework's count (the day before 0001-01-01).
constexpr qint64 kJulianDayOfDayZero = 1721425;
constexpr double kMillisecondsPerDay = 86400000.0;

// Adds the offset to the framework's day count; for example day 2 becomes Julian day 1721427,
// which QDate reads as 0001-01-02.
QDate DateOfDay(int64_t day) {
  return QDate::fromJulianDay(day + kJulianDayOfDayZero);
}

}  // namespace

QVariant ToQVariant(const TVariant& value) {
  switch (value.Kind()) {
    case TVariant::TKind::Null:
      return {};
    case TVariant::TKind::Integer:
      return QVariant::fromValue<qlonglong>(value.AsInteger());
    case TVariant::TKind::Float:
    case TVariant::TKind::Bcd:
      // Bcd values take the same path as Float, through AsFloat, and arrive as double.
      return value.AsFloat();
    case TVariant::TKind::String:
      return QString::fromStdString(value.AsString());
    case TVariant::TKind::Date:
      return DateOfDay(value.AsDate().Day);
    case TVariant::TKind::Time:
      return QTime::fromMSecsSinceStartOfDay(value.AsTime().Milliseconds);
    case TVariant::TKind::Timestamp: {
      const double ms = value.AsTimestamp().Milliseconds;
      // floor keeps the time within the day non-negative before day zero: ms = -1 gives day -1 and
      // in_day 86399999, 23:59:59.999 of the day before.
      const double day = std::floor(ms / kMillisecondsPerDay);
      const int in_day = static_cast<int>(ms - day * kMillisecondsPerDay);
      return QDateTime(DateOfDay(static_cast<int64_t>(day)),
                       QTime::fromMSecsSinceStartOfDay(in_day), Qt::UTC);
    }
    case TVariant::TKind::Boolean:
      return value.AsBoolean();
    case TVariant::TKind::Bytes: {
      const platform::TBytes bytes = value.AsBytes();
      return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
    }
  }
  // Reached only for a kind the switch does not list; the result is an invalid QVariant.
  return {};
}

TVariant FromQVariant(const QVariant& value) {
  // Invalid and null QVariants both give the default, null TVariant.
  if (!value.isValid() || value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::Bool:
      return TVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      // Every listed integer type, signed or unsigned, goes through toLongLong into a 64-bit
      // Integer.
      return TVariant(static_cast<int64_t>(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return TVariant(value.toDouble());
    case QMetaType::QDate:
      return TVariant(platform::TDateValue{
          static_cast<int32_t>(value.toDate().toJulianDay() - kJulianDayOfDayZero)});
    case QMetaType::QTime:
      return TVariant(platform::TTimeValue{value.toTime().msecsSinceStartOfDay()});
    case QMetaType::QDateTime: {
      // Converted to UTC first, so the day and milliseconds match ToQVariant, which builds its
      // QDateTime in UTC.
      const QDateTime stamp = value.toDateTime().toUTC();
      // Example: 0001-01-02 00:00:01 UTC is day 2, giving 2 * 86400000 + 1000 = 172801000 ms.
      const double day = static_cast<double>(stamp.date().toJulianDay() - kJulianDayOfDayZero);
      return TVariant(platform::TTimestampValue{day * kMillisecondsPerDay +
                                                stamp.time().msecsSinceStartOfDay()});
    }
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      return TVariant(platform::TBytes(bytes.begin(), bytes.end()));
    }
    default:
      // Strings and any unlisted type go through toString, so a type with no text form gives an
      // empty string.
      return TVariant(value.toString().toStdString());
  }
}

// The conversions between the framework's values and Qt's: every kind there and back, and the
// calendar anchors (day 1 is 0001-01-01; Python's date.toordinal counts the same way).
#include "db/components/qt_model/variant_conversion.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

using platform::TVariant;

TEST(VariantConversion, EveryKindThereAndBack) {
  const TVariant values[] = {
      TVariant(),
      TVariant(int64_t{-9007199254740993}),
      TVariant(2.5),
      TVariant("名前 and text"),
      TVariant(platform::TDateValue{1}),
      TVariant(platform::TDateValue{739598}),
      TVariant(platform::TTimeValue{86399999}),
      TVariant(platform::TTimestampValue{730120.0 * 86400000 + 3723004}),
      TVariant(true),
      TVariant(platform::TBytes{0, 255, 7}),
  };
  for (const TVariant& value : values) {
    EXPECT_EQ(FromQVariant(ToQVariant(value)), value) << value.AsString();
  }
  // A BCD value reaches Qt as its number.
  EXPECT_EQ(ToQVariant(TVariant(platform::TBcd{12345})).toDouble(), 1.2345);
}

TEST(VariantConversion, CalendarAnchors) {
  EXPECT_EQ(ToQVariant(TVariant(platform::TDateValue{1})).toDate(), QDate(1, 1, 1));
  EXPECT_EQ(ToQVariant(TVariant(platform::TDateValue{730120})).toDate(), QDate(2000, 1, 1));
  EXPECT_EQ(
      ToQVariant(TVariant(platform::TTimestampValue{730120.0 * 86400000 + 3723004})).toDateTime(),
      QDateTime(QDate(2000, 1, 1), QTime(1, 2, 3, 4), Qt::UTC));
  EXPECT_EQ(FromQVariant(QVariant(QDate(2026, 12, 13))), TVariant(platform::TDateValue{739963}));
  // Qt values of other kinds arrive as their text, for the field to convert.
  EXPECT_EQ(FromQVariant(QVariant(QStringLiteral("12"))), TVariant("12"));
  EXPECT_EQ(FromQVariant(QVariant(7)), TVariant(7));
}

}  // namespace

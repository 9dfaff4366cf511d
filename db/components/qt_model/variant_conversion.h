// Conversions between the data-access framework's values (TVariant) and Qt's (QVariant), for
// the item model over a data set.
//
// A TVariant becomes: null an invalid QVariant; Integer qlonglong; Float and Bcd double; String
// QString (the framework's strings are UTF-8); Date QDate (day 1 is 0001-01-01 of the
// proleptic Gregorian calendar, as QDate counts); Time QTime; Timestamp QDateTime in UTC;
// Boolean bool; Bytes QByteArray. FromQVariant maps these back, and any other Qt value through
// its text; the field that stores the value converts it to its own kind.
#pragma once

#include <QVariant>

#include "platform/data/variant.h"

QVariant ToQVariant(const platform::TVariant& value);
platform::TVariant FromQVariant(const QVariant& value);

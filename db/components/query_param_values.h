// TQueryParamValues: a query's parameters as the engine's statement binds them: one field
// descriptor per placeholder and one value buffer shared by all.
//
// Descriptor i (0-based) of the placeholder named N with parameter P:
//   | Field        | Value                                                                    |
//   |--------------|--------------------------------------------------------------------------|
//   | FieldNumber  | i + 1                                                                    |
//   | Name         | N cut to 30 characters                                                   |
//   | Type         | ParamEngineType(P.DataType); a string value of more than 250 characters  |
//   |              | (and, since a stored length is one byte, a bytes value as long) is a BLOB |
//   | SubType      | BLOB: 22 ftMemo, 26 ftGraphic, 24 ftFmtMemo, 28 ftTypedBinary, else 0;    |
//   |              | BCD: 4                                                                   |
//   | StoredLength | 8 for a BLOB, else the value's size below                                |
//   | Offset       | where the value's has-value byte lies in the buffer                      |
//
// The buffer holds per placeholder a has-value byte (1: a value follows, 0: null) and then:
//   | Engine type            | Value                                                        |
//   |------------------------|--------------------------------------------------------------|
//   | 1 string               | the text without trailing blanks and a zero byte, in length  |
//   |                        | of the given text + 1; null when nothing is left             |
//   | 3 BLOB                 | uint32 length and the address of the bytes (kept here)       |
//   | 4 Boolean, 12 word     | uint16                                                       |
//   | 5 small integer        | int16                                                        |
//   | 6 integer, 2 date,     | int32 (date: day number; time: milliseconds)                 |
//   |   10 time              |                                                              |
//   | 7 float, 11 timestamp  | double                                                       |
//   | 8 BCD                  | the 34-byte packed decimal with 4 places                     |
//   | 9 bytes, 15 var bytes  | the bytes, in their length                                   |
//   | 18 large integer       | int64                                                        |
//   | 20 to 23               | nothing (the engine refuses these types)                     |
// Integers are checked against their type's range; a value outside it is refused rather than
// cut.
//
// Invariant: Descriptors and Values are filled only after every check passed, and the BLOB
// addresses in Values stay valid while this object lives (the bytes are kept in a deque, which
// never moves what it holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "db/storage/data/field_types.h"
#include "platform/data/params.h"

// The most parameters one statement binds: the capacity of the engine's parameter list.
inline constexpr size_t kMaxQueryParameters = 1023;
inline constexpr size_t kMaxParamStringLength = 250;

inline constexpr std::string_view kNoParamValue = "No value for parameter '%s'";

// The engine type of a parameter data type; 0 when it has none.
uint8_t ParamEngineType(platform::TFieldType type);

// One placeholder: its name and the parameter that gives its value (null when the query has
// no parameter of that name).
struct TParamSlot {
  std::string Name;
  const platform::TParam* Param = nullptr;
};

class TQueryParamValues {
 public:
  // Fails, before filling anything, with a message naming both counts when there are more than
  // kMaxQueryParameters slots (or the statement has more placeholders than that); with
  // "No value for parameter '%s'" for a slot whose type has no engine type; with a range
  // message for an integer that does not fit its type; and when the values need more than the
  // 65535 bytes a descriptor's offset can address.
  void Build(const std::vector<TParamSlot>& slots, size_t statementParameters);

  std::vector<FieldDescriptor> Descriptors;
  std::vector<uint8_t> Values;

 private:
  std::deque<std::string> blobs_;
};

// The "ParamData" block: a parameter list as a data set stores it with its form, and reads it
// back when the form is read.
//
// Layout, all integers little-endian:
//   | Field          | Size   | Contents                                                  |
//   |----------------|--------|-----------------------------------------------------------|
//   | version        | 1      | 1                                                         |
//   | count          | 4      | number of parameters                                      |
//   | per parameter: |        |                                                           |
//   |   name length  | 2      | bytes of the name                                         |
//   |   name         | n      | UTF-8                                                     |
//   |   data type    | 1      | TFieldType                                                |
//   |   param type   | 1      | TParamType                                                |
//   |   bound        | 1      | 0 or 1                                                    |
//   |   value kind   | 1      | TVariant::TKind                                           |
//   |   value        | varies | Integer, Bcd: int64; Float, Timestamp: double; Date, Time: |
//   |                |        | int32; Boolean: 1 byte; String, Bytes: uint32 length and  |
//   |                |        | the bytes; Null: nothing                                  |
// Reading checks every length, count and code against the block and raises EDatabaseError
// "Invalid parameter data" rather than read past it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/data/params.h"

namespace platform {

inline constexpr const char* kInvalidParamData = "Invalid parameter data";

std::vector<uint8_t> WriteParamData(const TParams& params);
TParams ReadParamData(std::span<const uint8_t> block);

}  // namespace platform

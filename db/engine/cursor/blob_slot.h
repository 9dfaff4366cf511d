// A BLOB field's slot in a record image: an indicator byte, the first block number (or, while
// the value is open through a cursor, the negated id of its buffer) and the revision.
#pragma once

#include <cstdint>

#include "db/storage/data/field_types.h"
#include "db/storage/le_codec.h"

inline int32_t SlotBlock(const uint8_t* record, const FieldDescriptor& f) {
  return GetI32(record + f.Offset + 1);
}

inline int32_t SlotRevision(const uint8_t* record, const FieldDescriptor& f) {
  return GetI32(record + f.Offset + 5);
}

inline void WriteSlot(uint8_t* record, const FieldDescriptor& f, int32_t block, int32_t revision,
                      bool present) {
  record[f.Offset] = present ? 1 : 0;
  PutI32(record + f.Offset + 1, block);
  PutI32(record + f.Offset + 5, revision);
}

// A table definition as one item of the remote protocol (REQUEST_CREATETABLE): nested items,
// in order, the field count (2) and each field descriptor block (768 bytes), the index count
// (2) and each index descriptor block (120 bytes), the text index descriptor block, the stop
// word count (4) and each stop word, the space and include characters, description, password
// (texts), encrypted (1), locale given (1), language (2), sort order (2), last auto-increment
// value (4), BLOB block size (4), user major and minor version (2 each).
//
// Invariant: ReadTableDefinition accepts exactly what WriteTableDefinition writes; anything
// else (a wrong count, a block of another size, items left over) raises VUZODE_UNCOMPRESS.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "db/engine/table/table_definition.h"

std::vector<uint8_t> WriteTableDefinition(const TTableDefinition& definition);
TTableDefinition ReadTableDefinition(std::span<const uint8_t> items);

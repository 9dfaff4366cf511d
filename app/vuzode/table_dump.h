// The text backup of .dump and the .blob command that carries what SQL cannot write.
//
// DumpTable writes a table as statements that rebuild it in an empty database: its CREATE
// statements (SchemaText), one INSERT per record in the order of the table's natural view,
// and then, for each value SQL has no literal for (BLOB and bytes values, and texts holding a
// carriage return, which the line reader would drop at a line end), a line
//     .blob TABLE N FIELD BASE64
// that StoreFieldBytes replays: the value of FIELD of the N-th record of the table's natural
// view becomes the bytes BASE64 stands for. The INSERTs write NULL for those values and all
// come before the first .blob line, so N counts the same records in both tables.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class TDataDirectory;

namespace vuzode {

// Writes table (as the folder names it) to out. stop answers true to end early.
void DumpTable(TDataDirectory& directory, const std::string& table, std::ostream& out,
               bool (*stop)());
// Stores bytes as the value of field (by name, any case) of the n-th record (1-based) of
// table's natural view. Raises std::runtime_error for a missing record or field, a field
// that holds no bytes or text, or bytes longer than the field.
void StoreFieldBytes(TDataDirectory& directory, const std::string& table, uint32_t n,
                     const std::string& field, const std::string& bytes);

}  // namespace vuzode

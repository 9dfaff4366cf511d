// .dump and .blob (see table_dump.h).
#include "app/vuzode/table_dump.h"

#include <stdexcept>
#include <vector>

#include "app/vuzode/result_values.h"
#include "app/vuzode/schema_text.h"
#include "app/vuzode/text_escapes.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/table_file_names.h"
#include "db/engine/table/restructure.h"
#include "db/storage/data/field_value.h"

namespace vuzode {
namespace {

// Wraps text in single quotes and doubles each quote inside it, so it's becomes 'it''s'.
std::string StringLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Whether a value goes through a .blob line rather than a literal.
bool NeedsBlobLine(const FieldDescriptor& f, const TCell& cell) {
  // A bytes cell always takes a .blob line. A text with a carriage return takes one only in a
  // string or BLOB column; in any other column it still gets a literal.
  if (cell.Kind == TCellKind::kBytes) return true;
  return (f.Type == kFieldString || f.Type == kFieldBlob) && cell.Kind == TCellKind::kText &&
         cell.Text.find('\r') != std::string::npos;
}

// Null and bytes cells both give NULL. For bytes, the NULL is only a placeholder that the record's
// later .blob line replaces. A boolean is TRUE only when its text is exactly "true".
std::string Literal(const FieldDescriptor& f, const TCell& cell) {
  switch (cell.Kind) {
    case TCellKind::kNull:
    case TCellKind::kBytes:
      return "NULL";
    case TCellKind::kBoolean:
      return cell.Text == "true" ? "TRUE" : "FALSE";
    // A number's text is written as it is unless it holds an N or an I.
    case TCellKind::kNumber:
      // JSON-like texts of NaN and infinities have no literal.
      return cell.Text.find_first_of("NI") == std::string::npos ? cell.Text : "NULL";
    case TCellKind::kText:
      break;
  }
  // The text "?" in a timestamp or BCD column is written as NULL instead of the literal '?'.
  if (cell.Text == "?" && (f.Type == kFieldTimestamp || f.Type == kFieldBcd)) return "NULL";
  return StringLiteral(cell.Text);
}

// One .blob line waiting to be written. It is held until every INSERT has been written, so it can
// follow them.
struct TBlobLine {
  uint32_t Record;
  std::string Field;
  std::string Base64;
};

}  // namespace

// Opens the table read-only. Each entry of columns pairs a name with its field index, so that
// row[i] is the value of fields[columns[i].Field].
void DumpTable(TDataDirectory& directory, const std::string& table, std::ostream& out,
               bool (*stop)()) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
  out << OpenTableSchemaText(table, cursor);
  const auto& fields = cursor.FieldDescriptors();
  std::vector<TResultColumn> columns;
  std::string head = "INSERT INTO " + QuotedName(table) + " (";
  bool autoInc = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Computed fields are left out of both the column list and the values.
    if (fields[i].Computed) continue;
    if (!columns.empty()) head += ", ";
    // A column list names columns in brackets (a name in double quotes would be a text).
    head += "[" + fields[i].Name + "]";
    columns.push_back({fields[i].Name, i});
    autoInc = autoInc || fields[i].IsAutoIncrement();
  }
  head += ") VALUES (";
  // Given values of an AUTOINC column are kept, not numbered anew.
  const std::string tail = autoInc ? ") NOAUTOINC;\n" : ");\n";
  std::vector<TBlobLine> blobs;
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<TCell> row;
  // n counts the records read, starting at 1. It rises before the record is used, so the first
  // record's .blob lines carry 1, the numbering StoreFieldBytes expects.
  uint32_t n = 0;
  cursor.SetToBegin();
  // stop is asked before each record. Any nonzero code from GetNextRecord ends the walk.
  while (!stop() && cursor.GetNextRecord(record.data()) == 0) {
    ++n;
    ReadRow(cursor, record, columns, row);
    std::string line = head;
    for (size_t i = 0; i < row.size(); ++i) {
      const FieldDescriptor& f = fields[columns[i].Field];
      if (i) line += ", ";
      if (NeedsBlobLine(f, row[i])) {
        line += "NULL";
        const std::string& text = row[i].Text;
        // A text with a carriage return is encoded from its raw bytes, just as a bytes value is.
        blobs.push_back(
            {n, f.Name,
             row[i].Kind == TCellKind::kBytes
                 ? Base64(row[i].Bytes)
                 : Base64({reinterpret_cast<const uint8_t*>(text.data()), text.size()})});
      } else {
        line += Literal(f, row[i]);
      }
    }
    out << line << tail;
  }
  // When stop ends the walk early, only the .blob lines of records already written are emitted.
  for (const TBlobLine& blob : blobs)
    out << ".blob " << QuotedName(table) << " " << blob.Record << " " << QuotedName(blob.Field)
        << " " << blob.Base64 << "\n";
}

void StoreFieldBytes(TDataDirectory& directory, const std::string& table, uint32_t n,
                     const std::string& field, const std::string& bytes) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  const auto& fields = cursor.FieldDescriptors();
  // index stays at fields.size() when no name matches. The loop does not break, so the last
  // matching field wins.
  size_t index = fields.size();
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameTableName(fields[i].Name, field)) index = i;
  if (index == fields.size()) throw std::runtime_error("no column " + field + " in " + table);
  const FieldDescriptor& f = fields[index];
  // Record 0 is refused before the cursor is moved, because numbering starts at 1.
  if (n == 0 || !cursor.SetToRecNo(n))
    throw std::runtime_error(table + " has no record " + std::to_string(n));
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.CheckCode(cursor.GetCurRecord(record.data()));
  TRecordImage image(record.data(), record.size());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  switch (f.Type) {
    case kFieldBlob: {
      // The BLOB calls take a 1-based field number, so field index 2 is number 3.
      const auto number = static_cast<uint16_t>(index + 1);
      uint32_t size = 0;
      try {
        // The BLOB is opened, cut to zero length and then written. For empty bytes the put is
        // skipped and the BLOB stays empty.
        cursor.CheckFieldCode(cursor.OpenBlob(number, record.data(), size, true, false, 2), f.Name);
        cursor.CheckFieldCode(cursor.TruncateBlob(number, record.data(), false, 0), f.Name);
        if (!bytes.empty())
          cursor.CheckFieldCode(cursor.PutBlob(number, record.data(), false, 0,
                                               static_cast<int64_t>(bytes.size()), data),
                                f.Name);
        cursor.ModifyRecord(record.data());
      } catch (...) {
        cursor.FreeAllBlobs(true);
        cursor.CancelRecord();
        throw;
      }
      return;
    }
    case kFieldString:
      // Too many bytes, say 30 for a field of size 20, leave the switch and reach the size error
      // below.
      if (bytes.size() > f.Size) break;
      SetFieldString(image, f, bytes);
      cursor.ModifyRecord(record.data());
      return;
    case kFieldBytes:
    case kFieldVarBytes:
      if (bytes.size() > f.Size) break;
      SetFieldBytes(image, f, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      cursor.ModifyRecord(record.data());
      return;
    default:
      cursor.CancelRecord();
      throw std::runtime_error("column " + f.Name + " of " + table + " holds no bytes or text");
  }
  // Reached only through the size breaks above.
  cursor.CancelRecord();
  throw std::runtime_error(std::to_string(bytes.size()) + " bytes do not fit column " + f.Name +
                           " of " + table);
}

}  // namespace vuzode

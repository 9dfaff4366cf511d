// Turning result records into cells (see result_values.h).
#include "app/vuzode/result_values.h"

#include <charconv>
#include <cmath>

#include "db/engine/cursor/data_cursor.h"
#include "db/expressions/bcd_value.h"
#include "db/expressions/date_time_text.h"
#include "db/storage/data/field_value.h"

namespace vuzode {
namespace {

std::string FloatText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char out[64];
  const auto result = std::to_chars(out, out + sizeof out, value);
  return std::string(out, result.ptr);
}

// A BLOB value read whole through the cursor: opened for reading on a copy of the record
// (opening writes a handle into the buffer), read and let go.
std::vector<uint8_t> BlobBytes(TDataCursor& cursor, uint16_t field, const uint8_t* record) {
  std::vector<uint8_t> copy(record, record + cursor.RecordSize());
  uint32_t size = 0;
  cursor.CheckCode(cursor.OpenBlob(field, copy.data(), size, false, false, 1));
  std::vector<uint8_t> bytes(size);
  uint32_t read = 0;
  // With size 0, GetBlob is never called and code 0 counts as success. The handle is freed before
  // code is checked, so a failed read still lets the BLOB go.
  const uint16_t code =
      size == 0 ? 0 : cursor.GetBlob(field, copy.data(), false, 0, size, bytes.data(), read);
  cursor.CheckCode(cursor.FreeBlob(field, copy.data()));
  cursor.CheckCode(code);
  // GetBlob reports how many bytes it read, which can be fewer than size. The vector is cut to
  // that count.
  bytes.resize(read);
  return bytes;
}

// index is the 0-based position in FieldDescriptors. Text and Bytes are cleared first because
// ReadRow reuses the same cells row after row. Kind starts as kNumber, which stands for floats,
// BCD values and the default integer branch.
void ReadCell(TDataCursor& cursor, size_t index, const std::vector<uint8_t>& record, TCell& cell) {
  const FieldDescriptor& f = cursor.FieldDescriptors()[index];
  TConstRecordImage image(record.data(), record.size());
  cell.Text.clear();
  cell.Bytes.clear();
  // An auto-increment field never shows as NULL, whatever its null flag says.
  if (!f.IsAutoIncrement() && IsFieldNull(image, f)) {
    cell.Kind = TCellKind::kNull;
    return;
  }
  cell.Kind = TCellKind::kNumber;
  int64_t integer = 0;
  double real = 0;
  switch (f.Type) {
    case kFieldString:
      cell.Kind = TCellKind::kText;
      GetFieldString(image, f, cell.Text);
      return;
    case kFieldBoolean:
      cell.Kind = TCellKind::kBoolean;
      GetFieldInteger(image, f, integer);
      cell.Text = integer ? "true" : "false";
      return;
    case kFieldDate:
      cell.Kind = TCellKind::kText;
      GetFieldInteger(image, f, integer);
      cell.Text = FormatDate(static_cast<int32_t>(integer));
      return;
    case kFieldTime:
      cell.Kind = TCellKind::kText;
      GetFieldInteger(image, f, integer);
      cell.Text = FormatTime(static_cast<int32_t>(integer));
      return;
    case kFieldTimestamp: {
      cell.Kind = TCellKind::kText;
      GetFieldFloat(image, f, real);
      int32_t day = 0, milliseconds = 0;
      // A value that SplitTimestamp cannot split into day and milliseconds shows as "?".
      cell.Text =
          SplitTimestamp(real, day, milliseconds) ? FormatTimestamp(day, milliseconds) : "?";
      return;
    }
    case kFieldFloat:
      GetFieldFloat(image, f, real);
      cell.Text = FloatText(real);
      return;
    case kFieldBcd: {
      std::vector<uint8_t> bytes;
      GetFieldBytes(image, f, bytes);
      int64_t value = 0;
      // BCD bytes that are too short or do not convert show as the text "?" rather than a number.
      if (bytes.size() < kBcdValueSize || !BcdToTenThousandths(bytes.data(), value)) {
        cell.Kind = TCellKind::kText;
        cell.Text = "?";
        return;
      }
      cell.Text = TenThousandthsToText(value, f.Scale);
      return;
    }
    case kFieldBytes:
    case kFieldVarBytes:
    case kFieldInternal:
      cell.Kind = TCellKind::kBytes;
      GetFieldBytes(image, f, cell.Bytes);
      return;
    case kFieldBlob: {
      // The cursor numbers its BLOB fields from 1.
      std::vector<uint8_t> bytes =
          BlobBytes(cursor, static_cast<uint16_t>(index + 1), record.data());
      // Memo and formatted memo come out as text. Every other BLOB subtype comes out as raw bytes.
      if (f.SubType == kSubtypeMemo || f.SubType == kSubtypeFormattedMemo) {
        cell.Kind = TCellKind::kText;
        cell.Text.assign(bytes.begin(), bytes.end());
      } else {
        cell.Kind = TCellKind::kBytes;
        cell.Bytes = std::move(bytes);
      }
      return;
    }
    // Every type not listed above (for example the small, word, integer and large integer types)
    // is read as a 64-bit integer and printed in decimal.
    default:
      GetFieldInteger(image, f, integer);
      cell.Text = std::to_string(integer);
  }
}

}  // namespace

// Column i names field i, in field order. PrintResult replaces these with the plan's columns for a
// live result.
std::vector<TResultColumn> AllColumns(const TDataCursor& cursor) {
  std::vector<TResultColumn> columns;
  for (size_t i = 0; i < cursor.FieldDescriptors().size(); ++i)
    columns.push_back({cursor.FieldDescriptors()[i].Name, i});
  return columns;
}

void ReadRow(TDataCursor& cursor, const std::vector<uint8_t>& record,
             const std::vector<TResultColumn>& columns, std::vector<TCell>& row) {
  // resize keeps the existing cells, so their string and vector storage is reused across rows.
  row.resize(columns.size());
  for (size_t i = 0; i < row.size(); ++i) ReadCell(cursor, columns[i].Field, record, row[i]);
}

}  // namespace vuzode

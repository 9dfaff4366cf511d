// TCursorEnvironment: how expressions evaluated for a cursor (computed fields, filters) read
// the columns of a record buffer: each column's value lies at its field's offset as an
// indicator byte and the stored value, which is also the node's value layout, so readers may
// decode it in place (ColumnImage). An auto-increment field is the record's row id and is
// never null. BLOB columns and TEXTSEARCH and TEXTOCCURS are read through the cursor: a BLOB
// column's whole value (a memo as text, other BLOBs as their bytes; an empty value is null),
// and the text search of the cursor's table. Without a cursor a BLOB column reads as null and
// a text search finds nothing.
#pragma once

#include <string>
#include <vector>

#include "db/expressions/evaluate.h"
#include "db/storage/data/field_types.h"

class TDataCursor;

class TCursorEnvironment : public TEvalEnvironment {
 public:
  // fields (and cursor, when given) must outlive the environment; column nodes carry FieldNo
  // (1-based) into fields.
  explicit TCursorEnvironment(const std::vector<FieldDescriptor>& fields,
                              TDataCursor* cursor = nullptr)
      : fields_(fields), cursor_(cursor) {}

  void FetchColumn(const uint8_t* record, const TExpToken& column, TExpToken& value) override;
  bool ColumnImage(const TExpToken& column, size_t& offset) override;
  bool TextMatches(const uint8_t* record, const TExpToken& column, std::string_view words) override;
  int32_t TextOccurrences(const uint8_t* record, const TExpToken& column,
                          std::string_view words) override;

 private:
  const FieldDescriptor& FieldOf(const TExpToken& column) const;
  // The text of a string or memo column (empty when null).
  std::string ColumnText(const uint8_t* record, const TExpToken& column);

  const std::vector<FieldDescriptor>& fields_;
  TDataCursor* cursor_;
};

// Column binding and value reading for queries (see source_binding.h).
#include "db/sql/execution/source_binding.h"

#include <cstring>

#include "db/errors/engine_error.h"
#include "db/expressions/value_conversion.h"
#include "db/sql/execution/auto_increment_tables.h"
#include "db/sql/execution/value_compare.h"

// Unequal lengths fail at once. Bytes are cast to unsigned char before toupper, because toupper
// needs values in that range.
bool SameSqlName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

void TypeNodeAsField(TExpToken& node, const FieldDescriptor& field) {
  node.ValueType = field.Type;
  node.SubType = field.SubType;
  node.Scale = field.Scale;
  // Auto-increment fields are typed with a value size of 4, whatever their stored length.
  node.SetValueSize(field.IsAutoIncrement() ? 4 : field.StoredLength);
}

namespace {

// Gives the index of the first field with that name, or -1 when none matches.
int FieldNamed(const std::vector<FieldDescriptor>& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameSqlName(fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

TSourceState* TSourceResolver::SourceNamed(const std::string& alias) const {
  for (const auto& source : plan_.Sources)
    if (SameSqlName(source->Table->CorrelationName, alias)) return source.get();
  return nullptr;
}

// Three cases. A qualified name searches only the aliased table. A bare "*" or empty name takes
// the first source. A bare name takes the first source that has the field. FieldNo is one-based,
// so field index 2 becomes FieldNo 3.
bool TSourceResolver::ResolveColumn(TExpToken& node) {
  // A query without sources resolves no column.
  if (plan_.Sources.empty()) return false;
  TSourceState* source = nullptr;
  int field = -1;
  if (!node.TableAlias.empty()) {
    source = SourceNamed(node.TableAlias);
    if (!source) return false;
    field = FieldNamed(source->Cursor->FieldDescriptors(), node.ColumnName);
  } else if (node.ColumnName == "*" || node.ColumnName.empty()) {
    source = plan_.Sources.front().get();
  } else {
    for (const auto& candidate : plan_.Sources) {
      field = FieldNamed(candidate->Cursor->FieldDescriptors(), node.ColumnName);
      if (field >= 0) {
        source = candidate.get();
        break;
      }
    }
  }
  if (!source) return false;
  node.SourceTable = source;
  // The alias is replaced by the source's own correlation name. This also fills it in for
  // unqualified names.
  node.TableAlias = source->Table->CorrelationName;
  // Finding no field is accepted only for "*" or an empty name, such as "T.*". Those get FieldNo 0
  // instead of a field number.
  if (field < 0) {
    if (node.ColumnName != "*" && !node.ColumnName.empty()) return false;
    node.FieldNo = 0;
    return true;
  }
  node.FieldNo = static_cast<uint16_t>(field + 1);
  TypeNodeAsField(node, source->Cursor->FieldDescriptors()[field]);
  return true;
}

// Returns the sub-query's column count, or -1 when it has no plan. The node is typed only when
// there is exactly one column.
int TSourceResolver::BindSubSelect(TExpToken& node) {
  TQueryPlan* sub = node.SubQuery ? lookup_(node.SubQuery) : nullptr;
  if (!sub) return -1;
  if (sub->Fields.size() == 1) TypeNodeAsField(node, sub->Fields.front());
  return static_cast<int>(sub->Fields.size());
}

// The first result column with a matching name wins. SourceTable points at the plan itself, not at
// a source.
bool TResultResolver::ResolveColumn(TExpToken& node) {
  for (size_t i = 0; i < plan_.Fields.size(); ++i) {
    if (!SameSqlName(plan_.Fields[i].Name, node.ColumnName)) continue;
    node.SourceTable = &plan_;
    node.FieldNo = static_cast<uint16_t>(i + 1);
    TypeNodeAsField(node, plan_.Fields[i]);
    return true;
  }
  return false;
}

TSourceState& TJoinEnvironment::SourceOf(const TExpToken& column) {
  // Assumes SourceTable was set by TSourceResolver, so it is a TSourceState.
  auto* source = static_cast<TSourceState*>(column.SourceTable);
  if (!source)
    RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {},
                     "Column '" + column.ColumnName + "' is not bound to a source table");
  return *source;
}

void TJoinEnvironment::FetchColumn(const uint8_t* /*record*/, const TExpToken& column,
                                   TExpToken& value) {
  TSourceState& source = SourceOf(column);
  // A source left without a partner by an outer join gives a NULL of the column's own type and
  // size.
  if (source.NullRow) {
    StoreNull(value, column.ValueType, column.SubType, column.ValueSize());
    return;
  }
  // Reads from the source's own buffer. The record argument is ignored.
  source.Environment->FetchColumn(source.Buffer.data(), column, value);
}

bool TJoinEnvironment::TextMatches(const uint8_t* /*record*/, const TExpToken& column,
                                   std::string_view words) {
  TSourceState& source = SourceOf(column);
  return !source.NullRow && source.Environment->TextMatches(source.Buffer.data(), column, words);
}

int32_t TJoinEnvironment::TextOccurrences(const uint8_t* /*record*/, const TExpToken& column,
                                          std::string_view words) {
  TSourceState& source = SourceOf(column);
  return source.NullRow ? 0
                        : source.Environment->TextOccurrences(source.Buffer.data(), column, words);
}

// Membership is tested by key, so both sides must produce keys the same way. An unprepared
// sub-query raises.
bool TJoinEnvironment::SubSelectHolds(const TExpToken& subSelect, const TExpToken& value) {
  TQueryPlan* sub = subSelect.SubQuery ? lookup_(subSelect.SubQuery) : nullptr;
  if (!sub)
    RaiseEngineError(VUZODE_SQLPARSE, {}, {}, {}, {}, {}, {}, "Sub-select query is not prepared");
  return sub->Values.count(ValueKeyOf(value)) > 0;
}

int32_t TJoinEnvironment::LastAutoIncrement(const TExpToken& function) {
  return LastAutoIncrementOf(function);
}

namespace {

std::string NumberKey(double number) {
  // Both -0 and 0 end up stored as 0, so they give the same key bytes.
  if (number == 0) number = 0;  // -0 and 0 alike
  // The key is 'D' followed by the 8 bytes of the double, 9 bytes in all.
  std::string key(1 + sizeof number, 'D');
  std::memcpy(key.data() + 1, &number, sizeof number);
  return key;
}

}  // namespace

// Integer 5 and float 5.0 both go through NumberAsDouble and give the same 'D' key. An empty
// string gives "N", the same key as NULL.
std::string ValueKeyOf(const TExpToken& value) {
  if (value.IsNull) return "N";
  if (value.ValueType == kFieldString) {
    const std::string_view text = value.StringValue();
    if (text.empty()) return "N";
    return "S" + std::string(text);
  }
  TNumber number;
  if (NumberOf(value, number)) return NumberKey(NumberAsDouble(number));
  if (value.ValueType == kFieldDate || value.ValueType == kFieldTime ||
      value.ValueType == kFieldTimestamp)
    return NumberKey(StoredNumber(value.ValueType, value.Value()));
  return "B" + std::string(reinterpret_cast<const char*>(value.Value()),
                           static_cast<size_t>(value.ValueSize()));
}

// In the record, a zero byte at the field's offset marks NULL, and the value follows it.
std::string FieldKeyOf(const FieldDescriptor& field, const uint8_t* record) {
  const uint8_t* at = record + field.Offset;
  if (at[0] == 0) return "N";
  if (field.Type == kFieldString) {
    // Text is read up to StoredLength-1 bytes and stops at the first zero byte. Empty text gives
    // "N", matching ValueKeyOf.
    const size_t room = field.StoredLength > 0 ? field.StoredLength - 1u : 0u;
    const size_t length = strnlen(reinterpret_cast<const char*>(at + 1), room);
    if (length == 0) return "N";
    return "S" + std::string(reinterpret_cast<const char*>(at + 1), length);
  }
  if (field.Type == kFieldBytes || field.Type == kFieldVarBytes || field.Type == kFieldBlob ||
      field.Type == kFieldInternal)
    return "B" + std::string(reinterpret_cast<const char*>(at + 1), field.StoredLength);
  return NumberKey(StoredNumber(field.Type, at + 1));
}

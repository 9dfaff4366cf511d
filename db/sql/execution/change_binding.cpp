// Binding an INSERT, UPDATE or DELETE at prepare: the target and the other source tables are
// opened, the columns named by the statement are found among the target's fields, the values
// are type-checked, and each value's type must be one its column can be compared with by "="
// (a text constant for a date or time column is converted at once). UPDATE and DELETE plan
// their WHERE and joins as a SELECT does.
#include <algorithm>

#include "db/expressions/type_check.h"
#include "db/expressions/type_groups.h"
#include "db/expressions/type_rules.h"
#include "db/expressions/value_conversion.h"
#include "db/sql/execution/auto_increment_tables.h"
#include "db/sql/execution/change_plan.h"
#include "db/sql/execution/select_prepare.h"
#include "db/sql/execution/sql_failure.h"

namespace {

// Opens one source table into the plan, which owns the state; the table keeps only a non-owning
// pointer to the cursor, which ReleaseChangeQuery sets to null again. The record buffer is zeroed
// at the opened cursor's record size, so it must be sized after OpenCursor.
void OpenSource(TQueryStatement& statement, TSourceTable& table, TQueryPlan& plan, bool readOnly) {
  auto source = std::make_unique<TSourceState>();
  source->Table = &table;
  // TableNumber counts from 1 and Number from 0: table 1 gets Number 0.
  source->Number = table.TableNumber - 1;
  source->Directory = &SourceDirectoryOf(statement, table);
  source->ReadOnly = readOnly;
  source->Cursor = std::make_unique<TDataCursor>(*source->Directory);
  source->Cursor->SetTableName(table.TableName);
  source->Cursor->SetInMemory(table.InMemory);
  source->Cursor->SetReadOnly(readOnly);
  source->Cursor->OpenCursor();
  source->Buffer.assign(source->Cursor->RecordSize(), 0);
  source->Environment = std::make_unique<TCursorEnvironment>(source->Cursor->FieldDescriptors(),
                                                             source->Cursor.get());
  source->Fresh = true;
  table.Cursor = source->Cursor.get();
  plan.Sources.push_back(std::move(source));
}

// The first source is the target and the only one opened writable (i > 0 is read-only for every
// later table). The select plan takes its language and sort ids from the target's file header, and
// Record is zeroed at the target's record size.
void OpenTables(TQueryStatement& statement, TDataQuery& query, TChangePlan& plan) {
  // Failing here keeps front() below from running on an empty list.
  if (query.SourceTables.empty()) SqlFail("No table is given to change");
  for (size_t i = 0; i < query.SourceTables.size(); ++i)
    OpenSource(statement, *query.SourceTables[i], plan.Select, i > 0);
  plan.Target = plan.Select.Sources.front().get();
  const TDataFileHeader header = plan.Target->Cursor->ReadDataHeader();
  plan.Select.LanguageId = static_cast<uint16_t>(header.LanguageId);
  plan.Select.SortId = static_cast<uint16_t>(header.SortId);
  plan.Record.assign(plan.Target->Cursor->RecordSize(), 0);
}

// The target field a column of the column list names (invariant (2)).
uint16_t BindColumn(const TChangePlan& plan, const TUpdateField& column) {
  const TSourceState& target = *plan.Target;
  const auto& fields = target.Cursor->FieldDescriptors();
  // A table alias that is not the target's correlation name makes the loop condition false at
  // once, so the column falls to the error. For example, with the target called T, a column given
  // as X.Name is refused even when Name exists. Computed fields never match.
  const bool ours =
      column.TableAlias.empty() || SameSqlName(column.TableAlias, target.Table->CorrelationName);
  for (size_t i = 0; ours && i < fields.size(); ++i)
    if (!fields[i].Computed && SameSqlName(fields[i].Name, column.ColumnName))
      return static_cast<uint16_t>(i);
  SqlFail("Invalid column name '" + column.ColumnName + "' or table correlation name '" +
          column.TableAlias + "' specified in table columns");
}

// A column list entry of all columns adds every non-computed field in field order. Each named
// column is checked against everything bound so far, so naming one twice fails. An empty list
// binds nothing.
std::vector<uint16_t> BindColumns(const TChangePlan& plan, const TDataQuery& query) {
  std::vector<uint16_t> bound;
  const auto& fields = plan.Target->Cursor->FieldDescriptors();
  for (const TUpdateField& column : query.UpdateFields) {
    if (column.AllColumns) {
      for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].Computed) bound.push_back(static_cast<uint16_t>(i));
      continue;
    }
    const uint16_t field = BindColumn(plan, column);
    if (std::find(bound.begin(), bound.end(), field) != bound.end())
      SqlFail("Column '" + fields[field].Name + "' is given more than once in table columns");
    bound.push_back(field);
  }
  return bound;
}

// Names the value's kind in the mismatch message.
const char* KindOf(const TExpToken& node) {
  if (node.NodeClass == kNodeColumn) return "column";
  if (node.NodeClass == kNodeConstant) return "constant";
  if (node.NodeClass == kNodeFunction) return "function";
  return "expression";
}

// The "=" compatibility of a value of rule type valueRule with field.
void CheckCompatible(const FieldDescriptor& field, uint8_t valueRule, const char* kind,
                     const std::string& text, const char* context) {
  // An auto-increment field is compared as an integer, whatever type it is stored as. A value with
  // no rule type, or one of the column's own rule type, passes at once.
  const uint8_t columnRule =
      RuleTypeOf(field.IsAutoIncrement() ? kFieldInteger : field.Type, field.SubType);
  if (valueRule == kRuleNone || valueRule == columnRule) return;
  // Any value can become a BLOB's bytes, and BLOB values their text.
  if (field.Type == kFieldBlob) return;
  // Any other pair passes only when "=" accepts these two operand types.
  if (BinaryOperandsAllowed(kOpEqual, columnRule, valueRule)) return;
  SqlFail("Type mismatch between column '" + field.Name + "' and " + kind + " '" + text + "' in " +
          context);
}

// CheckTypes works on a raw pointer, so the tree is released from owned. It is reset on both the
// normal and the throwing path, so owned holds the tree again either way.
void CheckValue(TDataQuery& query, TOwnedExpTree& owned, const FieldDescriptor& field,
                TColumnResolver* resolver, const char* context) {
  TTypeCheckOptions options;
  options.ErrorCode = VUZODE_SQLPARSE;
  // Strings may resolve as column names only when a resolver is given, which UPDATE does and
  // INSERT does not.
  options.StringsMayBeColumns = resolver != nullptr;
  options.Resolver = resolver;
  options.ContextName = context;
  options.Pool = &query.Statement.Pool();
  TExpToken* tree = owned.release();
  try {
    CheckTypes(options, nullptr, tree);
  } catch (...) {
    owned.reset(tree);
    throw;
  }
  owned.reset(tree);
  TExpToken& value = *owned;
  const uint8_t type = field.Type;
  // Only a non-null string constant that is not a parameter is converted at prepare; a bad text
  // fails here. The text is copied first because the conversion overwrites the node in place.
  if ((type == kFieldDate || type == kFieldTime || type == kFieldTimestamp) &&
      value.NodeClass == kNodeConstant && value.ValueType == kFieldString && !value.IsParam &&
      !value.IsNull) {
    const std::string text(value.StringValue());
    if (!ConvertValue(value, value, type, 0, 0, 0))
      SqlFail("Date, time, or timestamp expression expected, instead found '" + text + "' in " +
              context);
  }
  // After a conversion the rule type checked is that of the converted value.
  CheckCompatible(field, RuleTypeOf(value), KindOf(value), value.Text, context);
}

// Two modes. For INSERT ... SELECT the source query's field count must equal the column count, and
// each assignment takes source column i instead of a tree. Otherwise the values are laid out row
// by row: with 3 columns and 2 rows there must be 6, and row 1, column 2 is value 1*3+2 = 5.
void BindValues(TChangePlan& plan, TDataQuery& query, const std::vector<uint16_t>& columns,
                TColumnResolver* resolver, const char* context) {
  const auto& fields = plan.Target->Cursor->FieldDescriptors();
  if (query.InsertSource) {
    if (!plan.Source) SqlFail("INSERT source query is not prepared");
    if (plan.Source->Fields.size() != columns.size())
      SqlFail("The number of values must match the number of table columns");
    for (size_t i = 0; i < columns.size(); ++i) {
      const FieldDescriptor& from = plan.Source->Fields[i];
      // A source row holds a BLOB as a reference into its own table's BLOB file.
      if (from.Type == kFieldBlob)
        SqlFail("BLOB column '" + from.Name + "' cannot be copied by INSERT ... SELECT");
      CheckCompatible(fields[columns[i]], RuleTypeOf(from.Type, from.SubType), "column", from.Name,
                      context);
      // A source column of -1 means the value comes from a tree.
      plan.Assignments.push_back({columns[i], nullptr, static_cast<int>(i), from.Name});
    }
    return;
  }
  // Several rows of VALUES: each row is checked; the assignments point at the first row's
  // values and the INSERT takes the later rows' trees in their place.
  const size_t rows = query.Kind == kStatementInsert ? query.InsertRows : 1;
  if (query.UpdateValues.size() != columns.size() * rows)
    SqlFail("The number of values must match the number of table columns");
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = 0; i < columns.size(); ++i) {
      TUpdateValue& value = query.UpdateValues[r * columns.size() + i];
      CheckValue(query, value.Value, fields[columns[i]], resolver, context);
      // Assignments hold raw pointers into the query's UpdateValues, which keep owning the trees.
      if (r == 0) plan.Assignments.push_back({columns[i], value.Value.get(), -1, value.ValueText});
    }
  }
}

}  // namespace

// INSERT returns after binding its values and setting NOAUTOINC on the target cursor; it plans no
// conditions and opens no writer. UPDATE and DELETE go on to size the packed rows, plan WHERE and
// joins, bind their auto-increment calls and open the writer.
void BindChangeQuery(TQueryStatement& statement, TDataQuery& query, TChangePlan& plan,
                     const TPlanLookup& lookup) {
  plan.Query = &query;
  plan.Select.Query = &query;
  OpenTables(statement, query, plan);
  TSourceResolver resolver(plan.Select, lookup);
  // The values of every VALUES row and of SET, once checked, may read auto-increment values.
  auto bindValues = [&] {
    for (TUpdateValue& value : query.UpdateValues)
      BindAutoIncrementTables(statement, plan.Select, value.Value.get());
  };
  if (query.Kind == kStatementInsert) {
    plan.StatementName = "INSERT";
    if (query.InsertSource) plan.Source = lookup(query.InsertSource);
    BindValues(plan, query, BindColumns(plan, query), nullptr, "insert values");
    bindValues();
    plan.Target->Cursor->SetSuppressAutoInc(query.NoAutoInc);
    return;
  }
  if (query.Kind == kStatementUpdate) {
    plan.StatementName = "UPDATE";
    BindValues(plan, query, BindColumns(plan, query), &resolver, "update values");
    bindValues();
  } else {
    plan.StatementName = "DELETE";
  }
  const auto& fields = plan.Target->Cursor->FieldDescriptors();
  // These sizes give the width of one row for PackValues and UnpackValues. An auto-increment field
  // takes 4 bytes of row id, and any other field a null byte plus StoredLength; BLOBs are only
  // counted. For example, an auto-increment field, a field of StoredLength 10 and a BLOB give
  // PackedWidth 4 + 11 = 15 and BlobCount 1. DELETE has no assignments, so it adds nothing.
  for (const TAssignment& assignment : plan.Assignments) {
    const FieldDescriptor& field = fields[assignment.Field];
    if (field.Type == kFieldBlob)
      ++plan.BlobCount;
    else
      plan.PackedWidth += field.IsAutoIncrement() ? 4u : 1u + field.StoredLength;
  }
  PlanConditions(query, plan.Select, resolver);
  BindAutoIncrementTables(statement, plan.Select, query.Where.get());
  for (TJoinExpression& join : query.Joins)
    BindAutoIncrementTables(statement, plan.Select, join.Condition.get());
  // A second cursor on the target, separate from the select plan's read cursor, is used for
  // writing. It is not set read-only, is ordered by the row id index and carries the NOAUTOINC
  // setting.
  plan.Writer = std::make_unique<TDataCursor>(*plan.Target->Directory);
  plan.Writer->SetTableName(plan.Target->Table->TableName);
  plan.Writer->SetInMemory(plan.Target->Table->InMemory);
  plan.Writer->OpenCursor();
  plan.Writer->SetIndexNumber(kRowIdIndex);
  plan.Writer->SetSuppressAutoInc(query.NoAutoInc);
}

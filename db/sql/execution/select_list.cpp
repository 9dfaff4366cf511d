// The select list: "*" and "alias.*" expanded, every item type-checked against the source
// tables, the result column types and names, and the result record layout.
//
// Names: the AS name, else the column name, else "Expression"; an aggregate without AS name is
// "Sum Of " (and so on) + the column name, or "... Of Expr" over an expression. A name keeps
// its last 30 characters; a name another column has already (ASCII case ignored) gets "_1",
// "_2", ... with the base shortened from the left to stay within 30 characters.
#include <string>

#include "db/engine/table/table_definition.h"
#include "db/expressions/field_literal.h"
#include "db/expressions/prepare_filter.h"
#include "db/sql/execution/select_prepare.h"
#include "db/sql/execution/sql_failure.h"

namespace {

constexpr size_t kMaxResultColumns = 1024;
constexpr size_t kMaxName = kMaxFieldNameLength;

const char* AggregatePrefix(uint8_t aggregate) {
  switch (aggregate) {
    case kAggregateSum:
      return "Sum Of ";
    case kAggregateRunSum:
      return "Running Sum Of ";
    case kAggregateMin:
      return "Min Of ";
    case kAggregateMax:
      return "Max Of ";
    case kAggregateAvg:
      return "Average Of ";
    default:
      return "Count Of ";
  }
}

// Keeps the tail of the name, not its head: a 35-character name with count 30 loses its first 5
// characters.
std::string LastChars(const std::string& name, size_t count) {
  return name.size() <= count ? name : name.substr(name.size() - count);
}

// Whether the parser's result name is an AS name rather than the item's own text.
bool HasAsName(const TResultField& item, uint8_t aggregate) {
  // With no AS, the parser's result name is the expression text cut to 255 characters, so any
  // other name is an AS name. An aggregate's own text ends with its closing parenthesis, so a name
  // that is empty or ends otherwise counts as an AS name. A plain column has an AS name when its
  // result name differs from the column name as SameSqlName compares them.
  if (item.IsExpression) return item.ResultName != item.ExpressionText.substr(0, 255);
  if (aggregate != kAggregateNone) return item.ResultName.empty() || item.ResultName.back() != ')';
  return !SameSqlName(item.ResultName, item.ColumnName);
}

std::string BaseName(const TResultField& item, const TExpToken& tree, uint8_t aggregate) {
  if (HasAsName(item, aggregate)) return item.ResultName;
  if (aggregate != kAggregateNone) {
    // COUNT(*) names no column here, so it becomes "Count Of Expr", as does an aggregate over an
    // expression.
    const bool column = !tree.Args.empty() && tree.Args[0]->NodeClass == kNodeColumn &&
                        tree.Args[0]->ColumnName != "*";
    return std::string(AggregatePrefix(aggregate)) + (column ? tree.Args[0]->ColumnName : "Expr");
  }
  if (tree.NodeClass == kNodeColumn) return tree.ColumnName;
  return "Expression";
}

// Field names must begin with a letter or "_".
std::string Usable(std::string name) {
  // An empty name falls back to "Expression". A first byte of 128 or more is kept as it is, and
  // any other non-letter gets "_" in front: "1st" becomes "_1st".
  if (name.empty()) return "Expression";
  const auto c = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(c) || c == '_' || c >= 128)) name = "_" + name;
  return name;
}

// Each column is checked only against the columns before it, which already hold their final names.
// The first holder of a name keeps it, and later ones count up from _1 until a free name is found.
// For example, a third "Total" after "Total" and "Total_1" becomes "Total_2". A 30-character base
// with suffix "_1" keeps its last 28 characters.
void AssignUniqueNames(TQueryPlan& plan) {
  for (size_t i = 0; i < plan.Columns.size(); ++i) {
    const std::string base = LastChars(Usable(plan.Columns[i].Name), kMaxName);
    std::string name = base;
    auto taken = [&](const std::string& candidate) {
      for (size_t j = 0; j < i; ++j)
        if (SameSqlName(plan.Columns[j].Name, candidate)) return true;
      return false;
    };
    for (int counter = 1; taken(name); ++counter) {
      const std::string suffix = "_" + std::to_string(counter);
      name = LastChars(base, kMaxName - suffix.size()) + suffix;
    }
    plan.Columns[i].Name = name;
  }
}

// The result field of a typed expression node.
FieldDescriptor FieldOfNode(const TExpToken& node, const std::string& text) {
  // A ValueType of 0 is an untyped NULL constant, which is refused. The auto-increment subtype is
  // dropped because the result column holds a plain copy of the value.
  FieldDescriptor field;
  field.Type = node.ValueType;
  field.SubType = node.SubType == kSubtypeAutoIncrement ? 0 : node.SubType;
  field.Scale = node.Scale;
  if (node.ValueType == 0)
    SqlFail(
        "Column expression cannot be a NULL constant, use the CAST() function to specify "
        "a data type");
  const int32_t size = node.ValueSize();
  // For strings, ValueSize counts one byte more than the field's Size: 41 gives Size 40, and 0 or
  // 1 gives the largest size, 250. For byte types the size is taken as it is, and 0 gives 250.
  if (node.ValueType == kFieldString) {
    if (size > 251)
      SqlFail("Column expression '" + text + "' exceeds the maximum allowable field size");
    field.Size = static_cast<uint8_t>(size <= 1 ? 250 : size - 1);
  } else if (node.ValueType == kFieldBytes || node.ValueType == kFieldVarBytes) {
    if (size > 250)
      SqlFail("Column expression '" + text + "' exceeds the maximum allowable field size");
    field.Size = static_cast<uint8_t>(size == 0 ? 250 : size);
  }
  return field;
}

// Computed fields are skipped. Each column is pushed together with its field, so Columns[i] and
// Fields[i] stay paired. The field copy loses its offset, its required flag and its min, max and
// default values, so the result definition lays it out again and carries no constraints of its
// own.
void AddSourceColumns(TQueryPlan& plan, TSourceState& source) {
  const auto& fields = source.Cursor->FieldDescriptors();
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].Computed) continue;
    TResultColumn column;
    column.Name = fields[f].Name;
    column.Source = &source;
    column.SourceField = static_cast<uint16_t>(f + 1);
    plan.Columns.push_back(std::move(column));
    FieldDescriptor field = fields[f];
    if (field.IsAutoIncrement()) field.SubType = 0;
    field.Offset = 0;
    field.Required = false;
    field.MinValue.clear(), field.MaxValue.clear(), field.DefaultValue.clear();
    plan.Fields.push_back(std::move(field));
  }
}

// Bare "*" adds the columns of every source, in FROM order. "alias.*" adds only the named source,
// and it fails on an unknown alias or on an AS name other than "*" or the column name.
void ExpandStar(TQueryPlan& plan, const TResultField& item, TSourceResolver& resolver) {
  const TExpToken& tree = *item.Expression;
  if (tree.TableAlias.empty()) {
    for (const auto& source : plan.Sources) AddSourceColumns(plan, *source);
    return;
  }
  TSourceState* source = resolver.SourceNamed(tree.TableAlias);
  if (!source)
    SqlFail("Invalid column name '*' or table correlation name '" + tree.TableAlias +
            "' specified in source columns");
  if (item.ResultName != "*" && !item.ResultName.empty() && item.ResultName != tree.ColumnName)
    SqlFail("Invalid use of column correlation name '" + item.ResultName + "' for '" +
            tree.TableAlias + "' specified in source columns");
  AddSourceColumns(plan, *source);
}

void BindItem(TDataQuery& query, TQueryPlan& plan, TResultField& item, TSourceResolver& resolver) {
  TTypeCheckOptions options;
  options.ErrorCode = VUZODE_SQLPARSE;
  options.StringsMayBeColumns = true;
  options.Resolver = &resolver;
  options.ContextName = "source columns";
  options.Pool = &query.Statement.Pool();
  // The tree leaves the unique_ptr for CheckTypes and is taken back whether the check returns or
  // throws, so the item owns it in both cases.
  TExpToken* tree = item.Expression.release();
  try {
    CheckTypes(options, nullptr, tree);
  } catch (...) {
    item.Expression.reset(tree);
    throw;
  }
  item.Expression.reset(tree);

  TResultColumn column;
  column.Aggregate = AggregateKindOf(*tree);
  column.Name = BaseName(item, *tree, column.Aggregate);
  const std::string text = item.IsExpression ? item.ExpressionText : item.ResultName;
  FieldDescriptor field;
  // For an aggregate, the argument tree is kept as the expression. It stays null for COUNT(*) or
  // when there is no argument, and the field is typed from the aggregate node itself.
  if (column.Aggregate != kAggregateNone) {
    const bool star = tree->Args.empty() ||
                      (tree->Args[0]->NodeClass == kNodeColumn && tree->Args[0]->ColumnName == "*");
    column.Expression = star ? nullptr : tree->Args[0];
    field = FieldOfNode(*tree, text);
  } else if (tree->NodeClass == kNodeColumn && tree->SourceTable && tree->FieldNo > 0) {
    column.Source = static_cast<TSourceState*>(tree->SourceTable);
    column.SourceField = tree->FieldNo;
    field = column.Source->Cursor->FieldDescriptors()[tree->FieldNo - 1];
    if (field.IsAutoIncrement()) field.SubType = 0;
    field.Offset = 0;
    field.Required = false;
    field.MinValue.clear(), field.MaxValue.clear(), field.DefaultValue.clear();
  } else {
    column.Expression = tree;
    field = FieldOfNode(*tree, text);
  }
  plan.Columns.push_back(std::move(column));
  plan.Fields.push_back(std::move(field));
}

}  // namespace

void BindSelectList(TDataQuery& query, TQueryPlan& plan, TSourceResolver& resolver) {
  plan.Columns.clear();
  plan.Fields.clear();
  for (TResultField& item : query.ResultFields) {
    const TExpToken& tree = *item.Expression;
    if (tree.NodeClass == kNodeColumn && tree.ColumnName == "*")
      ExpandStar(plan, item, resolver);
    else
      BindItem(query, plan, item, resolver);
    // The limit is checked after each item, so one star expansion counts with all its columns at
    // once.
    if (plan.Columns.size() > kMaxResultColumns)
      SqlFail("Maximum number of columns (1024) in result set exceeded");
  }
  // A column that is neither an aggregate nor free of column references makes the query mixed, and
  // a mixed query needs GROUP BY. Without GROUP BY, a list of only aggregates and constants, such
  // as COUNT(*), 1, forms one group over all the rows.
  bool aggregates = false, plain = false, everyAggregateOrConstant = true;
  for (const TResultColumn& column : plan.Columns) {
    if (column.Aggregate != kAggregateNone) {
      aggregates = true;
      continue;
    }
    const bool constant =
        column.Source == nullptr && column.Expression && IsColumnFree(*column.Expression);
    if (!constant) plain = true, everyAggregateOrConstant = false;
  }
  if (aggregates && plain && !query.HasGroupBy)
    SqlFail("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  plan.Grouped = query.HasGroupBy || (aggregates && everyAggregateOrConstant);

  // Names are final before the definition is checked, so the check sees the names the result table
  // will have.
  AssignUniqueNames(plan);
  TTableDefinition definition;
  for (size_t i = 0; i < plan.Columns.size(); ++i) {
    plan.Fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
    plan.Fields[i].Name = plan.Columns[i].Name;
    definition.Fields.push_back(plan.Fields[i]);
  }
  CheckTableDefinition(definition, &FieldLiteralValid, "", "result");
  // The checked definition's fields replace plan.Fields. The record size is then the end of the
  // furthest field, and never less than the record header.
  plan.Fields = definition.Fields;
  plan.RecordSize = static_cast<uint32_t>(kRecordHeaderSize);
  for (const FieldDescriptor& field : plan.Fields)
    plan.RecordSize = std::max<uint32_t>(plan.RecordSize, field.Offset + field.RecordBytes());
}

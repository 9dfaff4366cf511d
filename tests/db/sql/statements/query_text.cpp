// QueryText: see query_text.h.
#include "query_text.h"

#include "db/expressions/exp_tree_text.h"
#include "db/sql/statements/sql_keywords.h"

namespace {

// Entry 0 of each name table is empty, so a zero stored value renders as nothing when passed
// through Item.
constexpr const char* kAggregates[] = {"", "SUM", "RUNSUM", "MIN", "MAX", "AVG", "COUNT"};
constexpr const char* kJoins[] = {"", "INNER", "LEFT", "RIGHT"};
constexpr const char* kCases[] = {"", "LOWER", "UPPER"};
constexpr const char* kCompressions[] = {"", "DUPBYTE", "TRAILBYTE", "FULL"};

// Cleared flags leave no trace, and the order of flags in the output follows the call order, not
// the order in the SQL text.
void Flag(std::string& out, bool set, const char* name) {
  if (set) out += std::string(" ") + name;
}

// Empty values are skipped, which keeps absent names, zero enum values and empty character sets
// out of the output; for example, Item(out, "target", "res") appends " target=res".
void Item(std::string& out, const char* name, const std::string& value) {
  if (!value.empty()) out += std::string(" ") + name + "=" + value;
}

std::string Column(const std::string& alias, const std::string& column) {
  return alias.empty() ? column : alias + "." + column;
}

// A nonzero ColumnNumber marks a positional item and wins over the name, so GROUP BY 2 renders as
// "2"; ORDER BY items are rendered through this too.
std::string GroupItem(const TGroupByField& field) {
  if (field.ColumnNumber) return std::to_string(field.ColumnNumber);
  return Column(field.TableAlias, field.ColumnName);
}

// A primary key prints as KEY whatever its name, followed by flags, compression and the
// parenthesised column expressions. A nameless non-key index starts empty, which is why a text
// index renders as "text= (b)".
std::string Index(const TCreateIndex& index) {
  std::string out = index.PrimaryKey ? "KEY" : index.IndexName;
  Flag(out, index.Add, "ADD");
  Flag(out, index.Redefine, "REDEFINE");
  Flag(out, index.Drop, "DROP");
  Flag(out, index.Unique, "UNIQUE");
  Flag(out, index.Descending, "DESC");
  Flag(out, index.NoCase, "NOCASE");
  Item(out, "compress", kCompressions[index.Compression]);
  if (!index.Columns.empty()) {
    out += " (";
    for (size_t i = 0; i < index.Columns.size(); ++i)
      out += (i ? ", " : "") + ExpTreeText(index.Columns[i].get());
    out += ")";
  }
  return out;
}

// Each attribute is printed only when its Given flag or nonzero value marks it present. Type and
// subtype print as stored numbers, followed by the column's argument list: DECIMAL(10,2) gives
// "(10,2)" after the type number.
std::string Field(const TCreateField& field) {
  std::string out = field.ColumnName;
  Flag(out, field.Add, "ADD");
  Flag(out, field.Redefine, "REDEFINE");
  Flag(out, field.Drop, "DROP");
  Item(out, "new", field.NewColumnName);
  if (field.DataType) {
    out += " type=" + std::to_string(field.DataType);
    if (field.SubType) out += "/" + std::to_string(field.SubType);
    const auto& args = field.Column->Args;
    for (size_t i = 0; i < args.size(); ++i) out += (i ? "," : "(") + ExpTreeText(args[i]);
    if (!args.empty()) out += ")";
  }
  if (field.AtPosition) out += " at=" + std::to_string(field.AtPosition);
  if (field.DescriptionGiven) out += " desc='" + field.Description + "'";
  Flag(out, field.NotNull, "NOTNULL");
  // Default, min and max are stored text and print unquoted, so DEFAULT 'abc' gives default=abc.
  if (field.DefaultGiven) out += " default=" + field.DefaultValue;
  if (field.MinGiven) out += " min=" + field.MinValue;
  if (field.MaxGiven) out += " max=" + field.MaxValue;
  // A given CharCase of 0 prints as NOCHANGE rather than an empty value, so an explicit CHARCASE
  // NOCHANGE stays visible.
  if (field.CharCaseGiven)
    out += std::string(" case=") + (field.CharCase ? kCases[field.CharCase] : "NOCHANGE");
  return out;
}

// An empty vector gives "[]", which callers avoid by checking emptiness or a Has flag first.
template <typename T, typename F>
std::string List(const std::vector<T>& items, F item) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + item(items[i]);
  return out + "]";
}

// Bytes are listed in ascending value order, whatever order they were written in: '-_' gives "-_"
// and '#' + '@' gives "#@". An empty set gives an empty string, which Item drops.
std::string Characters(const TCharacterSet& set) {
  std::string out;
  for (int c = 0; c < 256; ++c)
    if (InCharacterSet(set, static_cast<unsigned char>(c))) out += static_cast<char>(c);
  return out;
}

}  // namespace

// The items follow a fixed order that every expected string in the tests depends on, so moving or
// adding an item changes those expectations.
std::string QueryText(const TDataQuery& q) {
  std::string out(StatementName(q.Kind));
  Flag(out, q.IsSubQuery, "SUB");
  Flag(out, q.UnionMember, "MEMBER");
  Flag(out, q.Parenthesised, "PAREN");
  Flag(out, q.Distinct, "DISTINCT");
  Flag(out, q.SingleStar, "STAR");
  Flag(out, q.HasAvg, "AVG");
  Flag(out, q.HasExpressionColumns, "EXPR");
  Flag(out, q.SeveralTables, "SEVERAL");
  Flag(out, q.Memory, "MEMORY");
  Flag(out, q.Kind == kStatementSelect && q.LiveAllowed, "LIVE");
  Flag(out, q.IfExists, "IFEXISTS");
  Flag(out, q.IfNotExists, "IFNOTEXISTS");
  // Expression items print in braces, and aggregates get their name and a colon in front. The
  // result name is added when it differs from the column or the item is an expression: SUM(a) s
  // gives "SUM:a=s", while a plain a gives "a".
  if (q.Kind == kStatementSelect)
    out += " cols=" + List(q.ResultFields, [](const TResultField& f) {
             std::string body =
                 f.IsExpression ? "{" + f.ExpressionText + "}" : Column(f.TableAlias, f.ColumnName);
             if (f.Aggregate) body = std::string(kAggregates[f.Aggregate]) + ":" + body;
             if (f.ResultName != f.ColumnName || f.IsExpression) body += "=" + f.ResultName;
             return body;
           });
  Item(out, "target", q.TargetTable);
  Item(out, "index", q.IndexName);
  if (!q.SourceTables.empty())
    out += " from=" + List(q.SourceTables, [](const std::unique_ptr<TSourceTable>& t) {
             // In-memory tables print MEMORY and never a database prefix; other tables print
             // database\table only when a database is named.
             std::string s =
                 (t->InMemory ? "MEMORY " : "") +
                 (t->DatabaseName.empty() || t->InMemory ? "" : t->DatabaseName + "\\") +
                 t->TableName;
             // FROM t prints "t", while FROM t x prints "t AS x".
             if (t->CorrelationName != t->TableName) s += " AS " + t->CorrelationName;
             return s;
           });
  if (!q.Joins.empty())
    out += " joins=" + List(q.Joins, [](const TJoinExpression& j) {
             return std::string(kJoins[j.Kind]) + " " + j.Table->CorrelationName + " ON " +
                    ExpTreeText(j.Condition.get());
           });
  if (q.HasWhere) out += " where=" + ExpTreeText(q.Where.get());
  if (q.HasGroupBy) out += " group=" + List(q.GroupBy, GroupItem);
  if (q.HasHaving) out += " having=" + ExpTreeText(q.Having.get());
  if (q.HasOrderBy)
    out += " order=" + List(q.OrderBy, [](const TOrderByField& f) {
             return GroupItem(f) + (f.Descending ? " DESC" : "");
           });
  Flag(out, q.OrderByNoCase, "ORDERNOCASE");
  // A negative Top means no TOP clause was given.
  if (q.Top >= 0) out += " top=" + std::to_string(q.Top);
  Flag(out, q.WithLocks, "LOCKS");
  if (q.LanguageGiven) out += " language=" + std::to_string(q.LanguageId);
  if (q.SortGiven) out += " sort=" + std::to_string(q.SortId);
  if (q.EncryptedGiven) out += " password='" + q.Password + "'";
  Flag(out, q.NoJoinOptimize, "NOJOINOPTIMIZE");
  if (q.UnionFollows) out += q.UnionAll ? " UNION ALL" : " UNION";
  if (!q.UpdateFields.empty())
    out += " columns=" + List(q.UpdateFields, [](const TUpdateField& f) {
             return f.AllColumns ? std::string("*") : ExpTreeText(f.Column.get());
           });
  if (!q.UpdateValues.empty())
    out += " values=" +
           List(q.UpdateValues, [](const TUpdateValue& v) { return ExpTreeText(v.Value.get()); });
  Flag(out, q.InsertSelect, "INSERTSELECT");
  Flag(out, q.NoAutoInc, "NOAUTOINC");
  if (q.CommitIntervalGiven) out += " interval=" + std::to_string(q.CommitInterval);
  Flag(out, q.Flush, "FLUSH");
  if (!q.CreateFields.empty()) out += " fields=" + List(q.CreateFields, Field);
  if (!q.CreateIndexes.empty()) out += " indexes=" + List(q.CreateIndexes, Index);
  if (q.HasTextIndex) out += " text=" + Index(q.TextIndex);
  if (q.StopWordsGiven) out += " stop=" + List(q.StopWords, [](const std::string& w) { return w; });
  Item(out, "space", Characters(q.SpaceChars));
  Item(out, "include", Characters(q.IncludeChars));
  if (q.DescriptionGiven) out += " desc='" + q.Description + "'";
  if (q.BlobBlockSizeGiven) out += " blob=" + std::to_string(q.BlobBlockSize);
  if (q.UserMajorVersionGiven) out += " major=" + std::to_string(q.UserMajorVersion);
  if (q.UserMinorVersionGiven) out += " minor=" + std::to_string(q.UserMinorVersion);
  // Only -1 marks an absent LAST AUTOINC, so other negative values such as -7 still print.
  if (q.LastAutoIncrement != -1) out += " last=" + std::to_string(q.LastAutoIncrement);
  Flag(out, q.NoBackup, "NOBACKUP");
  return out;
}

// Queries are joined with " | " in the order Queries() returns them: the master first, then
// sub-selects and union members, as the tests show. No queries give an empty string.
std::string StatementText(const TQueryStatement& statement) {
  std::string out;
  for (const auto& query : statement.Queries()) {
    if (!out.empty()) out += " | ";
    out += QueryText(*query);
  }
  return out;
}

// The data-change statements, after their first keyword:
//   INSERT INTO table-ref [alias] [( column {, column} )]
//          (VALUES row {, row} | SELECT ... | ( SELECT ... )) [NOAUTOINC] [commit]
//          row = ( value {, value} ), every row as long as the first
//   UPDATE table-ref [[AS] alias] SET column = value {, column = value}
//          [FROM sources] [WHERE c] [NOAUTOINC] [commit] [NOJOINOPTIMIZE]
//   DELETE FROM sources [WHERE c] [commit] [NOJOINOPTIMIZE]
//   commit = COMMIT [INTERVAL n] [FLUSH]
// The table changed is source table 1. An INSERT without a column list gets one update field
// standing for all columns; its SELECT source is a sub-query of the statement. The values of
// several rows follow one another in UpdateValues, InsertRows rows of equal length.
#include <limits>
#include <string>

#include "db/sql/statements/query_statement.h"
#include "db/sql/statements/sql_keywords.h"
#include "db/sql/statements/statement_limits.h"
#include "db/sql/statements/statement_parse.h"

namespace {

// Words that end an INSERT's table reference rather than being read as its correlation name.
constexpr std::string_view kInsertAliasStops[] = {"VALUES", "SELECT"};
// Keeps "UPDATE t SET" from taking SET as an alias.
constexpr std::string_view kUpdateAliasStops[] = {"SET"};

// The count is checked before the field is added, so the list never grows past kMaxListItems. Only
// a plain column node fills ColumnName and TableAlias; any other expression leaves them empty.
TUpdateField& AddColumn(TSqlReader& reader, TDataQuery& query, TExpLevel level) {
  reader.CheckCount(query.UpdateFields.size(), kMaxListItems, "table columns");
  TUpdateField& field = query.UpdateFields.emplace_back();
  field.Owner = &query;
  field.Column = OwnExpTree(reader.Statement.Pool(), reader.Expression(level, 0, "table column"));
  if (field.Column->NodeClass == kNodeColumn) {
    field.ColumnName = field.Column->ColumnName;
    field.TableAlias = field.Column->TableAlias;
  }
  return field;
}

// rowStart: where the values of the row being read begin in UpdateValues.
void AddValue(TSqlReader& reader, TDataQuery& query, size_t rowStart = 0) {
  // The limit counts only the current row: for VALUES (1,2,3),(4,5,6) the second row passes
  // rowStart 3, so each row may hold up to kMaxListItems values.
  reader.CheckCount(query.UpdateValues.size() - rowStart, kMaxListItems, "values");
  TUpdateValue& value = query.UpdateValues.emplace_back();
  value.Owner = &query;
  // The span between MarkStart and ConsumedText keeps the value's source text beside its tree.
  reader.Parser.MarkStart();
  value.Value = OwnExpTree(reader.Statement.Pool(),
                           reader.Expression(TExpLevel::kOr, kParseParameters, "value expression"));
  value.ValueText = reader.Parser.ConsumedText();
}

// COMMIT must be followed by INTERVAL n (0 to INT32_MAX), FLUSH, or both in that order. A bare
// COMMIT fails the parse.
void ParseCommitClause(TSqlReader& reader, TDataQuery& query) {
  if (!reader.Accept("COMMIT")) return;
  bool given = false;
  if (reader.Accept("INTERVAL")) {
    query.CommitInterval =
        reader.ReadInteger("Integer value expected after INTERVAL keyword, instead found '", 0,
                           std::numeric_limits<int32_t>::max());
    query.CommitIntervalGiven = true;
    given = true;
  }
  if (reader.Accept("FLUSH")) {
    query.Flush = true;
    given = true;
  }
  if (!given)
    reader.FailFound(
        "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
}

}  // namespace

void ParseInsert(TSqlReader& reader, TDataQuery& query) {
  reader.Expect("INTO", "INTO keyword expected, instead found '");
  TTableReference reference;
  reader.ReadTableReference(reference, "Table name expected after INTO keyword, instead found '",
                            "Table name expected after INTO clause, instead found '");
  std::string correlation;
  // Only a name or string that is not VALUES or SELECT is taken as the correlation name.
  if (reader.Parser.IsSymbolOrString() && !reader.IsAny(kInsertAliasStops))
    correlation = reader.ReadName({}, "Table correlation name");
  AddSourceTable(reader, query, reference, std::move(correlation));
  query.Memory = reference.Memory;

  bool parenthesisedSelect = false;
  // A "(" opens either a column list or a parenthesised SELECT. After a column list, a second "("
  // may only open a SELECT.
  if (reader.AcceptChar('(')) {
    if (reader.Is("SELECT")) {
      parenthesisedSelect = true;
    } else {
      do AddColumn(reader, query, TExpLevel::kOr);
      while (reader.AcceptChar(','));
      reader.ExpectChar(')',
                        "Right parentheses expected after list of table columns, instead found '");
      if (reader.AcceptChar('(')) {
        if (!reader.Is("SELECT"))
          reader.FailFound("VALUES or SELECT  keyword expected, instead found '");
        parenthesisedSelect = true;
      }
    }
  }
  // With no column list, a single field marked AllColumns and named "*" stands for every column.
  if (query.UpdateFields.empty()) {
    TUpdateField& all = query.UpdateFields.emplace_back();
    all.Owner = &query;
    all.AllColumns = true;
    all.ColumnName = "*";
  }

  // The SELECT becomes a new sub-query of the statement, reached through InsertSource. ParseSelect
  // is told whether it opened with "(".
  if (parenthesisedSelect || reader.Is("SELECT")) {
    query.InsertSelect = true;
    TDataQuery& source = reader.Statement.NewQuery();
    source.Kind = kStatementSelect;
    source.IsSubQuery = true;
    source.LiveAllowed = true;
    query.InsertSource = &source;
    ParseSelect(reader, source, parenthesisedSelect, kChangeAliasStops);
  } else if (reader.Accept("VALUES")) {
    reader.ExpectChar('(', "Left parentheses expected after VALUES keyword, instead found '");
    do AddValue(reader, query);
    while (reader.AcceptChar(','));
    reader.ExpectChar(')', "Right parentheses expected after list of values, instead found '");
    // The first row sets the width every later row must match. InsertRows starts at 1 for that
    // row, so VALUES (1,2),(3,4) leaves four UpdateValues, width 2 and InsertRows 2.
    const size_t width = query.UpdateValues.size();
    while (reader.AcceptChar(',')) {
      reader.ExpectChar('(', "Left parentheses expected before a row of values, instead found '");
      const size_t rowStart = query.UpdateValues.size();
      do AddValue(reader, query, rowStart);
      while (reader.AcceptChar(','));
      reader.ExpectChar(')', "Right parentheses expected after list of values, instead found '");
      if (query.UpdateValues.size() - rowStart != width)
        reader.Fail("Every row of VALUES must hold as many values as the first");
      ++query.InsertRows;
    }
  } else {
    reader.FailFound("VALUES or SELECT  keyword expected, instead found '");
  }
  // The trailing options are read in a fixed order: NOAUTOINC, then the commit clause.
  if (reader.Accept("NOAUTOINC")) query.NoAutoInc = true;
  ParseCommitClause(reader, query);
}

// The target is added as source table 1 before any FROM sources. Each SET pair adds one field and
// one value, so UpdateFields[i] and UpdateValues[i] belong together.
void ParseUpdate(TSqlReader& reader, TDataQuery& query) {
  TTableReference reference;
  reader.ReadTableReference(reference, "Table name expected, instead found '",
                            "Table name expected, instead found '");
  std::string correlation = ReadCorrelationName(reader, kUpdateAliasStops);
  AddSourceTable(reader, query, reference, std::move(correlation));
  query.Memory = reference.Memory;
  reader.Expect("SET", "SET keyword expected, instead found '");
  do {
    // The column is parsed at primary level so that "=" is left for the assignment instead of
    // being read as a comparison.
    AddColumn(reader, query, TExpLevel::kPrimary);
    reader.ExpectChar('=', "Assignment (=) operator expected after column name, instead found '");
    AddValue(reader, query);
  } while (reader.AcceptChar(','));
  if (reader.Accept("FROM")) ParseFromList(reader, query, kChangeAliasStops, true);
  ParseWhere(reader, query);
  if (reader.Accept("NOAUTOINC")) query.NoAutoInc = true;
  ParseCommitClause(reader, query);
  // NOJOINOPTIMIZE is accepted only after NOAUTOINC and the commit clause.
  if (reader.Accept("NOJOINOPTIMIZE")) query.NoJoinOptimize = true;
}

// The first table of the FROM list becomes source table 1, the table rows are deleted from.
void ParseDelete(TSqlReader& reader, TDataQuery& query) {
  reader.Expect("FROM", "FROM keyword expected, instead found '");
  ParseFromList(reader, query, kChangeAliasStops, false);
  ParseWhere(reader, query);
  ParseCommitClause(reader, query);
  if (reader.Accept("NOJOINOPTIMIZE")) query.NoJoinOptimize = true;
}

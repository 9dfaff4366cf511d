// TExpressionParser: SQL data types (CAST and column definitions). One keyword sets the node's
// ValueType and SubType; type arguments, each read with ParsePrimary, are appended to Args.
//
//   | Keywords                            | Type | Subtype          | Arguments                  |
//   |-------------------------------------|------|------------------|----------------------------|
//   | SMALLINT                            | 5    |                  |                            |
//   | WORD                                | 12   |                  |                            |
//   | INTEGER, INT                        | 6    |                  |                            |
//   | LARGEINT                            | 18   |                  |                            |
//   | AUTOINC                             | 6    | 29               |                            |
//   | DECIMAL, NUMERIC, FLOAT (7)         | 8, 7 |                  | [( precision [, scale] )]  |
//   | MONEY                               | 7    | 21               |                            |
//   | CHARACTER, CHAR, VARCHAR            | 1    |                  | ( length ) required        |
//   | BYTES, VARBYTES, BINARY, VARBINARY  | 9    |                  | ( length ) required        |
//   | DATE, TIME, TIMESTAMP               | 2, 10, 11 |             |                            |
//   | BOOLEAN, BOOL, BIT                  | 4    |                  |                            |
//   | BLOB                                | 3    | 23; 0 with args  | [( size , blob type )]     |
//   | LONGVARBINARY / LONGVARCHAR, MEMO / GRAPHIC | 3 | 23 / 22 / 26 |                         |
#include <string_view>

#include "db/expressions/expression_parser.h"
#include "db/storage/data/field_types.h"

namespace {

// Selects how the parenthesized arguments after a type keyword are read: kNone reads none,
// kPrecision an optional "( precision [, scale] )", kLength a required "( length )", and kBlob an
// optional "( size , blob type )".
enum class TTypeArguments { kNone, kPrecision, kLength, kBlob };

// One keyword of the type table with the ValueType and SubType it writes into the node and the
// argument form that follows it.
struct TDataType {
  const char* Keyword;
  uint8_t Type;
  uint8_t SubType;
  TTypeArguments Arguments;
};

// Scanned in order by DoDataType, which stops at the first keyword that matches; synonyms such as
// INT and INTEGER are separate rows with the same Type and SubType.
constexpr TDataType kDataTypes[] = {
    {"SMALLINT", kFieldSmallInt, 0, TTypeArguments::kNone},
    {"WORD", kFieldWord, 0, TTypeArguments::kNone},
    {"INTEGER", kFieldInteger, 0, TTypeArguments::kNone},
    {"INT", kFieldInteger, 0, TTypeArguments::kNone},
    {"LARGEINT", kFieldLargeInt, 0, TTypeArguments::kNone},
    {"AUTOINC", kFieldInteger, kSubtypeAutoIncrement, TTypeArguments::kNone},
    {"DECIMAL", kFieldBcd, 0, TTypeArguments::kPrecision},
    {"NUMERIC", kFieldBcd, 0, TTypeArguments::kPrecision},
    {"FLOAT", kFieldFloat, 0, TTypeArguments::kPrecision},
    {"MONEY", kFieldFloat, kSubtypeMoney, TTypeArguments::kNone},
    {"CHARACTER", kFieldString, 0, TTypeArguments::kLength},
    {"CHAR", kFieldString, 0, TTypeArguments::kLength},
    {"VARCHAR", kFieldString, 0, TTypeArguments::kLength},
    {"BYTES", kFieldBytes, 0, TTypeArguments::kLength},
    {"VARBYTES", kFieldBytes, 0, TTypeArguments::kLength},
    {"BINARY", kFieldBytes, 0, TTypeArguments::kLength},
    {"VARBINARY", kFieldBytes, 0, TTypeArguments::kLength},
    {"DATE", kFieldDate, 0, TTypeArguments::kNone},
    {"TIME", kFieldTime, 0, TTypeArguments::kNone},
    {"TIMESTAMP", kFieldTimestamp, 0, TTypeArguments::kNone},
    {"BOOLEAN", kFieldBoolean, 0, TTypeArguments::kNone},
    {"BOOL", kFieldBoolean, 0, TTypeArguments::kNone},
    {"BIT", kFieldBoolean, 0, TTypeArguments::kNone},
    {"BLOB", kFieldBlob, kSubtypeBinary, TTypeArguments::kBlob},
    {"LONGVARBINARY", kFieldBlob, kSubtypeBinary, TTypeArguments::kNone},
    {"LONGVARCHAR", kFieldBlob, kSubtypeMemo, TTypeArguments::kNone},
    {"MEMO", kFieldBlob, kSubtypeMemo, TTypeArguments::kNone},
    {"GRAPHIC", kFieldBlob, kSubtypeGraphic, TTypeArguments::kNone},
};

}  // namespace

// Reads one data type at the current token into node, setting ValueType and SubType and appending
// each argument, parsed by DoPrimary, to node.Args, and leaves the parser on the token after the
// type. With optional set, a token that is no type keyword returns false before any token is
// consumed; without it the parse fails naming the token found. CAST calls it with optional false
// after AS.
bool TExpressionParser::DoDataType(TExpToken& node, uint8_t flags, bool optional) {
  const TDataType* type = nullptr;
  for (const TDataType& candidate : kDataTypes)
    if (IsKeyword(candidate.Keyword)) {
      type = &candidate;
      break;
    }
  if (!type) {
    if (optional) return false;
    FailFound("SQL data type keyword expected, instead found '");
  }
  // Used only to name the keyword in the messages below; it views a string literal of the table,
  // so it stays valid.
  const std::string_view keyword = type->Keyword;
  node.ValueType = type->Type;
  node.SubType = type->SubType;
  // The keyword is consumed before any argument, so the checks below look at the token after it.
  NextToken();
  switch (type->Arguments) {
    case TTypeArguments::kNone:
      break;
    case TTypeArguments::kPrecision:
      // Without "(" the type stands bare and no Args are added; "DECIMAL" gives none,
      // "DECIMAL(10)" one and "DECIMAL(10, 2)" two.
      if (!TokenIs('(')) break;
      NextToken();
      node.Args.push_back(DoPrimary(flags));
      if (TokenIs(')')) {  // a ")" right after the precision ends the list
        NextToken();
        break;
      }
      Expect(TokenIs(','), {"Comma expected after first ", keyword, " argument, instead found '"});
      node.Args.push_back(DoPrimary(flags));
      Expect(TokenIs(')'), {"Right parentheses expected after ", keyword,
                            " data type arguments, instead found '"});
      break;
    // Unlike the precision form, a missing "(" fails here, so "CHAR" alone is no valid type.
    case TTypeArguments::kLength:
      Expect(TokenIs('('),
             {"Left parentheses expected after ", keyword, " data type, instead found '"});
      node.Args.push_back(DoPrimary(flags));
      Expect(TokenIs(')'), {"Right parentheses expected after ", keyword,
                            " data type arguments, instead found '"});
      break;
    // BLOB without parentheses keeps the table's SubType; with them both the size and the blob
    // type argument are required, so "BLOB(5)" fails at the comma check.
    case TTypeArguments::kBlob:
      if (!TokenIs('(')) break;
      node.SubType = 0;  // the blob type argument gives the kind
      NextToken();
      node.Args.push_back(DoPrimary(flags));
      Expect(TokenIs(','), {"Comma expected after first BLOB argument, instead found '"});
      node.Args.push_back(DoPrimary(flags));
      Expect(TokenIs(')'),
             {"Right parentheses expected after BLOB data type arguments, instead found '"});
      break;
  }
  // Run on the finished node, after all its arguments are appended, as DoFunction does for
  // function nodes.
  CheckHeight(&node);
  return true;
}

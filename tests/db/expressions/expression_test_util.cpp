// Helpers of expression_test_util.h.
#include "expression_test_util.h"

namespace exptest {

// Parses and type-checks against table "t", with row resolving column names. If the check throws,
// the tree is released before the rethrow, so the caller owns a tree only when one is returned.
TExpToken* ParseChecked(std::string_view text, TRow& row, bool stringsAreColumns,
                        bool rewriteBooleans) {
  TExpressionParser parser;
  TExpToken* tree = parser.ParseFilter(text);
  TTypeCheckOptions options;
  options.ErrorCode = VUZODE_INVALIDFILTER;
  options.Table = "t";
  options.StringsMayBeColumns = stringsAreColumns;
  options.RewriteBooleanColumns = rewriteBooleans;
  options.Resolver = &row;
  options.ContextName = "filter expression";
  try {
    CheckTypes(options, nullptr, tree);
  } catch (...) {
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    throw;
  }
  return tree;
}

// The text is checked against an empty row, so any column it names still resolves through
// Columns() but reads as NULL.
void TRow::Set(const std::string& name, std::string_view text) {
  TRow empty;
  TExpToken* tree = ParseChecked(text, empty);
  TExpToken* value = Evaluate(*tree, nullptr, nullptr, 0, 0);
  ReleaseExpTree(GlobalExpTokenStack(), tree);
  // The evaluated value is a pooled node and goes back to the pool, so the row keeps its own heap
  // copy.
  TExpToken* copy = new TExpToken;
  copy->CopyFrom(*value);
  GlobalExpTokenStack().Return(value);
  // Deletes the previous value of name. For a new name, operator[] inserts nullptr and the delete
  // does nothing.
  delete values_[name];
  values_[name] = copy;
}

std::string ValueString(const TExpToken& value) {
  // A node with no value type prints as NULL, the same as a NULL value.
  if (value.IsNull || value.ValueType == 0) return "NULL";
  std::string text;
  if (!ValueText(value, text)) return "<bad value>";
  // Strings and blobs are quoted, so the text abc prints as 'abc'.
  if (value.ValueType == kFieldString || value.ValueType == kFieldBlob) return "'" + text + "'";
  return text;
}

std::string Eval(std::string_view text, TRow& row) {
  try {
    TExpToken* tree = ParseChecked(text, row);
    TExpToken* value = nullptr;
    // If evaluation throws, this inner handler releases the tree before rethrowing. The outer
    // handler turns only engine errors into text; any other exception leaves Eval.
    try {
      value = Evaluate(*tree, nullptr, &row, 0, 0);
    } catch (...) {
      ReleaseExpTree(GlobalExpTokenStack(), tree);
      throw;
    }
    std::string result = ValueString(*value);
    GlobalExpTokenStack().Return(value);
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    return result;
  } catch (const EVUZODEEngineError& error) {
    return "error: " + error.ContextDetail();
  }
}

}  // namespace exptest

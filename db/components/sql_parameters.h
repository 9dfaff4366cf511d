// The ":name" parameters of a query's SQL text. A parameter is a colon followed by a name
// (letters, digits, "_" and any non-ASCII character) or by a double-quoted name ("" inside
// stands for one quote); it becomes the engine's placeholder "?" in the statement text. Text
// inside single or double quotes, square brackets and /* */ comments is copied unchanged, as
// the engine's tokenizer reads those as one token; "::" stands for one literal colon, and a
// colon followed by anything else is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TSqlParameters {
  // The statement text: the SQL with each parameter replaced by "?".
  std::string Text;
  // The parameter names in text order, one per placeholder (a name used twice appears twice).
  std::vector<std::string> Names;
};

TSqlParameters ParseSqlParameters(std::string_view sql);

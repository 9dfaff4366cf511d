// ParseSqlParameters: one pass over the SQL text (the rules are in the header).
#include "db/components/sql_parameters.h"

namespace {

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

// The end of the region that starts at sql[at] with open and ends with close (a doubled close
// inside a quoted region stands for one); the text's end when it is never closed, which the
// engine then reports.
size_t RegionEnd(std::string_view sql, size_t at, std::string_view close, bool doubles) {
  size_t from = at + 1;
  for (;;) {
    const size_t found = sql.find(close, from);
    if (found == std::string_view::npos) return sql.size();
    const size_t after = found + close.size();
    if (doubles && after < sql.size() && sql.substr(after, close.size()) == close) {
      from = after + close.size();
      continue;
    }
    return after;
  }
}

}  // namespace

TSqlParameters ParseSqlParameters(std::string_view sql) {
  TSqlParameters out;
  out.Text.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    size_t end = i;
    if (c == '\'') {
      end = RegionEnd(sql, i, "'", true);
    } else if (c == '"') {
      end = RegionEnd(sql, i, "\"", true);
    } else if (c == '[') {
      end = RegionEnd(sql, i, "]", false);
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = RegionEnd(sql, i + 1, "*/", false);
    }
    if (end > i) {
      out.Text.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != ':') {
      out.Text += c;
      ++i;
      continue;
    }
    const size_t next = i + 1;
    if (next < sql.size() && sql[next] == ':') {
      out.Text += ':';
      i = next + 1;
    } else if (next < sql.size() && sql[next] == '"') {
      const size_t close = RegionEnd(sql, next, "\"", true);
      std::string name;
      const size_t stop = close > next + 1 && sql[close - 1] == '"' ? close - 1 : close;
      for (size_t k = next + 1; k < stop; ++k) {
        name += sql[k];
        if (sql[k] == '"') ++k;  // a doubled quote
      }
      out.Names.push_back(std::move(name));
      out.Text += '?';
      i = close;
    } else if (next < sql.size() && IsNameChar(static_cast<unsigned char>(sql[next]))) {
      size_t stop = next;
      while (stop < sql.size() && IsNameChar(static_cast<unsigned char>(sql[stop]))) ++stop;
      out.Names.emplace_back(sql.substr(next, stop - next));
      out.Text += '?';
      i = stop;
    } else {
      out.Text += ':';
      i = next;
    }
  }
  return out;
}

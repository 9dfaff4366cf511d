// RFC 4180 record reading (see csv_reader.h). Characters come straight from the stream's
// buffer (no sentry per character), and the strings of the caller's field vector are reused
// from record to record, so a large import allocates only when a field outgrows its string.
#include "app/vuzode/csv_reader.h"

namespace vuzode {

int TCsvReader::Get() {
  const int c = in_.rdbuf()->sbumpc();
  if (c != EOF) ++bytes_read_;
  if (c == '\n') ++line_;
  return c;
}

int TCsvReader::Peek() {
  return in_.rdbuf()->sgetc();
}

bool TCsvReader::Next(std::vector<std::string>& fields) {
  unterminated_ = false;
  int c = Get();
  if (c == EOF) {
    fields.clear();
    return false;
  }
  record_line_ = line_ - (c == '\n' ? 1 : 0);
  size_t count = 0;
  // The next field, reusing the string a former record left in its place.
  const auto next = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  std::string* field = &next();
  bool quoted = false;  // inside a quoted field
  for (;; c = Get()) {
    if (quoted) {
      if (c == EOF) {
        unterminated_ = true;
        break;
      }
      if (c == '"') {
        if (Peek() == '"') {
          Get();
          *field += '"';
        } else {
          quoted = false;
        }
      } else {
        *field += static_cast<char>(c);
      }
      continue;
    }
    if (c == EOF || c == '\n') break;
    if (c == '\r' && (Peek() == '\n' || Peek() == EOF)) continue;
    if (c == separator_) {
      field = &next();
    } else if (c == '"' && field->empty()) {
      quoted = true;
    } else {
      *field += static_cast<char>(c);
    }
  }
  fields.resize(count);
  return true;
}

}  // namespace vuzode

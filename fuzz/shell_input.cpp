// Fuzz target: arbitrary text through the shell's statement splitter and its CSV reader, the
// two readers of the shell's input. Beyond the sanitizers' checks it asserts that the
// statements and the rest put together are no longer than the text, that no statement is
// blank, and that every CSV record holds at least one field and no more bytes than the input,
// so neither reader can loop or grow without reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/vuzode/csv_reader.h"
#include "app/vuzode/statement_splitter.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const vuzode::TSplitText split = vuzode::SplitStatements(text);
  size_t total = split.Rest.size();
  for (const std::string& statement : split.Statements) {
    Check(!vuzode::IsBlankSql(statement));
    total += statement.size();
  }
  Check(total <= text.size());
  (void)vuzode::StripLineComments(split.Rest);

  // The first byte picks the separator, as .separator may.
  const char separator = size > 0 ? static_cast<char>(data[0]) : ',';
  std::istringstream in{std::string(text)};
  vuzode::TCsvReader reader(in, separator);
  std::vector<std::string> fields;
  size_t records = 0;
  while (reader.Next(fields)) {
    Check(!fields.empty() && ++records <= size);
    size_t bytes = 0;
    for (const std::string& field : fields) bytes += field.size();
    Check(bytes <= size && reader.BytesRead() <= size);
    Check(reader.RecordLine() >= 1);
  }
  return 0;
}

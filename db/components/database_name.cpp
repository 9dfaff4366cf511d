// Database name normalisation and the path test (see the header).
#include "db/components/database_name.h"

// Each "/" is replaced in place on a copy, so the result has the same length as name. An empty
// name gives an empty string.
std::string NormalizeDatabaseName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::string NormalizeRemoteDatabase(std::string_view name) {
  std::string result = NormalizeDatabaseName(name);
  size_t first = result.find_first_not_of(" \\");
  // An empty name, or one of only blanks and separators, returns empty here before last is
  // searched.
  if (first == std::string::npos) return {};
  size_t last = result.find_last_not_of(" \\");
  return result.substr(first, last - first + 1);
}

bool IsDatabasePath(std::string_view name) {
  // An empty name counts as a path.
  if (name.empty()) return true;
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ':' || c == '\\') return true;
    // A lead byte skips its whole sequence: a continuation byte is never read as a separator.
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Trace "é:" as bytes C3 A9 3A: C3 gives length 2, so A9 is skipped, and ":" at index 2
    // returns true. A stray continuation byte steps by 1, and a sequence cut short at the end just
    // ends the loop.
    i += length;
  }
  return false;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Names of different byte lengths are unequal without any folding.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only 'A'..'Z' are folded. Bytes from 0x80 up, such as the bytes of "É" and "é", must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

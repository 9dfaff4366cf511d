// Database names as the component layer keeps them: "\" as the separator in the stored value
// (only platform/os/path turns names into "/" paths on disk), and the test that tells a folder
// path from a name.
#pragma once

#include <string>
#include <string_view>

// Every "/" becomes "\".
std::string NormalizeDatabaseName(std::string_view name);
// As NormalizeDatabaseName, then without leading and trailing blanks and backslashes.
std::string NormalizeRemoteDatabase(std::string_view name);
// True for an empty name and for one with ":" or "\" outside multi-byte UTF-8 sequences (the
// continuation bytes of a sequence are never examined).
bool IsDatabasePath(std::string_view name);
// Equal without regard to the case of ASCII letters; other bytes compare exactly. Used for
// database and session names alike.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

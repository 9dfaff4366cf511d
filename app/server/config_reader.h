// Reading a parsed TOML document into the server's configuration: shared by the loading of
// the file and by the administration, which checks each change of the document this way
// before it writes the file.
//
// Invariant: every error names the file and the line of the offending value.
#pragma once

#include <toml++/toml.h>

#include <set>
#include <string>
#include <string_view>

#include "app/server/server_config.h"

// The top-level settings of the file, besides the tables databases and users: those whose
// value is a text, and those whose value is a whole number.
const std::set<std::string_view>& TextSettings();
const std::set<std::string_view>& NumberSettings();

// Raises std::runtime_error "path:line: reason".
TServerConfig ReadServerConfig(const toml::table& root, const std::string& path);

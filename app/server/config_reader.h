// Reading a parsed TOML document into the server's configuration: shared by the loading of
// the file and by the administration, which checks each change of the document this way
// before it writes the file.
//
// Invariant: every error names the file and the line of the offending value.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "app/server/server_config.h"

// Raises std::runtime_error "path:line: reason".
TServerConfig ReadServerConfig(const toml::table& root, const std::string& path);

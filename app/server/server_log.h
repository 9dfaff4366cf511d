// The server's log (spdlog's default logger): one line per session start and end, per refused
// request or login, and per administration change, with the user, the peer address, the
// database and the request's name. Passwords and their hashes never reach it.
//
// Invariants: every line is flushed as it is written, so a line is in the file before the
// reply of its request leaves (and survives a crash).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/server/server_config.h"

// Sends the log to config's file (appending) or to standard error, at its level.
void StartServerLog(const TServerConfig& config);
void SetServerLogLevel(std::string_view level);
// text with control characters as '?', cut to 255 characters.
std::string Printable(std::string_view text);
// The last count lines of file (none when file is empty or unreadable).
std::vector<std::string> ServerLogTail(const std::string& file, size_t count);

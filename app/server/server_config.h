// TServerConfig: the database server's settings, read from a TOML file.
//
//   address = "127.0.0.1"         # where to listen (default 127.0.0.1)
//   port = 12005                  # 0: a free port, printed at start
//   admin_address = "127.0.0.1"   # where administration is served (default: address)
//   admin_port = 12006            # 0: a free port, printed at start (default 0 when port is 0)
//   server_name = "db1"           # the name administration reports (default: the host name)
//   log_level = "info"            # trace, debug, info, warn, error, critical or off
//   log_file = "server.log"       # relative to the file's folder; none: standard error
//   workers = 2                   # threads that run engine work
//   session_keep_seconds = 300    # how long a session outlives its dropped connection
//   request_timeout_seconds = 300 # how long a started request may take to arrive whole
//   max_frame_bytes = 67108864    # largest request accepted (header included)
//   max_inflated_bytes = 67108864 # largest inflated payload of a compressed request
//   data_cache_bytes = 8388608    # each session's record cache (a server serves many
//   index_cache_bytes = 8388608   #   requests on the same tables: larger than a program's)
//   (the connection settings: connection_settings.h)
//   [databases]
//   data = "folder"               # short form: every user may read, insert, update, delete
//                                 # and ddl (folders are relative to the file's folder)
//   [databases.sales]             # long form: only the users listed, with their rights
//   folder = "sales"
//   [databases.sales.users]
//   alice = ["read", "insert"]    # read, insert, update, delete, ddl, administer
//   [users.NAME]
//   password_hash = "$argon2id$..."  # from vuzode-server --hash-password
//   admin = true                  # a server administrator (default false)
//
// Invariants: an unknown key, a right that does not exist or a database user who is not
// configured makes the file invalid (its line is named); every folder is absolute after
// loading; see access_rules.h for the users and rights.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/server/access_rules.h"
#include "app/server/connection_settings.h"
#include "db/engine/remote/wire_frame.h"

struct TServerConfig {
  std::string Path;  // the file read; empty for the defaults
  std::string Address = "127.0.0.1";
  uint16_t Port = 12005;
  std::string AdminAddress = "127.0.0.1";
  uint16_t AdminPort = 12006;
  std::string ServerName;
  std::string LogLevel = "info";
  std::string LogFile;  // absolute; empty: standard error
  uint32_t Workers = 2;
  uint32_t SessionKeepSeconds = 300;
  uint32_t RequestTimeoutSeconds = 300;
  TWireLimits Limits;
  uint32_t DataCacheBytes = 8u << 20;
  uint32_t IndexCacheBytes = 8u << 20;
  TAccessRules Rules;
  TConnectionSettings Connections;
};

// The defaults, with the host name as server name.
TServerConfig DefaultServerConfig();
// Reads path; throws std::runtime_error "path:line: reason" on a bad file.
TServerConfig LoadServerConfig(const std::string& path);
// The settings as name and value texts (no password hashes), in a fixed order.
std::vector<std::pair<std::string, std::string>> ConfigSettings(const TServerConfig& config);
// A readable summary: the settings, then each database with its users and their rights, then
// each user.
std::string ConfigSummary(const TServerConfig& config);
// An argon2id hash of password for the users table.
std::string HashPassword(std::string_view password);
// The log levels a configuration may name.
bool IsLogLevel(std::string_view level);

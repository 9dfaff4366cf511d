// TServerConfig: the database server's settings, read from a TOML file.
//
//   address = "127.0.0.1"         # where to listen (default 127.0.0.1)
//   port = 12005                  # 0: a free port, printed at start
//   workers = 2                   # threads that run engine work
//   session_keep_seconds = 300    # how long a session outlives its dropped connection
//   request_timeout_seconds = 300 # how long a started request may take to arrive whole
//   max_frame_bytes = 67108864    # largest request accepted (header included)
//   max_inflated_bytes = 67108864 # largest inflated payload of a compressed request
//   data_cache_bytes = 8388608    # each session's record cache (a server serves many
//   index_cache_bytes = 8388608   #   requests on the same tables: larger than a program's)
//   (the connection settings: connection_settings.h)
//   [databases]
//   data = "folder"               # database name = folder (relative to the file's folder)
//   [users.NAME]
//   password_hash = "$argon2id$..."  # from vuzode-server --hash-password
//
// Invariants: database names and user names are looked up without regard to case; a user
// without a password hash cannot log in; every folder is absolute after loading.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/server/connection_settings.h"
#include "db/engine/remote/wire_frame.h"

struct TServerConfig {
  std::string Address = "127.0.0.1";
  uint16_t Port = 12005;
  uint32_t Workers = 2;
  uint32_t SessionKeepSeconds = 300;
  uint32_t RequestTimeoutSeconds = 300;
  TWireLimits Limits;
  uint32_t DataCacheBytes = 8u << 20;
  uint32_t IndexCacheBytes = 8u << 20;
  std::map<std::string, std::string> Databases;  // upper-cased name -> folder
  std::map<std::string, std::string> Users;      // upper-cased name -> password hash
  TConnectionSettings Connections;

  // The folder of database name, if configured.
  std::optional<std::string> DatabaseFolder(std::string_view name) const;
  // Whether password is user's (constant-time check of the stored argon2id hash).
  bool CheckLogin(std::string_view user, std::string_view password) const;
};

// Reads path; throws std::runtime_error with the file, line and reason on a bad file.
TServerConfig LoadServerConfig(const std::string& path);
// An argon2id hash of password for the users table.
std::string HashPassword(std::string_view password);

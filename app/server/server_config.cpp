// Reading the server's TOML configuration (see the header).
#include "app/server/server_config.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "app/server/config_reader.h"
#include "db/storage/files/buffer_cache.h"

namespace {

// These are the names a configuration may use for log_level, ordered from most to least detail.
// The comparison is exact and case-sensitive, so "Info" is refused.
constexpr std::array<std::string_view, 7> kLogLevels = {"trace", "debug",    "info", "warn",
                                                        "error", "critical", "off"};

}  // namespace

// This scans all seven names and answers true at the first exact match.
bool IsLogLevel(std::string_view level) {
  for (std::string_view known : kLogLevels) {
    if (known == level) return true;
  }
  return false;
}

TServerConfig DefaultServerConfig() {
  TServerConfig config;
  char host[256] = {};
  // The length passed is one less than the buffer, and the buffer starts zeroed, so the last byte
  // stays zero and the name stays terminated even if it is cut short. If gethostname fails,
  // ServerName stays empty.
  if (gethostname(host, sizeof host - 1) == 0) config.ServerName = host;
  return config;
}

// A TOML syntax error is rethrown as "path:line: description", using the line where the error
// begins. The table that parses is then read into the config. The connection settings come from a
// separate read of the same path.
TServerConfig LoadServerConfig(const std::string& path) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(path + ":" + std::to_string(e.source().begin.line) + ": " +
                             std::string(e.description()));
  }
  TServerConfig config = ReadServerConfig(root, path);
  config.Connections = LoadConnectionSettings(path);
  return config;
}

// The pairs come in a fixed order. Numbers are turned into decimal text, and the two byte limits
// come from Limits.
std::vector<std::pair<std::string, std::string>> ConfigSettings(const TServerConfig& config) {
  return {
      {"address", config.Address},
      {"port", std::to_string(config.Port)},
      {"admin_address", config.AdminAddress},
      {"admin_port", std::to_string(config.AdminPort)},
      {"server_name", config.ServerName},
      {"log_level", config.LogLevel},
      {"log_file", config.LogFile},
      {"workers", std::to_string(config.Workers)},
      {"session_keep_seconds", std::to_string(config.SessionKeepSeconds)},
      {"request_timeout_seconds", std::to_string(config.RequestTimeoutSeconds)},
      {"max_frame_bytes", std::to_string(config.Limits.MaxTotal)},
      {"max_inflated_bytes", std::to_string(config.Limits.MaxInflated)},
      {"data_cache_bytes", std::to_string(config.DataCacheBytes)},
      {"index_cache_bytes", std::to_string(config.IndexCacheBytes)},
      {"max_connections", std::to_string(config.Connections.MaxConnections)},
      {"max_connections_per_address", std::to_string(config.Connections.MaxConnectionsPerAddress)},
      {"idle_timeout_seconds", std::to_string(config.Connections.IdleTimeoutSeconds)},
      {"login_delay_milliseconds", std::to_string(config.Connections.LoginDelayMilliseconds)},
      {"tls_certificate", config.Connections.TlsCertificate},
  };
}

std::string ConfigSummary(const TServerConfig& config) {
  std::ostringstream out;
  for (const auto& [name, value] : ConfigSettings(config)) out << name << " = " << value << "\n";
  for (const auto& [key, database] : config.Rules.Databases) {
    out << "database " << database.Name << ": " << database.Folder << "\n";
    // A database with no rights for all users prints no "every user" line.
    if (database.AllUsersRights != 0) {
      out << "  every user: " << RightsText(database.AllUsersRights) << "\n";
    }
    for (const auto& [user, rights] : database.Users) {
      // at throws if a user named under a database is not in Rules.Users.
      out << "  " << config.Rules.Users.at(user).Name << ": " << RightsText(rights) << "\n";
    }
  }
  for (const auto& [key, user] : config.Rules.Users) {
    out << "user " << user.Name << (user.Admin ? " (administrator)" : "")
        << (user.PasswordHash.empty() ? " (no password: cannot log in)" : "") << "\n";
  }
  return out.str();
}

// The hash uses argon2id with libsodium's interactive cost limits. A nonzero result, which usually
// means memory could not be had, is raised as an error. Otherwise the terminated string in hash
// becomes the returned text.
std::string HashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory while hashing the password");
  }
  return hash;
}

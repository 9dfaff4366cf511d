// Reading the server's TOML configuration and checking logins against it.
#include "app/server/server_config.h"

#include <sodium.h>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "db/storage/files/buffer_cache.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

template <typename T>
T Bounded(const toml::table& root, const char* key, T fallback, int64_t low, int64_t high) {
  const std::optional<int64_t> value = root[key].value<int64_t>();
  if (!value) return fallback;
  if (*value < low || *value > high) {
    throw std::runtime_error(std::string(key) + " must lie between " + std::to_string(low) +
                             " and " + std::to_string(high));
  }
  return static_cast<T>(*value);
}

}  // namespace

std::optional<std::string> TServerConfig::DatabaseFolder(std::string_view name) const {
  const auto it = Databases.find(Upper(name));
  if (it == Databases.end()) return std::nullopt;
  return it->second;
}

bool TServerConfig::CheckLogin(std::string_view user, std::string_view password) const {
  const auto it = Users.find(Upper(user));
  if (it == Users.end() || it->second.empty()) return false;
  const std::string given(password);
  return crypto_pwhash_str_verify(it->second.c_str(), given.c_str(), given.size()) == 0;
}

TServerConfig LoadServerConfig(const std::string& path) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(path + ":" + std::to_string(e.source().begin.line) + ": " +
                             std::string(e.description()));
  }
  TServerConfig config;
  const std::filesystem::path base = std::filesystem::absolute(path).parent_path();
  try {
    config.Address = root["address"].value_or(config.Address);
    config.Port = Bounded<uint16_t>(root, "port", config.Port, 0, 65535);
    config.Workers = Bounded<uint32_t>(root, "workers", config.Workers, 1, 64);
    config.SessionKeepSeconds =
        Bounded<uint32_t>(root, "session_keep_seconds", config.SessionKeepSeconds, 0, 86400);
    config.RequestTimeoutSeconds =
        Bounded<uint32_t>(root, "request_timeout_seconds", config.RequestTimeoutSeconds, 1, 86400);
    config.Limits.MaxTotal = Bounded<uint32_t>(root, "max_frame_bytes", config.Limits.MaxTotal,
                                               kFrameHeaderSize, UINT32_MAX);
    config.Limits.MaxInflated =
        Bounded<uint32_t>(root, "max_inflated_bytes", config.Limits.MaxInflated, 0, UINT32_MAX);
    config.DataCacheBytes = Bounded<uint32_t>(root, "data_cache_bytes", config.DataCacheBytes,
                                              kDefaultDataCacheBytes, 1u << 30);
    config.IndexCacheBytes = Bounded<uint32_t>(root, "index_cache_bytes", config.IndexCacheBytes,
                                               kDefaultIndexCacheBytes, 1u << 30);
    config.Connections = LoadConnectionSettings(path);
    if (const toml::table* databases = root["databases"].as_table()) {
      for (const auto& [name, folder] : *databases) {
        const std::optional<std::string> text = folder.value<std::string>();
        if (!text)
          throw std::runtime_error("database " + std::string(name.str()) + " needs a folder");
        config.Databases[Upper(name.str())] = (base / *text).lexically_normal().string();
      }
    }
    if (const toml::table* users = root["users"].as_table()) {
      for (const auto& [name, entry] : *users) {
        const toml::table* user = entry.as_table();
        if (user == nullptr)
          throw std::runtime_error("user " + std::string(name.str()) + " must be a table");
        config.Users[Upper(name.str())] = (*user)["password_hash"].value_or(std::string());
      }
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  return config;
}

std::string HashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory while hashing the password");
  }
  return hash;
}

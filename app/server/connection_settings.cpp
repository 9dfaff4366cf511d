// Reading the connection settings of the server's TOML file (see the header).
#include "app/server/connection_settings.h"

#include <toml++/toml.h>

#include <filesystem>
#include <stdexcept>

namespace {

// Returns the fallback when the key is absent. A value that is not an integer, or lies outside
// [low, high], is an error naming the key but not the line.
uint32_t Number(const toml::table& root, const char* key, uint32_t fallback, int64_t low,
                int64_t high) {
  const toml::node* node = root.get(key);
  if (node == nullptr) return fallback;
  const std::optional<int64_t> value = node->value<int64_t>();
  if (!value || *value < low || *value > high) {
    throw std::runtime_error(std::string(key) + " must be a number between " + std::to_string(low) +
                             " and " + std::to_string(high));
  }
  return static_cast<uint32_t>(*value);
}

// An absent key gives an empty path, meaning no TLS; a present empty text is an error. A relative
// file name is resolved against the configuration file's folder.
std::string File(const toml::table& root, const char* key, const std::filesystem::path& base) {
  const toml::node* node = root.get(key);
  if (node == nullptr) return {};
  const std::optional<std::string> text = node->value<std::string>();
  if (!text || text->empty()) throw std::runtime_error(std::string(key) + " must name a file");
  return (base / *text).lexically_normal().string();
}

}  // namespace

// Parses the file on its own. A parse error is rethrown with the parser's description alone.
TConnectionSettings LoadConnectionSettings(const std::string& path) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(std::string(e.description()));
  }
  TConnectionSettings settings;
  settings.MaxConnections = Number(root, "max_connections", settings.MaxConnections, 1, 1000000);
  settings.MaxConnectionsPerAddress =
      Number(root, "max_connections_per_address", settings.MaxConnectionsPerAddress, 1, 1000000);
  settings.IdleTimeoutSeconds =
      Number(root, "idle_timeout_seconds", settings.IdleTimeoutSeconds, 0, 86400 * 7);
  settings.LoginDelayMilliseconds =
      Number(root, "login_delay_milliseconds", settings.LoginDelayMilliseconds, 0, 30000);
  const std::filesystem::path base = std::filesystem::absolute(path).parent_path();
  settings.TlsCertificate = File(root, "tls_certificate", base);
  settings.TlsKey = File(root, "tls_key", base);
  // Exactly one of the two files being set is refused, so Tls() can test the certificate alone.
  if (settings.TlsCertificate.empty() != settings.TlsKey.empty()) {
    throw std::runtime_error("tls_certificate and tls_key go together");
  }
  return settings;
}

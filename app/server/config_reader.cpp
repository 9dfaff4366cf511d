// The server's settings from a parsed TOML document (see the header).
#include "app/server/config_reader.h"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "db/storage/files/buffer_cache.h"

namespace {

// Holds references to the parsed table and to the path string, so both must outlive the reader.
// base_ is the absolute folder that holds the file; relative folders and log files are resolved
// against it.
class TReader {
 public:
  TReader(const toml::table& root, const std::string& path)
      : root_(root), path_(path), base_(std::filesystem::absolute(path).parent_path()) {}

  // Starts from the defaults and rejects unknown top-level keys before reading anything. Each
  // setting then replaces its default only when the file gives it. Users are read before databases
  // because a database's user list is checked against the users already read.
  TServerConfig Read() {
    TServerConfig config = DefaultServerConfig();
    config.Path = std::filesystem::absolute(path_).string();
    static const std::set<std::string_view> kTables = {"databases", "users"};
    // Keys such as tls_key, max_connections or login_delay_milliseconds pass this check but are
    // not read here; LoadConnectionSettings reads them from the same file.
    for (const auto& [key, value] : root_) {
      if (!TextSettings().count(key.str()) && !NumberSettings().count(key.str()) &&
          !kTables.count(key.str())) {
        Fail(value, "unknown setting " + std::string(key.str()));
      }
    }
    config.Address = Text("address", config.Address);
    config.Port = Bounded<uint16_t>("port", config.Port, 0, 65535);
    config.AdminAddress = Text("admin_address", config.Address);
    // A server on a free port (tests, several on one machine) gets a free administration port
    // too, unless one is given.
    config.AdminPort =
        Bounded<uint16_t>("admin_port", config.Port == 0 ? 0 : config.AdminPort, 0, 65535);
    config.ServerName = Text("server_name", config.ServerName);
    config.LogLevel = Text("log_level", config.LogLevel);
    // The check runs on the value read from the file, or on the default when log_level is absent.
    if (!IsLogLevel(config.LogLevel)) {
      Fail(root_["log_level"],
           "log_level must be trace, debug, info, warn, error, critical or off");
    }
    // An empty log_file, given or absent, keeps the default LogFile; any other text is resolved
    // against the file's folder.
    const std::string logFile = Text("log_file", "");
    if (!logFile.empty()) config.LogFile = Folder(logFile);
    config.Workers = Bounded<uint32_t>("workers", config.Workers, 1, 64);
    config.SessionKeepSeconds =
        Bounded<uint32_t>("session_keep_seconds", config.SessionKeepSeconds, 0, 86400);
    config.RequestTimeoutSeconds =
        Bounded<uint32_t>("request_timeout_seconds", config.RequestTimeoutSeconds, 1, 86400);
    // A frame limit below kFrameHeaderSize is refused, because such a frame could not even hold
    // its header.
    config.Limits.MaxTotal =
        Bounded<uint32_t>("max_frame_bytes", config.Limits.MaxTotal, kFrameHeaderSize, UINT32_MAX);
    config.Limits.MaxInflated =
        Bounded<uint32_t>("max_inflated_bytes", config.Limits.MaxInflated, 0, UINT32_MAX);
    // Each cache size may not be set below its built-in default, and at most to 1u << 30, which is
    // 1073741824 bytes.
    config.DataCacheBytes = Bounded<uint32_t>("data_cache_bytes", config.DataCacheBytes,
                                              kDefaultDataCacheBytes, 1u << 30);
    config.IndexCacheBytes = Bounded<uint32_t>("index_cache_bytes", config.IndexCacheBytes,
                                               kDefaultIndexCacheBytes, 1u << 30);
    ReadUsers(config.Rules);
    ReadDatabases(config.Rules);
    return config;
  }

 private:
  // Builds the message "path:line: reason" from the node's source position, for example
  // "server.toml:7: port must lie between 0 and 65535".
  [[noreturn]] void Fail(const toml::node& node, const std::string& reason) {
    throw std::runtime_error(path_ + ":" + std::to_string(node.source().begin.line) + ": " +
                             reason);
  }
  // Unwraps a node view to its node, so lookups through root_[key] can report their line.
  [[noreturn]] void Fail(toml::node_view<const toml::node> node, const std::string& reason) {
    Fail(*node.node(), reason);
  }

  // Returns the fallback when the key is absent. A present value that is not a TOML string, such
  // as a number, is an error and is not converted.
  std::string Text(const char* key, const std::string& fallback) {
    const auto node = root_[key];
    if (!node) return fallback;
    const std::optional<std::string> value = node.value<std::string>();
    if (!value || !node.is_string()) Fail(node, std::string(key) + " must be a text");
    return *value;
  }

  // The range is checked on the 64-bit value before the narrowing cast, so the cast cannot wrap.
  // For example, port = 70000 is refused instead of becoming 4464.
  template <typename T>
  T Bounded(const char* key, T fallback, int64_t low, int64_t high) {
    const auto node = root_[key];
    if (!node) return fallback;
    if (!node.is_integer()) Fail(node, std::string(key) + " must be a whole number");
    const int64_t value = *node.value<int64_t>();
    if (value < low || value > high) {
      Fail(node, std::string(key) + " must lie between " + std::to_string(low) + " and " +
                     std::to_string(high));
    }
    return static_cast<T>(value);
  }

  // std::filesystem's operator/ lets an absolute text replace base_. A relative text is joined and
  // normalized: base /etc/db with "../data" gives /etc/data.
  std::string Folder(const std::string& text) { return (base_ / text).lexically_normal().string(); }

  // Each user must be a table holding only password_hash (a text) and admin (a boolean). Users are
  // keyed by UpperName, so "Bob" and "BOB" count as the same user given twice. The entry keeps the
  // spelling of the file.
  void ReadUsers(TAccessRules& rules) {
    const auto node = root_["users"];
    if (!node) return;
    const toml::table* users = node.as_table();
    if (users == nullptr) Fail(node, "users must be a table");
    for (const auto& [name, entry] : *users) {
      const toml::table* user = entry.as_table();
      if (user == nullptr) Fail(entry, "user " + std::string(name.str()) + " must be a table");
      TUserEntry account;
      account.Name = std::string(name.str());
      for (const auto& [key, value] : *user) {
        if (key.str() == "password_hash" && value.is_string()) {
          account.PasswordHash = *value.value<std::string>();
          // rfind at position 0 is a prefix test. An empty hash is allowed; any other hash must
          // begin with "$argon2".
          if (!account.PasswordHash.empty() && account.PasswordHash.rfind("$argon2", 0) != 0) {
            Fail(value, "password_hash of " + account.Name +
                            " is not an argon2 hash (make one with --hash-password)");
          }
        } else if (key.str() == "admin" && value.is_boolean()) {
          account.Admin = *value.value<bool>();
        } else {
          Fail(value, "unknown or mistyped setting " + std::string(key.str()) + " of user " +
                          account.Name);
        }
      }
      // emplace fails when the upper-cased name is already present, which is how duplicates are
      // detected.
      if (!rules.Users.emplace(UpperName(account.Name), account).second) {
        Fail(entry, "user " + account.Name + " is given twice");
      }
    }
  }

  // ORs together the bit of each named right. An empty list gives 0, and a non-text item fails
  // like an unknown name.
  uint32_t Rights(const toml::node& node, const std::string& what) {
    const toml::array* list = node.as_array();
    if (list == nullptr) Fail(node, "the rights of " + what + " must be a list of texts");
    uint32_t rights = 0;
    for (const toml::node& item : *list) {
      const std::optional<std::string> name = item.value<std::string>();
      const std::optional<uint32_t> right = name ? RightOfName(*name) : std::nullopt;
      if (!right) {
        Fail(item,
             "unknown right of " + what + " (read, insert, update, delete, ddl or administer)");
      }
      rights |= *right;
    }
    return rights;
  }

  // There are two forms. A text ("name = folder") gives every user all rights except administer,
  // with no per-user entries. A table may hold only folder and users, where users maps each user
  // to a list of right names.
  void ReadDatabases(TAccessRules& rules) {
    const auto node = root_["databases"];
    if (!node) return;
    const toml::table* databases = node.as_table();
    if (databases == nullptr) Fail(node, "databases must be a table");
    for (const auto& [name, entry] : *databases) {
      TDatabaseEntry database;
      database.Name = std::string(name.str());
      if (entry.is_string()) {
        database.FolderText = *entry.value<std::string>();
        database.AllUsersRights = kAllRights & ~kRightAdminister;
      } else if (const toml::table* table = entry.as_table()) {
        for (const auto& [key, value] : *table) {
          if (key.str() == "folder" && value.is_string()) {
            database.FolderText = *value.value<std::string>();
          } else if (key.str() == "users" && value.is_table()) {
            for (const auto& [user, rights] : *value.as_table()) {
              const std::string who = std::string(user.str());
              // The user must already be in rules.Users, which is why Read calls ReadUsers first.
              if (rules.User(who) == nullptr) {
                Fail(rights,
                     "user " + who + " of database " + database.Name + " is not among the users");
              }
              // The map is keyed by the upper-cased name. Two spellings of the same user in one
              // database leave the rights of the later one.
              database.Users[UpperName(who)] = Rights(rights, who + " on " + database.Name);
            }
          } else {
            Fail(value, "unknown or mistyped setting " + std::string(key.str()) + " of database " +
                            database.Name);
          }
        }
      } else {
        Fail(entry, "database " + database.Name + " needs a folder");
      }
      // Catches both folder = "" and a table without a folder key.
      if (database.FolderText.empty()) Fail(entry, "database " + database.Name + " needs a folder");
      database.Folder = Folder(database.FolderText);
      // Databases are matched without regard to case, so a second "Sales" after "SALES" is
      // refused.
      if (!rules.Databases.emplace(UpperName(database.Name), database).second) {
        Fail(entry, "database " + database.Name + " is given twice");
      }
    }
  }

  const toml::table& root_;
  const std::string& path_;
  std::filesystem::path base_;
};

}  // namespace

// Built once on first use. Read uses this set to tell known top-level keys from unknown ones.
const std::set<std::string_view>& TextSettings() {
  static const std::set<std::string_view> names = {"address",   "admin_address", "server_name",
                                                   "log_level", "log_file",      "tls_certificate",
                                                   "tls_key"};
  return names;
}

const std::set<std::string_view>& NumberSettings() {
  static const std::set<std::string_view> names = {"port",
                                                   "admin_port",
                                                   "workers",
                                                   "session_keep_seconds",
                                                   "request_timeout_seconds",
                                                   "max_frame_bytes",
                                                   "max_inflated_bytes",
                                                   "data_cache_bytes",
                                                   "index_cache_bytes",
                                                   "max_connections",
                                                   "max_connections_per_address",
                                                   "idle_timeout_seconds",
                                                   "login_delay_milliseconds"};
  return names;
}

// The reader lives only for this call, so its references to root and path stay valid.
TServerConfig ReadServerConfig(const toml::table& root, const std::string& path) {
  return TReader(root, path).Read();
}

// Changing the server's configuration file (see the header).
#include "app/server/config_file_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/server/config_reader.h"

namespace {

// The key of table that names name regardless of case, or the empty text.
std::string FindKey(const toml::table& table, std::string_view name) {
  // Compares names in their upper-case form and answers the key as spelled in the file. Callers
  // therefore treat an empty answer as "not found".
  const std::string wanted = UpperName(name);
  for (const auto& [key, value] : table) {
    if (UpperName(key.str()) == wanted) return std::string(key.str());
  }
  return {};
}

// Creates the sub-table when the key is missing. It throws when the key holds a value that is not
// a table, such as a database in short form.
toml::table& SubTable(toml::table& parent, std::string_view key) {
  if (!parent.contains(key)) parent.insert(key, toml::table{});
  toml::table* table = parent[key].as_table();
  if (table == nullptr) throw std::runtime_error(std::string(key) + " is not a table");
  return *table;
}

toml::array RightsArray(uint32_t rights) {
  toml::array list;
  for (const std::string& name : RightNames(rights)) list.push_back(name);
  return list;
}

// Edits the parsed document in place through the reference. The table itself belongs to
// TConfigFileEditor::Apply.
class TDocument : public TConfigDocument {
 public:
  explicit TDocument(toml::table& root) : root_(root) {}

  void SetUser(std::string_view name, bool create, const std::optional<std::string>& password,
               std::optional<bool> admin) override {
    if (name.empty()) throw std::runtime_error("a user needs a name");
    toml::table& users = SubTable(root_, "users");
    std::string key = FindKey(users, name);
    // These checks ignore case: adding "READER" fails when "reader" is listed, and modifying
    // "Reader" finds it.
    if (create && !key.empty()) throw std::runtime_error("user " + key + " exists already");
    if (!create && key.empty()) throw std::runtime_error("no user " + std::string(name));
    if (key.empty()) {
      key = std::string(name);
      users.insert(key, toml::table{});
      // A new user gets the short-form databases' rights like every other user: the
      // document needs no change for that.
    }
    toml::table& user = SubTable(users, key);
    // Only the hash of the password is stored. An empty optional leaves the old hash, and an empty
    // optional admin leaves the old flag.
    if (password) user.insert_or_assign("password_hash", HashPassword(*password));
    if (admin) user.insert_or_assign("admin", *admin);
  }

  void RemoveUser(std::string_view name) override {
    toml::table& users = SubTable(root_, "users");
    const std::string key = FindKey(users, name);
    if (key.empty()) throw std::runtime_error("no user " + std::string(name));
    // The user is also removed from the users list of each database in table form. Databases in
    // short form (a plain folder text) have no list and are skipped.
    users.erase(key);
    if (toml::table* databases = root_["databases"].as_table()) {
      for (auto& [database, entry] : *databases) {
        toml::table* table = entry.as_table();
        toml::table* users_of = table ? (*table)["users"].as_table() : nullptr;
        if (users_of == nullptr) continue;
        const std::string user = FindKey(*users_of, name);
        if (!user.empty()) users_of->erase(user);
      }
    }
  }

  void SetDatabase(std::string_view name, bool create, std::string_view folder) override {
    if (name.empty() || folder.empty())
      throw std::runtime_error("a database needs a name and a folder");
    toml::table& databases = SubTable(root_, "databases");
    std::string key = FindKey(databases, name);
    if (create && !key.empty()) throw std::runtime_error("database " + key + " exists already");
    if (!create && key.empty()) throw std::runtime_error("no database " + std::string(name));
    // A new database is always written in table form, with an empty users table.
    if (key.empty()) {
      key = std::string(name);
      toml::table entry;
      entry.insert("folder", std::string(folder));
      entry.insert("users", toml::table{});
      databases.insert(key, std::move(entry));
      return;
    }
    // An existing database keeps its form: a short-form entry is replaced by the new folder text,
    // and a table-form entry gets its folder key updated.
    if (databases[key].is_string()) {
      databases.insert_or_assign(key, std::string(folder));
    } else {
      SubTable(databases, key).insert_or_assign("folder", std::string(folder));
    }
  }

  void RemoveDatabase(std::string_view name) override {
    toml::table& databases = SubTable(root_, "databases");
    const std::string key = FindKey(databases, name);
    if (key.empty()) throw std::runtime_error("no database " + std::string(name));
    databases.erase(key);
  }

  void SetDatabaseUser(std::string_view database, std::string_view user, uint32_t rights) override {
    toml::table& databases = SubTable(root_, "databases");
    const std::string key = FindKey(databases, database);
    if (key.empty()) throw std::runtime_error("no database " + std::string(database));
    toml::table& users = SubTable(root_, "users");
    const std::string account = FindKey(users, user);
    if (account.empty()) throw std::runtime_error("no user " + std::string(user));
    // A short-form database is first rewritten in table form. Every user listed at that moment
    // gets all rights except kRightAdminister, so their access is unchanged before this user's
    // rights are set.
    if (const std::optional<std::string> folder = databases[key].value<std::string>()) {
      // Invariant 4.
      toml::table entry;
      entry.insert("folder", *folder);
      toml::table listed;
      for (const auto& [name, ignored] : users) {
        listed.insert(name, RightsArray(kAllRights & ~kRightAdminister));
      }
      entry.insert("users", std::move(listed));
      databases.insert_or_assign(key, std::move(entry));
    }
    toml::table& listed = SubTable(SubTable(databases, key), "users");
    // An old entry is found regardless of case and removed. The new one is stored under the
    // account's spelling from the users table; rights 0 leave no entry.
    const std::string present = FindKey(listed, user);
    if (!present.empty()) listed.erase(present);
    if (rights != 0) listed.insert(account, RightsArray(rights));
  }

  void SetSetting(std::string_view name, std::string_view value) override {
    const std::string key(name);
    if (TextSettings().count(name)) {
      root_.insert_or_assign(key, std::string(value));
    } else if (NumberSettings().count(name)) {
      size_t used = 0;
      int64_t number = 0;
      try {
        // The whole text must be a number. "12x" stops after 2 of 3 characters and is refused; an
        // empty or non-numeric text makes stoll throw, and used stays 0.
        number = std::stoll(std::string(value), &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != value.size()) {
        throw std::runtime_error(key + " must be a whole number");
      }
      root_.insert_or_assign(key, number);
    } else {
      throw std::runtime_error("no setting " + key);
    }
  }

 private:
  toml::table& root_;
};

// Invariant 1: a temporary file beside the old one, synced, then renamed over it; it keeps
// the old file's permissions (the file holds password hashes).
void WriteFile(const std::string& path, const std::string& text) {
  // The new file takes the old file's permission bits, or 0600 when there is no old file.
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  const std::string temporary = path + ".tmp";
  // The temporary file is created as 0600 and only gets the final mode after the text is written.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + temporary);
  size_t done = 0;
  // A write may store fewer bytes than asked, so the loop continues from where it stopped. A
  // failed or zero-byte write ends it with done short, which makes ok false.
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  const bool ok = done == text.size() && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // The descriptor is closed in every case. On any failure the temporary file is removed, and the
  // old file stays untouched.
  if (close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

TServerConfig TConfigFileEditor::Apply(const TChange& change) const {
  // The file is parsed again for each change, so a change builds on what the file holds now. A
  // parse error is reported as path:line: description.
  if (path_.empty()) throw std::runtime_error("the server runs without a configuration file");
  toml::table root;
  try {
    root = toml::parse_file(path_);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(path_ + ":" + std::to_string(e.source().begin.line) + ": " +
                             std::string(e.description()));
  }
  TDocument document(root);
  // The edited document is read into a TServerConfig before anything is written. An exception from
  // the change or from ReadServerConfig therefore leaves the file as it was.
  change(document);
  TServerConfig config = ReadServerConfig(root, path_);
  std::ostringstream text;
  // Without indentation: the file stays as flat as one written by hand.
  text << toml::toml_formatter(
              root, toml::toml_formatter::default_flags & ~toml::format_flags::indent_sub_tables)
       << "\n";
  WriteFile(path_, text.str());
  return config;
}

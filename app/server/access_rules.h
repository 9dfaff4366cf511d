// TAccessRules: who may log in to the server and what each user may do in each database.
//
// A right is one bit; a user's rights on a database are the bits given to it there.
//
// Invariants:
//   (1) Users and databases are found without regard to case (keys upper-cased); each keeps
//       the spelling it was configured with for listings.
//   (2) A user without a password hash cannot log in; hashes are argon2id strings, never the
//       password itself.
//   (3) The administer right on a database includes every other right on it; a server
//       administrator (Admin) holds the administer right on every database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum TRight : uint32_t {
  kRightRead = 1,
  kRightInsert = 2,
  kRightUpdate = 4,
  kRightDelete = 8,
  kRightDdl = 16,  // create, alter and drop tables and indexes
  kRightAdminister = 32,
};
inline constexpr uint32_t kAllRights = 63;

// "read", "insert", "update", "delete", "ddl", "administer" and the bit of each.
std::optional<uint32_t> RightOfName(std::string_view name);
// The names of the bits of rights, in the order above.
std::vector<std::string> RightNames(uint32_t rights);
// "read,insert" ("none" for 0).
std::string RightsText(uint32_t rights);

struct TUserEntry {
  std::string Name;
  std::string PasswordHash;
  bool Admin = false;  // a server administrator
};

struct TDatabaseEntry {
  std::string Name;
  std::string Folder;      // absolute
  std::string FolderText;  // as configured (relative to the configuration file's folder)
  // Upper-cased user name -> rights. A database of the short form "name = folder" gives
  // every configured user AllUsersRights instead.
  std::map<std::string, uint32_t> Users;
  uint32_t AllUsersRights = 0;
};

struct TAccessRules {
  std::map<std::string, TUserEntry> Users;          // upper-cased name -> user
  std::map<std::string, TDatabaseEntry> Databases;  // upper-cased name -> database

  const TUserEntry* User(std::string_view name) const;
  const TDatabaseEntry* Database(std::string_view name) const;
  // Whether password is user's (constant-time check of the stored argon2id hash).
  bool CheckLogin(std::string_view user, std::string_view password) const;
  bool IsAdmin(std::string_view user) const;
  // The rights of user on database (invariant 3 applied); 0 for an unknown user or database.
  uint32_t RightsOf(std::string_view user, std::string_view database) const;
};

std::string UpperName(std::string_view text);

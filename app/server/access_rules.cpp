// Users, databases and rights of the server (see the header).
#include "app/server/access_rules.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace {

// Position i names bit 1 << i, so the order must stay that of TRight: read is 1, ddl 16,
// administer 32.
constexpr std::array<std::string_view, 6> kRightNames = {"read",   "insert", "update",
                                                         "delete", "ddl",    "administer"};

}  // namespace

std::string UpperName(std::string_view text) {
  std::string upper(text);
  // Each byte goes through unsigned char so bytes above 127 never reach toupper as negative
  // values; names are compared only after this, which is how lookups ignore case.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::optional<uint32_t> RightOfName(std::string_view name) {
  for (size_t i = 0; i < kRightNames.size(); ++i) {
    // Names match exactly and with case, so "Read" or " read" answer nullopt.
    if (kRightNames[i] == name) return 1u << i;
  }
  return std::nullopt;
}

std::vector<std::string> RightNames(uint32_t rights) {
  std::vector<std::string> names;
  for (size_t i = 0; i < kRightNames.size(); ++i) {
    // Bits above the six named ones are ignored; 5 answers {"read", "update"}.
    if (rights & (1u << i)) names.emplace_back(kRightNames[i]);
  }
  return names;
}

std::string RightsText(uint32_t rights) {
  std::string text;
  for (const std::string& name : RightNames(rights)) text += (text.empty() ? "" : ",") + name;
  // 0, or only unnamed bits, give "none"; 17 gives "read,ddl".
  return text.empty() ? "none" : text;
}

const TUserEntry* TAccessRules::User(std::string_view name) const {
  const auto it = Users.find(UpperName(name));
  // The pointer points into the map and stays valid only while the map is not changed.
  return it == Users.end() ? nullptr : &it->second;
}

const TDatabaseEntry* TAccessRules::Database(std::string_view name) const {
  const auto it = Databases.find(UpperName(name));
  return it == Databases.end() ? nullptr : &it->second;
}

bool TAccessRules::CheckLogin(std::string_view user, std::string_view password) const {
  const TUserEntry* entry = User(user);
  const std::string given(password);
  // A user with an empty hash is handled like an unknown one, so it can never log in.
  if (entry == nullptr || entry->PasswordHash.empty()) {
    // An unknown user costs the time of a check too, so the answer's time does not tell
    // which user names exist.
    static const std::string dummy = [] {
      // Built once, on the first login of an unknown user, and reused afterwards.
      char hash[crypto_pwhash_STRBYTES] = {};
      return crypto_pwhash_str(hash, "", 0, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                               crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0
                 ? std::string(hash)
                 : std::string();  // out of memory: no time to spend, the answer is no anyway
    }();
    // Its outcome does not matter: only its time.
    [[maybe_unused]] const bool ignored =
        !dummy.empty() && crypto_pwhash_str_verify(dummy.c_str(), given.c_str(), given.size()) == 0;
    return false;
  }
  // verify answers 0 only when the password matches the stored hash.
  return crypto_pwhash_str_verify(entry->PasswordHash.c_str(), given.c_str(), given.size()) == 0;
}

bool TAccessRules::IsAdmin(std::string_view user) const {
  const TUserEntry* entry = User(user);
  return entry != nullptr && entry->Admin;
}

uint32_t TAccessRules::RightsOf(std::string_view user, std::string_view database) const {
  const TUserEntry* account = User(user);
  const TDatabaseEntry* entry = Database(database);
  if (account == nullptr || entry == nullptr) return 0;
  // A server administrator gets every right on each known database without any entry there.
  if (account->Admin) return kAllRights;
  const auto it = entry->Users.find(UpperName(user));
  // A user listed on the database gets its own rights, even 0, instead of AllUsersRights; only
  // unlisted users fall back to them.
  const uint32_t rights = it == entry->Users.end() ? entry->AllUsersRights : it->second;
  // Administer widens to every right: 33 (read and administer) answers 63.
  return (rights & kRightAdminister) ? kAllRights : rights;
}

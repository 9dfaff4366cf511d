// What each request of the catalogue needs before it may run: where the database it concerns
// is named (a directory, cursor or statement handle, or the database name as its first item)
// and the right the user must hold there. One table over the whole catalogue, so a request
// added to the server is refused until it is classified here.
//
// Invariants:
//   (1) A request that concerns a database names it by its first item; every such request
//       needs at least some right of the user on that database (kAnyRight), so a user whose
//       rights are taken away can do nothing more there but log out.
//   (2) Administration requests run only on the administration port and only for server
//       administrators, or for the database's administrators when the request concerns one
//       database (kAdminDatabase).
//   (3) A number the catalogue does not name is refused as kAdmin: nobody reaches it.
#pragma once

#include <cstdint>
#include <string>

#include "app/server/access_rules.h"

enum class TRequestScope : uint8_t {
  kOpen,           // connecting, logging in and out: served before login
  kSession,        // the session's own settings and passwords: no database
  kDatabase,       // first item a database name
  kDirectory,      // first item a directory handle
  kCursor,         // first item a cursor handle
  kStatement,      // first item a statement handle
  kAdmin,          // server administration
  kAdminDatabase,  // administration of one database, named by the first item
};

// Right 0: any right on the database (invariant 1).
inline constexpr uint32_t kAnyRight = 0;

struct TRequestRule {
  TRequestScope Scope = TRequestScope::kAdmin;
  uint32_t Right = kAnyRight;
};

TRequestRule RuleOf(uint16_t code);

// The rights a prepared SQL statement of kind (kStatementSelect, ...) needs.
uint32_t StatementKindRight(uint8_t kind);

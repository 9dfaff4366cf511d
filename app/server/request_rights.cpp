// The rights table of the request catalogue (see the header).
#include "app/server/request_rights.h"

#include <array>

#include "db/engine/remote/request_codes.h"
#include "db/sql/statements/sql_keywords.h"

namespace {

using enum TRequestScope;

// Built at compile time by a lambda that is called at once, the table is indexed by request code,
// so it covers codes 0 to 138. Each entry starts with TRequestRule's defaults, scope kAdmin and
// kAnyRight, until a set call below changes it.
constexpr std::array<TRequestRule, 139> kRules = [] {
  std::array<TRequestRule, 139> rules{};  // invariant 3: kAdmin unless named below
  // Each call writes rules[code] for each listed code, so a code listed twice keeps the later
  // rule. A code of 139 or more would index past the array, which constant evaluation refuses, so
  // the build would fail.
  auto set = [&](std::initializer_list<uint16_t> codes, TRequestScope scope, uint32_t right) {
    for (uint16_t code : codes) rules[code] = {scope, right};
  };
  set({REQUEST_RECONNECT, REQUEST_LOGIN, REQUEST_LOGOUT, REQUEST_CONNECTPARAMS}, kOpen, 0);
  set({REQUEST_SESSIONPARAMS, REQUEST_ADDPASSWORD, REQUEST_DELPASSWORD, REQUEST_DELALLPASSWORDS,
       REQUEST_GETDBNAMES, REQUEST_CALLBACKRESPONSE, REQUEST_PROGRESSCALLBACK},
      kSession, 0);
  set({REQUEST_OPENDATADIR}, kDatabase, kAnyRight);
  set({REQUEST_CLOSEDATADIR, REQUEST_STARTTXN, REQUEST_COMMITTXN, REQUEST_ROLLBACKTXN,
       REQUEST_CREATECURSOR, REQUEST_CREATESTMT},
      kDirectory, kAnyRight);
  set({REQUEST_GETTABLENAMES, REQUEST_TABLEEXISTS}, kDirectory, kRightRead);
  // Opening a table is needed for any work on it; what is done there is checked request by
  // request.
  set({REQUEST_OPENCURSOR, REQUEST_CLOSECURSOR, REQUEST_CLONECURSOR, REQUEST_FREECURSOR,
       REQUEST_CANCELRECORD, REQUEST_WRITEUNLOCKRECORD, REQUEST_WRITEUNLOCKTABLE,
       REQUEST_LOCKSEMAPHORE, REQUEST_UNLOCKSEMAPHORE, REQUEST_FLUSHBUFFERS, REQUEST_FLUSHOSBUFFERS,
       REQUEST_FREEBLOB, REQUEST_FREEALLBLOBS},
      kCursor, kAnyRight);
  set({REQUEST_SETINDEXNAME,
       REQUEST_SETTOBEGIN,
       REQUEST_SETTOEND,
       REQUEST_SETTORECNO,
       REQUEST_SETTOCURSOR,
       REQUEST_GETCURRECORD,
       REQUEST_CLONECURRECORD,
       REQUEST_GETNEXTRECORD,
       REQUEST_GETPRIORRECORD,
       REQUEST_REFRESH,
       REQUEST_SETTOBOOKMARK,
       REQUEST_FIND,
       REQUEST_SETRANGE,
       REQUEST_RESETRANGE,
       REQUEST_TABLEISLOCKED,
       REQUEST_RECORDISLOCKED,
       REQUEST_GETDATAHEADER,
       REQUEST_OPENBLOB,
       REQUEST_GETBLOB,
       REQUEST_GETBLOBSIZE,
       REQUEST_ADDEXPRFILTER,
       REQUEST_ADDCALLBACKFILTER,
       REQUEST_DROPFILTER,
       REQUEST_ACTIVATEFILTER,
       REQUEST_DEACTIVATEFILTER,
       REQUEST_GETFILTEROPTIMIZELEVEL,
       REQUEST_TEXTINDEXPARAMS,
       REQUEST_READRECORDBLOCK,
       REQUEST_SETTORECBUF,
       REQUEST_READNEXTRECORDBLOCK,
       REQUEST_READPRIORRECORDBLOCK,
       REQUEST_READFIRSTRECORDBLOCK,
       REQUEST_READLASTRECORDBLOCK,
       REQUEST_READABSOLUTERECORDBLOCK,
       REQUEST_READBOOKMARKRECORDBLOCK,
       REQUEST_REFRESHRECORDBLOCK,
       REQUEST_BEGINBUFFERSAVE,
       REQUEST_ENDBUFFERSAVE},
      kCursor, kRightRead);
  set({REQUEST_APPENDRECORD, REQUEST_ADDRECORDBLOCK, REQUEST_SUPPRESSAUTOINC,
       REQUEST_BEGINBUFFERLOAD, REQUEST_ENDBUFFERLOAD},
      kCursor, kRightInsert);
  set({REQUEST_MODIFYRECORD, REQUEST_UPDATERECORDBLOCK, REQUEST_PUTBLOB, REQUEST_TRUNCATEBLOB,
       REQUEST_WRITELOCKTABLE},
      kCursor, kRightUpdate);
  set({REQUEST_DELETERECORD, REQUEST_DELETERECORDBLOCK, REQUEST_EMPTYTABLE}, kCursor, kRightDelete);
  set({REQUEST_CREATETABLE, REQUEST_RESTRUCTURETABLE, REQUEST_REPAIRTABLE, REQUEST_UPGRADETABLE,
       REQUEST_DELETETABLE, REQUEST_RENAMETABLE, REQUEST_OPTIMIZETABLE, REQUEST_COPYTABLE,
       REQUEST_ADDPRIMARYINDEX, REQUEST_ADDSECONDARYINDEX, REQUEST_DELETEINDEX,
       REQUEST_DELETEALLINDEXES},
      kCursor, kRightDdl);
  // These read or write files of the server's file system named by the client.
  set({REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE, REQUEST_BACKUPTABLE, REQUEST_RESTORETABLE},
      kCursor, kRightAdminister);
  // EXECUTESTMT needs, beyond this, the rights of what the statement does
  // (StatementKindRight); SAVERESULT makes a table.
  set({REQUEST_PREPARESTMT, REQUEST_SETSTMTPARAMS, REQUEST_EXECUTESTMT, REQUEST_FREESTMT},
      kStatement, kAnyRight);
  set({REQUEST_SAVERESULT}, kStatement, kRightDdl);
  set({REQUEST_GETDB, REQUEST_GETDBUSERNAMES, REQUEST_ADDDBUSER, REQUEST_MODIFYDBUSER,
       REQUEST_DELETEDBUSER, REQUEST_GETDBUSER},
      kAdminDatabase, kRightAdminister);
  // The table is returned whole and kept as kRules. Codes left unset keep the kAdmin default,
  // which no ordinary session can reach.
  return rules;
}();

}  // namespace

// A rule is returned only when the code is inside the table and the catalogue names it
// (RequestName is not empty). Every other code gets the default TRequestRule, kAdmin. For example,
// code 200 is past size 139, so it falls to kAdmin whatever is stored.
TRequestRule RuleOf(uint16_t code) {
  return code < kRules.size() && !RequestName(code).empty() ? kRules[code] : TRequestRule{};
}

// This maps the kind of a prepared statement to the right its execution needs, on top of the
// statement rule in kRules. For example, kStatementInsert needs kRightInsert. Transaction control
// needs only kAnyRight, some right on the database. Any kind not listed needs kRightDdl, so a new
// kind is refused to users without ddl.
uint32_t StatementKindRight(uint8_t kind) {
  switch (kind) {
    case kStatementSelect:
      return kRightRead;
    case kStatementInsert:
      return kRightInsert;
    case kStatementUpdate:
      return kRightUpdate;
    case kStatementDelete:
      return kRightDelete;
    case 0:  // a query inside another takes the rights of the one it is in
    case kStatementStartTransaction:
    case kStatementRollback:
    case kStatementCommit:
      return kAnyRight;
    default:  // tables and indexes, and anything not known here
      return kRightDdl;
  }
}

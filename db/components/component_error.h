// The component layer's own failures: the data-access framework's database error with a fixed
// English message, "%s" replaced by the one item a message names.
#pragma once

#include <string>
#include <string_view>

// Raises platform::EDatabaseError with message.
[[noreturn]] void DatabaseError(std::string_view message);
// Raises platform::EDatabaseError with the first "%s" of format replaced by item.
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::string_view item);

inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kSessionNameInvalid = "Session name %s is not valid.";
inline constexpr std::string_view kSessionNameExists = "Session name %s already exists.";
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session.";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kAutoSessionOnly =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kDatabaseNameInvalid = "Database name %s is not valid.";
inline constexpr std::string_view kDatabaseNameExists = "Database name %s already exists.";
inline constexpr std::string_view kDatabaseOpen =
    "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseClosed =
    "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kTransactionActive =
    "Database %s already has an active transaction.";
inline constexpr std::string_view kNoTransaction = "Database %s has no active transaction.";

// TConfigFileEditor: changes of the users, databases and settings written back to the
// server's configuration file by the administration.
//
// Invariants:
//   (1) Each change reads the file as it stands, applies itself to the document, checks the
//       result exactly as the server's start does (ReadServerConfig) and only then writes it:
//       to a temporary file beside it, synced, renamed over it. A change that fails leaves the
//       file as it was.
//   (2) Passwords arrive in clear and are stored only as their argon2id hashes.
//   (3) Names are matched without regard to case; a new entry keeps the spelling given.
//   (4) A database of the short form "name = folder" is turned into the long form before its
//       users are changed, listing every configured user with the short form's rights, so
//       nobody's rights change by the conversion.
// Comments of the file are not kept: the file is written from the document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/server/server_config.h"

class TConfigDocument;

class TConfigFileEditor {
 public:
  // One change of the document; raises std::runtime_error when it cannot be made.
  using TChange = std::function<void(TConfigDocument&)>;
  explicit TConfigFileEditor(std::string path) : path_(std::move(path)) {}
  // Applies change (invariant 1) and answers the configuration the file now holds.
  TServerConfig Apply(const TChange& change) const;

 private:
  std::string path_;
};

// The changes a document allows (used inside TConfigFileEditor::Apply).
class TConfigDocument {
 public:
  virtual ~TConfigDocument() = default;
  // Adds the user (an error when there) or changes an existing one (an error when not);
  // password and admin are left as they are when not given.
  virtual void SetUser(std::string_view name, bool create,
                       const std::optional<std::string>& password, std::optional<bool> admin) = 0;
  // Removes the user, and the user's rights in every database.
  virtual void RemoveUser(std::string_view name) = 0;
  virtual void SetDatabase(std::string_view name, bool create, std::string_view folder) = 0;
  virtual void RemoveDatabase(std::string_view name) = 0;
  // Sets the rights of user on database (the user must exist); rights 0 removes the entry.
  virtual void SetDatabaseUser(std::string_view database, std::string_view user,
                               uint32_t rights) = 0;
  // Sets a top-level setting; value is parsed as a whole number for numeric settings.
  virtual void SetSetting(std::string_view name, std::string_view value) = 0;
};

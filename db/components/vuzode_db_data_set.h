// TVUZODEDBDataSet: a data set bound to a named database of a named session. While any of its
// 16 database-use flags is set it holds the database (OpenDatabase of its session) and is in
// that database's data-set list; flag 0 is held from OpenCursor to CloseCursor.
//
// Invariants:
//   (1) database_ is set exactly while some flag is set.
//   (2) DatabaseName and SessionName change only while the data set is closed; DatabaseName
//       also only while no database is in use.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>

#include "db/components/database.h"
#include "db/components/vuzode_data_set.h"

class TVUZODEDBDataSet : public TVUZODEDataSet, public TVUZODEDatabaseClient {
 public:
  explicit TVUZODEDBDataSet(platform::TComponent* owner);
  ~TVUZODEDBDataSet() override;

  const std::string& DatabaseName() const { return database_name_; }
  // "/" becomes "\". Fails "Cannot perform this operation on an open database." while a
  // database is in use. Virtual so that a query can let its statement go first.
  virtual void SetDatabaseName(std::string_view value);
  const std::string& SessionName() const { return session_name_; }
  virtual void SetSessionName(std::string_view value);

  // The database in use; null while no flag is set.
  TVUZODEDatabase* Database() const { return database_; }
  bool DBFlag(int flag) const { return flags_.test(flag); }

  // TVUZODEDatabaseClient: the database is closing; the data set stops using it.
  void CloseForDatabase() override { CloseDatabaseUse(); }

 protected:
  // Closes the data set (the database stops being used).
  virtual void CloseDatabaseUse() { Close(); }
  // Sets or clears flag; the first set binds the database, the last clear releases it.
  virtual void SetDBFlag(int flag, bool value);

  void OpenCursor() override;
  void CloseCursor() override;

 private:
  void BindDatabase();
  void ReleaseDatabase();

  std::string database_name_;
  std::string session_name_;
  TVUZODEDatabase* database_ = nullptr;
  std::bitset<16> flags_;
};

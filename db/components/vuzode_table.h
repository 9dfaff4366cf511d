// TVUZODETable: the data set over one table of a database. It opens an engine cursor on the
// table by name, orders it by the index chosen by name or by fields, keeps the table's field and
// index definitions, follows a master data set through a key range, and supplies cursors on
// other indexes for searching (GetLookupCursor). With DatabaseName "Memory" (any case) the table
// is one of the engine's in-memory tables, which live until deleted or the process ends.
//
// Sources: vuzode_table.cpp (properties, opening, index choice), table_definitions.cpp (field
// and index definitions; creating, deleting and finding tables), table_lookup.cpp (lookup
// cursors), table_master.cpp (master-detail).
//
// Invariants:
//   (1) IndexName and IndexFieldNames share one stored string (index_); the one not chosen
//       (index_by_fields_) reads empty.
//   (2) The lookup cursor (lookup_) is a clone of the open cursor made under the range, filters
//       and index in force now: it is dropped whenever any of them changes (ResetCursorRange,
//       the filter setters, an index switch) and when the cursor is destroyed; none is made
//       while a range is in force.
//   (3) While the master link is active and names fields, the range in force is the master's
//       values on the first key fields of the active index (PrepareCursor, MasterChanged, an
//       index switch).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/master_data_link.h"
#include "db/components/vuzode_db_data_set.h"
#include "platform/data/field_defs.h"

struct TTableDefinition;

inline constexpr std::string_view kMissingTableName = "Missing table name.";
inline constexpr std::string_view kMemoryTableNeedsFields =
    "You must define at least one field before you can open an in-memory table at design-time";
inline constexpr std::string_view kCircularMasterLink = "Circular data links are not allowed.";
inline constexpr std::string_view kIndexFieldUnknown = "項目 '%s' が見つかりません";
inline constexpr std::string_view kTableOpenRefusal =
    "Cannot perform this operation on an open dataset";

class TVUZODETable : public TVUZODEDBDataSet {
 public:
  explicit TVUZODETable(platform::TComponent* owner);
  ~TVUZODETable() override;

  std::string EngineVersion() const { return "3.30"; }
  void SetEngineVersion(std::string_view) {}
  // Each may change only while the table is closed.
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // "/" becomes "\". A name with ":" or "\" keeps its file-name part; its folder part becomes
  // DatabaseName unless the table is in memory. Only stored while loading.
  const std::string& TableName() const { return table_name_; }
  void SetTableName(std::string_view value);
  // Whether DatabaseName is "Memory" (without regard to case).
  bool InMemory() const;

  // The active index. On an open table a change keeps the current record (when the new order
  // and range hold it).
  std::string IndexName() const { return index_by_fields_ ? std::string() : index_; }
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const { return index_by_fields_ ? index_ : std::string(); }
  // An empty value chooses by name (the primary index).
  void SetIndexFieldNames(const std::string& value);

  // Definitions. InitFieldDefs and UpdateIndexDefs read them from the table (the open cursor,
  // else a temporary one); the setters replace them and set StoreDefs.
  void InitFieldDefs();
  void UpdateIndexDefs();
  const platform::TIndexDefs& IndexDefs() const { return index_defs_; }
  void SetFieldDefs(const std::vector<platform::TFieldDef>& defs);
  void SetIndexDefs(platform::TIndexDefs defs);
  bool StoreDefs = false;
  // Whether the definitions go into stored forms.
  bool DefsStored() { return StoreDefs && (FieldDefs().Count() > 0 || !index_defs_.empty()); }

  // Whole tables, from the definitions (REQUIRES: closed). CreateTable raises the engine's
  // errors (an existing table among them); an index field that is not a field fails with
  // "項目 '%s' が見つかりません".
  void CreateTable();
  void DeleteTable();
  bool Exists();

  // Design time: opening an in-memory table that does not exist creates it from FieldDefs, and
  // closing deletes it again.
  bool Designing = false;

  // Master-detail. MasterSource refuses a source whose chain of masters leads back here.
  platform::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(platform::TDataSource* source);
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(const std::string& fields);
  platform::TDataSource* GetDataSource() const override { return MasterSource(); }
  // The master's fields named in MasterFields and the fields of the active index, as far as
  // the two data sets have them.
  void GetDetailLinkFields(std::vector<platform::TField*>& master,
                           std::vector<platform::TField*>& detail);

  bool CanModify() const override { return TVUZODEDBDataSet::CanModify() && !read_only_; }

  void SetFilter(const std::string& text) override;
  void SetFilterOptions(const platform::TFilterOptions& options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;

  // Maintenance events: properties only; nothing here fires them.
  using TProgressEvent = std::function<void(TVUZODETable&, int percentDone)>;
  using TLogEvent = std::function<void(TVUZODETable&, const std::string& message)>;
  using TDataLostEvent = std::function<void(TVUZODETable&, const std::string& cause)>;
  TProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress, OnIndexProgress,
      OnCopyProgress, OnOptimizeProgress, OnRestructureProgress, OnImportProgress, OnExportProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override;
  void DestroyHandle() override;
  void PrepareCursor() override;
  void ResetCursorRange() override { DropLookupCursor(); }
  TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive) override;
  void InternalInsert() override;
  void InternalRefresh() override;
  // Lookup cursors made since the table was made (each reuse makes none).
  int LookupCursorsMade() const { return lookup_made_; }

 private:
  static constexpr int kFieldDefsFlag = 4;
  static constexpr int kIndexDefsFlag = 5;
  static constexpr int kTableFlag = 6;

  // A closed cursor on the table with the table's options; REQUIRES: a database in use.
  std::unique_ptr<TDataCursor> MakeCursor();
  void CheckInactive() const;
  void SetIndex(const std::string& value, bool byFields);
  // The engine's name of the index chosen by value ("" for the primary index), from the index
  // definitions of open (the open cursor when null).
  std::string ResolveIndexName(const std::string& value, bool byFields, TDataCursor* open);
  // UpdateIndexDefs from open, else from a temporary cursor: an exclusive table being opened
  // has no room for a second one.
  void UpdateIndexDefs(TDataCursor* open);
  TTableDefinition Definition();
  // CreateTable without the check that the table is closed (opening at design time).
  void CreateTableFiles();
  void DropLookupCursor();
  // Master-detail (table_master.cpp).
  bool MasterLinked() const;
  // Sets and applies the master's range; whether the range in force changed.
  bool ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  std::string index_;
  bool index_by_fields_ = false;
  platform::TIndexDefs index_defs_;
  bool index_defs_updated_ = false;
  std::unique_ptr<TDataCursor> lookup_;
  std::string lookup_fields_;
  bool lookup_case_insensitive_ = false;
  int lookup_made_ = 0;
  TMasterDataLink master_link_;
};

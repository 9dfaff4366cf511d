// TVUZODETable: its properties, opening and closing the cursor on the table, and the choice of
// index (vuzode_table.h gives the invariants).
#include "db/components/vuzode_table.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "db/components/component_error.h"
#include "db/components/session.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"

using platform::TDataSetState;

TVUZODETable::TVUZODETable(platform::TComponent* owner) : TVUZODEDBDataSet(owner) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

TVUZODETable::~TVUZODETable() {
  MarkDestroying();
  if (Active()) Close();
  master_link_.SetDataSource(nullptr);
}

void TVUZODETable::CheckInactive() const {
  if (Active()) DatabaseError(kTableOpenRefusal);
}

void TVUZODETable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TVUZODETable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

bool TVUZODETable::InMemory() const {
  return strcasecmp(DatabaseName().c_str(), "Memory") == 0;
}

void TVUZODETable::SetTableName(std::string_view value) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (Loading()) {
    table_name_ = std::move(name);
    return;
  }
  if (name == table_name_) return;
  CheckInactive();
  const size_t split = name.find_last_of(":\\");
  if (split != std::string::npos) {
    if (!InMemory()) SetDatabaseName(name.substr(0, split + 1));
    name.erase(0, split + 1);
  }
  table_name_ = std::move(name);
  index_defs_updated_ = false;
}

std::unique_ptr<TDataCursor> TVUZODETable::MakeCursor() {
  auto cursor = std::make_unique<TDataCursor>(*Database()->EngineDirectory());
  cursor->SetTableName(std::string_view(table_name_).substr(0, 255));
  cursor->SetExclusive(exclusive_);
  cursor->SetReadOnly(read_only_);
  cursor->SetInMemory(InMemory());
  TVUZODESession* session = Database()->Session();
  cursor->SetPasswordCallback(
      [session](TDataCursor&) { return session != nullptr && session->RequestPassword(); });
  return cursor;
}

std::unique_ptr<TDataCursor> TVUZODETable::CreateHandle() {
  if (table_name_.empty()) DatabaseError(kMissingTableName);
  if (Designing && InMemory() && !Exists()) {
    if (FieldDefs().Count() == 0) throw std::runtime_error(std::string(kMemoryTableNeedsFields));
    try {
      CreateTableFiles();
    } catch (const EVUZODEEngineError& error) {
      // Another session made it meanwhile: it is opened as it is.
      if (error.EngineCode() != VUZODE_TABLEEXISTS) throw;
    }
  }
  index_defs_updated_ = false;
  std::unique_ptr<TDataCursor> cursor = MakeCursor();
  cursor->OpenCursor();
  read_only_ = cursor->ReadOnly();
  const std::string name = ResolveIndexName(index_, index_by_fields_, cursor.get());
  if (!name.empty()) cursor->SetIndexName(name);
  return cursor;
}

void TVUZODETable::DestroyHandle() {
  DropLookupCursor();
  TVUZODEDBDataSet::DestroyHandle();
  if (!Designing || !InMemory() || Database() == nullptr) return;
  try {
    DeleteTable();
  } catch (const EVUZODEEngineError&) {
    // The table stays, for another cursor that holds it or for the next open: the data set is
    // closed already, and a failure here would keep its database bound (CloseCursor would not
    // release it) or end a destruction.
  }
}

void TVUZODETable::PrepareCursor() {
  ApplyMasterRange();
}

void TVUZODETable::InternalRefresh() {
  TVUZODEDBDataSet::InternalRefresh();
  if (lookup_ != nullptr) lookup_->Refresh();
}

// Filters: a lookup cursor carries copies of the filters it was made under.

void TVUZODETable::SetFilter(const std::string& text) {
  DropLookupCursor();
  TVUZODEDBDataSet::SetFilter(text);
}

void TVUZODETable::SetFilterOptions(const platform::TFilterOptions& options) {
  DropLookupCursor();
  TVUZODEDBDataSet::SetFilterOptions(options);
}

void TVUZODETable::SetFiltered(bool value) {
  DropLookupCursor();
  TVUZODEDBDataSet::SetFiltered(value);
}

void TVUZODETable::SetOnFilterRecord(TFilterRecordEvent handler) {
  DropLookupCursor();
  TVUZODEDBDataSet::SetOnFilterRecord(std::move(handler));
}

// The index.

std::string TVUZODETable::ResolveIndexName(const std::string& value, bool byFields,
                                           TDataCursor* open) {
  if (!byFields) return value;
  UpdateIndexDefs(open != nullptr ? open : Handle());
  return platform::FindIndexForFields(index_defs_, value).Name;
}

void TVUZODETable::SetIndexName(const std::string& value) {
  SetIndex(value, false);
}

void TVUZODETable::SetIndexFieldNames(const std::string& value) {
  SetIndex(value, !value.empty());
}

void TVUZODETable::SetIndex(const std::string& value, bool byFields) {
  const bool open = Active() && Handle() != nullptr;
  if (open) CheckBrowseMode();
  if (value == index_ && byFields == index_by_fields_) return;
  if (open) {
    const std::string name = ResolveIndexName(value, byFields, nullptr);
    // The engine cursor stands on the active record, which it keeps across the switch.
    UpdateCursorPos();
    CancelRange();
    DropLookupCursor();
    try {
      Handle()->SetIndexName(name);
    } catch (...) {
      // Still on the old index: its master range comes back.
      ApplyMasterRange();
      CursorPosChanged();
      Resync();
      throw;
    }
    IndexSwitched();
    ApplyMasterRange();
  }
  index_ = value;
  index_by_fields_ = byFields;
  if (open) {
    CursorPosChanged();
    Resync();
  }
}

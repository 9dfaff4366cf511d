// TVUZODETable's field and index definitions, read from the table (the open cursor, else a
// temporary one) or given by the application, and the whole-table operations built on them:
// creating a table from the definitions, deleting it, and asking whether it exists.
//
// Data-set field types to engine fields (the reverse of the data set's field-type table, so a
// table made from a data set's definitions reads back with the same types):
//   ftString 1, ftFixedChar 1/31, ftSmallint 5, ftInteger 6, ftAutoInc 6/29, ftWord 12,
//   ftBoolean 4, ftFloat 7, ftCurrency 7/21, ftBCD 8 (Size: decimals), ftDate 2, ftTime 10,
//   ftDateTime 11, ftBytes 9, ftVarBytes 15, ftBlob 3, ftMemo 3/22, ftFmtMemo 3/24,
//   ftGraphic 3/26, ftTypedBinary 3/28, ftLargeint 18, ftADT 20, ftArray 21, ftReference 22,
//   ftDataSet 23; others 0. The engine refuses the types it cannot store.
#include <strings.h>

#include <algorithm>
#include <functional>

#include "db/components/component_error.h"
#include "db/components/vuzode_table.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/table/table_definition.h"

using platform::TFieldType;

namespace {

// Engine field type and subtype for one data-set field type; a subtype of 0 means the type needs
// none.
struct TEngineType {
  uint8_t Type;
  uint8_t SubType;
};

// Definition copies the result unchanged into each field descriptor, so the {0, 0} of an unlisted
// type only fails when the engine creates the table, not here.
TEngineType EngineTypeOf(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return {kFieldString, 0};
    case TFieldType::ftFixedChar:
      return {kFieldString, kSubtypeFixedChar};
    case TFieldType::ftSmallint:
      return {kFieldSmallInt, 0};
    case TFieldType::ftInteger:
      return {kFieldInteger, 0};
    case TFieldType::ftAutoInc:
      return {kFieldInteger, kSubtypeAutoIncrement};
    case TFieldType::ftWord:
      return {kFieldWord, 0};
    case TFieldType::ftBoolean:
      return {kFieldBoolean, 0};
    case TFieldType::ftFloat:
      return {kFieldFloat, 0};
    case TFieldType::ftCurrency:
      return {kFieldFloat, kSubtypeMoney};
    case TFieldType::ftBCD:
      return {kFieldBcd, 0};
    case TFieldType::ftDate:
      return {kFieldDate, 0};
    case TFieldType::ftTime:
      return {kFieldTime, 0};
    case TFieldType::ftDateTime:
      return {kFieldTimestamp, 0};
    case TFieldType::ftBytes:
      return {kFieldBytes, 0};
    case TFieldType::ftVarBytes:
      return {kFieldVarBytes, 0};
    case TFieldType::ftBlob:
      return {kFieldBlob, 0};
    case TFieldType::ftMemo:
      return {kFieldBlob, kSubtypeMemo};
    case TFieldType::ftFmtMemo:
      return {kFieldBlob, kSubtypeFormattedMemo};
    case TFieldType::ftGraphic:
      return {kFieldBlob, kSubtypeGraphic};
    case TFieldType::ftTypedBinary:
      return {kFieldBlob, kSubtypeTypedBinary};
    case TFieldType::ftLargeint:
      return {kFieldLargeInt, 0};
    case TFieldType::ftADT:
      return {20, 0};
    case TFieldType::ftArray:
      return {21, 0};
    case TFieldType::ftReference:
      return {22, 0};
    case TFieldType::ftDataSet:
      return {23, 0};
    default:
      return {0, 0};
  }
}

// Releases a database-use flag however the scope is left.
class TFlagScope {
 public:
  // Sets the flag at once; the destructor clears it on a normal exit and during unwinding from an
  // exception. With copies deleted, the flag is cleared exactly once.
  explicit TFlagScope(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
  ~TFlagScope() { set_(false); }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  std::function<void(bool)> set_;
};

}  // namespace

// With an open cursor the field definitions come from its descriptors and no flag is set.
// Otherwise a temporary cursor is opened on table_name_ and is closed when the method returns.
void TVUZODETable::InitFieldDefs() {
  if (Handle() != nullptr) {
    MakeFieldDefs(Handle()->FieldDescriptors(), FieldDefs());
    return;
  }
  // The flag is declared before the cursor, so the cursor is destroyed first while the flag is
  // still set. The flag is already set when the missing-name check raises, so that error also
  // clears it.
  TFlagScope flag([this](bool on) { SetDBFlag(kFieldDefsFlag, on); });
  if (table_name_.empty()) DatabaseError(kMissingTableName);
  std::unique_ptr<TDataCursor> cursor = MakeCursor();
  cursor->OpenCursor();
  MakeFieldDefs(cursor->FieldDescriptors(), FieldDefs());
}

// Reads from the open cursor if there is one; the overload opens a temporary cursor when Handle()
// is null.
void TVUZODETable::UpdateIndexDefs() {
  UpdateIndexDefs(Handle());
}

// Returns at once while index_defs_updated_ is set. SetIndexDefs sets it so given definitions are
// not overwritten, and CreateTableFiles clears it so the next call reads the new file.
void TVUZODETable::UpdateIndexDefs(TDataCursor* open) {
  if (index_defs_updated_) return;
  TFlagScope flag([this](bool on) { SetDBFlag(kIndexDefsFlag, on); });
  std::unique_ptr<TDataCursor> temporary;
  TDataCursor* cursor = open;
  if (cursor == nullptr) {
    if (table_name_.empty()) DatabaseError(kMissingTableName);
    temporary = MakeCursor();
    temporary->OpenCursor();
    cursor = temporary.get();
  }
  // Field definitions are refreshed here too, because index fields are named from the same
  // descriptors.
  MakeFieldDefs(cursor->FieldDescriptors(), FieldDefs());
  const TIndexFile& file = cursor->Table()->IndexFile();
  const std::vector<FieldDescriptor>& fields = cursor->FieldDescriptors();
  platform::TIndexDefs defs;
  // Slot 0 holds the primary index. With a primary and two secondaries, slots 0, 1 and 2 are read;
  // without a primary, only 1 and 2.
  for (int slot = file.NoPrimaryIndex() ? 1 : 0; slot <= file.Header().SecondaryIndexCount;
       ++slot) {
    const IndexDescriptor& d = file.Descriptor(slot);
    platform::TIndexDef def;
    def.Name = d.Name;
    def.Primary = slot == 0;
    def.Descending = d.Descending;
    def.CaseInsensitive = d.CaseInsensitive;
    def.Unique = d.Unique;
    for (size_t i = 0; i < d.FieldCount; ++i) {
      // Field numbers are 1-based. A number outside 1..fields.size() is kept as decimal text, e.g.
      // 7 on a five-field table gives "7".
      const uint16_t number = d.FieldNumbers[i];
      def.Fields.push_back(number >= 1 && number <= fields.size() ? fields[number - 1].Name
                                                                  : std::to_string(number));
    }
    defs.push_back(std::move(def));
  }
  index_defs_ = std::move(defs);
  index_defs_updated_ = true;
}

// Allowed only while the table is inactive. It replaces the whole list, and StoreDefs marks the
// definitions as given rather than read.
void TVUZODETable::SetFieldDefs(const std::vector<platform::TFieldDef>& defs) {
  CheckInactive();
  FieldDefs().Clear();
  for (const platform::TFieldDef& def : defs) FieldDefs().Add(def);
  StoreDefs = true;
}

void TVUZODETable::SetIndexDefs(platform::TIndexDefs defs) {
  CheckInactive();
  index_defs_ = std::move(defs);
  // Given definitions stand until the table is opened again.
  index_defs_updated_ = true;
  StoreDefs = true;
}

// Fields are numbered by position plus one and their names are cut to kMaxFieldNameLength. Index
// field names are resolved against FieldDefs, not the open cursor.
TTableDefinition TVUZODETable::Definition() {
  TTableDefinition definition;
  const std::vector<platform::TFieldDef>& fieldDefs = FieldDefs().Items();
  for (size_t i = 0; i < fieldDefs.size(); ++i) {
    const platform::TFieldDef& def = fieldDefs[i];
    FieldDescriptor field;
    field.FieldNumber = static_cast<uint16_t>(i + 1);
    field.Name = def.Name.substr(0, kMaxFieldNameLength);
    const TEngineType type = EngineTypeOf(def.DataType);
    field.Type = type.Type;
    field.SubType = type.SubType;
    // The clamp keeps the byte in range: Size 300 gives 255, Size -1 gives 0.
    if (IsSizedFieldType(type.Type))
      field.Size = static_cast<uint8_t>(std::clamp(def.Size, 0, 255));
    // For ftBCD the definition's Size holds the decimals, so it also becomes Scale, clamped the
    // same way.
    if (type.Type == kFieldBcd) field.Scale = static_cast<uint8_t>(std::clamp(def.Size, 0, 255));
    field.Required = def.Required;
    definition.Fields.push_back(std::move(field));
  }
  // The engine's first index is the primary one (none without fields).
  std::vector<platform::TIndexDef> indexDefs = index_defs_;
  // Primary definitions move to the front and the rest keep their order: [A, P, B] becomes [P, A,
  // B], and [A, B] becomes [empty, A, B] after the next line.
  std::stable_partition(indexDefs.begin(), indexDefs.end(),
                        [](const platform::TIndexDef& def) { return def.Primary; });
  if (indexDefs.empty() || !indexDefs.front().Primary) definition.Indexes.emplace_back();
  for (const platform::TIndexDef& def : indexDefs) {
    IndexDescriptor index;
    // The primary index is stored without a name; other names are cut to kMaxIndexNameLength.
    index.Name = def.Primary ? std::string() : def.Name.substr(0, kMaxIndexNameLength);
    index.Descending = def.Descending;
    index.CaseInsensitive = def.CaseInsensitive;
    index.Unique = def.Unique || def.Primary;
    // Past 16 fields the engine's own check refuses the index.
    index.FieldCount = static_cast<uint8_t>(std::min<size_t>(def.Fields.size(), 255));
    for (size_t i = 0; i < def.Fields.size() && i < kMaxIndexFields; ++i) {
      // An unknown field name raises kIndexFieldUnknown with that name. Each field takes the
      // index's own Descending setting.
      const int at = FieldDefs().IndexOf(def.Fields[i]);
      if (at < 0) DatabaseErrorFmt(kIndexFieldUnknown, def.Fields[i]);
      index.FieldNumbers[i] = static_cast<uint16_t>(at + 1);
      index.FieldDescending[i] = def.Descending;
    }
    definition.Indexes.push_back(std::move(index));
  }
  return definition;
}

// Refuses to run while the table is open, then builds and creates the files.
void TVUZODETable::CreateTable() {
  CheckInactive();
  CreateTableFiles();
}

void TVUZODETable::CreateTableFiles() {
  if (table_name_.empty()) DatabaseError(kMissingTableName);
  // The definition is built before the flag is set, so an unknown index field raises without
  // touching the flag.
  TTableDefinition definition = Definition();
  TFlagScope flag([this](bool on) { SetDBFlag(kTableFlag, on); });
  std::unique_ptr<TDataCursor> cursor = MakeCursor();
  cursor->SetExclusive(true);
  cursor->SetReadOnly(false);
  cursor->CreateTable(std::move(definition), false);
  // The stored index definitions are then re-read from the new file on the next UpdateIndexDefs.
  index_defs_updated_ = false;
}

// Needs an inactive table and a name. The cursor is made exclusive before the delete.
void TVUZODETable::DeleteTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kMissingTableName);
  TFlagScope flag([this](bool on) { SetDBFlag(kTableFlag, on); });
  std::unique_ptr<TDataCursor> cursor = MakeCursor();
  cursor->SetExclusive(true);
  cursor->DeleteTable();
}

bool TVUZODETable::Exists() {
  // An open cursor proves the table exists without asking the engine. Otherwise the data directory
  // is asked for a memory or disk table, depending on InMemory().
  if (Handle() != nullptr) return true;
  if (table_name_.empty()) DatabaseError(kMissingTableName);
  TFlagScope flag([this](bool on) { SetDBFlag(kTableFlag, on); });
  return Database()->EngineDirectory()->TableExists(table_name_,
                                                    InMemory() ? kMemoryTable : kDiskTable);
}

// TDataCursor::SortTable: the sort of a whole table in place, as SQL results are ordered,
// grouped and de-duplicated when they do not fit the session's memory budget.
//
// The records are written back over the record area in output order (record_sort.h), so every
// index is rebuilt from them afterwards and the cursor's view is made again. Only an exclusive
// cursor outside a transaction may sort: no other cursor reads the records meanwhile, and no
// rollback could bring the old order back.
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/index_rebuild.h"
#include "db/storage/sort/record_sort.h"

uint32_t TDataCursor::SortTable(const TSortRequest& request) {
  RequireTable();
  RequireExclusiveWritable();
  // BLOB references name their records; a sort moves records, so such tables are not sorted.
  if (table_->DataFile().BlobFieldCount() > 0) Raise(VUZODE_INVALIDFLDTYPE);
  if (table_->InTransaction()) Raise(VUZODE_NEEDEXCLACCESS);
  MaterializePendingRows();
  table_->FlushBuffers();
  const TDataSession& session = directory_.Session();
  TSortOptions options;
  options.PrivateDirectory = session.GetPrivateDir();
  options.MaxRunRecords = std::max<uint32_t>(1, session.DataBufferCount());
  // A run is at least a megabyte, so a small data cache still merges few runs.
  options.MaxRunBytes = std::max<uint32_t>(session.DataBufferBytes(), 1u << 20);
  uint32_t rows = 0;
  try {
    rows = SortRecords(table_->DataFile(), request, options);
    RebuildIndexes(*table_);
    table_->DataFile().MarkHeaderChanged();
    table_->FlushBuffers(false, true);
  } catch (...) {
    // The record area may be partly rewritten: nothing cached may outlive it.
    table_->DiscardBuffers(false, true);
    throw;
  }
  Refresh();
  SetToBegin();
  return rows;
}

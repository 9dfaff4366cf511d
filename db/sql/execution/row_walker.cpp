// The nested loop of a query (see row_walker.h).
#include "db/sql/execution/row_walker.h"

#include <algorithm>
#include <cstring>

#include "db/errors/engine_error_codes.h"
#include "db/expressions/prepare_filter.h"
#include "db/sql/execution/auto_increment_tables.h"
#include "db/sql/execution/value_compare.h"

TExpTokenStack& ThreadExpTokenPool() {
  // Values taken and given back within one execution on this thread: the pool's lock is never
  // contended, unlike the process-wide pool's.
  static thread_local TExpTokenStack pool;
  return pool;
}

bool TProgressReporter::Report() {
  const int percent =
      Total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(100, uint64_t{Done} * 100 / Total));
  if (percent - Last >= std::max(Step, 1)) {
    Last = percent;
    Callback(UserData, percent, Aborted);
  }
  // The first count whose percent is Step past the last reported one.
  const uint64_t target = uint64_t(Last) + static_cast<uint64_t>(std::max(Step, 1));
  NextReport =
      Total == 0 || target > 100 ? UINT32_MAX : static_cast<uint32_t>((target * Total + 99) / 100);
  return !Aborted;
}

bool TProgressReporter::Poll() {
  if (!Callback || ++Polled % kPollRows != 0) return !Aborted;
  Callback(UserData, Last, Aborted);
  return !Aborted;
}

void TProgressReporter::Finish() {
  if (!Callback || Last == 100) return;
  Last = 100;
  bool abort = false;
  Callback(UserData, 100, abort);
}

void TRowWalker::DropFilters(TQueryPlan& plan) {
  // Last first: a filter evaluated only on the records the ones before it passed would have to
  // be evaluated again over the whole table if those went first.
  for (auto filter = plan.InstalledFilters.rbegin(); filter != plan.InstalledFilters.rend();
       ++filter) {
    if (*filter && (*filter)->Cursor) (*filter)->Cursor->DropFilter(*filter);
  }
  plan.InstalledFilters.clear();
}

void TRowWalker::InstallFilters(TQueryPlan& plan, TExpTokenStack& pool) {
  DropFilters(plan);
  TFilterPrepareOptions prepare;
  prepare.NoPartialCompare = true;
  prepare.SortId = plan.SortId;
  prepare.LanguageId = plan.LanguageId;
  TFilterOptions options;
  options.NoPartialCompare = true;
  // The conditions of one table are parts of one AND: each is evaluated only on the records
  // the ones before it passed, so the table is read once rather than once per part. Equalities
  // go first, as the parts likely to keep fewest records; the view is their intersection
  // whatever the order.
  options.AfterOthers = true;
  std::vector<std::pair<TSourceState*, const TExpToken*>> ordered = plan.CursorConditions;
  std::stable_partition(ordered.begin(), ordered.end(), [](const auto& condition) {
    const TExpToken& node = *condition.second;
    return node.NodeClass == kNodeBinary && node.OpCode == kOpEqual;
  });
  for (auto& [source, tree] : ordered) {
    TExpToken* prepared = PrepareFilter(*tree, prepare, pool);
    TFilter* filter = nullptr;
    try {
      FoldAutoIncrementValues(prepared, pool);
      filter = source->Cursor->AddFilter(options, prepared);
    } catch (...) {
      ReleaseExpTree(pool, prepared);
      throw;
    }
    plan.InstalledFilters.push_back(filter);
    source->Cursor->ActivateFilter(filter);
  }
}

void TRowWalker::Walk(const std::function<bool()>& sink) {
  // Filter trees live as long as their filters: they come from the statement's pool.
  InstallFilters(plan_, plan_.Query->Statement.Pool());
  const uint32_t driving =
      plan_.Levels.empty() ? 0 : plan_.Levels.front().Source->Cursor->RecordCount();
  for (TJoinLevel& level : plan_.Levels) {
    level.Source->NullRow = false;
    if (level.SeekIndex >= 0) {
      TDataCursor& cursor = *level.Source->Cursor;
      if (cursor.IndexNumber() != level.SeekIndex) cursor.SetIndexNumber(level.SeekIndex);
      level.Probe.assign(cursor.RecordSize(), 0);
      LoadMemorySeek(level, driving);
    }
  }
  if (progress_ && progress_->Callback && !plan_.Levels.empty())
    progress_->Total = plan_.Levels.front().Source->Cursor->RecordCount();
  const size_t n = plan_.Levels.size();
  reached_.assign(n, 0);
  ending_.assign(n, {});
  // Innermost first: a group nested in another starts after it.
  for (size_t level = n; level-- > 0;)
    if (plan_.Levels[level].Outer) ending_[plan_.Levels[level].OuterEnd].push_back(level);
  driving_blocks_ = false;
  if (blocks_ && n > 0 && plan_.Levels.front().SeekIndex < 0) {
    const TDataCursor& cursor = *plan_.Levels.front().Source->Cursor;
    driving_blocks_ =
        std::none_of(cursor.FieldDescriptors().begin(), cursor.FieldDescriptors().end(),
                     [](const FieldDescriptor& f) { return f.Type == kFieldBlob; });
    // Blocks of up to 256 records, within 64 KiB.
    const size_t size = std::max<size_t>(1, cursor.RecordSize());
    if (driving_blocks_) block_.resize(std::clamp<size_t>(65536 / size, 1, 256) * size);
  }
  sink_ = &sink;
  WalkLevel(0);
  sink_ = nullptr;
  if (progress_) progress_->Finish();
}

bool TRowWalker::AllHold(const std::vector<const TExpToken*>& conditions) {
  for (const TExpToken* condition : conditions)
    if (!evaluator_.Holds(*condition, nullptr)) return false;
  return true;
}

void TRowWalker::LoadMemorySeek(TJoinLevel& level, uint32_t drivingRecords) {
  // Reading the table once costs less than a seek per outer row only when the outer rows are
  // at least as many as its records; memory bounds the table's size.
  constexpr uint32_t kMostRecords = 65536;
  level.Memory = false;
  level.FromMemory = false;
  level.MemoryKeys.clear();
  level.MemoryRecords.clear();
  TSourceState& source = *level.Source;
  TDataCursor& cursor = *source.Cursor;
  const uint32_t records = cursor.RecordCount();
  if (!level.SeekUnique || records > kMostRecords || records > drivingRecords) return;
  const auto& fields = cursor.FieldDescriptors();
  const FieldDescriptor& field = fields[level.SeekField - 1];
  // Integer keys match exactly where the index's key does; BLOB values are read through the
  // cursor's position, which a record from memory does not move.
  if (!IsIntegerKind(field.Type) || field.IsAutoIncrement() || field.Computed) return;
  for (const FieldDescriptor& f : fields)
    if (f.Type == kFieldBlob) return;
  const size_t size = cursor.RecordSize();
  std::vector<uint8_t>& buffer = source.Buffer;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    const uint8_t* at = buffer.data() + field.Offset;
    if (at[0] == 0) continue;  // NULL keys are sought through the index
    const auto row = static_cast<uint32_t>(level.MemoryRecords.size() / size);
    // In index order: the first record of a key is the one the seek finds.
    if (level.MemoryKeys.emplace(StoredInteger(field.Type, at + 1), row).second)
      level.MemoryRecords.insert(level.MemoryRecords.end(), buffer.begin(), buffer.end());
  }
  level.Memory = true;
}

// Positions level's table on its first candidate record: the first key equal to the sought
// value, or the first record of the view.
uint16_t TRowWalker::First(TJoinLevel& level) {
  TSourceState& source = *level.Source;
  TDataCursor& cursor = *source.Cursor;
  level.FromMemory = false;
  if (level.SeekIndex < 0) {
    cursor.SetToBegin();
    if (driving_blocks_ && &level == &plan_.Levels.front()) {
      block_count_ = block_next_ = 0;
      block_end_ = 0;
      return NextFromBlock(level);
    }
    return cursor.GetNextRecord(source.Buffer.data());
  }
  const FieldDescriptor& field = cursor.FieldDescriptors()[level.SeekField - 1];
  if (level.Memory) {
    // A sought value that is a column of the same type is read straight from its record.
    const TExpToken& node = *level.SeekValue;
    if (node.NodeClass == kNodeColumn && node.SourceTable && node.FieldNo != 0) {
      const auto& from = *static_cast<const TSourceState*>(node.SourceTable);
      const FieldDescriptor& column = from.Cursor->FieldDescriptors()[node.FieldNo - 1];
      const uint8_t* at = from.Buffer.data() + column.Offset;
      if (!from.NullRow && column.Type == field.Type && !column.Computed &&
          !column.IsAutoIncrement() && at[0] != 0)
        return FirstFromMemory(level, StoredInteger(field.Type, at + 1));
    }
  }
  TExpToken* value = evaluator_.Evaluate(*level.SeekValue, nullptr);
  if (field.IsAutoIncrement()) {
    const bool null = value->IsNull != 0;
    if (!null) std::memcpy(level.Probe.data() + kRowIdOffset, value->Value(), 4);
    pool_.Return(value);
    if (null) return VUZODE_EOF;
  } else {
    StoreValue(field, *value, scratch_, level.Probe.data());
    pool_.Return(value);
    const uint8_t* at = level.Probe.data() + field.Offset;
    if (level.Memory && at[0] != 0)
      return FirstFromMemory(level, StoredInteger(field.Type, at + 1));
  }
  const bool found = cursor.FindKey(level.Probe.data(), false, source.Buffer.data(), 0, true, 1);
  return found ? 0 : VUZODE_EOF;
}

uint16_t TRowWalker::FirstFromMemory(TJoinLevel& level, int64_t key) {
  const auto found = level.MemoryKeys.find(key);
  if (found == level.MemoryKeys.end()) return VUZODE_EOF;
  std::vector<uint8_t>& buffer = level.Source->Buffer;
  std::memcpy(buffer.data(), level.MemoryRecords.data() + size_t{found->second} * buffer.size(),
              buffer.size());
  level.FromMemory = true;
  return 0;
}

uint16_t TRowWalker::NextFromBlock(TJoinLevel& level) {
  std::vector<uint8_t>& buffer = level.Source->Buffer;
  if (block_next_ == block_count_) {
    if (block_end_ != 0) return block_end_;
    uint32_t count = static_cast<uint32_t>(block_.size() / buffer.size());
    block_end_ = level.Source->Cursor->ReadNextRecords(count, block_.data());
    block_count_ = count;
    block_next_ = 0;
    if (count == 0) return block_end_ != 0 ? block_end_ : VUZODE_EOF;
  }
  std::memcpy(buffer.data(), block_.data() + size_t{block_next_++} * buffer.size(), buffer.size());
  return 0;
}

// The next candidate record: a unique key's record from memory has no successor with its key.
uint16_t TRowWalker::Next(TJoinLevel& level) {
  if (level.FromMemory) return VUZODE_EOF;
  if (driving_blocks_ && &level == &plan_.Levels.front()) return NextFromBlock(level);
  return level.Source->Cursor->GetNextRecord(level.Source->Buffer.data());
}

bool TRowWalker::Complete(size_t index, size_t nullFrom) {
  for (const size_t first : ending_[index]) {
    if (first >= nullFrom) continue;  // NULL with the group being filled
    if (!AllHold(plan_.Levels[first].Close)) return true;
    reached_[first] = 1;
  }
  if (!AllHold(plan_.Levels[index].After)) return true;
  return WalkLevel(index + 1);
}

bool TRowWalker::WalkLevel(size_t index) {
  const size_t n = plan_.Levels.size();
  if (index == n) {
    if (!AllHold(plan_.Residual)) return true;
    return (*sink_)();
  }
  TJoinLevel& level = plan_.Levels[index];
  TSourceState& source = *level.Source;
  source.NullRow = false;
  reached_[index] = 0;
  const bool driving = index == 0 && progress_ != nullptr;
  for (uint16_t code = First(level); code == 0; code = Next(level)) {
    // Keys are in order: the first record past the sought value ends the seek.
    if (level.SeekCondition && !evaluator_.Holds(*level.SeekCondition, nullptr)) break;
    if (AllHold(level.Match)) {
      if (!Complete(index, n)) return false;
      if (level.SeekUnique) break;
    }
    if (driving && !progress_->Advance()) return false;
    if (!driving && progress_ != nullptr && !progress_->Poll()) return false;
  }
  if (level.Outer && !reached_[index]) {
    // No row of the group partnered the levels before it: one row with the group all NULL.
    for (size_t l = index; l <= level.OuterEnd; ++l) plan_.Levels[l].Source->NullRow = true;
    const bool go = Complete(level.OuterEnd, index);
    for (size_t l = index; l <= level.OuterEnd; ++l) plan_.Levels[l].Source->NullRow = false;
    return go;
  }
  return true;
}

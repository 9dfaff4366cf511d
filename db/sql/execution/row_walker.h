// TRowWalker: the nested loop over a plan's join levels. For each level in loop order it
// positions the level's table on every record that partners the rows of the levels before it
// (by an index seek when the plan has one, else by reading the table's filtered view; a unique
// seek on an integer column of a table no larger than the driving one looks the key up in a
// copy of the table read at the start of the walk, finding the same record), keeps
// an outer group (a LEFT JOIN's table, or the tables before a RIGHT JOIN) without partner as
// one row of NULLs, and hands every joined row that passes the checks to the sink.
//
// Invariants:
//   (1) While the sink runs, every source's Buffer holds its record of the row (or NullRow is
//       set); the sink must not move the source cursors.
//   (2) The filters installed on the source cursors are the plan's CursorConditions, made
//       anew at each Walk (so parameters bound since the last run take effect).
#pragma once

#include <functional>
#include <vector>

#include "db/expressions/evaluate.h"
#include "db/sql/execution/query_plan.h"

// The node pool of this thread, for the values evaluation takes and gives back during one
// execution (never for trees that outlive it).
TExpTokenStack& ThreadExpTokenPool();

// The host's progress callback during a walk: called with the percent of the driving table's
// records done whenever it has grown by at least Step since the last call, and with 100 once
// at the end unless that was the last call; the callback's abort flag ends the walk early.
struct TProgressReporter {
  void (*Callback)(void* userData, int percent, bool& abort) = nullptr;
  void* UserData = nullptr;
  int Step = 1;
  uint32_t Total = 0;
  uint32_t Done = 0;
  int Last = 0;
  bool Aborted = false;
  // One more driving record done; false once the host asked to stop.
  bool Advance() {
    ++Done;
    return Callback == nullptr || Done < NextReport || Report();
  }
  // One more record of an inner join level: every kPollRows of them the host is asked again
  // (with the percent unchanged), so a stop is heard while one driving record's joins run.
  static constexpr uint32_t kPollRows = 65536;
  uint32_t Polled = 0;
  bool Poll();
  void Finish();

 private:
  // Advance with a callback, at a count that may change the percent by Step.
  bool Report();
  uint32_t NextReport = 0;  // no count below it changes the percent by Step
};

class TRowWalker {
 public:
  TRowWalker(TQueryPlan& plan, TExpEvaluator& evaluator, TExpTokenStack& pool,
             TProgressReporter* progress = nullptr)
      : plan_(plan), evaluator_(evaluator), pool_(pool), progress_(progress) {}
  // Installs the plan's filters, sets each level's index and walks. sink answers false to end
  // the walk early.
  void Walk(const std::function<bool()>& sink);
  // Lets the driving level read its table a block of records at a time (TDataCursor::
  // ReadNextRecords) when it reads the whole view and its table has no BLOB field (a BLOB
  // value is read through the cursor's position). Only for a sink that reads the sources'
  // buffers alone: the cursor stands up to a block ahead of the row handed out.
  void ReadDrivingTableInBlocks() { blocks_ = true; }
  // Drops the filters the last Walk installed.
  static void DropFilters(TQueryPlan& plan);
  static void InstallFilters(TQueryPlan& plan, TExpTokenStack& pool);

 private:
  bool WalkLevel(size_t level);
  // The row of the levels up to index is whole (the levels from nullFrom on NULL, or none
  // when nullFrom is past the last level): decides the outer groups that end at index, checks
  // the level's After conditions and walks on. false when the sink asked to stop.
  bool Complete(size_t index, size_t nullFrom);
  bool AllHold(const std::vector<const TExpToken*>& conditions);
  uint16_t First(TJoinLevel& level);
  uint16_t Next(TJoinLevel& level);
  // Takes the record of key from level's memory copy into its buffer, or answers VUZODE_EOF.
  uint16_t FirstFromMemory(TJoinLevel& level, int64_t key);
  // The next record of a level read in blocks, into its source's buffer.
  uint16_t NextFromBlock(TJoinLevel& level);
  // Reads level's table into level.MemoryKeys/MemoryRecords when its seek may be served so.
  void LoadMemorySeek(TJoinLevel& level, uint32_t drivingRecords);

  TQueryPlan& plan_;
  TExpEvaluator& evaluator_;
  TExpTokenStack& pool_;
  TProgressReporter* progress_;
  const std::function<bool()>* sink_ = nullptr;
  TExpToken scratch_;
  // Per level starting an outer group: a row of the group partnered the current row of the
  // levels before it. Per level: the outer groups ending there, innermost first.
  std::vector<char> reached_;
  std::vector<std::vector<size_t>> ending_;
  // Reading the driving level in blocks: allowed, and chosen for this walk; the block, its
  // records, the next one to hand out, and the code that ended it (0: more may follow).
  bool blocks_ = false;
  bool driving_blocks_ = false;
  std::vector<uint8_t> block_;
  uint32_t block_count_ = 0;
  uint32_t block_next_ = 0;
  uint16_t block_end_ = 0;
};

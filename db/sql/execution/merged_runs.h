// TMergedRuns: the rows of an ORDER BY past the memory budget, merged from their sorted runs as
// the result's cursor reads them (a pending row source), so a result read front to back is
// never written to its table. It owns the run file (deleted with it) and the last rows, which
// were never written to a run.
//
// Invariants:
//   (1) Rows come in ORDER BY order; equal rows in the order they were made (the earlier run
//       first, the rows in memory last).
//   (2) At most kMergeBufferBytes of run entries are held at once, shared among the runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/engine/cursor/pending_row_source.h"
#include "db/sql/execution/value_compare.h"
#include "db/storage/sort/run_file.h"

class TMergedRuns : public TPendingRowSource {
 public:
  // The order: the rows' fields, the ORDER BY columns among them and their descending flags
  // (as CompareOnFields takes them). lastRows holds the rows after the last run, sorted as a
  // run is.
  TMergedRuns(std::unique_ptr<TRunFile> runs, std::vector<uint8_t> lastRows, size_t rowSize,
              std::vector<FieldDescriptor> fields, std::vector<int> columns,
              std::vector<bool> descending, TCompareOptions options);

  // Every row: the runs' and the last rows.
  uint64_t Count() const;

  void Restart() override;
  uint32_t Next(uint8_t* rows, uint32_t count) override;

 private:
  struct TRun {
    std::vector<uint8_t> Entries;
    uint32_t Read = 0;  // entries of the run read so far
    uint32_t Count = 0;
    uint32_t Next = 0;
    const uint8_t* Head = nullptr;
  };
  // Makes run r's head its next row; false when it has none left.
  bool Advance(size_t r);
  // Whether run a's head comes after run b's.
  bool After(size_t a, size_t b) const;

  std::unique_ptr<TRunFile> file_;
  std::vector<uint8_t> last_rows_;
  size_t row_size_;
  std::vector<FieldDescriptor> fields_;
  std::vector<int> columns_;
  std::vector<bool> descending_;
  TCompareOptions options_;
  uint32_t share_;  // entries read at a time per run
  std::vector<TRun> runs_;
  std::vector<size_t> heap_;
};

// The merge of sorted runs as a pending row source (see merged_runs.h).
#include "db/sql/execution/merged_runs.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of run entries read ahead for all runs of a merge together.
constexpr size_t kMergeBufferBytes = size_t{4} << 20;

}  // namespace

// Holds one run slot per run of the file plus a final slot for the last rows; row_size_ is at
// least 1, so the divisions by it never divide by zero.
TMergedRuns::TMergedRuns(std::unique_ptr<TRunFile> runs, std::vector<uint8_t> lastRows,
                         size_t rowSize, std::vector<FieldDescriptor> fields,
                         std::vector<int> columns, std::vector<bool> descending,
                         TCompareOptions options)
    : file_(std::move(runs)),
      last_rows_(std::move(lastRows)),
      row_size_(std::max<size_t>(1, rowSize)),
      fields_(std::move(fields)),
      columns_(std::move(columns)),
      descending_(std::move(descending)),
      options_(options) {
  const size_t fileRuns = file_ ? file_->RunCount() : 0;
  // Splits the read-ahead budget evenly, e.g. 100-byte rows and 3 file runs give 4194304 / 100 / 4
  // = 10485 entries per run, and never fewer than 1.
  share_ =
      static_cast<uint32_t>(std::max<size_t>(1, kMergeBufferBytes / row_size_ / (fileRuns + 1)));
  runs_.resize(fileRuns + 1);
  Restart();
}

uint64_t TMergedRuns::Count() const {
  uint64_t count = last_rows_.size() / row_size_;
  // Stops before the last slot, whose rows are counted from last_rows_.
  for (size_t r = 0; r + 1 < runs_.size(); ++r) count += file_->RunLength(r);
  return count;
}

bool TMergedRuns::After(size_t a, size_t b) const {
  const int order =
      CompareOnFields(fields_, columns_, descending_, runs_[a].Head, runs_[b].Head, options_);
  // Equal heads go to the lower run first, which keeps equal rows in the order they were made.
  return order != 0 ? order > 0 : a > b;
}

bool TMergedRuns::Advance(size_t r) {
  TRun& run = runs_[r];
  if (r + 1 == runs_.size()) {
    // The last rows, straight from memory.
    const size_t at = size_t{run.Next} * row_size_;
    run.Head = at < last_rows_.size() ? last_rows_.data() + at : nullptr;
    ++run.Next;
    return run.Head != nullptr;
  }
  // A batch is used up, so the next share_ entries are read from where the run's earlier reads
  // stopped.
  if (run.Next == run.Count) {
    run.Entries.resize(size_t{share_} * row_size_);
    run.Count = file_->Read(r, run.Read, run.Entries.data(), share_);
    run.Read += run.Count;
    run.Next = 0;
    if (run.Count == 0) {
      run.Head = nullptr;
      return false;
    }
  }
  run.Head = run.Entries.data() + size_t{run.Next++} * row_size_;
  return true;
}

void TMergedRuns::Restart() {
  for (TRun& run : runs_) run = TRun{};
  heap_.clear();
  const auto after = [this](size_t a, size_t b) { return After(a, b); };
  for (size_t r = 0; r < runs_.size(); ++r)
    if (Advance(r)) heap_.push_back(r);
  // With After as the ordering, the heap's front is the run whose head comes earliest.
  std::make_heap(heap_.begin(), heap_.end(), after);
}

uint32_t TMergedRuns::Next(uint8_t* rows, uint32_t count) {
  const auto after = [this](size_t a, size_t b) { return After(a, b); };
  uint32_t given = 0;
  for (; given < count && !heap_.empty(); ++given) {
    std::pop_heap(heap_.begin(), heap_.end(), after);
    const size_t r = heap_.back();
    // Copies the head before Advance, since a refill reuses Entries and would overwrite it.
    std::memcpy(rows + size_t{given} * row_size_, runs_[r].Head, row_size_);
    if (Advance(r))
      std::push_heap(heap_.begin(), heap_.end(), after);
    else
      heap_.pop_back();
  }
  return given;
}

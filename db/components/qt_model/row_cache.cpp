// TRowCache: least-recently-used rows (row_cache.h gives the invariants).
#include "db/components/qt_model/row_cache.h"

void TRowCache::SetCapacity(size_t capacity) {
  capacity_ = capacity < 1 ? 1 : capacity;
  Trim();
}

const TCachedRow* TRowCache::Find(int row) {
  auto it = rows_.find(row);
  if (it == rows_.end()) return nullptr;
  // splice relinks the node at the front without invalidating iterators, so each TEntry's Place
  // stays valid.
  order_.splice(order_.begin(), order_, it->second.Place);
  return &it->second.Row;
}

void TRowCache::Store(int row, TCachedRow value) {
  auto it = rows_.find(row);
  if (it != rows_.end()) {
    it->second.Row = std::move(value);
    order_.splice(order_.begin(), order_, it->second.Place);
    return;
  }
  order_.push_front(row);
  rows_.emplace(row, TEntry{std::move(value), order_.begin()});
  // Capacity is at least one, so Trim never drops the row just stored at the front.
  Trim();
}

void TRowCache::Clear() {
  rows_.clear();
  order_.clear();
}

void TRowCache::Trim() {
  while (rows_.size() > capacity_) {
    // The map entry goes first, while order_.back() still names the oldest row.
    rows_.erase(order_.back());
    order_.pop_back();
  }
}

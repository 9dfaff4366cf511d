// TRowCache: the values of the rows an item model read last, at most Capacity() rows, so that
// a view over a large data set repaints without reading the data set again and the memory
// held stays bounded however far the view scrolls.
//
// Invariants:
//   (1) rows_ and order_ hold the same row numbers; order_ runs from the most recently used.
//   (2) Size() <= Capacity(): Store drops the least recently used rows first.
#pragma once

#include <QList>
#include <QVariant>
#include <cstddef>
#include <list>
#include <unordered_map>

#include "platform/data/data_set.h"

// One row as read: a value per column and the record's bookmark.
struct TCachedRow {
  QList<QVariant> Values;
  platform::TBookmark Bookmark;
};

class TRowCache {
 public:
  explicit TRowCache(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  size_t Capacity() const { return capacity_; }
  // At least one row; drops rows beyond the new capacity.
  void SetCapacity(size_t capacity);
  size_t Size() const { return rows_.size(); }

  // The row's values, made the most recently used; null when not held.
  const TCachedRow* Find(int row);
  void Store(int row, TCachedRow value);
  void Clear();

 private:
  void Trim();

  struct TEntry {
    TCachedRow Row;
    std::list<int>::iterator Place;
  };
  size_t capacity_;
  std::list<int> order_;
  std::unordered_map<int, TEntry> rows_;
};

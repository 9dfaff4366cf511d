// TDataSetTableModel: changes made through the model (setData, insertRows, removeRows,
// Refresh). Each runs through the data set with its controls disabled (Change), then tells
// the views what changed.
#include <algorithm>
#include <exception>
#include <string>

#include "db/components/component_error.h"
#include "db/components/qt_model/data_set_table_model.h"
#include "db/components/qt_model/variant_conversion.h"

using platform::TDataSet;
using platform::TDataSetState;

bool TDataSetTableModel::Change(const std::function<void()>& change) {
  last_error_.clear();
  TDataSet& set = *data_set_;
  QString error;
  ++busy_;
  set.DisableControls();
  try {
    change();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    // A refused post leaves the edit open: it is given up so the data set browses again.
    try {
      if (set.State() == TDataSetState::dsEdit || set.State() == TDataSetState::dsInsert) {
        set.Cancel();
      }
    } catch (const std::exception& cancel) {
      error += QStringLiteral("\n") + QString::fromUtf8(cancel.what());
    }
  }
  set.EnableControls();
  --busy_;
  if (error.isEmpty()) return true;
  Fail(error);
  return false;
}

void TDataSetTableModel::MoveTo(int row) {
  TDataSet& set = *data_set_;
  const TCachedRow* held = cache_.Find(row);
  // The record the view shows, wherever other sessions' changes have put it since.
  if (held != nullptr && !held->Bookmark.empty() && set.BookmarkValid(held->Bookmark)) {
    set.GotoBookmark(held->Bookmark);
    return;
  }
  set.SetRecNo(row + 1);
  if (set.RecNo() != row + 1) DatabaseErrorFmt(kRowNotInDataSet, std::to_string(row));
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !Bound() || index.row() >= fetched_ ||
      index.column() >= static_cast<int>(columns_.size())) {
    return false;
  }
  TDataSet& set = *data_set_;
  platform::TField& field = *columns_[static_cast<size_t>(index.column())];
  const int row = index.row();
  int placed = -1;
  int total = total_;
  const bool done = Change([&] {
    set.CheckBrowseMode();
    MoveTo(row);
    set.Edit();
    field.SetValue(FromQVariant(value));
    set.Post();
    placed = set.RecNo() - 1;
    total = set.RecordCount();
  });
  if (!done || total != total_ || placed < 0) {
    // A refusal may come after another edit was posted (CheckBrowseMode), and a record that
    // left the data set's filter or range changes the count: the rows are followed anew.
    FollowChanges();
  } else {
    // The record moved from row to placed: the rows between show other records now.
    cache_.Clear();
    const int low = std::min(row, placed);
    const int high = std::min(std::max(row, placed), fetched_ - 1);
    emit dataChanged(this->index(low, 0), this->index(high, static_cast<int>(columns_.size()) - 1));
  }
  if (done) emit ActiveRowChanged(ActiveRow());
  return done;
}

bool TDataSetTableModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || !Bound() || count < 1 || row < 0 || row > fetched_) return false;
  TDataSet& set = *data_set_;
  for (int i = 0; i < count; ++i) {
    int placed = -1;
    int total = total_;
    if (!Change([&] {
          set.CheckBrowseMode();
          set.Append();
          set.Post();
          placed = set.RecNo() - 1;
          total = set.RecordCount();
        })) {
      FollowChanges();
      return false;
    }
    if (total != total_ + 1 || placed < 0) {
      FollowChanges();
    } else if (placed < fetched_ || fetched_ == total_) {
      cache_.Clear();
      shift_ = {placed, +1};
      changing_ = true;
      beginInsertRows(QModelIndex(), placed, placed);
      ++fetched_;
      ++total_;
      shift_ = {};
      cache_.Clear();
      endInsertRows();
      changing_ = false;
    } else {
      ++total_;  // beyond the rows exposed: a later fetchMore brings it
    }
    emit ActiveRowChanged(ActiveRow());
  }
  return true;
}

bool TDataSetTableModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || !Bound() || count < 1 || row < 0 || row + count > fetched_) {
    return false;
  }
  TDataSet& set = *data_set_;
  for (int i = 0; i < count; ++i) {
    if (row >= fetched_) return false;  // other changes took the rows asked for
    int total = total_;
    if (!Change([&] {
          set.CheckBrowseMode();
          MoveTo(row);
          set.Delete();
          total = set.RecordCount();
        })) {
      FollowChanges();
      return false;
    }
    if (total != total_ - 1) {
      FollowChanges();
      continue;
    }
    cache_.Clear();
    shift_ = {row, -1};
    changing_ = true;
    beginRemoveRows(QModelIndex(), row, row);
    --fetched_;
    --total_;
    shift_ = {};
    cache_.Clear();
    endRemoveRows();
    changing_ = false;
    emit ActiveRowChanged(ActiveRow());
  }
  return true;
}

bool TDataSetTableModel::Refresh() {
  last_error_.clear();
  if (!Bound()) {
    Rebind();
    return last_error_.isEmpty();
  }
  TDataSet& set = *data_set_;
  const bool done = Change([&] { set.Refresh(); });
  FollowChanges();
  emit ActiveRowChanged(ActiveRow());
  return done;
}

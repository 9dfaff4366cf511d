// TDataSetTableModel: binding, reading and following the data set (data_set_table_model.h gives
// the behaviour and the invariants). Changes made through the model are in
// data_set_model_changes.cpp.
#include "db/components/qt_model/data_set_table_model.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "db/components/qt_model/variant_conversion.h"

using platform::TDataEvent;
using platform::TDataSet;
using platform::TDataSetState;
using platform::TField;

class TDataSetTableModel::TLink : public platform::TDataLink {
 public:
  explicit TLink(TDataSetTableModel& model) : model_(model) {}
  // Every event from the data source reaches the model. OnDataEvent drops those heard while busy_
  // is set.
  void DataEvent(TDataEvent event, TField* field) override { model_.OnDataEvent(event, field); }

 private:
  TDataSetTableModel& model_;
};

TDataSetTableModel::TDataSetTableModel(platform::TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<TLink>(*this)) {
  // The link gets its source before Rebind, because Rebind binds whatever data set the link
  // reaches.
  link_->SetDataSource(source);
  Rebind();
}

TDataSetTableModel::~TDataSetTableModel() = default;

void TDataSetTableModel::SetReadBlockSize(int rows) {
  // The cache only grows to hold two read blocks. With 600 rows it becomes 1200; with 100 the
  // default 1024 stays.
  read_block_ = std::max(1, rows);
  if (cache_.Capacity() < static_cast<size_t>(2 * read_block_)) cache_.SetCapacity(2 * read_block_);
}

void TDataSetTableModel::SetCacheCapacity(int rows) {
  // A capacity below two read blocks is raised: with read_block_ 64, asking for 50 gives 128.
  cache_.SetCapacity(static_cast<size_t>(std::max(rows, 2 * read_block_)));
}

bool TDataSetTableModel::Bound() const {
  // Read through the inline accessors: views ask this for every cell they walk.
  const platform::TDataSource* source = link_->DataSource();
  // Comparing the source's data set with data_set_ catches a source switched to another data set,
  // so each entry point then shows no rows.
  return data_set_ != nullptr && source != nullptr && source->DataSet() == data_set_ &&
         data_set_->Active();
}

int TDataSetTableModel::ActiveRow() const {
  if (!Bound() || data_set_->State() == TDataSetState::dsInsert || data_set_->IsEmpty()) {
    return -1;
  }
  // max keeps a RecNo of 0 or less at -1.
  return std::max(-1, data_set_->RecNo() - 1);
}

void TDataSetTableModel::Fail(const QString& message) const {
  last_error_ = message;
  // const_cast lets the const read paths (data, ReadRow) raise ErrorRaised.
  emit const_cast<TDataSetTableModel*>(this)->ErrorRaised(message);
}

// Binding and following.

void TDataSetTableModel::Rebind() {
  // changing_ spans the reset, so canFetchMore offers nothing while the views' handlers run.
  changing_ = true;
  beginResetModel();
  data_set_ = nullptr;
  columns_.clear();
  total_ = 0;
  fetched_ = 0;
  cache_.Clear();
  TDataSet* set = link_->DataSet();
  // A data set still opening stays unbound, and a later data event binds it.
  if (set != nullptr && set->Active() && set->State() != TDataSetState::dsOpening) {
    try {
      // The count is read before data_set_ is set, so a failing RecordCount leaves the model reset
      // with no rows.
      const int total = std::max(0, set->RecordCount());
      data_set_ = set;
      columns_ = set->Fields();
      total_ = total;
      // With 1000 records and a fetch block of 256, 256 rows are exposed.
      fetched_ = std::min(total_, fetch_block_);
    } catch (const std::exception& error) {
      Fail(QString::fromUtf8(error.what()));
    }
  }
  endResetModel();
  changing_ = false;
}

void TDataSetTableModel::FollowChanges() {
  if (!Bound()) return;
  int total = 0;
  try {
    total = std::max(0, data_set_->RecordCount());
  } catch (const std::exception& error) {
    Fail(QString::fromUtf8(error.what()));
    return;
  }
  cache_.Clear();
  // Rows past the new count leave first: with 300 fetched and 250 records, rows 250..299 are
  // removed.
  if (total < fetched_) {
    changing_ = true;
    beginRemoveRows(QModelIndex(), total, fetched_ - 1);
    fetched_ = total;
    endRemoveRows();
    changing_ = false;
  }
  // This is taken before total_ changes. Records added at the end join only if every record was
  // exposed; otherwise fetchMore brings them.
  const bool all_exposed = fetched_ == total_;
  total_ = total;
  if (all_exposed && total_ > fetched_) {
    const int added = std::min(total_ - fetched_, fetch_block_);
    changing_ = true;
    beginInsertRows(QModelIndex(), fetched_, fetched_ + added - 1);
    fetched_ += added;
    endInsertRows();
    changing_ = false;
  }
  if (fetched_ > 0 && !columns_.empty()) {
    // All exposed rows are reported because a post, delete or refresh may have moved records
    // between positions.
    emit dataChanged(index(0, 0), index(fetched_ - 1, static_cast<int>(columns_.size()) - 1));
  }
}

void TDataSetTableModel::OnDataEvent(TDataEvent event, TField*) {
  if (busy_ > 0) return;
  TDataSet* set = link_->DataSet();
  const bool open = set != nullptr && set->Active() && set->State() != TDataSetState::dsOpening;
  if (set != data_set_ || open != (data_set_ != nullptr)) {
    // When the data set was switched, opened or closed, the model rebinds. If it neither was nor
    // is open, nothing happens.
    if (open || data_set_ != nullptr) Rebind();
    return;
  }
  if (!open) return;
  const TDataSetState state = set->State();
  switch (event) {
    case TDataEvent::deDataSetChange:
      // Nothing is stored while an edit or insert is in progress: the rows stay as they are.
      if (state == TDataSetState::dsBrowse) FollowChanges();
      emit ActiveRowChanged(ActiveRow());
      break;
    case TDataEvent::deDataSetScroll:
      emit ActiveRowChanged(ActiveRow());
      break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      // Only an edit reports its row. A record being inserted has no row yet.
      if (state == TDataSetState::dsEdit) {
        const int row = ActiveRow();
        if (row >= 0 && row < fetched_ && !columns_.empty()) {
          emit dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1));
        }
      }
      break;
    default:
      break;
  }
}

// Reading.

int TDataSetTableModel::PositionOf(int row) const {
  // With no shift in progress, or a row before From, the position is row + 1. For an insert at
  // From 5, old row 5 is at position 7.
  if (shift_.From < 0 || row < shift_.From) return row + 1;
  if (shift_.Delta > 0) return row + 2;
  // For a removal at From 5, old row 5 is gone (0) and old row 6 is now position 6.
  return row == shift_.From ? 0 : row;
}

TCachedRow TDataSetTableModel::ReadActive() const {
  TCachedRow row;
  row.Values.reserve(static_cast<qsizetype>(columns_.size()));
  for (TField* field : columns_) row.Values.push_back(ToQVariant(field->Value()));
  row.Bookmark = data_set_->GetBookmark();
  ++records_read_;
  return row;
}

const TCachedRow* TDataSetTableModel::ReadRow(int row) const {
  // Reads only happen while the data set browses and the model is not changing it itself.
  if (busy_ > 0 || data_set_->State() != TDataSetState::dsBrowse) return nullptr;
  // While rows are being inserted or removed, positions are not consecutive across the change.
  const int first = shift_.From < 0 ? row - row % read_block_ : row;
  const int count = shift_.From < 0 ? std::min(read_block_, fetched_ - first) : 1;
  const int position = PositionOf(first);
  if (position == 0) return nullptr;
  TDataSet& set = *data_set_;
  QString error;
  // The moves are the model's own and end where they began: neither the links nor the scroll
  // handlers hear of them (a detail would post its edit, another view would read again).
  TDataSet::TDataSetNotify before_scroll = std::exchange(set.BeforeScroll, nullptr);
  TDataSet::TDataSetNotify after_scroll = std::exchange(set.AfterScroll, nullptr);
  ++busy_;
  set.DisableControls();
  try {
    // The bookmark brings the data set back to the record it stood on, whatever the reads moved
    // past.
    const platform::TBookmark saved = set.GetBookmark();
    set.SetRecNo(position);
    // If the count shrank and SetRecNo fell short, nothing is stored, and the result below is
    // null.
    if (set.RecNo() == position) {
      for (int i = 0; i < count; ++i) {
        cache_.Store(first + i, ReadActive());
        if (i + 1 < count) {
          set.Next();
          // Eof ends the block early when records run out before count.
          if (set.Eof()) break;
        }
      }
    }
    set.GotoBookmark(saved);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  set.EnableControlsQuietly();
  --busy_;
  // The handlers are restored after a failure too, since the catch above absorbs it.
  set.BeforeScroll = std::move(before_scroll);
  set.AfterScroll = std::move(after_scroll);
  if (!error.isEmpty()) {
    Fail(error);
    return nullptr;
  }
  // The lookup is for the row asked for, not first, so a block that stored nothing yields null.
  return cache_.Find(row);
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !Bound() ? 0 : fetched_;
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !Bound() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || !Bound() ||
      index.row() >= fetched_ || index.column() >= static_cast<int>(columns_.size())) {
    return {};
  }
  // The record being edited shows its edited values.
  if (busy_ == 0 && shift_.From < 0 && data_set_->State() == TDataSetState::dsEdit &&
      data_set_->RecNo() == index.row() + 1) {
    try {
      return ToQVariant(columns_[static_cast<size_t>(index.column())]->Value());
    } catch (const std::exception& error) {
      Fail(QString::fromUtf8(error.what()));
      return {};
    }
  }
  const TCachedRow* row = cache_.Find(index.row());
  if (row == nullptr) row = ReadRow(index.row());
  // The column is checked against the held row's width.
  if (row == nullptr || index.column() >= row->Values.size()) return {};
  return row->Values[index.column()];
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && Bound() && section >= 0 &&
      section < static_cast<int>(columns_.size())) {
    return QString::fromStdString(columns_[static_cast<size_t>(section)]->DisplayLabel());
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!index.isValid() || !Bound()) return flags;
  flags |= Qt::ItemNeverHasChildren;
  const TField* field = columns_[static_cast<size_t>(index.column())];
  if (data_set_->CanModify() && !field->ReadOnly() && !field->Calculated() &&
      field->DataType() != platform::TFieldType::ftAutoInc) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool TDataSetTableModel::canFetchMore(const QModelIndex& parent) const {
  // No fetch is offered while a change is being announced (changing_).
  return !parent.isValid() && !changing_ && Bound() && fetched_ < total_;
}

void TDataSetTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // With 256 fetched, 300 records and a block of 256, 44 rows are added.
  const int added = std::min(fetch_block_, total_ - fetched_);
  changing_ = true;
  beginInsertRows(QModelIndex(), fetched_, fetched_ + added - 1);
  fetched_ += added;
  endInsertRows();
  changing_ = false;
}

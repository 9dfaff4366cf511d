// TDataSetTableModel: a Qt table model over the data set of a data source. Each field of the
// data set is a column, headed by the field's display label; row r is the data set's record at
// position r + 1 in its current order (RecNo), so a view shows a keyed, filtered or ranged
// data set in the order the data set gives it.
//
// Reading. The model reports the data set's record count but exposes rows a block at a time
// (canFetchMore / fetchMore); a row's values are read when a view asks for them, a read block
// of rows at a time, by moving the data set (SetRecNo, Next) and putting it back on the record
// it stood on. These moves are silent: the data set's links hear nothing and its BeforeScroll
// and AfterScroll handlers do not run (its filters and OnCalcFields do). Only the rows of
// TRowCache are kept, so a view over a million records reads no more than what it shows.
// Reads happen only while the data set browses: while other code edits or inserts, rows not
// held show empty and the record being edited shows its edited values.
//
// Writing. setData edits the record of the row and posts it; insertRows appends and posts
// records (OnNewRecord of the data set gives their values), removeRows deletes records. Each
// runs through the data set, so its checks, events and the engine's refusals apply: a refused
// change returns false, cancels the edit, and leaves its message in LastError and in
// ErrorRaised. A posted record's row is where the data set's order puts it: an inserted row
// appears at that place (not necessarily at the row asked for), and an edit that moves a record
// reports the rows between its old and new place as changed.
//
// Following the data set. The model listens to the data source: when other code opens or
// closes the data set the model is reset; when it posts, deletes, refreshes or changes its
// filter or range the record count is read again, rows leave or join at the end and every
// exposed row is reported changed; a field changed in an edit reports its row changed; a
// scroll reports the new active row (ActiveRowChanged). Refresh refreshes the data set and
// follows it the same way, so another session's changes appear as far as the data set's own
// Refresh sees them (at once under strict change detection). A source given another data set
// shows no rows until Refresh binds it.
//
// Invariants:
//   (1) 0 <= fetched_ <= total_; rows 0 .. fetched_ - 1 are the model's rows. Both are 0 and
//       columns_ is empty while no open data set is bound (data_set_ null).
//   (2) data_set_ is the link's data set while bound; every entry point checks it (Bound)
//       before touching the data set, so a source whose data set changed shows no rows.
//   (3) busy_ > 0 exactly while the model itself moves or changes the data set; data events
//       heard then are the model's own and are ignored.
//   (4) Between the begin and end of a row insertion or removal the model answers for the rows
//       as they were: shift_ maps an old row to the data set's position after the change.
//   (5) changing_ is set exactly while a row change or reset is announced; no fetch is offered
//       then (the handlers of the announcement would nest a second change in it).
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "db/components/qt_model/row_cache.h"
#include "platform/data/data_source.h"

inline constexpr std::string_view kRowNotInDataSet = "Row %s is no longer in the data set.";

class TDataSetTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // REQUIRES: source outlives the model.
  explicit TDataSetTableModel(platform::TDataSource* source, QObject* parent = nullptr);
  ~TDataSetTableModel() override;

  // Rows one fetchMore exposes (at least 1).
  int FetchBlockSize() const { return fetch_block_; }
  void SetFetchBlockSize(int rows) { fetch_block_ = rows < 1 ? 1 : rows; }
  // Rows read from the data set at a time when a row not held is asked for (at least 1; the
  // cache holds at least two read blocks).
  int ReadBlockSize() const { return read_block_; }
  void SetReadBlockSize(int rows);
  // Rows whose values are held.
  int CacheCapacity() const { return static_cast<int>(cache_.Capacity()); }
  void SetCacheCapacity(int rows);
  int CachedRows() const { return static_cast<int>(cache_.Size()); }
  // Records read from the data set since the model was made.
  long long RecordsRead() const { return records_read_; }

  // The message of the last refused operation; empty when the last operation succeeded.
  const QString& LastError() const { return last_error_; }
  // Refreshes the data set (posting an edit in progress) and follows its records anew; false
  // with LastError when the data set refuses.
  bool Refresh();
  // The data set's active row; -1 when none.
  int ActiveRow() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  void ErrorRaised(const QString& message);
  void ActiveRowChanged(int row);

 private:
  class TLink;
  friend class TLink;

  bool Bound() const;
  // Binds the link's data set when it is open (resetting the model), or unbinds.
  void Rebind();
  // The data set's record count read anew: rows past it leave, rows added at the end join
  // while every record was exposed, and every exposed row is reported changed.
  void FollowChanges();
  void OnDataEvent(platform::TDataEvent event, platform::TField* field);
  // The data set's position (1-based) of model row row; 0 for a row that is gone (shift_).
  int PositionOf(int row) const;
  // Reads the read block holding row (a single row while shift_ is set) into the cache;
  // null when it cannot be read now.
  const TCachedRow* ReadRow(int row) const;
  TCachedRow ReadActive() const;
  // Puts the data set on row's record (its bookmark when held); raises when it is not there.
  void MoveTo(int row);
  // Runs change with the data set's controls disabled; false and the error recorded when the
  // data set raises (an edit or insert in progress is cancelled first).
  bool Change(const std::function<void()>& change);
  void Fail(const QString& message) const;

  std::unique_ptr<TLink> link_;
  platform::TDataSet* data_set_ = nullptr;
  std::vector<platform::TField*> columns_;
  int total_ = 0;
  int fetched_ = 0;
  int fetch_block_ = 256;
  int read_block_ = 64;
  mutable int busy_ = 0;
  // A row or reset change is being announced: the views' handlers run inside it, and a fetch
  // they ask for then would nest one change in another, so none is offered (canFetchMore).
  bool changing_ = false;
  struct TShift {
    int From = -1;  // first row affected; -1: none in progress
    int Delta = 0;  // +1: a record was inserted at From; -1: the record at From was removed
  } shift_;
  mutable TRowCache cache_{1024};
  mutable long long records_read_ = 0;
  mutable QString last_error_;
};

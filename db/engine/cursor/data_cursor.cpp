// TDataCursor: options, open, close and clone (see the header). A clone is opened with the
// options and then given the original's view step by step through its own operations (fields,
// index, range, filters, position), so it is built and checked as any cursor would be.
#include "db/engine/cursor/data_cursor.h"

#include <memory>

#include "db/engine/cursor/cursor_environment.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/index_rebuild.h"
#include "db/errors/engine_error.h"
#include "db/expressions/evaluate.h"
#include "db/expressions/exp_token_stack.h"
#include "db/storage/blob/blob_file.h"

TDataCursor::TDataCursor(TDataDirectory& directory) : directory_(directory) {}

TDataCursor::~TDataCursor() {
  if (Opened()) {
    try {
      CloseCursor();
    } catch (const EVUZODEEngineError&) {
      // A destructor has nobody to report to; the table's own close released its locks.
    }
  }
  ReleaseOwnedTrees();
}

void TDataCursor::Raise(uint16_t code, std::string_view field, std::string_view detail) const {
  RaiseEngineError(code, {}, {}, directory_.ErrorDatabaseText(), table_name_, field, {}, detail);
}

void TDataCursor::CheckCode(uint16_t code, std::string_view text) const {
  if (code != 0) Raise(code, {}, text);
}

void TDataCursor::CheckFieldCode(uint16_t code, std::string_view field) const {
  if (code != 0) Raise(code, field);
}

void TDataCursor::RequireClosed() const {
  if (Opened()) Raise(VUZODE_TABLEOPEN);
}

void TDataCursor::RequireTable() {
  if (!Opened()) Raise(VUZODE_NOCURRREC);
  if (remote_open_) RaiseNotRemote();
  MaterializePendingRows();
}

void TDataCursor::SetTableName(std::string_view name) {
  RequireClosed();
  table_name_ = std::string(name.substr(0, 255));
}
void TDataCursor::SetExclusive(bool value) {
  RequireClosed();
  exclusive_ = value;
}
void TDataCursor::SetReadOnly(bool value) {
  RequireClosed();
  read_only_ = value;
}
void TDataCursor::SetInMemory(bool value) {
  RequireClosed();
  in_memory_ = value;
}
void TDataCursor::SetSharesExclusiveTable(bool value) {
  RequireClosed();
  shares_exclusive_ = value;
}
void TDataCursor::SetResultCursor(bool value) {
  RequireClosed();
  result_cursor_ = value;
}
void TDataCursor::SetLiveResult(bool value) {
  RequireClosed();
  live_result_ = value;
}
void TDataCursor::SetTemporary(bool value) {
  RequireClosed();
  temporary_ = value;
}

void TDataCursor::RequirePassword(const std::string& password) {
  TDataSession& session = directory_.Session();
  while (!session.HasPassword(password)) {
    if (!password_callback_ || !password_callback_(*this)) Raise(VUZODE_NOTSUFFTABLERIGHTS);
  }
}

void TDataCursor::LoadFields() {
  TDataFile& data = table_->DataFile();
  fields_ = data.Descriptors();
  record_size_ = data.RecordSize();
  has_validity_checks_ = has_defaults_ = has_auto_increment_ = false;
  for (const FieldDescriptor& f : fields_) {
    if (f.Required || !f.MinValue.empty() || !f.MaxValue.empty()) has_validity_checks_ = true;
    if (!f.DefaultValue.empty()) has_defaults_ = true;
    if (f.IsAutoIncrement()) has_auto_increment_ = true;
  }
}

void TDataCursor::OpenCursor() {
  if (Opened()) return;
  if (SessionRemote()) return RemoteOpenCursor();
  TOpenTableOptions options;
  options.Kind = Kind();
  options.Exclusive = exclusive_;
  options.Temporary = temporary_;
  options.ResultCursor = result_cursor_;
  options.LiveResult = live_result_;
  options.Sharing = shares_exclusive_;
  int result = 0;
  TDataTable* table = directory_.OpenTable(table_name_, options, result);
  if (result < 0) Raise(static_cast<uint16_t>(-result));
  table_ = table;
  try {
    if (table_->ReadOnly()) read_only_ = true;
    files_read_only_ = table_->ReadOnlyAttribute();
    // The only cursor of a table outside a transaction takes the read lock once, which
    // rereads the headers when another session changed the files since they were cached.
    if (table_->OpenCount() == 1 && (!table_->InTransaction() || !table_->WrittenSinceOpened())) {
      table_->BeginRead();
      table_->EndRead();
    }
    if (table_->DataFile().Encrypted()) RequirePassword(table_->DataFile().TablePassword());
    LoadFields();
    if (table_->IndexRebuilt()) {
      // Written at once, also inside a transaction: the rebuilt index is the file's content, not
      // a change of the transaction, and a rollback that discarded it would leave the recreated
      // file empty for good. The files were opened just now, so nothing else is dirty. Only a
      // written index counts as rebuilt; until then closing the files removes it again.
      // Under the write lock, so no other process reads or rebuilds the index meanwhile.
      table_->BeginWrite();
      try {
        RebuildIndexes(*table_);
        table_->FlushBuffers();
      } catch (...) {
        table_->EndWrite();
        throw;
      }
      table_->EndWrite();
      table_->ClearIndexRebuilt();
    }
    stored_size_ = record_size_;
    record_buffer_.assign(record_size_, 0);
    read_depth_ = 0;
    snapshot_taken_ = false;
    ClearPosition();
    // The first reads, once more under the read lock when another session's change met by a
    // cache miss meanwhile stopped them.
    TMissLockScope missLock(*this);
    auto firstReads = [&] {
      LoadIndex(live_result_ ? kRecordOrder : 0);
      RebuildView();
      TakeSnapshot();
      GoFirst();
    };
    Restartable(firstReads, firstReads);
    if (!(bof_ && eof_)) {
      bof_ = true;
      logical_ = 0;
    }
  } catch (...) {
    TDataTable* opened = table_;
    table_ = nullptr;
    fields_.clear();
    try {
      directory_.CloseTable(opened, false, result_cursor_ == live_result_);
    } catch (const EVUZODEEngineError&) {
      // The open's own error is the one to report.
    }
    throw;
  }
}

void TDataCursor::CloseCursor(bool discard) {
  if (!Opened()) return;
  if (remote_open_) return RemoteCloseCursor();
  // A temporary table goes away with the cursor: rows it never took need not reach it.
  if (pending_ && temporary_) DropPendingRows();
  MaterializePendingRows();
  TDataTable* table = table_;
  FreeAllBlobs(true);
  ForgetBlobSaves();
  filters_.clear();
  text_parameters_loaded_ = false;
  std::exception_ptr failure;
  try {
    // The record this cursor held for an edit; the table may stay open for other cursors.
    if (locked_record_ != 0) UnlockCurrentRecord(locked_record_);
  } catch (...) {
    failure = std::current_exception();
  }
  locked_record_ = 0;
  record_changed_mark_ = false;
  try {
    if (text_parameters_set_ && !table->ReadOnly()) {
      WriteTextIndexParameters(table->IndexFile(), text_parameters_);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  text_parameters_set_ = false;
  table_ = nullptr;
  evaluator_.reset();
  environment_.reset();
  computed_trees_.clear();
  ReleaseOwnedTrees();
  fields_.clear();
  record_size_ = stored_size_ = 0;
  record_buffer_.clear();
  visible_.SetSize(0);
  ClearPosition();
  // Nothing of the view outlives the close: a reopened cursor starts without a range.
  range_active_ = false;
  range_first_ = 1;
  range_last_ = 0;
  view_flag_ = view_built_ = false;
  filtered_count_ = 0;
  moved_past_gone_ = 0;
  read_depth_ = 0;
  snapshot_taken_ = false;
  view_stale_ = false;
  try {
    const int result = directory_.CloseTable(table, discard, result_cursor_ == live_result_);
    if (result < 0 && !failure) Raise(static_cast<uint16_t>(-result));
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
  if (SessionRemote()) RaiseNotRemote();
  MaterializePendingRows();
  auto clone = std::make_unique<TDataCursor>(directory_);
  clone->table_name_ = table_name_;
  clone->exclusive_ = exclusive_;
  clone->shares_exclusive_ = exclusive_;
  clone->read_only_ = read_only_;
  clone->in_memory_ = in_memory_;
  clone->result_cursor_ = result_cursor_;
  clone->live_result_ = live_result_;
  clone->temporary_ = temporary_;
  clone->password_callback_ = password_callback_;
  clone->OpenCursor();
  if (Opened()) CopyViewTo(*clone);
  return clone;
}

void TDataCursor::CopyViewTo(TDataCursor& clone) {
  // Fields of its own: computed ones, or fewer than the table's.
  if (!computed_trees_.empty() || fields_.size() != table_->DataFile().FieldCount()) {
    std::vector<TExpToken*> trees(computed_trees_.size(), nullptr);
    try {
      for (size_t i = 0; i < trees.size(); ++i) {
        if (computed_trees_[i] != nullptr) {
          trees[i] = CopyExpressionTree(*computed_trees_[i], nullptr, nullptr);
        }
      }
      clone.SetFieldDescriptors(fields_, trees);
    } catch (...) {
      for (TExpToken*& tree : trees) ReleaseExpTree(GlobalExpTokenStack(), tree);
      throw;
    }
    clone.owned_trees_ = std::move(trees);
  }
  if (clone.index_no_ != index_no_ || clone.record_order_ != record_order_) {
    clone.SetIndexNumber(index_no_);
  }
  if (range_active_ && !record_order_) {
    // The stored keys are complete already: taken whole, cut after all their fields.
    clone.SetRange(true, range_start_.data(), 0, range_end_.data(), 0);
  }
  std::vector<TFilter*> copies;
  for (const auto& f : filters_) {
    TFilterOptions options;
    options.CallbackOwner = f->CallbackOwner;
    options.AfterOthers = f->AfterOthers;
    options.Estimate = f->EstimateFlag;
    options.Threshold = f->ThresholdFlag;
    options.OwnsExpression = true;
    if (f->CallbackKind) {
      options.Callback = f->Callback;
      copies.push_back(clone.AddFilter(options));
      continue;
    }
    TExpToken* tree = CopyExpressionTree(*f->Expression, this, &clone);
    try {
      copies.push_back(clone.AddFilter(options, tree));
    } catch (...) {
      ReleaseExpTree(GlobalExpTokenStack(), tree);
      throw;
    }
  }
  bool anyActive = false;
  for (size_t i = 0; i < copies.size(); ++i) {
    copies[i]->Active = filters_[i]->Active;
    anyActive = anyActive || copies[i]->Active;
  }
  if (anyActive) clone.ChangeView(true);
  if (!bof_ && !eof_) {
    clone.CheckCode(clone.SetToCursor(*this));
  } else if (eof_ && !bof_) {
    clone.SetToEnd();
  } else {
    clone.SetToBegin();
  }
}

void TDataCursor::ReleaseOwnedTrees() {
  for (TExpToken*& tree : owned_trees_) ReleaseExpTree(GlobalExpTokenStack(), tree);
  owned_trees_.clear();
}

void TDataCursor::FlushBuffers() {
  if (!Opened()) return;
  // The server writes a remote session's changes through itself.
  if (remote_open_) return;
  MaterializePendingRows();
  table_->FlushBuffers();
}

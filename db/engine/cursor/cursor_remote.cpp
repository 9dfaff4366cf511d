// TDataCursor in a remote session: every operation is one request (or a read from the kept
// read-ahead reply) of the server cursor TRemoteCursor, which holds the one read-ahead
// implementation and its kept-reply invariant. No file is opened here; the fields, record size
// and index come from the server's replies, and the position fields (bof_, eof_,
// current_record_, logical_) follow each reply (FollowRemote).
//
// Invariant: the local filter list mirrors the server's, one TFilter per server filter, in the
// same order, with the server's handle in RemoteHandle and the client's prepared tree kept for
// the caller; activation flags change only after the server accepted the change.
#include <algorithm>
#include <cstring>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/cursor/remote_record.h"
#include "db/engine/filter/filter_order.h"
#include "db/engine/filter/filter_parse.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_items.h"
#include "db/engine/session/data_directory.h"
#include "db/engine/session/data_session.h"
#include "db/engine/table/restructure.h"
#include "db/errors/engine_error.h"
#include "db/expressions/exp_token_stack.h"
#include "db/expressions/exp_tree_stream.h"

bool TDataCursor::SessionRemote() const {
  return directory_.Session().Remote();
}

// The server cursor is made and given its callbacks only on the first call; every later call
// reuses it, yet each call still passes the directory's current remote handle to Create.
TRemoteCursor& TDataCursor::ServerCursor() {
  if (!remote_) {
    remote_ = std::make_unique<TRemoteCursor>(directory_.Session().RemoteClient());
    InstallServerCallbacks();
  }
  remote_->Create(directory_.RemoteHandle());
  return *remote_;
}

void TDataCursor::InstallServerCallbacks() {
  TRemoteCursor::TCallbacks& callbacks = remote_->Callbacks();
  // With no password callback set, the server is answered false; otherwise it gets whatever the
  // caller's callback returns for this cursor.
  callbacks.Password = [this] { return password_callback_ && password_callback_(*this); };
  // The server names the callback filter it evaluates; without a name the first one answers.
  callbacks.Filter = [this](uint32_t handle, std::span<const uint8_t> record, uint32_t n) {
    // Expression filters are skipped. A handle of 0 matches the first callback filter in list
    // order, and any other handle matches only the filter whose RemoteHandle equals it.
    for (const auto& filter : filters_) {
      if (!filter->CallbackKind || (handle != 0 && filter->RemoteHandle != handle)) continue;
      // A record whose length differs from this cursor's record size raises before the filter's
      // callback is given it.
      if (record.size() != record_size_) Raise(VUZODE_UNCOMPRESS);
      return filter->Callback(*this, record.data(), n);
    }
    // No callback filter matched the handle, so the server is told the record fails.
    return false;
  };
}

void TDataCursor::SetReadAhead(uint32_t count) {
  // Before the server cursor exists the count is not kept anywhere, so it has no effect.
  if (remote_) remote_->SetReadAhead(count);
}

void TDataCursor::SetSuppressAutoInc(bool value) {
  // The value is stored in every case but reaches the server only while a remote cursor is open.
  if (remote_open_) remote_->SuppressAutoInc(value);
  suppress_auto_inc_ = value;
}

void TDataCursor::RemoteIndexChange(const IndexDescriptor* added, std::string_view deleted,
                                    bool removeSlot, const std::function<bool(int)>& progress) {
  // A read-only cursor is refused before any request is sent.
  if (read_only_) Raise(VUZODE_OSEACCES);
  // The server tells its progress building the index; it builds to the end whatever the
  // answer, as a local build does.
  remote_->Callbacks().Progress = [&progress](uint8_t, int percent) {
    if (progress) progress(percent);
  };
  uint8_t chosen = 0;
  try {
    // A non-null added means add; otherwise the index named by deleted is removed. Either way the
    // server answers with the index number now in use.
    chosen =
        added != nullptr ? remote_->AddIndex(*added) : remote_->DeleteIndex(deleted, removeSlot);
  } catch (...) {
    remote_->Callbacks().Progress = nullptr;
    throw;
  }
  remote_->Callbacks().Progress = nullptr;
  index_no_ = chosen;
  // The server's answer of kRecordOrder means record order, which has no key, so the key length is
  // 0.
  record_order_ = chosen == kRecordOrder;
  key_length_ = record_order_ ? 0 : remote_->KeyLength();
  // The server answers with a number only, so the name is cleared, and the index change ends any
  // range.
  index_name_.clear();
  range_active_ = false;
  FollowRemote();
}

void TDataCursor::RaiseNotRemote() const {
  Raise(VUZODE_REMOTEINVREQUEST, {}, "the operation is not available in a remote session");
}

void TDataCursor::FollowRemote() {
  const TRemotePosition& position = remote_->Position();
  bof_ = position.Bof;
  eof_ = position.Eof;
  current_record_ = position.Current;
  logical_ = position.Logical;
}

void TDataCursor::RemoteOpenCursor() {
  TRemoteCursor& server = ServerCursor();
  // ServerCursor runs first so that remote_ and its callbacks exist before Open.
  server.Open(directory_.RemoteHandle(), table_name_, exclusive_, read_only_, in_memory_);
  FollowRemoteOpen();
}

void TDataCursor::AdoptRemoteResult(std::unique_ptr<TRemoteCursor> opened,
                                    std::shared_ptr<void> owner) {
  // An open cursor must not have its server cursor replaced.
  RequireClosed();
  remote_ = std::move(opened);
  remote_owner_ = std::move(owner);
  InstallServerCallbacks();
  // Marking the cursor as a result cursor keeps ThresholdFlag false on every filter added later.
  result_cursor_ = true;
  FollowRemoteOpen();
}

void TDataCursor::FollowRemoteOpen() {
  TRemoteCursor& server = *remote_;
  const TRemoteCursor::TOpened& opened = server.Table();
  // It is set before the try because any failure below goes through RemoteCloseCursor, which
  // clears it and every field set here and then closes the server cursor.
  remote_open_ = true;
  try {
    // The reply can only make the cursor read-only; a read-only setting made by the caller is
    // never undone here.
    if (opened.ReadOnly) read_only_ = true;
    files_read_only_ = opened.ReadOnlyAttribute;
    fields_ = opened.Fields;
    // A remote record has no computed fields appended, so the stored size equals the record size.
    record_size_ = stored_size_ = opened.Header.RecordSize;
    has_validity_checks_ = has_defaults_ = has_auto_increment_ = false;
    // These flags are derived from the server's descriptors by the same rules LoadFields applies
    // to a local table.
    for (const FieldDescriptor& f : fields_) {
      if (f.Required || !f.MinValue.empty() || !f.MaxValue.empty()) has_validity_checks_ = true;
      if (!f.DefaultValue.empty()) has_defaults_ = true;
      if (f.IsAutoIncrement()) has_auto_increment_ = true;
    }
    index_no_ = opened.IndexNumber;
    record_order_ = index_no_ == kRecordOrder;
    key_length_ = record_order_ ? 0 : server.KeyLength();
    index_name_.clear();
    range_active_ = false;
    record_buffer_.assign(record_size_, 0);
    // The position (and the record count) of the new cursor: before the first record.
    server.SetToBegin();
    FollowRemote();
  } catch (...) {
    RemoteCloseCursor();
    throw;
  }
}

void TDataCursor::RemoteCloseCursor() {
  remote_open_ = false;
  open_blobs_.clear();
  filters_.clear();
  fields_.clear();
  record_size_ = stored_size_ = 0;
  record_buffer_.clear();
  locked_record_ = 0;
  record_changed_mark_ = false;
  range_active_ = false;
  bof_ = eof_ = true;
  current_record_ = 0;
  logical_ = 0;
  // The owner goes after the cursor, even when closing it fails.
  std::shared_ptr<void> owner = std::move(remote_owner_);
  remote_->Close();
}

void TDataCursor::RemoteSetIndex(bool byNumber, int number, std::string_view name) {
  // The server answers with the index number it actually chose, and that number is used in place
  // of the requested one.
  const uint8_t chosen = byNumber ? remote_->SetIndexNumber(number) : remote_->SetIndexName(name);
  index_no_ = chosen;
  record_order_ = chosen == kRecordOrder;
  key_length_ = record_order_ ? 0 : remote_->KeyLength();
  // A name is kept only when the index was chosen by name.
  index_name_ = byNumber ? std::string() : std::string(name);
  range_active_ = false;
  FollowRemote();
}

uint16_t TDataCursor::RemoteRead(int direction, uint8_t* buffer, bool lock) {
  // A null buffer reads into the cursor's own record buffer; either way exactly record_size_ bytes
  // are given to the server.
  const std::span<uint8_t> out(buffer != nullptr ? buffer : record_buffer_.data(), record_size_);
  uint16_t code = 0;
  // The sign of direction chooses the request: positive reads the next record, negative the prior
  // one, and zero the current one.
  if (direction > 0) {
    code = remote_->GetNext(out);
  } else if (direction < 0) {
    code = remote_->GetPrior(out);
  } else {
    // A locking read sends the record as the caller read it, for the server to compare.
    if (lock && buffer == nullptr) std::memcpy(out.data(), record_buffer_.data(), record_size_);
    code = remote_->GetCurrent(out, lock);
  }
  FollowRemote();
  // The lock is remembered only when the read succeeded, the session's lock protocol is 0 and the
  // cursor is not exclusive; otherwise locked_record_ keeps its old value.
  if (lock && code == 0 && directory_.Session().LockProtocol() == 0 && !exclusive_) {
    locked_record_ = current_record_;
  }
  return code;
}

bool TDataCursor::RemoteFindKey(const uint8_t* keyOrRecord, bool keyGiven, uint8_t* output,
                                uint16_t partialLength, bool nearest, uint16_t fieldCount) {
  // A given key is key_length_ bytes long and a record is record_size_ bytes. In record order
  // key_length_ is 0, so a given key becomes an empty probe.
  const std::span<const uint8_t> probe(keyOrRecord, keyGiven ? key_length_ : record_size_);
  // With no output buffer an empty span is sent, so no record bytes come back.
  const std::span<uint8_t> out(output, output != nullptr ? record_size_ : 0);
  const bool found = remote_->Find(probe, keyGiven, fieldCount, nearest, partialLength, out);
  FollowRemote();
  return found;
}

void TDataCursor::RemoteSetRange(bool keysGiven, const uint8_t* start, uint16_t startFields,
                                 const uint8_t* end, uint16_t endFields) {
  // A null start or end is sent as an empty span, which leaves that side of the range open.
  const size_t size = keysGiven ? key_length_ : record_size_;
  remote_->SetRange(keysGiven, {start, start != nullptr ? size : 0}, startFields,
                    {end, end != nullptr ? size : 0}, endFields);
  range_active_ = true;
  FollowRemote();
}

// kind: 0 append, 1 modify, 2 delete.
void TDataCursor::RemoteChange(int kind, const uint8_t* record, bool unlock, bool reposition) {
  if (read_only_) Raise(VUZODE_OSEACCES);
  if (record == nullptr) {
    // A delete without the caller's record deletes the current record as it is now.
    CheckCode(RemoteRead(0, nullptr, false));
    record = record_buffer_.data();
  }
  TRemoteRecord sent;
  // RemoteImage may raise on a changed value of another record, and it does so before any change
  // request goes out.
  RemoteImage(record, sent);
  if (kind == 0) {
    remote_->Append(sent.Image, reposition, sent.Blobs);
  } else if (kind == 1) {
    remote_->Modify(sent.Image, unlock, reposition, sent.Blobs);
    // Only a modify sent with unlock forgets the lock; a delete always forgets it.
    if (unlock) locked_record_ = 0;
  } else {
    remote_->Delete(sent.Image, reposition);
    locked_record_ = 0;
  }
  // A delete sends no BLOB bytes, so no value is marked as sent.
  if (kind != 2) RemoteBlobsSent(sent);
  record_changed_mark_ = false;
  FollowRemote();
}

TFilter* TDataCursor::RemoteAddFilter(std::string_view text, const TFilterOptions& options) {
  // The limit is checked before the text is parsed or anything is sent to the server.
  if (filters_.size() >= kMaxFilters) Raise(VUZODE_INTERNALLIMIT);
  auto filter = std::make_unique<TFilter>();
  {
    TFilterTextContext context;
    context.Fields = &fields_;
    context.Source = this;
    context.SortId = static_cast<uint16_t>(remote_->Table().Header.SortId);
    context.LanguageId = static_cast<uint16_t>(remote_->Table().Header.LanguageId);
    context.Database = directory_.ErrorDatabaseText();
    context.Table = table_name_;
    filter->Expression = PrepareFilterText(text, options, context);
    filter->OwnsExpression = true;
  }
  std::vector<uint8_t> tree;
  const int64_t version = directory_.Session().RemoteSettings().ServerVersion;
  // The tree is written in the format of the server's reported version.
  SerializeTree(filter->Expression, static_cast<int32_t>(version), tree);
  filter->Cursor = this;
  filter->CallbackOwner = options.CallbackOwner;
  filter->AfterOthers = options.AfterOthers;
  filter->EstimateFlag = options.Estimate;
  // A threshold applies only to a live result that is not itself a result cursor.
  filter->ThresholdFlag = options.Threshold && live_result_ && !result_cursor_;
  // The server's servability is copied both to the filter and to its expression tree.
  const auto [handle, servability] = remote_->AddExpressionFilter(
      tree, filter->AfterOthers, filter->ThresholdFlag, filter->EstimateFlag);
  filter->RemoteHandle = handle;
  filter->Servability = servability;
  filter->Expression->Servability = servability;
  return PlaceFilter(filters_, std::move(filter));
}

TFilter* TDataCursor::RemoteAddCallbackFilter(std::unique_ptr<TFilter> filter,
                                              const TFilterOptions& options) {
  filter->Cursor = this;
  filter->CallbackOwner = options.CallbackOwner;
  filter->AfterOthers = options.AfterOthers;
  filter->EstimateFlag = options.Estimate;
  filter->ThresholdFlag = options.Threshold && live_result_ && !result_cursor_;
  filter->RemoteHandle =
      remote_->AddCallbackFilter(filter->AfterOthers, filter->ThresholdFlag, filter->EstimateFlag);
  // A callback filter is evaluated through the Filter callback, so it carries no servability of
  // its own.
  filter->Servability = 0;
  return PlaceFilter(filters_, std::move(filter));
}

void TDataCursor::RemoteFilterRequest(uint16_t code, TFilter* filter) {
  if (filter != nullptr) FindFilter(filter);
  // A null filter sends handle 0, which makes the request apply to all filters.
  remote_->FilterRequest(code, filter != nullptr ? filter->RemoteHandle : 0);
  FollowRemote();
  // The local list changes only after the server accepted the request. Dropping with a null filter
  // empties the whole list.
  if (code == REQUEST_DROPFILTER) {
    std::erase_if(filters_, [filter](const std::unique_ptr<TFilter>& f) {
      return filter == nullptr || f.get() == filter;
    });
    return;
  }
  for (const auto& f : filters_) {
    // Any code other than drop or activate deactivates. For example, a null filter with
    // REQUEST_ACTIVATEFILTER sets Active on every filter.
    if (filter == nullptr || f.get() == filter) f->Active = code == REQUEST_ACTIVATEFILTER;
  }
}

void TDataCursor::RemoteTableRequest(uint16_t code, std::string_view newName) {
  TRemoteCursor& server = ServerCursor();
  // Any code other than REQUEST_DELETETABLE is sent as a rename to newName.
  if (code == REQUEST_DELETETABLE) {
    server.DeleteTable(table_name_, in_memory_);
  } else {
    server.RenameTable(table_name_, in_memory_, newName);
  }
}

TRestructureWork TDataCursor::RemoteRestructure(const TTableDefinition& definition, bool noBackup,
                                                const TRestructureCallbacks& callbacks) {
  TRemoteCursor& server = ServerCursor();
  TRemoteCursor::TCallbacks& hooks = server.Callbacks();
  // Both hooks capture callbacks by reference and are cleared on every path out of this method.
  hooks.Progress = [&callbacks](uint8_t, int percent) {
    if (callbacks.Progress) callbacks.Progress(percent);
  };
  // Without a data-loss callback nothing is given up: the first loss stops the work.
  hooks.DataLoss = [&callbacks](int kind, uint32_t, std::string& first, std::string&,
                                bool& stopAsking, bool& carryOn) {
    // carryOn starts as false, so a missing or silent callback stops the restructure at the first
    // loss.
    carryOn = false;
    if (callbacks.DataLoss) {
      callbacks.DataLoss(static_cast<TDataLossKind>(kind), first, stopAsking, carryOn);
    }
  };
  auto forget = [&hooks] {
    hooks.Progress = nullptr;
    hooks.DataLoss = nullptr;
  };
  uint8_t work = 0;
  try {
    work = server.RestructureTable(table_name_, in_memory_, WriteTableDefinition(definition),
                                   noBackup);
  } catch (...) {
    forget();
    throw;
  }
  forget();
  // The server's work code is passed through unchanged as a TRestructureWork.
  return static_cast<TRestructureWork>(work);
}

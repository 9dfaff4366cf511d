// TRemoteCursor: the cursor requests of a remote session (see the header).
#include "db/engine/remote/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

// With no server cursor (never created, or already freed by Close) there is nothing to free, and
// Close would return at once anyway.
TRemoteCursor::~TRemoteCursor() {
  if (handle_ == 0) return;
  // Close can throw an engine error while the session is going away, and a destructor must not let
  // it escape.
  try {
    Close();
  } catch (const EVUZODEEngineError&) {
    // The server frees the cursors of a session that ends; nobody is left to tell.
  }
}

TFrameWriter& TRemoteCursor::Begin(uint16_t code, bool withPosition) {
  // Marking no reply as kept makes the next GetNext or GetPrior see no walk in progress. It then
  // neither hands out stale entries nor collects an ahead reply, and asks afresh from position_.
  kept_code_ = 0xFFFF;
  kept_entries_ = 0;
  TFrameWriter& request = client_.BeginRequest(code);
  request.AddValue<int32_t>(handle_);
  if (withPosition) AddRequestPosition(request, position_);
  return request;
}

void TRemoteCursor::Send(bool sentAhead) {
  ++requests_;
  // A callback of ours may send requests of its own (another cursor's, which install their
  // handler in turn): the handler before ours comes back after the request.
  TRemoteClient::TCallbackHandler before = client_.CallbackHandler();
  // The handler captures this cursor, so it is installed only for the length of this exchange. The
  // previous handler is put back on both the normal and the throwing path.
  client_.SetCallbackHandler([this](uint8_t kind, TItemReader& message, TFrameWriter& response) {
    return AnswerCallback(kind, message, response);
  });
  try {
    if (sentAhead) {
      client_.CollectAhead();
    } else {
      client_.Transact();
    }
  } catch (...) {
    client_.SetCallbackHandler(std::move(before));
    throw;
  }
  client_.SetCallbackHandler(std::move(before));
  // CheckReply runs after the restore, so a server error raised here leaves the client's handler
  // as it was before this request.
  client_.CheckReply();
}

bool TRemoteCursor::AnswerCallback(uint8_t kind, TItemReader& message, TFrameWriter& response) {
  // Each answered kind writes into response and returns true. The progress kinds write nothing and
  // return false.
  if (kind == kCursorCallbackPassword) {
    response.AddBool(callbacks_.Password ? callbacks_.Password() : false);
    return true;
  }
  if (kind == kCursorCallbackFilter) {
    const std::span<const uint8_t> record = message.NextItem();
    const uint32_t recordNumber = message.ReadValue<uint32_t>();
    // The filter handle is optional in the message. A message that ends after the record number
    // reports filter 0.
    const uint32_t filter = message.AtEnd() ? 0 : message.ReadValue<uint32_t>();
    response.AddBool(callbacks_.Filter ? callbacks_.Filter(filter, record, recordNumber) : false);
    return true;
  }
  // Every kind from the index-progress code to the last-progress code inclusive is a progress
  // report.
  if (kind >= kCursorCallbackIndexProgress && kind <= kCursorCallbackLastProgress) {
    const int32_t percent = message.ReadValue<int32_t>();
    if (callbacks_.Progress) callbacks_.Progress(kind, percent);
    return false;
  }
  if (kind == kCursorCallbackDataLoss) {
    const int32_t lossKind = message.ReadValue<int32_t>();
    const uint32_t count = message.ReadValue<uint32_t>();
    std::string first = message.ReadText();
    std::string second = message.ReadText();
    bool stopAsking = false;
    bool carryOn = false;
    if (callbacks_.DataLoss) {
      // The callback may rewrite first and second, and whatever they then hold is echoed back.
      // Without a callback both flags go back false.
      callbacks_.DataLoss(lossKind, count, first, second, stopAsking, carryOn);
    }
    response.AddText(first);
    response.AddText(second);
    response.AddBool(stopAsking);
    response.AddBool(carryOn);
    return true;
  }
  // Any other kind is an engine error naming the server, so an unknown callback is never silently
  // answered.
  RaiseEngineError(VUZODE_REMOTECALLBACKERR, client_.ServerItem(), {}, {}, {}, {}, {},
                   "cursor callback " + std::to_string(kind) + " is not known");
}

void TRemoteCursor::ReadRecord(TItemReader& reply, std::span<uint8_t> buffer) {
  const std::span<const uint8_t> record = reply.NextItem();
  // The reply's record must be exactly the caller's buffer length, which is RecordSize() bytes for
  // reads. Any other length is reported as VUZODE_UNCOMPRESS, never truncated or padded.
  if (record.size() != buffer.size()) RaiseEngineError(VUZODE_UNCOMPRESS);
  std::copy(record.begin(), record.end(), buffer.begin());
}

uint16_t TRemoteCursor::ReadEntry(TItemReader& reply, std::span<uint8_t> buffer) {
  // An entry is its code, the position state (written into position_) and the record. This is why
  // position_ follows the last record handed out.
  const uint16_t code = reply.ReadValue<uint16_t>();
  ReadPositionState(reply, position_);
  ReadRecord(reply, buffer);
  return code;
}

void TRemoteCursor::Create(int32_t directoryHandle) {
  // BeginRequest is used directly because there is no handle yet for Begin to add.
  if (handle_ != 0) return;
  client_.BeginRequest(REQUEST_CREATECURSOR).AddValue<int32_t>(directoryHandle);
  Send();
  handle_ = client_.Reply().ReadValue<int32_t>();
}

void TRemoteCursor::ReadPositionAndKey(TItemReader& reply) {
  // The reply carries the position state, then an optional key length. When the length is absent,
  // key_length_ keeps its earlier value.
  position_ = ReadPositionState(reply);
  if (!reply.AtEnd()) key_length_ = reply.ReadValue<uint16_t>();
}

const TRemoteCursor::TOpened& TRemoteCursor::Open(int32_t directoryHandle, std::string_view table,
                                                  bool exclusive, bool readOnly, bool inMemory) {
  Create(directoryHandle);
  // Taken before the try: the cleanup needs this handle after handle_ has been zeroed.
  const int32_t handle = handle_;
  TFrameWriter& request = Begin(REQUEST_OPENCURSOR, false);
  request.AddText(table);
  request.AddBool(exclusive);
  request.AddBool(readOnly);
  request.AddBool(inMemory);
  try {
    Send();
    TItemReader& reply = client_.Reply();
    // Decoded into a local and moved into opened_ only after everything decoded. A failed open
    // therefore leaves Table() as it was.
    TOpened opened;
    opened.ReadOnly = reply.ReadBool();
    opened.ReadOnlyAttribute = reply.ReadBool();
    const std::span<const uint8_t> header = reply.NextItem();
    if (header.size() != kDataFileHeaderSize ||
        !DecodeDataFileHeader(header.data(), opened.Header)) {
      RaiseEngineError(VUZODE_UNCOMPRESS);
    }
    // One fixed-size descriptor item follows for each field the header counts. For example,
    // FieldCount 3 means three items of kFieldDescriptorSize bytes each.
    for (uint16_t i = 0; i < opened.Header.FieldCount; ++i) {
      const std::span<const uint8_t> block = reply.NextItem();
      FieldDescriptor field;
      if (block.size() != kFieldDescriptorSize || !DecodeFieldDescriptor(block.data(), field)) {
        RaiseEngineError(VUZODE_UNCOMPRESS);
      }
      opened.Fields.push_back(std::move(field));
    }
    opened.IndexNumber = reply.ReadValue<uint8_t>();
    // A reply without the key length leaves 0, the record-order value.
    key_length_ = reply.AtEnd() ? 0 : reply.ReadValue<uint16_t>();
    opened_ = std::move(opened);
  } catch (...) {
    // The server's cursor was created: free it so the failed open leaves nothing behind.
    client_.BeginRequest(REQUEST_FREECURSOR).AddValue<int32_t>(handle);
    // Zeroed before the free is sent, so if Send throws the destructor does not free this handle
    // again.
    handle_ = 0;
    try {
      Send();
    } catch (const EVUZODEEngineError&) {
      // The open's own error is the one to report.
    }
    // The original failure is rethrown whether or not the free succeeded.
    throw;
  }
  // Reset so the first positioning request after opening carries a default position, not one left
  // from an earlier table.
  position_ = TRemotePosition{};
  open_ = true;
  return opened_;
}

void TRemoteCursor::Close() {
  if (handle_ == 0) return;
  if (open_) {
    // Cleared before sending. If the close request throws, a later Close or the destructor goes
    // straight to the free.
    open_ = false;
    Begin(REQUEST_CLOSECURSOR, false);
    Send();
  }
  Begin(REQUEST_FREECURSOR, false);
  // Zeroed before sending, for the same reason: a failed free is not retried by the destructor.
  handle_ = 0;
  Send();
}

void TRemoteCursor::SetToBegin() {
  // No position is sent: the request itself names the new place, and the reply's state replaces
  // position_.
  Begin(REQUEST_SETTOBEGIN, false);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::SetToEnd() {
  Begin(REQUEST_SETTOEND, false);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

uint16_t TRemoteCursor::Step(uint16_t code, std::span<uint8_t> buffer) {
  // Served from the kept reply with no request at all. This happens only while the previous call
  // went the same way and no Begin ran since.
  if (kept_code_ == code && kept_entries_ > 0) {
    --kept_entries_;
    return ReadEntry(kept_reader_, buffer);
  }
  // The kept reply ran out with the walk still going the same way: the walk is a long one,
  // and the next entries were asked for ahead when this reply came, if they could be.
  const bool walking = kept_code_ == code;
  // WaitingAhead is false when another request of the session already received and dropped the
  // reply sent ahead.
  if (walking && client_.WaitingAhead(ahead_ticket_)) {
    Send(true);
  } else {
    // This covers a first reply, or a walk whose ahead reply was lost. It asks for read_ahead_
    // entries from position_, the last record handed out.
    Begin(code, true).AddValue<uint32_t>(read_ahead_);
    Send();
  }
  kept_ = client_.ReplyBytes();
  kept_reader_ = TItemReader(kept_);
  // Each entry is a code, the ten position items and the record.
  size_t items = 0;
  TItemReader last;  // at the last entry
  // With read_ahead_ 3 the reply holds 36 items, and last is taken at items 0, 12 and 24, ending
  // on the third entry. kept_entries_ becomes 2 because the first entry is handed out at once.
  for (TItemReader count(kept_); !count.AtEnd(); count.NextItem()) {
    if (items++ % 12 == 0) last = count;
  }
  // An empty reply, or one ending inside an entry, is malformed.
  if (items == 0 || items % 12 != 0) RaiseEngineError(VUZODE_UNCOMPRESS);
  kept_code_ = code;
  kept_entries_ = items / 12 - 1;
  // Only a walk past its first reply asks ahead, so one isolated GetNext sends one request.
  if (walking) AskAhead(code, last);
  return ReadEntry(kept_reader_, buffer);
}

void TRemoteCursor::AskAhead(uint16_t code, TItemReader last) {
  // Only a reply whose last entry is a record (the server stops at the first that is not):
  // the walk has not reached the end. A callback filter would have the server call back while
  // nobody reads.
  if (callbacks_.Filter) return;
  // A nonzero code on the last entry, such as VUZODE_EOF, means the server stopped at the walk's
  // end.
  if (last.ReadValue<uint16_t>() != 0) return;
  // This is the last kept entry's position, not position_, which is still the first entry's. The
  // entries asked for therefore follow on from the end of this reply.
  const TRemotePosition from = ReadPositionState(last);
  // Begin drops the kept reply: it is put back, since only this cursor's position matters.
  const size_t kept = kept_entries_;
  TFrameWriter& request = Begin(code, false);
  AddRequestPosition(request, from);
  request.AddValue<uint32_t>(read_ahead_);
  // The ticket is what Step later checks with WaitingAhead before collecting.
  ahead_ticket_ = client_.SendAhead();
  kept_code_ = code;
  kept_entries_ = kept;
}

uint16_t TRemoteCursor::GetNext(std::span<uint8_t> buffer) {
  return Step(REQUEST_GETNEXTRECORD, buffer);
}

uint16_t TRemoteCursor::GetPrior(std::span<uint8_t> buffer) {
  return Step(REQUEST_GETPRIORRECORD, buffer);
}

uint16_t TRemoteCursor::GetCurrent(std::span<uint8_t> buffer, bool lock) {
  TFrameWriter& request = Begin(REQUEST_GETCURRECORD, true);
  // The caller's buffer is sent with the request and then overwritten by the record in the reply.
  request.AddItem(buffer);
  request.AddBool(lock);
  Send();
  return ReadEntry(client_.Reply(), buffer);
}

uint8_t TRemoteCursor::SetIndexName(std::string_view name) {
  Begin(REQUEST_SETINDEXNAME, true).AddText(name);
  Send();
  // The reply holds the chosen index number, then the position state and the optional key length.
  // opened_ is updated so Table() names the index in use.
  const uint8_t number = client_.Reply().ReadValue<uint8_t>();
  ReadPositionAndKey(client_.Reply());
  opened_.IndexNumber = number;
  return number;
}

uint8_t TRemoteCursor::SetIndexNumber(int number) {
  // The name item is empty; the number after it chooses the index.
  TFrameWriter& request = Begin(REQUEST_SETINDEXNAME, true);
  request.AddText({});
  request.AddValue<int32_t>(number);
  Send();
  const uint8_t chosen = client_.Reply().ReadValue<uint8_t>();
  ReadPositionAndKey(client_.Reply());
  opened_.IndexNumber = chosen;
  return chosen;
}

void TRemoteCursor::SetToRecNo(uint32_t n) {
  Begin(REQUEST_SETTORECNO, false).AddValue<uint32_t>(n);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

bool TRemoteCursor::SetToBookmark(std::span<const uint8_t> bookmark, bool exact) {
  TFrameWriter& request = Begin(REQUEST_SETTOBOOKMARK, false);
  request.AddItem(bookmark);
  request.AddBool(exact);
  // The last flag is always sent false by this cursor.
  request.AddBool(false);
  Send();
  // The reply holds the on-record flag first, then the position state.
  const bool on = client_.Reply().ReadBool();
  position_ = ReadPositionState(client_.Reply());
  return on;
}

bool TRemoteCursor::Find(std::span<const uint8_t> keyOrRecord, bool keyGiven, uint16_t fieldCount,
                         bool nearest, uint16_t partialLength, std::span<uint8_t> output) {
  TFrameWriter& request = Begin(REQUEST_FIND, true);
  request.AddItem(keyOrRecord);
  request.AddValue<uint32_t>(fieldCount);
  request.AddBool(nearest);
  // The partial length travels as one byte, so larger values are clamped: 300 is sent as 255.
  request.AddValue<uint8_t>(static_cast<uint8_t>(std::min<uint16_t>(partialLength, 255)));
  // This tells the server whether to send the reached record back. output is read only then, and
  // must match the record's length exactly.
  request.AddBool(!output.empty());
  request.AddBool(keyGiven);
  Send();
  TItemReader& reply = client_.Reply();
  const bool found = reply.ReadBool();
  position_ = ReadPositionState(reply);
  if (!output.empty()) ReadRecord(reply, output);
  return found;
}

void TRemoteCursor::SetRange(bool keysGiven, std::span<const uint8_t> start, uint16_t startFields,
                             std::span<const uint8_t> end, uint16_t endFields) {
  TFrameWriter& request = Begin(REQUEST_SETRANGE, true);
  request.AddItem(start);
  request.AddValue<uint32_t>(startFields);
  request.AddItem(end);
  request.AddValue<uint32_t>(endFields);
  request.AddBool(keysGiven);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

uint16_t TRemoteCursor::SetToCursor(const TRemoteCursor& other) {
  TFrameWriter& request = Begin(REQUEST_SETTOCURSOR, true);
  // Sends the other cursor's handle and its client-side position. That position is its last
  // handed-out record, even while it still holds kept entries.
  request.AddValue<int32_t>(other.handle_);
  AddRequestPosition(request, other.position_);
  Send();
  const uint16_t code = client_.Reply().ReadValue<uint16_t>();
  position_ = ReadPositionState(client_.Reply());
  return code;
}

void TRemoteCursor::ResetRange() {
  Begin(REQUEST_RESETRANGE, true);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

std::vector<uint8_t> TRemoteCursor::OpenBlob(uint16_t field, std::span<uint8_t> record,
                                             uint8_t mode, bool tableDefinitions,
                                             bool releaseAfterPost) {
  // Values are opened without a position: the record names the value.
  TFrameWriter& request = client_.BeginRequest(REQUEST_OPENBLOB);
  // Begin is bypassed: no position is added, and a walk's kept reply survives (invariant 1).
  request.AddValue<int32_t>(handle_);
  request.AddValue<uint16_t>(field);
  request.AddItem(record);
  request.AddValue<uint8_t>(mode);
  request.AddBool(tableDefinitions);
  request.AddBool(releaseAfterPost);
  Send();
  TItemReader& reply = client_.Reply();
  // record is replaced in place by the server's version, so its length must equal the returned
  // record.
  ReadRecord(reply, record);
  std::vector<uint8_t> bytes;
  // The length and bytes are optional: an absent or zero length gives an empty vector. A bytes
  // item whose size differs from the announced length is malformed.
  if (!reply.AtEnd()) {
    const uint32_t length = reply.ReadValue<uint32_t>();
    if (length > 0) {
      const std::span<const uint8_t> item = reply.NextItem();
      if (item.size() != length) RaiseEngineError(VUZODE_UNCOMPRESS);
      bytes.assign(item.begin(), item.end());
    }
  }
  return bytes;
}

void TRemoteCursor::FreeBlob(uint16_t field, std::span<uint8_t> record, bool discard,
                             bool tableDefinitions) {
  // Like OpenBlob, this bypasses Begin, so the kept reply and position stay untouched.
  TFrameWriter& request = client_.BeginRequest(REQUEST_FREEBLOB);
  request.AddValue<int32_t>(handle_);
  request.AddValue<uint16_t>(field);
  request.AddItem(record);
  request.AddBool(discard);
  request.AddBool(tableDefinitions);
  Send();
  ReadRecord(client_.Reply(), record);
}

uint8_t TRemoteCursor::AddIndex(const IndexDescriptor& definition) {
  // Encoded into a zero-filled block of the fixed descriptor size; bytes the encoder leaves
  // untouched go as zeros.
  uint8_t block[kIndexDescriptorSize] = {};
  EncodeIndexDescriptor(definition, block);
  TFrameWriter& request = Begin(REQUEST_ADDSECONDARYINDEX, false);
  request.AddItem(block);
  // The trailing flag is always sent false by this cursor.
  request.AddBool(false);
  Send();
  const uint8_t number = client_.Reply().ReadValue<uint8_t>();
  ReadPositionAndKey(client_.Reply());
  return number;
}

uint8_t TRemoteCursor::DeleteIndex(std::string_view name, bool removeSlot) {
  TFrameWriter& request = Begin(REQUEST_DELETEINDEX, false);
  request.AddText(name);
  request.AddBool(removeSlot);
  Send();
  const uint8_t number = client_.Reply().ReadValue<uint8_t>();
  ReadPositionAndKey(client_.Reply());
  return number;
}

void TRemoteCursor::Cancel() {
  // No reply payload is read, but Begin still drops any kept reply.
  Begin(REQUEST_CANCELRECORD, false);
  Send();
}

void TRemoteCursor::SuppressAutoInc(bool value) {
  Begin(REQUEST_SUPPRESSAUTOINC, false).AddBool(value);
  Send();
}

void TRemoteCursor::UnlockRecord(uint32_t n) {
  Begin(REQUEST_WRITEUNLOCKRECORD, true).AddValue<uint32_t>(n);
  Send();
}

void TRemoteCursor::EmptyTable() {
  Begin(REQUEST_EMPTYTABLE, false);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

std::pair<uint32_t, uint8_t> TRemoteCursor::AddExpressionFilter(std::span<const uint8_t> tree,
                                                                bool afterOthers, bool threshold,
                                                                bool estimate) {
  TFrameWriter& request = Begin(REQUEST_ADDEXPRFILTER, false);
  // The tree's byte length goes ahead of the tree item, and a constant true flag follows it.
  request.AddValue<uint32_t>(static_cast<uint32_t>(tree.size()));
  request.AddItem(tree);
  request.AddBool(true);
  request.AddBool(afterOthers);
  request.AddBool(threshold);
  request.AddBool(estimate);
  Send();
  // The reply holds the filter handle, then its servability byte.
  const uint32_t handle = client_.Reply().ReadValue<uint32_t>();
  const uint8_t servability = client_.Reply().ReadValue<uint8_t>();
  return {handle, servability};
}

uint32_t TRemoteCursor::AddCallbackFilter(bool afterOthers, bool threshold, bool estimate) {
  TFrameWriter& request = Begin(REQUEST_ADDCALLBACKFILTER, false);
  request.AddBool(afterOthers);
  request.AddBool(threshold);
  request.AddBool(estimate);
  Send();
  return client_.Reply().ReadValue<uint32_t>();
}

void TRemoteCursor::FilterRequest(uint16_t code, uint32_t filter) {
  // One entry point for the filter requests that take a handle. code picks the request, and the
  // position goes out and comes back as for positioning.
  Begin(code, true).AddValue<uint32_t>(filter);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::DeleteTable(std::string_view table, bool inMemory) {
  // Begin still adds handle_; the table itself is named in the request.
  TFrameWriter& request = Begin(REQUEST_DELETETABLE, false);
  request.AddText(table);
  request.AddBool(inMemory);
  Send();
}

void TRemoteCursor::RenameTable(std::string_view table, bool inMemory, std::string_view newName) {
  TFrameWriter& request = Begin(REQUEST_RENAMETABLE, false);
  request.AddText(table);
  request.AddBool(inMemory);
  request.AddText(newName);
  Send();
}

TDataFileHeader TRemoteCursor::GetDataHeader(std::string_view table, bool inMemory) {
  TFrameWriter& request = Begin(REQUEST_GETDATAHEADER, false);
  request.AddText(table);
  request.AddBool(inMemory);
  Send();
  const std::span<const uint8_t> bytes = client_.Reply().NextItem();
  TDataFileHeader header;
  // A header item of the wrong size, or one that fails to decode, is malformed.
  if (bytes.size() != kDataFileHeaderSize || !DecodeDataFileHeader(bytes.data(), header)) {
    RaiseEngineError(VUZODE_UNCOMPRESS);
  }
  return header;
}

void TRemoteCursor::SendDefinition(uint16_t code, std::string_view table, bool inMemory,
                                   std::span<const uint8_t> definition, bool flag) {
  TFrameWriter& request = Begin(code, false);
  request.AddText(table);
  request.AddBool(inMemory);
  request.AddItem(definition);
  request.AddBool(flag);
  Send();
}

void TRemoteCursor::CreateTable(std::string_view table, bool inMemory,
                                std::span<const uint8_t> definition, bool overwrite) {
  // overwrite travels as the request's trailing flag.
  SendDefinition(REQUEST_CREATETABLE, table, inMemory, definition, overwrite);
}

uint8_t TRemoteCursor::RestructureTable(std::string_view table, bool inMemory,
                                        std::span<const uint8_t> definition, bool noBackup) {
  SendDefinition(REQUEST_RESTRUCTURETABLE, table, inMemory, definition, noBackup);
  // A restructure reply carries one byte after the check; creating a table reads nothing.
  return client_.Reply().ReadValue<uint8_t>();
}

void TRemoteCursor::Refresh() {
  Begin(REQUEST_REFRESH, true);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

namespace {

// The BLOB data of an append or modify: the count, then handle, release-after-post flag,
// length and (when not empty) the bytes of each value.
void AddBlobData(TFrameWriter& request, std::span<const TRemoteBlobValue> blobs) {
  request.AddValue<uint32_t>(static_cast<uint32_t>(blobs.size()));
  for (const TRemoteBlobValue& blob : blobs) {
    request.AddValue<int32_t>(blob.Handle);
    request.AddBool(blob.ReleaseAfterPost);
    request.AddValue<uint32_t>(static_cast<uint32_t>(blob.Bytes.size()));
    // A value with no bytes sends only its zero length, without an item.
    if (!blob.Bytes.empty()) request.AddItem(blob.Bytes);
  }
}

}  // namespace

void TRemoteCursor::Append(std::span<const uint8_t> record, bool reposition,
                           std::span<const TRemoteBlobValue> blobs) {
  TFrameWriter& request = Begin(REQUEST_APPENDRECORD, true);
  request.AddItem(record);
  request.AddBool(reposition);
  // The BLOB data follows the record and the reposition flag.
  AddBlobData(request, blobs);
  Send();
  // The reply's position replaces position_, so later requests carry wherever the server left the
  // cursor after appending.
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::Modify(std::span<const uint8_t> record, bool unlock, bool reposition,
                           std::span<const TRemoteBlobValue> blobs) {
  TFrameWriter& request = Begin(REQUEST_MODIFYRECORD, true);
  request.AddItem(record);
  request.AddBool(unlock);
  // Sent after unlock; the server reads both flags in this order before the BLOB data.
  request.AddBool(reposition);
  AddBlobData(request, blobs);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::Delete(std::span<const uint8_t> record, bool reposition) {
  TFrameWriter& request = Begin(REQUEST_DELETERECORD, true);
  request.AddItem(record);
  request.AddBool(reposition);
  Send();
  // As with appends, the next request starts from the position the server reports after the
  // delete.
  position_ = ReadPositionState(client_.Reply());
}

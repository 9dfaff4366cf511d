// TRemoteCursor: the cursor requests of a remote session (see the header).
#include "db/engine/remote/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

TRemoteCursor::~TRemoteCursor() {
  if (!Opened()) return;
  try {
    Close();
  } catch (const EVUZODEEngineError&) {
    // The server frees the cursors of a session that ends; nobody is left to tell.
  }
}

TFrameWriter& TRemoteCursor::Begin(uint16_t code, bool withPosition) {
  kept_code_ = 0xFFFF;
  kept_entries_ = 0;
  TFrameWriter& request = client_.BeginRequest(code);
  request.AddValue<int32_t>(handle_);
  if (withPosition) AddRequestPosition(request, position_);
  return request;
}

void TRemoteCursor::Send() {
  ++requests_;
  client_.TransactChecked();
}

void TRemoteCursor::ReadRecord(TItemReader& reply, std::span<uint8_t> buffer) {
  const std::span<const uint8_t> record = reply.NextItem();
  if (record.size() != buffer.size()) RaiseEngineError(VUZODE_UNCOMPRESS);
  std::copy(record.begin(), record.end(), buffer.begin());
}

uint16_t TRemoteCursor::ReadEntry(TItemReader& reply, std::span<uint8_t> buffer) {
  const uint16_t code = reply.ReadValue<uint16_t>();
  position_ = ReadPositionState(reply);
  ReadRecord(reply, buffer);
  return code;
}

const TRemoteCursor::TOpened& TRemoteCursor::Open(int32_t directoryHandle, std::string_view table,
                                                  bool exclusive, bool readOnly, bool inMemory) {
  client_.BeginRequest(REQUEST_CREATECURSOR).AddValue<int32_t>(directoryHandle);
  Send();
  const int32_t handle = client_.Reply().ReadValue<int32_t>();
  handle_ = handle;
  TFrameWriter& request = Begin(REQUEST_OPENCURSOR, false);
  request.AddText(table);
  request.AddBool(exclusive);
  request.AddBool(readOnly);
  request.AddBool(inMemory);
  try {
    Send();
    TItemReader& reply = client_.Reply();
    TOpened opened;
    opened.ReadOnly = reply.ReadBool();
    opened.ReadOnlyAttribute = reply.ReadBool();
    const std::span<const uint8_t> header = reply.NextItem();
    if (header.size() != kDataFileHeaderSize ||
        !DecodeDataFileHeader(header.data(), opened.Header)) {
      RaiseEngineError(VUZODE_UNCOMPRESS);
    }
    for (uint16_t i = 0; i < opened.Header.FieldCount; ++i) {
      const std::span<const uint8_t> block = reply.NextItem();
      FieldDescriptor field;
      if (block.size() != kFieldDescriptorSize || !DecodeFieldDescriptor(block.data(), field)) {
        RaiseEngineError(VUZODE_UNCOMPRESS);
      }
      opened.Fields.push_back(std::move(field));
    }
    opened.IndexNumber = reply.ReadValue<uint8_t>();
    opened_ = std::move(opened);
  } catch (...) {
    // The server's cursor was created: free it so the failed open leaves nothing behind.
    client_.BeginRequest(REQUEST_FREECURSOR).AddValue<int32_t>(handle);
    handle_ = 0;
    try {
      Send();
    } catch (const EVUZODEEngineError&) {
      // The open's own error is the one to report.
    }
    throw;
  }
  position_ = TRemotePosition{};
  return opened_;
}

void TRemoteCursor::Close() {
  if (!Opened()) return;
  Begin(REQUEST_CLOSECURSOR, false);
  Send();
  Begin(REQUEST_FREECURSOR, false);
  handle_ = 0;
  Send();
}

void TRemoteCursor::SetToBegin() {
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
  if (kept_code_ == code && kept_entries_ > 0) {
    --kept_entries_;
    return ReadEntry(kept_reader_, buffer);
  }
  Begin(code, true).AddValue<uint32_t>(read_ahead_);
  Send();
  kept_ = client_.ReplyBytes();
  kept_reader_ = TItemReader(kept_);
  // Each entry is a code, the ten position items and the record.
  size_t items = 0;
  for (TItemReader count(kept_); !count.AtEnd(); count.NextItem()) ++items;
  if (items == 0 || items % 12 != 0) RaiseEngineError(VUZODE_UNCOMPRESS);
  kept_code_ = code;
  kept_entries_ = items / 12 - 1;
  return ReadEntry(kept_reader_, buffer);
}

uint16_t TRemoteCursor::GetNext(std::span<uint8_t> buffer) {
  return Step(REQUEST_GETNEXTRECORD, buffer);
}

uint16_t TRemoteCursor::GetPrior(std::span<uint8_t> buffer) {
  return Step(REQUEST_GETPRIORRECORD, buffer);
}

uint16_t TRemoteCursor::GetCurrent(std::span<uint8_t> buffer, bool lock) {
  TFrameWriter& request = Begin(REQUEST_GETCURRECORD, true);
  request.AddItem(buffer);
  request.AddBool(lock);
  Send();
  return ReadEntry(client_.Reply(), buffer);
}

uint8_t TRemoteCursor::SetIndexName(std::string_view name) {
  Begin(REQUEST_SETINDEXNAME, true).AddText(name);
  Send();
  const uint8_t number = client_.Reply().ReadValue<uint8_t>();
  position_ = ReadPositionState(client_.Reply());
  opened_.IndexNumber = number;
  return number;
}

void TRemoteCursor::Refresh() {
  Begin(REQUEST_REFRESH, true);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::Append(std::span<const uint8_t> record, bool reposition) {
  TFrameWriter& request = Begin(REQUEST_APPENDRECORD, true);
  request.AddItem(record);
  request.AddBool(reposition);
  request.AddValue<uint32_t>(0);  // BLOB data: no changed values
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::Modify(std::span<const uint8_t> record, bool unlock, bool reposition) {
  TFrameWriter& request = Begin(REQUEST_MODIFYRECORD, true);
  request.AddItem(record);
  request.AddBool(unlock);
  request.AddBool(reposition);
  request.AddValue<uint32_t>(0);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

void TRemoteCursor::Delete(std::span<const uint8_t> record, bool reposition) {
  TFrameWriter& request = Begin(REQUEST_DELETERECORD, true);
  request.AddItem(record);
  request.AddBool(reposition);
  Send();
  position_ = ReadPositionState(client_.Reply());
}

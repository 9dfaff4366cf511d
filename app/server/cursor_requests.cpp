// The server's cursor requests (see the header).
#include "app/server/cursor_requests.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/server/statement_requests.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_position.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/data_file_header.h"

namespace {

// The most records one read-ahead reply holds, whatever the client asks.
constexpr uint32_t kMaxReadAhead = 10000;

// Fills state with the cursor's position state; count, when given, is its record count (a
// read-ahead reply counts once: no other session changes the table while a request holds the
// engine lock). The bookmark's room is reused from one record of a reply to the next.
void FillState(TDataCursor& cursor, TRemotePosition& state,
               std::optional<uint32_t> count = std::nullopt) {
  state.Logical = cursor.RecordNumber();
  state.Current = cursor.CurrentRecordNumber();
  state.Count = count ? *count : cursor.RecordCount();
  TDataTable& table = *cursor.Table();
  const TDataFileHeader& header = table.DataFile().Header();
  state.NextRecordNumber = header.NextRecordNumber;
  state.LastAutoIncrement = header.LastRowId;
  state.LastUpdated = header.LastUpdated;
  state.IndexChangeCount = table.IndexFile().Header().ChangeCount;
  state.Bookmark.clear();
  if (!cursor.AtBof() && !cursor.AtEof()) {
    state.Bookmark.resize(cursor.BookmarkSize());
    if (!cursor.GetBookmark(state.Bookmark.data())) state.Bookmark.clear();
  }
  state.Bof = cursor.AtBof();
  state.Eof = cursor.AtEof();
}

TRemotePosition StateOf(TDataCursor& cursor) {
  TRemotePosition state;
  FillState(cursor, state);
  return state;
}

[[noreturn]] void Refuse(const TServerSession& session, const std::string& detail) {
  RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, detail);
}

// Puts the cursor where the request's position says.
void ApplyPosition(const TServerSession& session, TDataCursor& cursor, TItemReader& items) {
  const std::span<const uint8_t> bookmark = items.NextItem();
  const bool bof = items.ReadBool();
  const bool eof = items.ReadBool();
  if (bof) {
    cursor.SetToBegin();
  } else if (eof) {
    cursor.SetToEnd();
  } else {
    if (bookmark.size() != cursor.BookmarkSize()) Refuse(session, "bookmark of a wrong length");
    cursor.SetToBookmark(bookmark.data(), true);
  }
}

std::vector<uint8_t> RecordOf(const TServerSession& session, TDataCursor& cursor,
                              TItemReader& items) {
  const std::span<const uint8_t> record = items.NextItem();
  if (record.size() != cursor.RecordSize()) Refuse(session, "record of a wrong size");
  return {record.begin(), record.end()};
}

void NoBlobData(const TServerSession& session, TItemReader& items) {
  if (items.ReadValue<uint32_t>() != 0) Refuse(session, "BLOB values are not served yet");
}

void AddEntry(TFrameWriter& reply, uint16_t code, TDataCursor& cursor,
              const std::vector<uint8_t>& record) {
  reply.AddValue<uint16_t>(code);
  AddPositionState(reply, StateOf(cursor));
  reply.AddItem(record);
}

TDataCursor& CursorOf(TServerSession& session, int32_t handle) {
  const auto it = session.Cursors.find(handle);
  if (it == session.Cursors.end()) Refuse(session, "unknown cursor handle");
  return *it->second;
}

TDataCursor& OpenCursorOf(TServerSession& session, int32_t handle) {
  TDataCursor& cursor = CursorOf(session, handle);
  if (!cursor.Opened()) Refuse(session, "the cursor is not open");
  return cursor;
}

void OpenReply(TFrameWriter& reply, TDataCursor& cursor) {
  TDataTable& table = *cursor.Table();
  reply.Begin(0);
  reply.AddBool(table.ReadOnly());
  reply.AddBool(table.ReadOnlyAttribute());
  TDataFileHeader header = table.DataFile().Header();
  header.TablePassword.clear();  // the password stays on the server
  uint8_t bytes[kDataFileHeaderSize];
  EncodeDataFileHeader(header, bytes);
  reply.AddItem(bytes);
  std::vector<uint8_t> block(kFieldDescriptorSize);
  for (const FieldDescriptor& field : cursor.FieldDescriptors()) {
    EncodeFieldDescriptor(field, block.data());
    reply.AddItem(block);
  }
  reply.AddValue<uint8_t>(static_cast<uint8_t>(cursor.IndexNumber()));
}

}  // namespace

bool IsCursorRequest(uint16_t code) {
  switch (code) {
    case REQUEST_CREATECURSOR:
    case REQUEST_OPENCURSOR:
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
    case REQUEST_GETCURRECORD:
    case REQUEST_SETINDEXNAME:
    case REQUEST_REFRESH:
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
    case REQUEST_FIND:
      return true;
    default:
      return false;
  }
}

void RunCursorRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply, uint32_t maxReplyBytes) {
  if (code == REQUEST_CREATECURSOR) {
    const int32_t directoryHandle = items.ReadValue<int32_t>();
    const auto directory = session.Directories.find(directoryHandle);
    if (directory == session.Directories.end()) Refuse(session, "unknown directory handle");
    const int32_t handle = session.NextHandle++;
    session.Cursors[handle] = std::make_unique<TDataCursor>(*directory->second);
    reply.Begin(0);
    reply.AddValue<int32_t>(handle);
    return;
  }
  const int32_t handle = items.ReadValue<int32_t>();
  switch (code) {
    case REQUEST_OPENCURSOR: {
      const std::string name = items.ReadText();
      CursorOf(session, handle);
      if (TakeStatementResult(session, handle, name)) {
        OpenReply(reply, CursorOf(session, handle));
        return;
      }
      TDataCursor& cursor = CursorOf(session, handle);
      cursor.SetTableName(name);
      cursor.SetExclusive(items.ReadBool());
      cursor.SetReadOnly(items.ReadBool());
      cursor.SetInMemory(items.ReadBool());
      cursor.OpenCursor();
      OpenReply(reply, cursor);
      return;
    }
    case REQUEST_CLOSECURSOR:
      CursorOf(session, handle).CloseCursor();
      reply.Begin(0);
      return;
    case REQUEST_FREECURSOR:
      CursorOf(session, handle);
      session.Cursors.erase(handle);
      reply.Begin(0);
      return;
    default:
      break;
  }
  TDataCursor& cursor = OpenCursorOf(session, handle);
  std::vector<uint8_t> record(cursor.RecordSize());
  switch (code) {
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
      if (code == REQUEST_SETTOBEGIN) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      reply.Begin(0);
      AddPositionState(reply, StateOf(cursor));
      return;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD: {
      ApplyPosition(session, cursor, items);
      // Bounded by the client's wish, our own cap, and the frame size the client accepts.
      const uint32_t entryBytes = cursor.RecordSize() + cursor.BookmarkSize() + 160;
      const uint32_t fit = std::max<uint32_t>(1, maxReplyBytes / 2 / entryBytes);
      const uint32_t count =
          std::clamp<uint32_t>(items.ReadValue<uint32_t>(), 1, std::min(kMaxReadAhead, fit));
      reply.Begin(0);
      const uint32_t records = cursor.RecordCount();
      TRemotePosition state;
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t result = code == REQUEST_GETNEXTRECORD
                                    ? cursor.GetNextRecord(record.data())
                                    : cursor.GetPriorRecord(record.data());
        reply.AddValue<uint16_t>(result);
        FillState(cursor, state, records);
        AddPositionState(reply, state);
        reply.AddItem(record);
        if (result != 0) break;
      }
      return;
    }
    case REQUEST_GETCURRECORD: {
      ApplyPosition(session, cursor, items);
      // The record as the client read it: a locking read compares it with the stored one.
      record = RecordOf(session, cursor, items);
      const bool lock = items.ReadBool();
      const uint16_t result = cursor.GetCurRecord(record.data(), lock);
      reply.Begin(0);
      AddEntry(reply, result, cursor, record);
      return;
    }
    case REQUEST_SETINDEXNAME:
      ApplyPosition(session, cursor, items);
      cursor.SetIndexName(items.ReadText());
      reply.Begin(0);
      reply.AddValue<uint8_t>(static_cast<uint8_t>(cursor.IndexNumber()));
      AddPositionState(reply, StateOf(cursor));
      return;
    case REQUEST_REFRESH:
      ApplyPosition(session, cursor, items);
      cursor.Refresh();
      break;
    case REQUEST_APPENDRECORD: {
      ApplyPosition(session, cursor, items);
      record = RecordOf(session, cursor, items);
      const bool reposition = items.ReadBool();
      NoBlobData(session, items);
      cursor.AppendRecord(record.data(), reposition);
      break;
    }
    case REQUEST_MODIFYRECORD: {
      ApplyPosition(session, cursor, items);
      record = RecordOf(session, cursor, items);
      const bool unlock = items.ReadBool();
      const bool reposition = items.ReadBool();
      NoBlobData(session, items);
      cursor.ModifyRecord(record.data(), unlock, reposition);
      break;
    }
    case REQUEST_DELETERECORD: {
      ApplyPosition(session, cursor, items);
      record = RecordOf(session, cursor, items);
      const bool reposition = items.ReadBool();
      cursor.DeleteRecord(record.data(), reposition);
      break;
    }
    case REQUEST_FIND: {
      ApplyPosition(session, cursor, items);
      const std::span<const uint8_t> key = items.NextItem();
      if (key.size() != cursor.KeyLength() || key.empty()) Refuse(session, "key of a wrong length");
      const uint32_t fieldCount = items.ReadValue<uint32_t>();
      const bool nearest = items.ReadBool();
      const uint8_t partial = items.ReadValue<uint8_t>();
      const bool wantRecord = items.ReadBool();
      const bool found = cursor.FindKey(key.data(), true, wantRecord ? record.data() : nullptr,
                                        partial, nearest, static_cast<uint16_t>(fieldCount));
      reply.Begin(0);
      reply.AddBool(found);
      AddPositionState(reply, StateOf(cursor));
      if (wantRecord) reply.AddItem(record);
      return;
    }
    default:
      Refuse(session, "request " + std::to_string(code) + " is not served");
  }
  reply.Begin(0);
  AddPositionState(reply, StateOf(cursor));
}

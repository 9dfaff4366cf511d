// The server's cursor requests (see the header).
#include "app/server/cursor_requests.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/server/blob_requests.h"
#include "app/server/client_callbacks.h"
#include "app/server/filter_requests.h"
#include "app/server/statement_requests.h"
#include "app/server/table_requests.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_position.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/data_file_header.h"

namespace {

// The most records one read-ahead reply holds, whatever the client asks.
constexpr uint32_t kMaxReadAhead = 10000;

}  // namespace

namespace {

// Fills state with the cursor's position state; count, when given, is its record count (a
// read-ahead reply counts once: no other session changes the table while a request holds the
// engine lock). The bookmark's room is reused from one record of a reply to the next.
void FillState(TDataCursor& cursor, TRemotePosition& state,
               std::optional<uint32_t> count = std::nullopt) {
  // Logical is the cursor's record number and Current its current record number. A given count
  // replaces RecordCount, letting a read-ahead reply count once.
  state.Logical = cursor.RecordNumber();
  state.Current = cursor.CurrentRecordNumber();
  state.Count = count ? *count : cursor.RecordCount();
  TDataTable& table = *cursor.Table();
  const TDataFileHeader& header = table.DataFile().Header();
  state.NextRecordNumber = header.NextRecordNumber;
  state.LastAutoIncrement = header.LastRowId;
  state.LastUpdated = header.LastUpdated;
  state.IndexChangeCount = table.IndexFile().Header().ChangeCount;
  // The bookmark is cleared first, so it stays empty at BOF, at EOF, or when GetBookmark fails.
  state.Bookmark.clear();
  if (!cursor.AtBof() && !cursor.AtEof()) {
    state.Bookmark.resize(cursor.BookmarkSize());
    if (!cursor.GetBookmark(state.Bookmark.data())) state.Bookmark.clear();
  }
  state.Bof = cursor.AtBof();
  state.Eof = cursor.AtEof();
}

}  // namespace

TRemotePosition StateOf(TDataCursor& cursor) {
  TRemotePosition state;
  FillState(cursor, state);
  return state;
}

namespace {

void Refuse(const TServerSession& session, const std::string& detail) {
  RefuseRequest(session, detail);
}

}  // namespace

// Raises an engine error of kind VUZODE_REMOTEINVREQUEST that carries the session's user and the
// detail text.
void RefuseRequest(const TServerSession& session, const std::string& detail) {
  RaiseEngineError(VUZODE_REMOTEINVREQUEST, {}, session.User, {}, {}, {}, {}, detail);
}

void PositionReply(TFrameWriter& reply, TDataCursor& cursor) {
  reply.Begin(0);
  AddPositionState(reply, StateOf(cursor));
}

// Reads the client's position as a bookmark, then bof, then eof; bof wins when both are set. It
// returns 0 when the cursor is placed exactly or at an end. When the record is gone, it returns 1
// if the cursor now stands after the client's place and -1 if before; for example, a deleted
// record with the cursor left on the next record gives 1.
int ApplyPosition(const TServerSession& session, TDataCursor& cursor, TItemReader& items) {
  const std::span<const uint8_t> bookmark = items.NextItem();
  const bool bof = items.ReadBool();
  const bool eof = items.ReadBool();
  if (bof) {
    cursor.SetToBegin();
  } else if (eof) {
    cursor.SetToEnd();
  } else {
    if (bookmark.size() != cursor.BookmarkSize()) Refuse(session, "bookmark of a wrong length");
    if (!cursor.SetToBookmark(bookmark.data(), true)) {
      // The client's record is gone: the cursor stands on a neighbour of its place.
      std::vector<uint8_t> here(cursor.BookmarkSize());
      // Without a bookmark for the neighbour, the answer is 0, as if no record were gone.
      if (!cursor.GetBookmark(here.data())) return 0;
      return cursor.CompareBookmarks(here.data(), bookmark.data()) > 0 ? 1 : -1;
    }
  }
  return 0;
}

namespace {

// Copies the client's record out of the frame; its size must equal the table's record size.
std::vector<uint8_t> RecordOf(const TServerSession& session, TDataCursor& cursor,
                              TItemReader& items) {
  const std::span<const uint8_t> record = items.NextItem();
  if (record.size() != cursor.RecordSize()) Refuse(session, "record of a wrong size");
  return {record.begin(), record.end()};
}

void AddEntry(TFrameWriter& reply, uint16_t code, TDataCursor& cursor,
              const std::vector<uint8_t>& record) {
  reply.AddValue<uint16_t>(code);
  AddPositionState(reply, StateOf(cursor));
  reply.AddItem(record);
}

// The key length of the cursor's index: the client sizes keys and bookmarks by it.
void AddKeyLength(TFrameWriter& reply, TDataCursor& cursor) {
  // A cursor in record order reports key length 0.
  reply.AddValue<uint16_t>(cursor.InRecordOrder() ? 0 : cursor.KeyLength());
}

// A key or a record (keysGiven false) of the cursor; null when the item is empty.
const uint8_t* KeyOrRecordOf(const TServerSession& session, TDataCursor& cursor,
                             std::span<const uint8_t> item, bool keysGiven) {
  // An empty item gives null. SetRange passes that on for an open bound, while FIND refuses it.
  if (item.empty()) return nullptr;
  const size_t size = keysGiven ? cursor.KeyLength() : cursor.RecordSize();
  if (item.size() != size) Refuse(session, "key of a wrong length");
  return item.data();
}

// The reply holds, in order: the two read-only flags, the encoded data file header, one item per
// field descriptor, the index number, then the key length.
void OpenReply(TFrameWriter& reply, TDataCursor& cursor) {
  TDataTable& table = *cursor.Table();
  reply.Begin(0);
  reply.AddBool(table.ReadOnly());
  reply.AddBool(table.ReadOnlyAttribute());
  // The header is copied, so clearing the password leaves the table's own header unchanged.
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
  AddKeyLength(reply, cursor);
}

}  // namespace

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

// Also answers true for filter, table and blob requests, which RunCursorRequest passes on to their
// own handlers.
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
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOCURSOR:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_FIND:
    case REQUEST_SETRANGE:
    case REQUEST_RESETRANGE:
    case REQUEST_CANCELRECORD:
    case REQUEST_SUPPRESSAUTOINC:
    case REQUEST_WRITEUNLOCKRECORD:
      return true;
    default:
      return IsFilterRequest(code) || IsTableRequest(code) || IsBlobRequest(code);
  }
}

void RunCursorRequest(TServerSession& session, uint16_t code, TItemReader& items,
                      TFrameWriter& reply, uint32_t maxReplyBytes) {
  // CREATECURSOR carries a directory handle instead of a cursor handle, so it is handled before
  // any cursor handle is read.
  if (code == REQUEST_CREATECURSOR) {
    const int32_t directoryHandle = items.ReadValue<int32_t>();
    const auto directory = session.Directories.find(directoryHandle);
    if (directory == session.Directories.end()) Refuse(session, "unknown directory handle");
    // Handles come from one per-session counter and are never reused within a session.
    const int32_t handle = session.NextHandle++;
    session.Cursors[handle] = std::make_unique<TDataCursor>(*directory->second);
    reply.Begin(0);
    reply.AddValue<int32_t>(handle);
    return;
  }
  // Delegated requests read their own items, so the cursor handle is not read for them.
  if (IsFilterRequest(code)) return RunFilterRequest(session, code, items, reply);
  if (IsTableRequest(code)) return RunTableRequest(session, code, items, reply);
  if (IsBlobRequest(code)) return RunBlobRequest(session, code, items, reply);
  const int32_t handle = items.ReadValue<int32_t>();
  switch (code) {
    case REQUEST_OPENCURSOR: {
      const std::string name = items.ReadText();
      // Refuses an unknown handle before any statement result is taken.
      CursorOf(session, handle);
      // When a statement result goes by this name, the cursor opens with it, and the exclusive,
      // read-only and in-memory flags are not read.
      if (TakeStatementResult(session, handle, name)) {
        OpenReply(reply, CursorOf(session, handle));
        return;
      }
      TDataCursor& cursor = CursorOf(session, handle);
      cursor.SetTableName(name);
      cursor.SetExclusive(items.ReadBool());
      cursor.SetReadOnly(items.ReadBool());
      cursor.SetInMemory(items.ReadBool());
      AskClientForPasswords(session, cursor);
      cursor.OpenCursor();
      OpenReply(reply, cursor);
      return;
    }
    case REQUEST_CLOSECURSOR:
      CursorOf(session, handle).CloseCursor();
      ForgetFilters(session, handle);
      reply.Begin(0);
      return;
    // Filters are forgotten before the cursor is destroyed by the erase.
    case REQUEST_FREECURSOR:
      CursorOf(session, handle);
      ForgetFilters(session, handle);
      session.Cursors.erase(handle);
      reply.Begin(0);
      return;
    default:
      break;
  }
  // Every request from here on needs an opened cursor. The record buffer is sized once for the
  // cases that fill it.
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
      // A move from a record that is gone starts on the neighbour it left the cursor on,
      // when that neighbour lies in the move's direction (as a local cursor's move does).
      const int gone = ApplyPosition(session, cursor, items);
      // onNeighbour is true when GETNEXT left the cursor after the gone record (1), or GETPRIOR
      // left it before (-1). The first read then takes the current record instead of skipping past
      // it.
      bool onNeighbour = gone == (code == REQUEST_GETNEXTRECORD ? 1 : -1);
      // Bounded by the client's wish, our own cap, and the frame size the client accepts.
      const uint32_t entryBytes = cursor.RecordSize() + cursor.BookmarkSize() + 160;
      // With maxReplyBytes 1048576, a 200-byte record and a 40-byte bookmark, an entry is 400
      // bytes. That gives fit = 1048576 / 2 / 400 = 1310, so a wish for 5000 records becomes 1310
      // and a wish for 0 becomes 1.
      const uint32_t fit = std::max<uint32_t>(1, maxReplyBytes / 2 / entryBytes);
      const uint32_t count =
          std::clamp<uint32_t>(items.ReadValue<uint32_t>(), 1, std::min(kMaxReadAhead, fit));
      reply.Begin(0);
      // Counted once for the whole reply instead of once per record.
      const uint32_t records = cursor.RecordCount();
      TRemotePosition state;
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t result = onNeighbour ? cursor.GetCurRecord(record.data())
                                : code == REQUEST_GETNEXTRECORD
                                    ? cursor.GetNextRecord(record.data())
                                    : cursor.GetPriorRecord(record.data());
        onNeighbour = false;
        reply.AddValue<uint16_t>(result);
        FillState(cursor, state, records);
        AddPositionState(reply, state);
        reply.AddItem(record);
        // The entry with the first non-zero result is still sent, so the client sees why the read
        // stopped.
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
    case REQUEST_SETINDEXNAME: {
      ApplyPosition(session, cursor, items);
      const std::string name = items.ReadText();
      // After the name, a client may give the index by number instead.
      if (items.AtEnd()) {
        cursor.SetIndexName(name);
      } else {
        cursor.SetIndexNumber(items.ReadValue<int32_t>());
      }
      reply.Begin(0);
      reply.AddValue<uint8_t>(static_cast<uint8_t>(cursor.IndexNumber()));
      AddPositionState(reply, StateOf(cursor));
      AddKeyLength(reply, cursor);
      return;
    }
    case REQUEST_SETTORECNO:
      // This case does not read a client position; it breaks to the common position reply below.
      cursor.SetToRecNo(items.ReadValue<uint32_t>());
      break;
    case REQUEST_SETTOCURSOR: {
      ApplyPosition(session, cursor, items);
      // The other cursor's handle and position follow this cursor's position in the frame.
      TDataCursor& other = OpenCursorOf(session, items.ReadValue<int32_t>());
      ApplyPosition(session, other, items);
      const uint16_t result = cursor.SetToCursor(other);
      reply.Begin(0);
      reply.AddValue<uint16_t>(result);
      AddPositionState(reply, StateOf(cursor));
      return;
    }
    case REQUEST_SETTOBOOKMARK: {
      const std::span<const uint8_t> bookmark = items.NextItem();
      const bool exact = items.ReadBool();
      items.ReadBool();  // the client's read bracket: ours is the request
      if (bookmark.size() != cursor.BookmarkSize()) Refuse(session, "bookmark of a wrong length");
      const bool on = cursor.SetToBookmark(bookmark.data(), exact);
      reply.Begin(0);
      reply.AddBool(on);
      AddPositionState(reply, StateOf(cursor));
      return;
    }
    case REQUEST_FIND: {
      ApplyPosition(session, cursor, items);
      const std::span<const uint8_t> probe = items.NextItem();
      const uint32_t fieldCount = items.ReadValue<uint32_t>();
      const bool nearest = items.ReadBool();
      const uint8_t partial = items.ReadValue<uint8_t>();
      const bool wantRecord = items.ReadBool();
      // After the Part's items: whether the probe is a key (else a record whose key is built).
      const bool keyGiven = items.AtEnd() ? true : items.ReadBool();
      const uint8_t* key = KeyOrRecordOf(session, cursor, probe, keyGiven);
      if (key == nullptr) Refuse(session, "an empty key");
      // Zeroed, so the reply's record holds only what FindKey writes.
      std::fill(record.begin(), record.end(), 0);
      // The field count is narrowed to 16 bits.
      const bool found = cursor.FindKey(key, keyGiven, record.data(), partial, nearest,
                                        static_cast<uint16_t>(fieldCount));
      reply.Begin(0);
      reply.AddBool(found);
      AddPositionState(reply, StateOf(cursor));
      if (wantRecord) reply.AddItem(record);
      return;
    }
    case REQUEST_SETRANGE: {
      ApplyPosition(session, cursor, items);
      const std::span<const uint8_t> start = items.NextItem();
      const uint32_t startFields = items.ReadValue<uint32_t>();
      const std::span<const uint8_t> end = items.NextItem();
      const uint32_t endFields = items.ReadValue<uint32_t>();
      // As in FIND, a missing flag means both bounds are keys.
      const bool keysGiven = items.AtEnd() ? true : items.ReadBool();
      cursor.SetRange(keysGiven, KeyOrRecordOf(session, cursor, start, keysGiven),
                      static_cast<uint16_t>(startFields),
                      KeyOrRecordOf(session, cursor, end, keysGiven),
                      static_cast<uint16_t>(endFields));
      break;
    }
    case REQUEST_RESETRANGE:
      ApplyPosition(session, cursor, items);
      cursor.ResetRange();
      break;
    case REQUEST_CANCELRECORD:
      cursor.CancelRecord();
      reply.Begin(0);
      return;
    case REQUEST_SUPPRESSAUTOINC:
      cursor.SetSuppressAutoInc(items.ReadBool());
      reply.Begin(0);
      return;
    case REQUEST_WRITEUNLOCKRECORD:
      ApplyPosition(session, cursor, items);
      // The value passed to UnlockCurrentRecord comes straight from the client.
      cursor.UnlockCurrentRecord(items.ReadValue<uint32_t>());
      reply.Begin(0);
      return;
    case REQUEST_REFRESH:
      ApplyPosition(session, cursor, items);
      cursor.Refresh();
      break;
    case REQUEST_APPENDRECORD: {
      ApplyPosition(session, cursor, items);
      record = RecordOf(session, cursor, items);
      const bool reposition = items.ReadBool();
      // Blob data from the frame is applied to the record before it is appended.
      ApplyBlobData(session, cursor, items, record);
      cursor.AppendRecord(record.data(), reposition);
      break;
    }
    case REQUEST_MODIFYRECORD: {
      ApplyPosition(session, cursor, items);
      record = RecordOf(session, cursor, items);
      const bool unlock = items.ReadBool();
      const bool reposition = items.ReadBool();
      ApplyBlobData(session, cursor, items, record);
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
    default:
      // Refuses any code that reaches this switch without a case.
      Refuse(session, "request " + std::to_string(code) + " is not served");
  }
  // The cases that break here all answer with status 0 followed by the cursor's new position.
  reply.Begin(0);
  AddPositionState(reply, StateOf(cursor));
}

// The server's table requests (see the header).
#include "app/server/table_requests.h"

#include "app/server/client_callbacks.h"
#include "app/server/cursor_requests.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/remote_position.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_items.h"
#include "db/engine/table/index_definitions.h"
#include "db/engine/table/restructure.h"
#include "db/errors/engine_error.h"
#include "db/storage/data/data_file_header.h"
#include "db/storage/index/index_descriptor.h"

// Only these eight codes are table requests.
bool IsTableRequest(uint16_t code) {
  switch (code) {
    case REQUEST_CREATETABLE:
    case REQUEST_RESTRUCTURETABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_EMPTYTABLE:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
      return true;
    default:
      return false;
  }
}

void RunTableRequest(TServerSession& session, uint16_t code, TItemReader& items,
                     TFrameWriter& reply) {
  // Every table request starts with a cursor handle.
  TDataCursor& cursor = CursorOf(session, items.ReadValue<int32_t>());
  // Index changes need an open cursor, and they answer with its current index state.
  if (code == REQUEST_ADDSECONDARYINDEX || code == REQUEST_DELETEINDEX) {
    if (!cursor.Opened()) RefuseRequest(session, "the cursor is not open");
    if (code == REQUEST_ADDSECONDARYINDEX) {
      const std::span<const uint8_t> block = items.NextItem();
      if (block.size() != kIndexDescriptorSize) RefuseRequest(session, "index of a wrong size");
      IndexDescriptor definition;
      DecodeIndexDescriptor(block.data(), definition);
      const bool serverFlag = items.ReadBool();
      // ClientProgress reports the build's progress to the client under
      // kCursorCallbackIndexProgress.
      AddIndex(cursor, definition, serverFlag,
               ClientProgress(session, kCursorCallbackIndexProgress));
    } else {
      const std::string name = items.ReadText();
      DeleteIndex(cursor, name, items.ReadBool());
    }
    // As a change of index: the number, the position and the key length.
    reply.Begin(0);
    reply.AddValue<uint8_t>(static_cast<uint8_t>(cursor.IndexNumber()));
    AddPositionState(reply, StateOf(cursor));
    // The key length is sent as 0 while the cursor is in record order.
    reply.AddValue<uint16_t>(cursor.InRecordOrder() ? 0 : cursor.KeyLength());
    return;
  }
  // Emptying needs an open cursor and answers with its new position.
  if (code == REQUEST_EMPTYTABLE) {
    if (!cursor.Opened()) RefuseRequest(session, "the cursor is not open");
    cursor.EmptyTable();
    PositionReply(reply, cursor);
    return;
  }
  // The table name and in-memory flag are always read, which keeps the item order fixed, but an
  // open cursor ignores them.
  const std::string table = items.ReadText();
  const bool inMemory = items.ReadBool();
  // An open cursor answers for its own table; a closed one is pointed at the table named.
  if (!cursor.Opened()) {
    cursor.SetTableName(table);
    cursor.SetInMemory(inMemory);
  }
  switch (code) {
    case REQUEST_CREATETABLE: {
      // Creating a table needs a closed cursor. The overwrite flag then decides whether an
      // existing table may be replaced.
      if (cursor.Opened()) RefuseRequest(session, "the cursor is open");
      TTableDefinition definition = ReadTableDefinition(items.NextItem());
      const bool overwrite = items.ReadBool();
      cursor.SetExclusive(true);
      cursor.CreateTable(std::move(definition), overwrite);
      reply.Begin(0);
      return;
    }
    case REQUEST_RESTRUCTURETABLE: {
      if (cursor.Opened()) RefuseRequest(session, "the cursor is open");
      TTableDefinition definition = ReadTableDefinition(items.NextItem());
      const bool noBackup = items.ReadBool();
      cursor.SetExclusive(true);
      cursor.SetReadOnly(false);
      // The client is asked for passwords before the restructure opens the table.
      AskClientForPasswords(session, cursor);
      const TRestructureWork work = RestructureTable(cursor, std::move(definition), noBackup,
                                                     ClientRestructureCallbacks(session));
      reply.Begin(0);
      // The kind of work the restructure did is returned as one byte.
      reply.AddValue<uint8_t>(static_cast<uint8_t>(work));
      return;
    }
    // Deleting and renaming act on the cursor's table, whether it is the open one or the one just
    // named.
    case REQUEST_DELETETABLE:
      cursor.DeleteTable();
      reply.Begin(0);
      return;
    case REQUEST_RENAMETABLE:
      cursor.RenameTable(items.ReadText());
      reply.Begin(0);
      return;
    // Of the codes IsTableRequest accepts, only REQUEST_GETDATAHEADER reaches here.
    default: {
      TDataFileHeader header = cursor.ReadDataHeader();
      header.TablePassword.clear();  // the password stays on the server
      // The header is encoded into a fixed kDataFileHeaderSize buffer and sent as one item.
      uint8_t bytes[kDataFileHeaderSize];
      EncodeDataFileHeader(header, bytes);
      reply.Begin(0);
      reply.AddItem(bytes);
      return;
    }
  }
}

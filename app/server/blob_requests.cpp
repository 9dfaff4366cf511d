// The server's BLOB requests (see the header).
#include "app/server/blob_requests.h"

#include "app/server/cursor_requests.h"
#include "db/engine/cursor/blob_slot.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

bool IsBlobRequest(uint16_t code) {
  return code == REQUEST_OPENBLOB || code == REQUEST_FREEBLOB;
}

void RunBlobRequest(TServerSession& session, uint16_t code, TItemReader& items,
                    TFrameWriter& reply) {
  // The record sent must have exactly the cursor's record size. It is copied because the engine
  // calls write through record.data(), and the updated copy is sent back.
  TDataCursor& cursor = OpenCursorOf(session, items.ReadValue<int32_t>());
  const uint16_t field = items.ReadValue<uint16_t>();
  const std::span<const uint8_t> given = items.NextItem();
  if (given.size() != cursor.RecordSize()) RefuseRequest(session, "record of a wrong size");
  std::vector<uint8_t> record(given.begin(), given.end());
  if (code == REQUEST_OPENBLOB) {
    const uint8_t mode = items.ReadValue<uint8_t>();
    const bool tableDefinitions = items.ReadBool();
    const bool releaseAfterPost = items.ReadBool();
    // Field numbers are 1-based: 0, or a number past the field count, is reported as
    // VUZODE_OUTOFRANGE.
    if (field == 0 || field > cursor.FieldDescriptors().size()) {
      cursor.CheckFieldCode(VUZODE_OUTOFRANGE, std::to_string(field));
    }
    // This is decided on the record as the client sent it, before OpenBlob. Only then do the size
    // and the bytes follow the record in the reply.
    const bool stored = SlotBlock(record.data(), cursor.FieldDescriptors()[field - 1]) > 0;
    uint32_t size = 0;
    cursor.CheckCode(
        cursor.OpenBlob(field, record.data(), size, releaseAfterPost, tableDefinitions, mode));
    std::vector<uint8_t> bytes(size);
    uint32_t read = 0;
    // GetBlob reads the whole value from offset 0 into a buffer of exactly its size; an empty
    // value skips the read.
    if (size > 0) {
      cursor.CheckCode(
          cursor.GetBlob(field, record.data(), tableDefinitions, 0, size, bytes.data(), read));
    }
    reply.Begin(0);
    reply.AddItem(record);
    if (stored) {
      reply.AddValue<uint32_t>(size);
      if (size > 0) reply.AddItem(bytes);
    }
    return;
  }
  items.ReadBool();  // discard: the server's buffer holds nothing the client still needs
  const bool tableDefinitions = items.ReadBool();
  cursor.CheckCode(cursor.FreeBlob(field, record.data(), tableDefinitions));
  reply.Begin(0);
  reply.AddItem(record);
}

void ApplyBlobData(const TServerSession& session, TDataCursor& cursor, TItemReader& items,
                   std::vector<uint8_t>& record) {
  // Each entry holds a handle, a flag, a length, and the bytes only when the length is nonzero. A
  // count of 0 changes nothing.
  const uint32_t count = items.ReadValue<uint32_t>();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t handle = items.ReadValue<int32_t>();
    items.ReadBool();  // release-after-post: as the value was opened
    const uint32_t length = items.ReadValue<uint32_t>();
    std::span<const uint8_t> bytes;
    if (length > 0) bytes = items.NextItem();
    if (bytes.size() != length) RefuseRequest(session, "BLOB value of a wrong length");
    uint16_t field = 0;
    const std::vector<FieldDescriptor>& fields = cursor.FieldDescriptors();
    // Searches for the first non-computed BLOB field whose slot in this record holds the handle.
    // For example, handle -3 matches field 2 if field 2's slot holds -3. A handle of 0 or above
    // never matches and is refused.
    for (size_t f = 0; f < fields.size() && field == 0; ++f) {
      if (fields[f].Type == kFieldBlob && !fields[f].Computed && handle < 0 &&
          SlotBlock(record.data(), fields[f]) == handle) {
        field = static_cast<uint16_t>(f + 1);
      }
    }
    if (field == 0) RefuseRequest(session, "a BLOB value the record does not hold");
    // The value is truncated to empty before the new bytes are put at offset 0, so a length of 0
    // leaves it empty.
    cursor.CheckCode(cursor.TruncateBlob(field, record.data(), false, 0));
    if (length > 0) {
      cursor.CheckCode(cursor.PutBlob(field, record.data(), false, 0, length, bytes.data()));
    }
  }
}

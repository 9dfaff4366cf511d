// TDataCursor in a remote session: BLOB values. Opening one asks the server, which opens the
// value on its cursor and sends its bytes; the client keeps them in a buffer of its own (reads,
// writes and truncations happen here) with the server's handle. A change sends the record with
// the server's handles in the slots of open values, and the bytes of the values changed since
// they were last sent; the last release of a value asks the server to let it go and gives the
// record the server's block number.
//
// Invariant: a value open here is open on the server under ServerHandle until its last release,
// a change that sent it with release-after-post, or the close of the cursor; Unsent says
// whether the server's copy lacks bytes written here.
#include <algorithm>
#include <cstring>

#include "db/engine/cursor/blob_slot.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/engine/cursor/remote_record.h"
#include "db/engine/remote/remote_cursor.h"
#include "db/errors/engine_error.h"
#include "db/storage/blob/blob_file.h"

uint16_t TDataCursor::RemoteOpenBlob(const FieldDescriptor& f, uint16_t field, uint8_t* record,
                                     uint32_t& size, bool releaseAfterPost, bool tableDefinitions,
                                     uint8_t mode) {
  if (!remote_blob_file_) remote_blob_file_ = std::make_unique<TBlobFile>();
  std::vector<uint8_t> image(record, record + record_size_);
  const std::vector<uint8_t> bytes =
      remote_->OpenBlob(field, image, mode, tableDefinitions, releaseAfterPost);
  TOpenBlob entry;
  entry.Id = next_blob_id_;
  entry.ReleaseAfterPost = releaseAfterPost;
  entry.ServerHandle = SlotBlock(image.data(), f);
  const int32_t slot = SlotBlock(record, f);
  entry.Buffer = std::make_unique<TBlobBuffer>(
      *remote_blob_file_, GetU32(record + 1), f.FieldNumber,
      TBlobReference{record[f.Offset] == 0 ? 0 : slot, SlotRevision(record, f)});
  entry.Buffer->SetBytes(bytes.data(), bytes.size());
  entry.Buffer->SetOpenMode(mode);
  entry.Buffer->IncrementOpenCount();
  ++next_blob_id_;
  size = static_cast<uint32_t>(bytes.size());
  WriteSlot(record, f, -entry.Id, entry.Buffer->Revision(), size > 0);
  open_blobs_.push_back(std::move(entry));
  return 0;
}

void TDataCursor::RemoteFreeBlob(TOpenBlob& open, uint16_t field, uint8_t* record,
                                 bool tableDefinitions) {
  const FieldDescriptor& f = BlobField(field, tableDefinitions);
  std::vector<uint8_t> image(record, record + record_size_);
  WriteSlot(image.data(), f, open.ServerHandle, SlotRevision(record, f), record[f.Offset] != 0);
  remote_->FreeBlob(field, image, false, tableDefinitions);
  WriteSlot(record, f, SlotBlock(image.data(), f), SlotRevision(image.data(), f),
            image[f.Offset] != 0);
}

void TDataCursor::RemoteImage(const uint8_t* record, TRemoteRecord& out) {
  out.Image.assign(record, record + record_size_);
  for (const FieldDescriptor& f : fields_) {
    if (f.Type != kFieldBlob || f.Computed) continue;
    TOpenBlob* open = FindBlob(SlotBlock(record, f));
    if (open == nullptr) continue;
    PutI32(out.Image.data() + f.Offset + 1, open->ServerHandle);
    if (!open->Unsent) continue;
    out.Blobs.push_back({open->ServerHandle, open->ReleaseAfterPost, open->Buffer->Bytes()});
    out.SentIds.push_back(open->Id);
  }
  // A value changed here that this record does not hold belongs to another record: the change
  // is refused as a local cursor refuses it, and the value waits for its own record.
  for (const TOpenBlob& b : open_blobs_) {
    if (b.Unsent && std::find(out.SentIds.begin(), out.SentIds.end(), b.Id) == out.SentIds.end()) {
      Raise(VUZODE_MEMOCORRUPT, {}, "a changed value of another record");
    }
  }
}

void TDataCursor::RemoteBlobsSent(const TRemoteRecord& sent) {
  for (TOpenBlob& b : open_blobs_) {
    for (int32_t id : sent.SentIds) {
      if (b.Id == id) b.Unsent = false;
    }
  }
  // The server let go of the values opened with release-after-post when it saved them.
  FreeAllBlobs(false);
}

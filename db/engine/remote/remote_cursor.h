// TRemoteCursor: one cursor of a remote session, kept by the server; each operation is one
// request carrying the cursor's handle and position (remote_position.h), and each reply brings
// the new position back.
//
// Invariants:
//   (1) GetNext and GetPrior read from the kept reply of their last request while entries are
//       left in it and nothing else was sent for this cursor since; any other request of this
//       cursor (positioning, reading the current record, an index change, a range or filter
//       change, a refresh, and this cursor's own appends, changes and deletes) drops the kept
//       reply first, so a record read ahead before a change of ours is never handed out after
//       it. Opening and releasing a BLOB value neither moves nor changes anything: the kept
//       reply stays.
//   (2) Position() is the position of the last record handed out (or of the last reply when
//       none was read from it), and is what the next request carries.
//   (3) The server's cursor exists from Create (or Open) until Close; Opened() says whether it
//       also has its table open. A closed one serves the requests on a table by name.
//   (4) A walk that used up a whole reply and goes on the same way asks for the following
//       entries as soon as the next reply comes (sent ahead, from that reply's last position),
//       and takes them when that reply is used up. Any other request of the session first
//       receives and drops them, and the walk then asks again from where it stands.
// A cursor is used by one thread at a time, under its session's client.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/remote/remote_position.h"
#include "db/storage/data/data_file_header.h"
#include "db/storage/data/field_types.h"
#include "db/storage/index/index_descriptor.h"

class TRemoteClient;
class TItemReader;
class TFrameWriter;

// A BLOB value sent with an appended or modified record: the server's handle of the open value,
// its release-after-post flag and its bytes.
struct TRemoteBlobValue {
  int32_t Handle = 0;
  bool ReleaseAfterPost = false;
  std::span<const uint8_t> Bytes;
};

class TRemoteCursor {
 public:
  // What the server tells of a table it opened.
  struct TOpened {
    bool ReadOnly = false;
    bool ReadOnlyAttribute = false;
    TDataFileHeader Header;
    std::vector<FieldDescriptor> Fields;
    uint8_t IndexNumber = 0;
  };

  // What the cursor's owner answers to the server's callbacks during this cursor's requests
  // (the kinds in request_codes.h); a callback without its function answers false, tells
  // nothing or (a loss) stops the work.
  struct TCallbacks {
    std::function<bool()> Password;
    std::function<bool(uint32_t filter, std::span<const uint8_t> record, uint32_t recordNumber)>
        Filter;
    std::function<void(uint8_t kind, int percent)> Progress;
    std::function<void(int kind, uint32_t count, std::string& first, std::string& second,
                       bool& stopAsking, bool& carryOn)>
        DataLoss;
  };

  explicit TRemoteCursor(TRemoteClient& client) : client_(client) {}
  // Frees the server's cursor when still open; a lost connection leaves it to the server.
  ~TRemoteCursor();
  TRemoteCursor(const TRemoteCursor&) = delete;
  TRemoteCursor& operator=(const TRemoteCursor&) = delete;

  // REQUEST_CREATECURSOR on the directory, unless the server's cursor exists already.
  void Create(int32_t directoryHandle);
  // Create, then REQUEST_OPENCURSOR of the table.
  const TOpened& Open(int32_t directoryHandle, std::string_view table, bool exclusive,
                      bool readOnly, bool inMemory);
  // REQUEST_CLOSECURSOR (when open) and REQUEST_FREECURSOR.
  void Close();
  bool Opened() const { return open_; }
  int32_t Handle() const { return handle_; }
  const TOpened& Table() const { return opened_; }
  const TRemotePosition& Position() const { return position_; }
  uint32_t RecordSize() const { return opened_.Header.RecordSize; }
  TCallbacks& Callbacks() { return callbacks_; }

  // Records asked for by each GetNext/GetPrior request (1 by default).
  void SetReadAhead(uint32_t count) { read_ahead_ = count == 0 ? 1 : count; }
  // How many requests this cursor sent (for the read-ahead's callers and tests).
  uint64_t RequestCount() const { return requests_; }

  void SetToBegin();
  void SetToEnd();
  void SetToRecNo(uint32_t n);
  // Whether the cursor stands on the bookmark's record.
  bool SetToBookmark(std::span<const uint8_t> bookmark, bool exact);
  // Searches the current index (TDataCursor::FindKey): keyOrRecord is a key (keyGiven) or a
  // record whose key the server builds; output, when not empty, receives the record reached.
  bool Find(std::span<const uint8_t> keyOrRecord, bool keyGiven, uint16_t fieldCount, bool nearest,
            uint16_t partialLength, std::span<uint8_t> output);
  // Keys (keysGiven) or records; an empty span is no bound.
  void SetRange(bool keysGiven, std::span<const uint8_t> start, uint16_t startFields,
                std::span<const uint8_t> end, uint16_t endFields);
  void ResetRange();
  // Onto other's record (another cursor of this client on the same table); answers 0 or the
  // code of the local operation.
  uint16_t SetToCursor(const TRemoteCursor& other);
  // 0, or VUZODE_BOF, VUZODE_EOF, VUZODE_NOCURRREC as the server's cursor answers; buffer
  // receives the record (RecordSize() bytes).
  uint16_t GetNext(std::span<uint8_t> buffer);
  uint16_t GetPrior(std::span<uint8_t> buffer);
  uint16_t GetCurrent(std::span<uint8_t> buffer, bool lock = false);
  // Selects an index by name (empty: the primary); answers its number.
  uint8_t SetIndexName(std::string_view name);
  // Selects an index by number (TDataCursor::SetIndexNumber).
  uint8_t SetIndexNumber(int number);
  // The key length of the current index (0 in record order), as the server last told it.
  uint16_t KeyLength() const { return key_length_; }
  void Refresh();
  void Append(std::span<const uint8_t> record, bool reposition = true,
              std::span<const TRemoteBlobValue> blobs = {});
  void Modify(std::span<const uint8_t> record, bool unlock = true, bool reposition = true,
              std::span<const TRemoteBlobValue> blobs = {});
  // REQUEST_OPENBLOB: record is replaced by the server's (the field's slot then holds the
  // server's handle); answers the value's bytes.
  std::vector<uint8_t> OpenBlob(uint16_t field, std::span<uint8_t> record, uint8_t mode,
                                bool tableDefinitions, bool releaseAfterPost);
  // REQUEST_FREEBLOB: record (the slot holding the server's handle) is replaced by the server's
  // (the slot holding the value's first block).
  void FreeBlob(uint16_t field, std::span<uint8_t> record, bool discard, bool tableDefinitions);
  void Delete(std::span<const uint8_t> record, bool reposition = true);
  void Cancel();
  // REQUEST_ADDSECONDARYINDEX and REQUEST_DELETEINDEX; each answers the index the cursor reads
  // afterwards.
  uint8_t AddIndex(const IndexDescriptor& definition);
  uint8_t DeleteIndex(std::string_view name, bool removeSlot);
  void SuppressAutoInc(bool value);
  void UnlockRecord(uint32_t n);
  void EmptyTable();

  // Filters: a prepared tree serialised for the server; answers the server's filter handle
  // and its servability. The others take a filter handle (0: all filters).
  std::pair<uint32_t, uint8_t> AddExpressionFilter(std::span<const uint8_t> tree, bool afterOthers,
                                                   bool threshold, bool estimate);
  void FilterRequest(uint16_t code, uint32_t filter);
  // REQUEST_ADDCALLBACKFILTER: the server asks Callbacks().Filter about each record it
  // evaluates; answers the filter handle.
  uint32_t AddCallbackFilter(bool afterOthers, bool threshold, bool estimate);

  // Requests on a table by name (the server's cursor closed): REQUEST_DELETETABLE,
  // REQUEST_RENAMETABLE, REQUEST_GETDATAHEADER, REQUEST_CREATETABLE.
  void DeleteTable(std::string_view table, bool inMemory);
  void RenameTable(std::string_view table, bool inMemory, std::string_view newName);
  TDataFileHeader GetDataHeader(std::string_view table, bool inMemory);
  void CreateTable(std::string_view table, bool inMemory, std::span<const uint8_t> definition,
                   bool overwrite);
  // REQUEST_RESTRUCTURETABLE: answers the work the server did (TRestructureWork's value).
  uint8_t RestructureTable(std::string_view table, bool inMemory,
                           std::span<const uint8_t> definition, bool noBackup);

 private:
  // Starts a request for this cursor: drops the kept reply (invariant 1) and adds the handle,
  // and the position when withPosition.
  TFrameWriter& Begin(uint16_t code, bool withPosition);
  // Transacts the request (or, sentAhead, collects the reply of the one sent ahead), answering
  // the server's callbacks meanwhile, and checks the reply.
  void Send(bool sentAhead = false);
  bool AnswerCallback(uint8_t kind, TItemReader& message, TFrameWriter& response);
  // A request on a table by name with its definition: the name, in-memory, the definition
  // item and the request's flag.
  void SendDefinition(uint16_t code, std::string_view table, bool inMemory,
                      std::span<const uint8_t> definition, bool flag);
  uint16_t Step(uint16_t code, std::span<uint8_t> buffer);
  // On a walk past its first reply: sends the request for the entries after the kept reply's
  // last ahead (TRemoteClient::SendAhead), so they are on their way while the kept ones are
  // used. Not at the walk's end, nor with a callback filter.
  // last reads the kept reply's last entry.
  void AskAhead(uint16_t code, TItemReader last);
  uint16_t ReadEntry(TItemReader& reply, std::span<uint8_t> buffer);
  void ReadRecord(TItemReader& reply, std::span<uint8_t> buffer);
  // The position state of the reply, then the key length when the server added it.
  void ReadPositionAndKey(TItemReader& reply);

  TRemoteClient& client_;
  TCallbacks callbacks_;
  int32_t handle_ = 0;
  bool open_ = false;
  uint16_t key_length_ = 0;
  TOpened opened_;
  TRemotePosition position_;
  uint32_t read_ahead_ = 1;
  uint64_t requests_ = 0;
  uint16_t kept_code_ = 0xFFFF;  // the request whose reply is kept; 0xFFFF: none
  std::vector<uint8_t> kept_;
  size_t kept_entries_ = 0;
  TItemReader kept_reader_;
  uint64_t ahead_ticket_ = 0;  // the client's ticket of this cursor's request sent ahead
};

// TVUZODEDataSet: an engine cursor (TDataCursor) presented as a data set of the data-access
// framework. It never makes a cursor itself: the table and query components supply one through
// CreateHandle.
//
// Record buffer layout, one per buffered record, allocated zeroed:
//   | Part              | Offset            | Size              | Contents                      |
//   |-------------------|-------------------|-------------------|-------------------------------|
//   | record            | 0                 | record size       | the engine record image       |
//   | calculated fields | record size       | calc area size    | per field: not-null byte, value|
//   | record info       | calc_end          | 8                 | record number (int32) at 0;   |
//   |                   |                   |                   | bookmark flag (byte) at 4     |
//   | bookmark          | calc_end + 8      | bookmark size     | the engine bookmark           |
// A new buffer's record information is record number -1 and flag 3 (inserted).
//
// Invariants:
//   (1) handle_ is set exactly while the data set is open (between OpenCursor and CloseCursor).
//   (2) Engine errors reach the caller as EVUZODEEngineError raised by RaiseEngineError; while
//       reading records their code decides the outcome (GetRecord) and only a real error is
//       raised.
//   (3) Before Edit, Delete, Post and Refresh the engine cursor is put back on the active record
//       (the base's UpdateCursorPos through InternalSetToRecord); if that record is gone the
//       operation fails with VUZODE_KEYORRECDELETED instead of acting on a neighbour.
//   (4) expression_filter_ and callback_filter_ are filters of handle_ (or null) made at open
//       from Filter and OnFilterRecord; both are active exactly while Filtered is true, except
//       for the length of a FindRecord on an unfiltered data set (data_set_filters.cpp).
//   (5) A search or find leaves the cursor's filter list as it found it, however it ends: the
//       filters it activated are deactivated and the filter it added is dropped
//       (data_set_filters.cpp, data_set_search.cpp).
//
// Key buffers (data_set_ranges.cpp), six of kKeyHeaderSize + record size bytes:
//   | Offset | Size        | Contents                                   |
//   |--------|-------------|--------------------------------------------|
//   | 0      | 1           | modified flag                              |
//   | 1      | 1           | exclusive flag                             |
//   | 4      | 4           | number of key fields in use (int32)        |
//   | 8      | record size | the record image holding the key values    |
// serving, in TKeyIndex order: key editing, range start and end being edited, range start and
// end in force, and the saved copy that cancelling a key edit restores.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/data/data_set.h"

class TDataCursor;
class TExpToken;
class TFilter;
class TVUZODEBlobStream;
enum class TBlobStreamMode : uint8_t;
struct FieldDescriptor;

inline constexpr std::string_view kCreateHandleFailed = "Error creating table handle.";
inline constexpr std::string_view kNotEditMode = "Table is not in edit or insert mode.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range.";
inline constexpr std::string_view kIndexFieldMissing = "Cannot access index field %s.";
inline constexpr std::string_view kLocateFieldUnknown = "項目 '%s' が見つかりません";

// The data-set field type and size of an engine field (the field-type table); none for the
// types a data set leaves out.
struct TEngineFieldType {
  platform::TFieldType Type;
  int Size;
};
std::optional<TEngineFieldType> DataSetFieldType(uint8_t type, uint8_t subType, uint8_t size,
                                                 uint8_t scale);
// defs made anew from a cursor's field descriptors: the field-type table, hidden descriptors
// and types a data set leaves out skipped, names made unique ("%s_%d").
void MakeFieldDefs(const std::vector<FieldDescriptor>& descriptors, platform::TFieldDefs& defs);

class TVUZODEDataSet : public platform::TComponent, public platform::TDataSet {
 public:
  explicit TVUZODEDataSet(platform::TComponent* owner);
  ~TVUZODEDataSet() override;

  bool AutoDisplayLabels = false;
  bool CopyOnAppend = false;

  // The open cursor; null while closed.
  TDataCursor* Handle() const { return handle_.get(); }

  int RecNo() const override;
  void SetRecNo(int value) override;
  int RecordCount() override;
  bool CanModify() const override { return can_modify_; }
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;

  bool GetFieldData(const platform::TField& field, platform::TVariant& value) override;
  void SetFieldData(platform::TField& field, const platform::TVariant& value) override;

  // A stream over BLOB field's value in the record the state selects (data_set_blob_stream.cpp).
  std::unique_ptr<TVUZODEBlobStream> CreateBlobStream(platform::TField& field,
                                                      TBlobStreamMode mode);

  // The current index's key information (up to 16 key fields).
  int KeyFieldCount() const { return key_field_count_; }
  bool KeyCaseInsensitive() const { return key_case_insensitive_; }

  // Filters (data_set_filters.cpp). On an open data set each checks browse mode, changes the
  // engine filters and moves to the first record when filtering.
  void SetFilter(const std::string& text) override;
  void SetFilterOptions(const platform::TFilterOptions& options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;

  // Searching (data_set_search.cpp). keyFields are ";"-separated names, keyValues one value
  // per key field. Key values that cannot be given to their field raise as a field write does;
  // a count of values other than the key fields' raises "Field index out of range.".
  bool Locate(const std::string& keyFields, const std::vector<platform::TVariant>& keyValues,
              const platform::TLocateOptions& options) override;
  std::vector<platform::TVariant> Lookup(const std::string& keyFields,
                                         const std::vector<platform::TVariant>& keyValues,
                                         const std::string& resultFields) override;

  // Key edits end here after the base's handling (data_set_ranges.cpp).
  void Post() override;
  void Cancel() override;

  // Block reading (data_set_block_read.cpp). The buffer holds BlockReadSize records, the
  // largest size (INT_MAX) meaning kBlockReadDefaultBytes worth, and never more than
  // kBlockReadMaxBytes worth nor fewer than one record.
  void SetBlockReadSize(int value) override;
  static constexpr size_t kBlockReadDefaultBytes = 65536;
  static constexpr size_t kBlockReadMaxBytes = size_t{4} << 20;
  // Records the block buffer holds; 0 while not block reading.
  uint32_t BlockCapacity() const { return block_capacity_; }
  // Records read in blocks since block reading started.
  uint64_t BlockReadTotal() const { return block_total_; }

  // The key buffers, in the order of the layout table above.
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
  static constexpr int kKeyHeaderSize = 8;

 protected:
  // A new engine cursor, open; none here.
  virtual std::unique_ptr<TDataCursor> CreateHandle();
  // Closes and frees the cursor.
  virtual void DestroyHandle();
  virtual void PrepareCursor() {}
  virtual void ResetCursorRange() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();
  // A cursor on the same table ordered by an index whose leading fields are keyFields (with
  // the case-insensitivity asked for when one is a string), owned by the data set that made
  // it; none here (the table component supplies them).
  virtual TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive);

  // Ranges (data_set_ranges.cpp). SetRangeKeys: the range start being edited takes values in
  // the leading key fields and the range end becomes equal to it. ApplyRange: the edited range
  // goes to the engine unless it is the one in force; whether it went. CancelRange: whether a
  // range was in force and is now reset.
  void SetRangeKeys(const std::vector<platform::TVariant>& values);
  bool ApplyRange();
  bool CancelRange();
  // Starts editing key buffer index in dsSetKey (saving it first; clear reinitialises it).
  void BeginKeyEdit(TKeyIndex index, bool clear);
  // Ends the key edit: posted keeps Modified as the buffer's modified flag, otherwise the saved
  // copy comes back; then browse and a data-set change.
  void EndKeyEdit(bool post);
  // The field of the index's key field at position (0-based).
  platform::TField& IndexField(int position);
  // The cursor switched to another index: the bookmark size, the key information and the
  // record buffers are made anew (block reading ends); the window is empty until the next
  // Resync. The range buffers in force are left as they are.
  void IndexSwitched();
  // The key buffer of index (header first).
  uint8_t* KeyBuffer(TKeyIndex index) { return key_buffers_[index].data(); }

  bool FindRecord(bool restart, bool goForward) override;
  void BlockReadNext() override;

  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  int RecordBufferSize() const override { return bookmark_offset_ + bookmark_size_; }
  platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode,
                                 bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(platform::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const platform::TBookmark& bookmark) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) const override;
  void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag flag) override;
  platform::TBookmark GetBookmarkData(platform::TRecordBuffer buffer) const override;
  void InternalInitRecord(platform::TRecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void ClearCalcFields(platform::TRecordBuffer buffer) override;

 private:
  // The stream reads and writes the record buffer the state selects (FieldBuffer).
  friend class TVUZODEBlobStream;

  // Field definitions from the cursor's descriptors (field-type table, unique names).
  void UpdateFieldDefs();
  void ReadKeyInfo();
  // The buffer the state selects for field access; null when none.
  uint8_t* FieldBuffer();
  const FieldDescriptor& Descriptor(const platform::TField& field) const;
  bool ReadDataField(const platform::TField& field, const uint8_t* buffer,
                     platform::TVariant& value);
  void WriteDataField(const platform::TField& field, uint8_t* buffer,
                      const platform::TVariant& value);
  void CheckFieldWrite(const platform::TField& field) const;
  // The record number kept in a record buffer's information area (which need not be aligned).
  int32_t InfoRecordNumber(const uint8_t* buffer) const;
  void SetInfoRecordNumber(uint8_t* buffer, int32_t number) const;
  // Raises VUZODE_KEYORRECDELETED when the active record could not be found again.
  void CheckPositioned() const;

  // Filters (data_set_filters.cpp).
  void OpenFilters();
  void ForgetFilters();
  TFilter* AddExpressionFilter(const std::string& text, const platform::TFilterOptions& options);
  TFilter* AddCallbackFilter();
  bool FilterRecordCallback(const uint8_t* record);
  void ActivateFilters();
  void DeactivateFilters();
  // Searching (data_set_search.cpp).
  bool LocateRecord(const std::string& keyFields, const std::vector<platform::TVariant>& values,
                    const platform::TLocateOptions& options, bool syncCursor, uint8_t* foundRecord);
  bool FindThroughCursor(TDataCursor& cursor, const std::vector<platform::TField*>& fields,
                         const std::vector<platform::TVariant>& values,
                         const platform::TLocateOptions& options, uint8_t* record);
  bool FindThroughFilter(const std::vector<platform::TField*>& fields,
                         const std::vector<platform::TVariant>& values,
                         const platform::TLocateOptions& options, uint8_t* record);
  TExpToken* LocateTree(const std::vector<platform::TField*>& fields,
                        const std::vector<platform::TVariant>& values,
                        const platform::TLocateOptions& options);
  // Ranges (data_set_ranges.cpp).
  void InitKeyBuffer(TKeyIndex index);
  // Block reading (data_set_block_read.cpp).
  void StartBlockRead(int size);
  void EndBlockRead();
  void FreeBlockBuffer();

  std::unique_ptr<TDataCursor> handle_;
  int record_size_ = 0;
  int bookmark_size_ = 0;
  int info_offset_ = 0;
  int bookmark_offset_ = 0;
  bool can_modify_ = false;
  int key_field_count_ = 0;
  bool key_case_insensitive_ = false;
  std::array<int, 16> key_fields_{};
  std::vector<uint8_t> old_buffer_;
  std::array<std::vector<uint8_t>, 6> key_buffers_;
  TKeyIndex key_edit_ = kiLookup;  // the buffer being edited in dsSetKey
  bool positioned_ = true;
  TFilter* expression_filter_ = nullptr;
  TFilter* callback_filter_ = nullptr;
  // The record dsFilter reads (a record buffer of RecordBufferSize bytes): the callback's copy
  // of the candidate record, or a search's key record.
  uint8_t* filter_record_ = nullptr;
  std::vector<uint8_t> filter_buffer_;
  // Block reading: block_capacity_ records of record_size_ bytes, block_held_ of them read by
  // the last block read, the current one at block_position_ and copied, with its calculated
  // fields, into block_record_ (a record buffer, what dsBlockRead reads).
  std::vector<uint8_t> block_buffer_;
  std::vector<uint8_t> block_record_;
  uint32_t block_capacity_ = 0;
  uint32_t block_held_ = 0;
  uint32_t block_position_ = 0;
  uint64_t block_total_ = 0;
};

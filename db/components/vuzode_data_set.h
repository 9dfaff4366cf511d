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
class TVUZODEBlobStream;
enum class TBlobStreamMode : uint8_t;
struct FieldDescriptor;

inline constexpr std::string_view kCreateHandleFailed = "Error creating table handle.";
inline constexpr std::string_view kNotEditMode = "Table is not in edit or insert mode.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";

// The data-set field type and size of an engine field (the field-type table); none for the
// types a data set leaves out.
struct TEngineFieldType {
  platform::TFieldType Type;
  int Size;
};
std::optional<TEngineFieldType> DataSetFieldType(uint8_t type, uint8_t subType, uint8_t size,
                                                 uint8_t scale);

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

 protected:
  // A new engine cursor, open; none here.
  virtual std::unique_ptr<TDataCursor> CreateHandle();
  // Closes and frees the cursor.
  virtual void DestroyHandle();
  virtual void PrepareCursor() {}
  virtual void ResetCursorRange() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();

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
  bool positioned_ = true;
};

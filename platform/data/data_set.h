// TDataSet: the data-access framework's data set base: states, the record buffer ring,
// navigation, editing, bookmarks, fields and events. A derived data set supplies the record
// source through the Internal* hooks and GetRecord; this class keeps the window of buffered
// records in step with it.
//
// States and what may be called in each:
//   dsInactive   closed: Open, field definitions. Everything else raises "Cannot perform this
//                operation on a closed dataset".
//   dsBrowse     navigation, bookmarks, Edit, Insert, Append, Delete, Refresh, Close.
//   dsEdit       the active record is being changed: field writes, Post, Cancel. Navigation,
//                Insert, Append, Refresh and bookmark moves first Post (CheckBrowseMode);
//                Delete of an edited record cancels the edit first.
//   dsInsert     as dsEdit, for a new record that has no place in the source yet.
//   dsSetKey     key buffer edits (searching; entered by derived data sets).
//   dsCalcFields OnCalcFields runs; only calculated fields may be written.
//   dsFilter     OnFilterRecord runs on a filter record.
//   dsNewValue, dsOldValue, dsCurValue  a field read sees the new, the old or the source's
//                current value (temporary, while a derived data set or an error handler asks).
//   dsBlockRead  records are read in blocks without data events.
//   dsOpening    between Open's start and the first fetch.
// Writes to fields are allowed only in dsEdit, dsInsert, dsSetKey, dsCalcFields (calculated
// fields), dsFilter and dsNewValue; the derived data set checks (SetFieldData).
//
// Event order:
//   Open:   BeforeOpen, (OpenCursor: InternalOpen), first fetch, AfterOpen.
//   Close:  BeforeClose, (edit cancelled), (CloseCursor: InternalClose), AfterClose.
//   Moves:  BeforeScroll, the move, AfterScroll (only when the active record changed).
//   Edit:   BeforeEdit, InternalEdit, AfterEdit.  Insert/Append: BeforeInsert, BeforeScroll,
//           InternalInitRecord, OnNewRecord, AfterInsert, AfterScroll.
//   Post:   BeforePost, required-field check, InternalPost, AfterPost. Cancel: BeforeCancel,
//           InternalCancel, AfterCancel. Delete: BeforeDelete, BeforeScroll, InternalDelete,
//           AfterDelete, AfterScroll. Refresh: BeforeRefresh, InternalRefresh, AfterRefresh.
//   OnCalcFields after every record read into a buffer (AutoCalcFields) and after a data field
//   changes in dsEdit or dsInsert. Data links hear of every change (DataEvent) unless
//   DisableControls is in force; EnableControls then sends one deDataSetChange.
//
// The buffer ring: buffers_ holds BufferCount() record buffers plus one spare. The first
// buf_count_ of them hold consecutive records of the source in order; active_ is the active
// record's buffer. Invariants (kept by GetNextRecord, GetPriorRecord, Resync):
//   (1) 0 <= active_ < buf_count_ <= BufferCount() when the data set is not empty.
//   (2) cursor_pos_ is the buffer whose record the source stands on, or -1 when unknown;
//       before reading next (prior) the source is put on the last (first) buffer by bookmark.
//   (3) Edit, Delete, Post and Refresh first put the source on the active record whatever
//       cursor_pos_ says (UpdateCursorPos): searches may have moved it behind our back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/variant.h"

namespace platform {

class TDataLink;
class TDataSource;

enum class TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsOpening
};
enum class TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deUpdateState,
  dePropertyChange
};
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TDataAction { daFail, daAbort, daRetry };
// Bookmark flag of a record buffer.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

using TBookmark = std::vector<uint8_t>;
using TRecordBuffer = uint8_t*;

// Options of an expression filter: compare strings without regard to case; take "abc*" as the
// whole text "abc*" instead of the prefix "abc".
enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = std::set<TFilterOption>;
// Options of Locate and Lookup: compare strings without regard to case; a string key value is
// a prefix of the values looked for.
enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = std::set<TLocateOption>;

class TDataSet {
 public:
  using TDataSetNotify = std::function<void(TDataSet&)>;
  using TDataSetError = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Opening and closing.
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Fields. Persistent fields added before opening are kept; otherwise default fields are
  // made from the field definitions at open and destroyed at close.
  TFieldDefs& FieldDefs() { return field_defs_; }
  const std::vector<TField*>& Fields() const { return field_list_; }
  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found".
  TField& FieldByName(const std::string& name) const;
  // Adds a persistent field (data or calculated) owned by this data set. REQUIRES: closed.
  TField& AddField(std::unique_ptr<TField> field);
  bool DefaultFields() const { return default_fields_; }
  // Whether source's data set, or the one it follows (GetDataSource), and so on, is this one.
  bool IsLinkedTo(const TDataSource* source) const;

  // Navigation.
  void First();
  void Last();
  // While block reading (BlockReadSize > 0) the next record comes from BlockReadNext.
  void Next() {
    if (block_read_size_ > 0) {
      BlockReadNext();
    } else {
      MoveBy(1);
    }
  }
  void Prior() { MoveBy(-1); }
  // Moves distance records (negative: backwards); answers the records moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return buf_count_ == 0 && state_ != TDataSetState::dsInsert; }
  virtual int RecNo() const { return -1; }
  virtual void SetRecNo(int) {}
  virtual int RecordCount() { return -1; }
  void Refresh();

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts an edit in progress (a key edit ends as posted); nothing in dsBrowse.
  void CheckBrowseMode();
  bool Modified() const { return modified_; }
  virtual bool CanModify() const { return true; }

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark&) { return false; }
  virtual int CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

  // Filtering. The base keeps the values; a data set that filters overrides the setters, does
  // its work and calls the base's setter to store the value.
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilter(const std::string& text) { filter_text_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  const TFilterOptions& FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(const TFilterOptions& options) { filter_options_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    on_filter_record_ = std::move(handler);
  }

  // Searching. The find operations answer whether a record was found (FindRecord); Locate
  // whether a record with the key values was found and made active; Lookup the values of
  // resultFields (";"-separated) of such a record, empty when none. The base finds nothing.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  virtual bool Locate(const std::string&, const std::vector<TVariant>&, const TLocateOptions&) {
    return false;
  }
  virtual std::vector<TVariant> Lookup(const std::string&, const std::vector<TVariant>&,
                                       const std::string&) {
    return {};
  }

  // Block reading: with a size above 0 the data set is in dsBlockRead and Next steps through
  // records without buffering a window; 0 ends it. The base switches the state.
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value);

  // Controls.
  void DisableControls() { ++disable_count_; }
  void EnableControls();
  // Ends a DisableControls without telling the links, for a caller whose moves put the data set
  // back on the record it stood on, so that nothing the links show has changed.
  void EnableControlsQuietly() {
    if (disable_count_ > 0) --disable_count_;
  }
  bool ControlsDisabled() const { return disable_count_ > 0; }
  int BufferCount() const { return buffer_count_; }

  // Field data of the buffer the state selects; false when null. For TField.
  virtual bool GetFieldData(const TField& field, TVariant& value) = 0;
  virtual void SetFieldData(TField& field, const TVariant& value) = 0;

  bool AutoCalcFields = true;
  TDataSetNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields,
      OnNewRecord;
  TDataSetError OnEditError, OnPostError, OnDeleteError;

  // The data source this data set follows as a detail (a query's DataSource); none here.
  // Walked to refuse circular links.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // Data links (TDataSource registers here).
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // Tells every data link of event unless controls are disabled.
  void DataEvent(TDataEvent event, TField* field = nullptr);

 protected:
  // Hooks of the derived data set.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void OpenCursor() { InternalOpen(); }
  virtual void CloseCursor() { InternalClose(); }
  // Bytes of one record buffer; called at open after InternalOpen.
  virtual int RecordBufferSize() const = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;  // the source before the first record
  virtual void InternalLast() = 0;   // the source after the last record
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual TBookmark GetBookmarkData(TRecordBuffer buffer) const = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // Reports the exception being handled (call it inside a catch handler) through the
  // application's reporter (ReportException) instead of passing it on.
  virtual void InternalHandleException();
  virtual bool FindRecord(bool /*restart*/, bool /*goForward*/) { return false; }
  // One step of block reading; the base moves by one record.
  virtual void BlockReadNext() { MoveBy(1); }
  // Around a fetch of several records (the source may read ahead that many).
  virtual void BeginFetch(int) {}
  virtual void EndFetch() {}

  // For derived data sets.
  void SetState(TDataSetState state);
  TRecordBuffer ActiveBuffer() const {
    return buf_count_ > 0 || state_ == TDataSetState::dsInsert ? buffers_[active_].get() : nullptr;
  }
  // The buffer of a calculation in progress (dsCalcFields).
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  // Runs OnCalcFields over buffer in dsCalcFields, after the derived data set cleared its
  // calculated-field area (ClearCalcFields).
  void CalculateFields(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer) {}
  // Size of the calculated-field area: the sum of 1 + DataSize of the calculated fields, whose
  // Offset this sets.
  int CalcFieldsSize() const { return calc_fields_size_; }
  // Ties every field to this data set and lays out the calculated-field area. Called by the
  // derived InternalOpen after the fields exist and before RecordBufferSize.
  void BindFields();
  // The source moved behind the ring's back (a search): forget where it stands.
  void CursorPosChanged() { cursor_pos_ = -1; }
  // The data fields were changed in the active record: notify, recalc, mark modified.
  void FieldChanged(TField& field);
  // Default fields from the field definitions.
  void CreateDefaultFields();
  void DestroyDefaultFields();
  // Raises "Cannot perform this operation on a closed dataset" unless open.
  void CheckActive() const;
  // Positions the source on the active record (invariant 3).
  void UpdateCursorPos();
  // Reads the window anew around the source's current record (or the nearest).
  void Resync();
  void SetBufferCount(int count);
  // Makes every record buffer anew at RecordBufferSize() (which changed); the window is empty
  // until the next Resync.
  void ReallocateBuffers();
  // A state for the length of one operation (a filter record, a key edit), without events and
  // without touching Modified; RestoreState puts the answer back.
  TDataSetState SetTempState(TDataSetState state) {
    const TDataSetState saved = state_;
    state_ = state;
    return saved;
  }
  void RestoreState(TDataSetState saved) { state_ = saved; }
  void SetModified(bool value) { modified_ = value; }
  void DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(*this);
  }
  void DoAfterScroll();

 private:
  friend class TDataSource;  // sets the buffer count its links ask for
  void OpenInternal();
  void CloseInternal();
  void AllocateBuffers();
  void FreeBuffers();
  void ClearBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  void FillForward();
  void FillBackward();
  void SetCurrentRecord(int index);
  TGetResult ReadInto(TRecordBuffer buffer, TGetMode mode, bool doCheck = true);
  // Runs action; on failure asks handler (retry/abort/fail) like the framework's error events.
  void WithErrorEvent(const TDataSetError& handler, const std::function<void()>& action);
  void CheckRequiredFields();
  // Insert and Append: the checks and events before the new record's place is made, and, once
  // it is, its start (flag marks it; atEnd: the data set is then at neither edge).
  void BeginNewRecord();
  void StartNewRecord(TBookmarkFlag flag, bool atEnd);
  void RotateLeft();
  void RotateRight();
  void DataEventAlways(TDataEvent event, TField* field);

  TDataSetState state_ = TDataSetState::dsInactive;
  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> owned_fields_;
  std::vector<TField*> field_list_;
  bool default_fields_ = false;
  int calc_fields_size_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  int record_buffer_size_ = 0;
  int buffer_count_ = 1;
  int buf_count_ = 0;
  int active_ = 0;
  int cursor_pos_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  // The insert in progress pushed the window's last record into the spare slot.
  bool insert_displaced_ = false;
  int disable_count_ = 0;
  bool pending_change_ = false;
  TRecordBuffer calc_buffer_ = nullptr;
  std::vector<TDataSource*> sources_;
  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;
  int block_read_size_ = 0;
};

// The framework's messages.
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";

}  // namespace platform

// TVUZODEDataSet's filters: the expression filter (Filter, FilterOptions) and the callback
// filter (OnFilterRecord) as filters of the engine cursor, switching them with Filtered, and
// FindRecord behind the find operations.
//
// Invariants (the header's (4) and (5)):
//   - Both filters are made at open, inactive, and activated at once when Filtered is true;
//     closing the cursor frees them, and ForgetFilters forgets them.
//   - They are activated expression first, then callback, and deactivated in the reverse
//     order; a failed switch leaves both as they were before it.
//   - An exception of OnFilterRecord never reaches the engine: it is reported through
//     InternalHandleException and the handler's Accept, as it stood then, is the answer.
#include <algorithm>
#include <exception>

#include "db/components/vuzode_data_set.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"

using platform::TDataSetState;
using platform::TFilterOption;

namespace {

::TFilterOptions EngineOptions(const platform::TFilterOptions& options) {
  ::TFilterOptions engine;
  engine.CaseInsensitive = options.contains(TFilterOption::foCaseInsensitive);
  engine.NoPartialCompare = options.contains(TFilterOption::foNoPartialCompare);
  engine.Estimate = true;
  engine.Threshold = true;
  engine.AfterOthers = false;
  engine.OwnsExpression = true;
  return engine;
}

}  // namespace

// Making, forgetting and switching.

void TVUZODEDataSet::OpenFilters() {
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  if (!Filter().empty()) expression_filter_ = AddExpressionFilter(Filter(), FilterOptions());
  if (OnFilterRecord()) callback_filter_ = AddCallbackFilter();
  if (Filtered()) ActivateFilters();
}

void TVUZODEDataSet::ForgetFilters() {
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  filter_record_ = nullptr;
}

TFilter* TVUZODEDataSet::AddExpressionFilter(const std::string& text,
                                             const platform::TFilterOptions& options) {
  return handle_->AddFilter(text, EngineOptions(options));
}

TFilter* TVUZODEDataSet::AddCallbackFilter() {
  ::TFilterOptions options;
  options.CallbackOwner = this;
  options.AfterOthers = true;
  options.Callback = [this](TDataCursor&, const uint8_t* record, uint32_t) {
    return FilterRecordCallback(record);
  };
  return handle_->AddFilter(options);
}

void TVUZODEDataSet::ActivateFilters() {
  if (expression_filter_ != nullptr) handle_->ActivateFilter(expression_filter_);
  if (callback_filter_ == nullptr) return;
  try {
    handle_->ActivateFilter(callback_filter_);
  } catch (...) {
    if (expression_filter_ != nullptr) handle_->DeactivateFilter(expression_filter_);
    throw;
  }
}

void TVUZODEDataSet::DeactivateFilters() {
  if (callback_filter_ != nullptr) handle_->DeactivateFilter(callback_filter_);
  if (expression_filter_ != nullptr) handle_->DeactivateFilter(expression_filter_);
}

bool TVUZODEDataSet::FilterRecordCallback(const uint8_t* record) {
  // The candidate is copied: a handler may write fields in dsFilter, never into the engine's
  // record. A search's key record may be the filter record meanwhile (a lookup cursor's
  // filters run inside it), and a handler may search, so the filter record is saved, and a
  // nested call takes a buffer of its own.
  std::vector<uint8_t> nested;
  uint8_t* copy = filter_buffer_.data();
  if (filter_record_ == copy) {
    nested.assign(filter_buffer_.size(), 0);
    copy = nested.data();
  }
  std::copy(record, record + record_size_, copy);
  uint8_t* const savedRecord = filter_record_;
  filter_record_ = copy;
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    try {
      InternalHandleException();
    } catch (...) {
      RestoreState(saved);
      filter_record_ = savedRecord;
      throw;
    }
  }
  RestoreState(saved);
  filter_record_ = savedRecord;
  return accept;
}

// The properties.

void TVUZODEDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (value) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  }
  TDataSet::SetFiltered(value);
  if (Active()) First();
}

void TVUZODEDataSet::SetFilter(const std::string& text) {
  if (Active()) {
    CheckBrowseMode();
    if (text != Filter()) {
      // The new filter first: a text that does not parse leaves the old one in force.
      TFilter* replacement = text.empty() ? nullptr : AddExpressionFilter(text, FilterOptions());
      if (Filtered()) CursorPosChanged();
      if (expression_filter_ != nullptr) handle_->DropFilter(expression_filter_);
      expression_filter_ = replacement;
      if (replacement != nullptr && Filtered()) handle_->ActivateFilter(replacement);
    }
  }
  TDataSet::SetFilter(text);
  if (Active() && Filtered()) First();
}

void TVUZODEDataSet::SetFilterOptions(const platform::TFilterOptions& options) {
  if (Active()) {
    CheckBrowseMode();
    if (options != FilterOptions() && !Filter().empty()) {
      TFilter* replacement = AddExpressionFilter(Filter(), options);
      if (Filtered()) CursorPosChanged();
      if (expression_filter_ != nullptr) handle_->DropFilter(expression_filter_);
      expression_filter_ = replacement;
      if (Filtered()) handle_->ActivateFilter(replacement);
    }
  }
  TDataSet::SetFilterOptions(options);
  if (Active() && Filtered()) First();
}

void TVUZODEDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  const bool present = static_cast<bool>(handler);
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (!Active()) return;
  // A handler cannot be compared with another: any change computes the filter anew.
  if (Filtered()) CursorPosChanged();
  if (callback_filter_ != nullptr) handle_->DropFilter(callback_filter_);
  callback_filter_ = nullptr;
  if (present) {
    callback_filter_ = AddCallbackFilter();
    if (Filtered()) handle_->ActivateFilter(callback_filter_);
  }
  if (Filtered()) First();
}

// The find operations.

bool TVUZODEDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  const bool activate = !Filtered();
  if (activate) ActivateFilters();
  uint16_t code = 0;
  try {
    if (goForward) {
      if (restart) handle_->SetToBegin();
      code = handle_->GetNextRecord(nullptr);
    } else {
      if (restart) handle_->SetToEnd();
      code = handle_->GetPriorRecord(nullptr);
    }
  } catch (...) {
    if (activate) DeactivateFilters();
    throw;
  }
  if (activate) DeactivateFilters();
  if (code == VUZODE_BOF || code == VUZODE_EOF) return false;
  if (code != 0) RaiseEngineError(code, {}, {}, {}, handle_->TableName());
  Resync();
  DoAfterScroll();
  return true;
}

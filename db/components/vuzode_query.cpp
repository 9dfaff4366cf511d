// TVUZODEQuery: its properties, the SQL change with its parameter list, the stored blocks and
// the master link (preparing and executing are in vuzode_query_execute.cpp).
#include "db/components/vuzode_query.h"

#include <algorithm>

#include "db/components/component_error.h"
#include "db/components/sql_parameters.h"
#include "db/sql/statements/query_statement.h"
#include "platform/data/param_data.h"

using platform::TDataSetState;
using platform::TField;

namespace {

// More links than any real chain has: a longer walk is a loop that does not pass this query.
constexpr int kMaxLinkChain = 1000;

}  // namespace

TVUZODEQuery::TVUZODEQuery(platform::TComponent* owner) : TVUZODEDBDataSet(owner) {
  // Any change of the master, such as scrolling or opening, reopens this query with the new
  // values.
  master_link_.OnMasterChange = [this] { RefreshParams(); };
}

TVUZODEQuery::~TVUZODEQuery() {
  MarkDestroying();
  // Closing gives back flag 0 and unpreparing gives back flag 1, so the database is released
  // before the master link is cut.
  CloseDatabaseUse();
  master_link_.SetDataSource(nullptr);
}

void TVUZODEQuery::CloseDatabaseUse() {
  Close();
  UnPrepare();
}

// Properties.

void TVUZODEQuery::SetDataSource(platform::TDataSource* source) {
  if (source == DataSource()) return;
  // A null source skips the check and just detaches the master.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(kCircularDataLink);
  master_link_.SetDataSource(source);
}

bool TVUZODEQuery::IsLinkedTo(const platform::TDataSource* source) const {
  const platform::TDataSet* set = source->DataSet();
  // The walk follows each data set's own DataSource. For example, if source shows A, A's
  // DataSource shows B and B is this query, the result is true. A chain that loops without
  // reaching this query ends as false after 1000 steps.
  for (int step = 0; set != nullptr && step < kMaxLinkChain; ++step) {
    if (set == this) return true;
    const platform::TDataSource* next = set->GetDataSource();
    set = next != nullptr ? next->DataSet() : nullptr;
  }
  return false;
}

void TVUZODEQuery::SetRequestLive(bool value) {
  if (value == request_live_) return;
  // An unprepared query only stores the value; a prepared one is closed and unprepared first.
  if (Prepared()) CloseDatabaseUse();
  request_live_ = value;
}

void TVUZODEQuery::SetMaxRowCount(int32_t value) {
  max_row_count_ = value;
  if (statement_ == nullptr) return;
  statement_->MaxRowCount = value;
  // The value also reaches the statement's master statement, when there is one.
  if (statement_->Master() != nullptr) statement_->Master()->MaxRowCount = value;
}

void TVUZODEQuery::SetReadOnly(bool value) {
  if (value == read_only_) return;
  if (Active()) DatabaseError(kDataSetOpen);
  read_only_ = value;
}

void TVUZODEQuery::SetDatabaseName(std::string_view value) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '/', '\\');
  // The name is normalized here so that it compares against the stored, normalized name.
  // Unpreparing first gives back flag 1, so a merely prepared query releases its database and the
  // base check for a database in use passes. While open, the base still refuses the change.
  if (!Loading() && !Active() && name != DatabaseName()) UnPrepare();
  TVUZODEDBDataSet::SetDatabaseName(name);
}

void TVUZODEQuery::SetSessionName(std::string_view value) {
  // The base refuses the change only while open, so a closed prepared query is unprepared before
  // the new session name is taken.
  if (!Loading() && !Active() && value != SessionName()) UnPrepare();
  TVUZODEDBDataSet::SetSessionName(value);
}

void TVUZODEQuery::SetParams(const platform::TParams& params) {
  CloseDatabaseUse();
  params_ = params;
}

std::string TVUZODEQuery::SQLText() const {
  std::string text;
  for (size_t i = 0; i < sql_.size(); ++i) {
    // For example, {"SELECT *", "FROM t"} gives "SELECT *\nFROM t", and no lines give an empty
    // text.
    if (i > 0) text += '\n';
    text += sql_[i];
  }
  return text;
}

void TVUZODEQuery::SetSQL(std::vector<std::string> lines) {
  // Identical lines leave the query open and prepared.
  if (lines == sql_) return;
  CloseDatabaseUse();
  sql_ = std::move(lines);
  const std::string sql = SQLText();
  if (Loading()) {
    // The parameters come from the form's own "ParamData" block.
    TSqlParameters parsed = ParseSqlParameters(sql);
    text_ = std::move(parsed.Text);
    slot_names_ = std::move(parsed.Names);
  } else {
    stored_data_.clear();
    if (param_check_) {
      TSqlParameters parsed = ParseSqlParameters(sql);
      platform::TParams fresh;
      // A fresh list gets one input parameter of unknown type per parsed name, and AssignValues
      // carries the old list's values over.
      for (const std::string& name : parsed.Names) {
        fresh.CreateParam(platform::TFieldType::ftUnknown, name, platform::TParamType::ptInput);
      }
      fresh.AssignValues(params_);
      params_ = std::move(fresh);
      text_ = std::move(parsed.Text);
      slot_names_ = std::move(parsed.Names);
    } else {
      // With ParamCheck off, the SQL is used unchanged and the slot names are emptied, so the
      // parameters are bound in list order.
      text_ = sql;
      slot_names_.clear();
    }
  }
  DataEvent(platform::TDataEvent::dePropertyChange);
}

// Stored blocks.

bool TVUZODEQuery::StoresParamData(const TVUZODEQuery* ancestor) const {
  // For example, with no parameters and no ancestor, nothing is written. An ancestor that has
  // parameters when this query has none makes it write.
  return params_.Count() > 0 || (ancestor != nullptr && !params_.IsEqual(ancestor->params_));
}

std::vector<uint8_t> TVUZODEQuery::WriteParamData() const {
  return platform::WriteParamData(params_);
}

void TVUZODEQuery::ReadParamData(std::span<const uint8_t> block) {
  platform::TParams params = platform::ReadParamData(block);
  if (Loading()) {
    params_ = std::move(params);
  } else {
    // Outside loading, the block goes through SetParams, which closes and unprepares first.
    SetParams(params);
  }
}

// The master link.

void TVUZODEQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                       std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  platform::TDataSet* master = master_link_.DataSet();
  if (master == nullptr) return;
  for (const platform::TParam& param : params_.Items()) {
    TField* from = master->FindField(param.Name);
    TField* to = FindField(param.Name);
    // A parameter adds a pair only when both the master and this query have a field of its name.
    if (from != nullptr && to != nullptr) {
      masterFields.push_back(from);
      detailFields.push_back(to);
    }
  }
}

void TVUZODEQuery::FillFromMaster() {
  platform::TDataSet* master = master_link_.DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < params_.Count(); ++i) {
    platform::TParam& param = params_[i];
    // Parameters the program has bound keep their own values; only the others take the master's
    // field value.
    if (param.Bound) continue;
    const TField* field = master->FindField(param.Name);
    if (field != nullptr) param.AssignField(field->DataType(), field->Value());
  }
}

void TVUZODEQuery::RefreshParams() {
  // A data source given this query as its data set after it became our DataSource closes a
  // loop the circular-link check could not see: our own reopening must not reopen us again.
  if (!Active() || refreshing_) return;
  platform::TDataSet* master = master_link_.DataSet();
  // A master that is closed or in dsSetKey state leaves the query as it is.
  if (master == nullptr || !master->Active() || master->State() == TDataSetState::dsSetKey) {
    return;
  }
  refreshing_ = true;
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    refreshing_ = false;
    throw;
  }
  EnableControls();
  refreshing_ = false;
}

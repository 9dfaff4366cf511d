// TVUZODEQuery: preparing the engine statement, binding the parameters, executing, and the
// callbacks the statement calls back through (progress, passwords).
#include <algorithm>
#include <limits>

#include "db/components/component_error.h"
#include "db/components/database.h"
#include "db/components/query_param_values.h"
#include "db/components/session.h"
#include "db/components/vuzode_query.h"
#include "db/engine/cursor/data_cursor.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/sql/execution/select_runner.h"
#include "db/sql/statements/query_statement.h"

namespace {

// The session lock of the query's database for a scope; nothing when there is no session.
class TQuerySessionLock {
 public:
  explicit TQuerySessionLock(TVUZODEDatabase* database)
      : session_(database != nullptr ? database->Session() : nullptr) {
    if (session_ != nullptr) session_->Lock();
  }
  ~TQuerySessionLock() {
    if (session_ != nullptr) session_->Unlock();
  }
  TQuerySessionLock(const TQuerySessionLock&) = delete;
  TQuerySessionLock& operator=(const TQuerySessionLock&) = delete;

 private:
  TVUZODESession* session_;
};

}  // namespace

void TVUZODEQuery::Prepare() {
  if (Handle() != nullptr) DatabaseError(kPrepareWhileOpen);
  if (statement_ != nullptr) return;
  if (text_.size() < 2) DatabaseError(kNoSqlStatement);
  SetDBFlag(1, true);
  try {
    TQuerySessionLock lock(Database());
    // The execution layer runs what the statement parses; installing it again is harmless, and
    // under the engine lock no other session's statement is being made meanwhile.
    InstallSelectRunner();
    auto statement = std::make_unique<TQueryStatement>(Database()->EngineDirectory());
    statement->RequestLive = request_live_;
    statement->MaxRowCount = max_row_count_;
    statement->Callbacks.Password = &PasswordCallback;
    statement->Callbacks.PasswordData = this;
    statement->Prepare(text_);
    statement_ = std::move(statement);
  } catch (...) {
    SetDBFlag(1, false);
    throw;
  }
}

void TVUZODEQuery::UnPrepare() {
  if (statement_ == nullptr) return;
  FreeStatement();
  SetDBFlag(1, false);
}

void TVUZODEQuery::FreeStatement() {
  TQuerySessionLock lock(Database());
  statement_.reset();
}

void TVUZODEQuery::SetDBFlag(int flag, bool value) {
  if (!value && statement_ != nullptr) {
    bool others = false;
    for (int i = 0; i < 16; ++i) others = others || (i != flag && DBFlag(i));
    if (!others) FreeStatement();
  }
  TVUZODEDBDataSet::SetDBFlag(flag, value);
}

std::unique_ptr<TDataCursor> TVUZODEQuery::CreateHandle() {
  if (sql_.empty()) DatabaseError(kNoSqlStatement);
  Prepare();
  bool script = false;
  std::unique_ptr<TDataCursor> cursor(Execute(script));
  if (cursor != nullptr && cursor->ReadOnly()) read_only_ = true;
  // A script's statement is left on its last statement: the next run starts from the first.
  if (script) UnPrepare();
  return cursor;
}

void TVUZODEQuery::ExecSQL() {
  if (sql_.empty()) DatabaseError(kNoSqlStatement);
  Prepare();
  bool script = false;
  std::unique_ptr<TDataCursor> result(Execute(script));
  if (result != nullptr) {
    TQuerySessionLock lock(Database());
    result.reset();
  }
  if (script) UnPrepare();
}

void TVUZODEQuery::BuildParamValues(TQueryParamValues& values) {
  std::vector<TParamSlot> slots;
  if (!slot_names_.empty()) {
    // Placeholders by name: a name used twice takes its one parameter's value twice.
    for (const std::string& name : slot_names_) slots.push_back({name, params_.FindParam(name)});
  } else {
    // The SQL was taken unchanged: its placeholders take the parameters in order.
    for (const platform::TParam& param : params_.Items()) slots.push_back({param.Name, &param});
  }
  values.Build(slots, statement_->ParameterCount());
}

TDataCursor* TVUZODEQuery::Execute(bool& script) {
  FillFromMaster();
  TQueryParamValues values;
  BuildParamValues(values);
  TQuerySessionLock lock(Database());
  statement_->Callbacks.Progress = OnQueryProgress ? &ProgressCallback : nullptr;
  statement_->Callbacks.ProgressData = this;
  TDataCursor* result = nullptr;
  script = statement_->HasNextStatement();
  try {
    statement_->BindParameters(values.Descriptors, values.Values);
    result = statement_->Execute();
  } catch (const EVUZODEEngineError& error) {
    if (error.EngineCode() == VUZODE_SQLPARSE) UnPrepare();
    throw;
  }
  const int64_t rows = statement_->RowsAffected();
  rows_affected_ = static_cast<int32_t>(std::clamp<int64_t>(
      rows, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  execution_time_ = statement_->ExecutionTime();
  return result;
}

void TVUZODEQuery::ProgressCallback(void* userData, int percent, bool& abort) {
  auto* query = static_cast<TVUZODEQuery*>(userData);
  bool stop = false;
  if (query->OnQueryProgress) query->OnQueryProgress(*query, percent, stop);
  if (stop) abort = true;
}

int TVUZODEQuery::PasswordCallback(void* userData, TDataCursor*) {
  auto* query = static_cast<TVUZODEQuery*>(userData);
  TVUZODESession* session = query->Database() != nullptr ? query->Database()->Session() : nullptr;
  return session != nullptr && session->RequestPassword() ? 1 : 0;
}

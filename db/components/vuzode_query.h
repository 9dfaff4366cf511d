// TVUZODEQuery: the data set that runs one SQL statement. It keeps the SQL text and its
// ":name" parameters, prepares the statement (TQueryStatement) against its database's engine
// directory, executes it with the parameter values and presents the result cursor through the
// data-set layer.
//
// Life: unprepared -> prepared (statement exists, database-use flag 1 held) -> open (cursor
// exists, flag 0 held) -> closed (still prepared) -> unprepared when the SQL, the database or
// session name, the parameters or RequestLive are redefined, after a parse error, when the
// database is released and on destruction.
//
// Invariants:
//   (1) statement_ is set exactly while database-use flag 1 is held (Prepare, UnPrepare).
//   (2) text_ is derived from sql_ by every SQL change: the text with "?" placeholders and
//       slot_names_ when parsed, or sql_ unchanged with no slot names when ParamCheck is false.
//   (3) A statement is prepared only while no cursor is open, so the cursor never outlives
//       the statement it came from (CloseDatabaseUse closes before it unprepares).
//   (4) The master link follows DataSource. SetDataSource refuses a chain of DataSource links
//       that leads back here; a loop closed later (a data source given this query as its data
//       set afterwards) is cut by RefreshParams, which never reopens the query from within its
//       own reopening.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/vuzode_db_data_set.h"
#include "platform/data/data_source.h"
#include "platform/data/params.h"

class TQueryStatement;
class TQueryParamValues;

inline constexpr std::string_view kNoSqlStatement = "No SQL statement available";
inline constexpr std::string_view kPrepareWhileOpen =
    "データセットが開かれているため, この操作は実行できません";
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed.";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";

class TVUZODEQuery : public TVUZODEDBDataSet {
 public:
  // Percent done of a running statement; setting abort stops it.
  using TProgressEvent = std::function<void(TVUZODEQuery&, int percent, bool& abort)>;

  explicit TVUZODEQuery(platform::TComponent* owner);
  ~TVUZODEQuery() override;

  // Published properties.
  static constexpr std::string_view kEngineVersion = "3.30";
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  platform::TDataSource* DataSource() const { return master_link_.DataSource(); }
  // Fails "Circular data links are not allowed." when source's data set is this query or
  // follows it through its own DataSource chain.
  void SetDataSource(platform::TDataSource* source);
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool RequestLive() const { return request_live_; }
  // A prepared query is closed and unprepared first, so the next open asks with the new value.
  void SetRequestLive(bool value);
  int32_t MaxRowCount() const { return max_row_count_; }
  // Stored, and handed to a prepared statement at once.
  void SetMaxRowCount(int32_t value);
  const std::vector<std::string>& SQL() const { return sql_; }
  void SetSQL(std::vector<std::string> lines);
  // The lines joined with line feeds.
  std::string SQLText() const;
  platform::TParams& Params() { return params_; }
  const platform::TParams& Params() const { return params_; }
  // Closes and unprepares, then takes params.
  void SetParams(const platform::TParams& params);
  bool ReadOnly() const { return read_only_; }
  // Fails "Cannot perform this operation on an open dataset" while open.
  void SetReadOnly(bool value);

  TProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;

  // The statement.
  bool Prepared() const { return statement_ != nullptr; }
  // Makes the engine statement. Fails with the Japanese "data set open" message while a
  // cursor is open and "No SQL statement available" for a statement text under 2 characters;
  // any other failure frees what was made and passes on.
  void Prepare();
  // Frees the statement and gives database-use flag 1 back; nothing when unprepared.
  void UnPrepare();
  // Runs a statement that returns no rows (or whose rows are not wanted) without opening the
  // data set: prepares if needed, binds, executes, keeps rows affected and execution time.
  void ExecSQL();
  // The statement text: the SQL with its parameters replaced by placeholders.
  const std::string& Text() const { return text_; }
  TQueryStatement* StmtHandle() const { return statement_.get(); }
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }

  // The stored blocks of a form. "Data" is kept as read and written back unchanged; any SQL
  // change drops it.
  const std::vector<uint8_t>& StoredData() const { return stored_data_; }
  void ReadStoredData(std::vector<uint8_t> block) { stored_data_ = std::move(block); }
  // Whether "ParamData" is written: when there are parameters, or when they differ from the
  // ancestor's (none when the form has no ancestor).
  bool StoresParamData(const TVUZODEQuery* ancestor) const;
  std::vector<uint8_t> WriteParamData() const;
  void ReadParamData(std::span<const uint8_t> block);

  // The master's and this query's fields whose names equal a parameter's, in parameter order.
  void GetDetailLinkFields(std::vector<platform::TField*>& masterFields,
                           std::vector<platform::TField*>& detailFields);

  bool CanModify() const override { return TVUZODEDBDataSet::CanModify() && !read_only_; }
  platform::TDataSource* GetDataSource() const override { return DataSource(); }
  void SetDatabaseName(std::string_view value) override;
  void SetSessionName(std::string_view value) override;

 protected:
  // Prepares if needed, binds the parameters, executes and answers the result cursor (none for
  // a statement without a result set).
  std::unique_ptr<TDataCursor> CreateHandle() override;
  // Closes, unprepares and gives database-use flag 1 back.
  void CloseDatabaseUse() override;
  // Clearing the last flag also frees the statement.
  void SetDBFlag(int flag, bool value) override;

 private:
  // The master's values for the parameters not bound by the program.
  void FillFromMaster();
  // The placeholders' names and parameters, in statement order.
  void BuildParamValues(TQueryParamValues& values);
  // Binds and executes; the result cursor, owned by the caller (null without a result set).
  // script tells whether the text held more statements, which have run too.
  TDataCursor* Execute(bool& script);
  // The master scrolled or opened: reopen with its new values.
  void RefreshParams();
  bool IsLinkedTo(const platform::TDataSource* source) const;
  void FreeStatement();
  static int PasswordCallback(void* userData, TDataCursor* cursor);
  static void ProgressCallback(void* userData, int percent, bool& abort);

  std::unique_ptr<TQueryStatement> statement_;
  platform::TDetailDataLink master_link_;
  std::vector<std::string> sql_;
  std::string text_;
  std::vector<std::string> slot_names_;
  platform::TParams params_;
  bool param_check_ = true;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool read_only_ = false;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
  std::vector<uint8_t> stored_data_;
  bool refreshing_ = false;  // RefreshParams is reopening the query
};

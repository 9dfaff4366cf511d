// Canned results: the table a query's rows are written to, and the session setting that
// decides where it lives.
//
// Without INTO, a result of at most CannedResultMemoryLimit bytes (rows x record size) is a
// table in the session's in-memory database, and a larger one a table in its private
// directory; both are temporary: their cursor deletes them when it closes. INTO MEMORY puts
// the result in memory whatever its size; INTO name makes a lasting table of that name in the
// statement's database (or the folder the name includes). A table of that name that exists
// when the statement is prepared is refused (VUZODE_TABLEEXISTS); executing the statement
// again replaces the table its last execution made. The same limit bounds the rows a query
// holds in memory while it runs: past it they go to the result table (or a work table, for
// INTO), unless those tables would join a transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/sql/execution/query_plan.h"

class TQueryStatement;
class TDataSession;

inline constexpr uint64_t kDefaultCannedResultMemoryLimit = 16u << 20;  // 16 MiB

// The limit of session (kDefaultCannedResultMemoryLimit until set).
uint64_t CannedResultMemoryLimit(const TDataSession& session);
void SetCannedResultMemoryLimit(const TDataSession& session, uint64_t bytes);
// Forgets the setting of a session that goes away.
void ForgetCannedResultSettings(const TDataSession& session);

// Raises VUZODE_TABLEEXISTS when the INTO table of query exists already.
void CheckIntoTarget(TQueryStatement& statement, const TDataQuery& query);
// Creates and opens the result table of query (exclusive): the INTO table, else a temporary
// table in the session's in-memory database (memory) or private directory.
std::unique_ptr<TDataCursor> CreateResultTable(TQueryStatement& statement, TDataQuery& query,
                                               TQueryPlan& plan, bool memory);
// Whether the tables rows past the budget go to would join a transaction: the private
// directory's, or the in-memory database's (memory).
bool SpillTablesJoinATransaction(TQueryStatement& statement, bool memory);
// Creates and opens a temporary work table of fields in the session's private directory
// (exclusive), with plan's locale.
std::unique_ptr<TDataCursor> CreateWorkTable(TQueryStatement& statement, const TQueryPlan& plan,
                                             const std::vector<FieldDescriptor>& fields);
// Creates the result table of query, writes plan's rows into it and answers its open cursor,
// positioned before the first row. The rows of a temporary result in memory (not INTO MEMORY)
// stay pending in the cursor until an operation needs the table (TDataCursor::SetPendingRows).
// When the rows went to the result table already (plan.Spill), answers that table's cursor;
// rows of an INTO query that went to a work table are copied into the INTO table. An INTO
// table this call made is deleted again when filling it fails.
std::unique_ptr<TDataCursor> MakeResultCursor(TQueryStatement& statement, TDataQuery& query,
                                              TQueryPlan& plan);

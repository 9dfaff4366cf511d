// LASTAUTOINC and IDENT_CURRENT in SQL: each names a table (a string constant) whose last
// auto-increment value it gives. The statement opens every table so named read-only, once
// per query however often it is named, and binds the function nodes to it (their
// SourceTable is the TAutoIncrementTable). Each execution refreshes the tables first, and a
// value is read when the node is evaluated, so a statement that appends to the table sees its
// own rows. A condition installed as a cursor filter takes the value of the moment it is
// installed, the filter's evaluation knowing nothing of the statement's tables.
//
// Invariants:
//   (1) A bound node's SourceTable points at a TAutoIncrementTable of the plan that prepared
//       its tree, which lives as long as that plan.
//   (2) HAVING, evaluated over result rows with no table at hand, holds no such node: preparing
//       one raises "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions".
#pragma once

#include <cstdint>

#include "db/sql/execution/query_plan.h"

class TQueryStatement;
class TExpTokenStack;

// Binds the LASTAUTOINC and IDENT_CURRENT nodes of tree (checked, may be null), opening their
// tables into plan. The errors of opening a table pass through.
void BindAutoIncrementTables(TQueryStatement& statement, TQueryPlan& plan, TExpToken* tree);
// Raises the illegal-use message when tree holds such a node (invariant (2)).
void RefuseAutoIncrementTables(const TExpToken* tree);
// Rereads the tables of plan, so that their values include other users' rows.
void RefreshAutoIncrementTables(TQueryPlan& plan);
// The last auto-increment value of the table node is bound to; raises the illegal-use
// message for a node that is not bound.
int32_t LastAutoIncrementOf(const TExpToken& node);
// Replaces every bound LASTAUTOINC and IDENT_CURRENT node of tree (a prepared filter tree of
// pool) by an integer constant of its current value.
void FoldAutoIncrementValues(TExpToken* tree, TExpTokenStack& pool);

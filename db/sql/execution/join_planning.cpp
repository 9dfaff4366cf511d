// Planning conditions: WHERE and ON are type-checked, split over their AND-trees and each
// part is placed where it is checked first:
//   - on the cursor of its one table, as a filter the engine may answer from indexes: the
//     driving table's conditions, and those of any inner table that is not sought by index;
//   - in the Match list of the loop level where its last table is positioned (an inner join's
//     ON parts and WHERE parts alike), or where the outer group it decides begins (every ON
//     part of an outer join, which decides partners and never removes the preserved row);
//   - in the Close list of an outer group when it names tables of an outer group nested in
//     it: checked at the group's last level, once the nested group has its partner or NULLs;
//   - in the After list of the level where every outer group holding one of its tables is
//     decided, when it is a WHERE part naming a table an outer join may leave without partner
//     (checked on the joined row, NULL partner included).
// An equality between an indexed column of a level's table and a value of earlier tables
// makes the level seek that index for each outer row instead of reading the whole table.
//
// Loop order and outer groups, built in FROM and JOIN order (left to right, as the joins are
// read): a LEFT JOIN appends its table as an outer group of one level; a RIGHT JOIN puts its
// table first and makes every table before it one outer group, so "a RIGHT JOIN b" walks b
// first as "b LEFT JOIN a", and "a JOIN b RIGHT JOIN c" walks c, then a and b as a group that
// is NULL as a whole when no pair of theirs partners the row of c. Without outer joins and
// without NOJOINOPTIMIZE, the order with the least estimated work (table sizes, seeks) among
// all orders of up to six tables, FROM order on ties.
//
// The checks of the join clauses: an ON condition must name a table besides its joined one,
// and none that comes after it; a comparison may not have columns of several tables on both
// sides; WHERE names only tables of FROM.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "db/expressions/prepare_filter.h"
#include "db/sql/execution/select_prepare.h"
#include "db/sql/execution/sql_failure.h"

namespace {

// Where a part of a condition comes from: WHERE, an inner join's ON or an outer join's ON.
enum class TOrigin : uint8_t { kWhere, kInnerJoin, kOuterJoin };

struct TConjunct {
  const TExpToken* Tree = nullptr;
  uint64_t Mask = 0;  // bit i: source i is named
  TOrigin From = TOrigin::kWhere;
  int Joined = -1;  // of an ON part: the joined source
  int Group = -1;   // of an outer join's ON part: the outer group it decides
  bool HasSubSelect = false;
};

// An outer group: the levels First..Last, NULL together when none of their rows partners the
// levels before them.
struct TOuterGroup {
  size_t First = 0;
  size_t Last = 0;
};

void Scan(const TExpToken* node, TConjunct& conjunct) {
  if (!node) return;
  if (node->NodeClass == kNodeColumn && node->SourceTable)
    conjunct.Mask |= uint64_t{1} << static_cast<TSourceState*>(node->SourceTable)->Number;
  if (node->NodeClass == kNodeSubSelect || node->SubQuery) conjunct.HasSubSelect = true;
  Scan(node->Left, conjunct);
  Scan(node->Right, conjunct);
  for (const TExpToken* arg : node->Args) Scan(arg, conjunct);
}

uint64_t MaskOf(const TExpToken* node) {
  TConjunct scanned;
  Scan(node, scanned);
  return scanned.Mask;
}

bool SeveralTables(uint64_t mask) {
  return (mask & (mask - 1)) != 0;
}

std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// A comparison whose two sides each name columns of several tables links no pair of them.
void CheckComparison(const TExpToken& node) {
  if (node.NodeClass != kNodeBinary || node.OpCode < kOpEqual || node.OpCode > kOpLessEqual) return;
  if (SeveralTables(MaskOf(node.Left)) && SeveralTables(MaskOf(node.Right)))
    SqlFail(
        "The join condition cannot contain multiple table correlation names in either the left "
        "or right operand in WHERE or JOIN clause");
}

void Split(const TExpToken* node, std::vector<TConjunct>& out, const TConjunct& kind) {
  if (!node) return;
  if ((node->NodeClass == kNodeBinary || node->NodeClass == kNodeUnary) && node->OpCode == kOpAnd) {
    Split(node->Left, out, kind);
    Split(node->Right, out, kind);
    return;
  }
  CheckComparison(*node);
  TConjunct conjunct = kind;
  conjunct.Tree = node;
  conjunct.Mask = 0;
  conjunct.HasSubSelect = false;
  Scan(node, conjunct);
  out.push_back(conjunct);
}

// The first correlation name in the unchecked tree at node that names no source table, or
// null. Sub-selects are their own queries and are not entered.
const std::string* UnknownAlias(const TExpToken* node, const TSourceResolver& resolver) {
  if (!node) return nullptr;
  if (node->NodeClass == kNodeColumn && !node->TableAlias.empty() &&
      !resolver.SourceNamed(node->TableAlias))
    return &node->TableAlias;
  for (const TExpToken* child : {node->Left, node->Right})
    if (const std::string* found = UnknownAlias(child, resolver)) return found;
  for (const TExpToken* arg : node->Args)
    if (const std::string* found = UnknownAlias(arg, resolver)) return found;
  return nullptr;
}

void CheckCondition(TDataQuery& query, TOwnedExpTree& owned, TSourceResolver& resolver,
                    const char* context) {
  if (!owned) return;
  TTypeCheckOptions options;
  options.ErrorCode = VUZODE_SQLPARSE;
  options.RewriteBooleanColumns = true;
  options.Resolver = &resolver;
  options.ContextName = context;
  options.Pool = &query.Statement.Pool();
  TExpToken* tree = owned.release();
  try {
    CheckTypes(options, nullptr, tree);
    if (tree->ValueType != kFieldBoolean)
      SqlFail("WHERE or JOIN clause must be a boolean expression");
  } catch (...) {
    owned.reset(tree);
    throw;
  }
  owned.reset(tree);
}

// An ON condition links its joined table to tables before it: it names at least one of them
// and none after it.
void CheckJoinTables(const TJoinExpression& join, const TQueryPlan& plan) {
  const int joined = join.Table->TableNumber - 1;
  const uint64_t mask = MaskOf(join.Condition.get());
  for (size_t t = static_cast<size_t>(joined) + 1; t < plan.Sources.size(); ++t)
    if (mask >> t & 1)
      SqlFail("Internal join error - table correlation name " +
              Quoted(plan.Sources[t]->Table->CorrelationName) +
              " in JOIN clause expression is invalid");
  if ((mask & ~(uint64_t{1} << joined)) == 0)
    SqlFail("Internal join error - JOIN clause expression for table " +
            Quoted(join.Table->CorrelationName) + " is invalid");
}

// The loop order of the sources (FROM order, RIGHT JOINs bringing their tables first) and the
// outer groups in level positions; the joins of ON parts go to conjuncts.
std::vector<int> OuterOrder(const TDataQuery& query, const TQueryPlan& plan,
                            std::vector<TOuterGroup>& groups, std::vector<TConjunct>& conjuncts) {
  const size_t n = plan.Sources.size();
  std::vector<const TJoinExpression*> joinOf(n, nullptr);
  for (const TJoinExpression& join : query.Joins) {
    const int joined = join.Table->TableNumber - 1;
    if (joined <= 0 || static_cast<size_t>(joined) >= n || joinOf[joined])
      SqlFail(
          "Internal join error attempting to validate table correlation names involved in join");
    joinOf[joined] = &join;
  }
  std::vector<int> order = {0};
  for (size_t t = 1; t < n; ++t) {
    const TJoinExpression* join = joinOf[t];
    TConjunct kind;
    kind.Joined = static_cast<int>(t);
    kind.From = TOrigin::kInnerJoin;
    if (join && join->Kind == kJoinRightOuter) {
      for (TOuterGroup& group : groups) ++group.First, ++group.Last;
      groups.push_back({1, order.size()});
      order.insert(order.begin(), static_cast<int>(t));
    } else {
      order.push_back(static_cast<int>(t));
      if (join && join->Kind == kJoinLeftOuter)
        groups.push_back({order.size() - 1, order.size() - 1});
    }
    if (!join) continue;
    if (join->Kind != kJoinInner) {
      kind.From = TOrigin::kOuterJoin;
      kind.Group = static_cast<int>(groups.size()) - 1;
    }
    Split(join->Condition.get(), conjuncts, kind);
  }
  return order;
}

}  // namespace

int SeekIndexFor(const TSourceState& source, uint16_t field) {
  TIndexFile& indexes = source.Cursor->Table()->IndexFile();
  const auto& fields = source.Cursor->FieldDescriptors();
  if (field == 0 || field > fields.size() || fields[field - 1].Computed) return -1;
  const bool text = fields[field - 1].Type == kFieldString;
  const int secondary = indexes.Header().SecondaryIndexCount;
  for (int slot = 0; slot <= secondary; ++slot) {
    const IndexDescriptor& index = indexes.Descriptor(slot);
    if (index.FieldCount == 0 || index.FieldNumbers[0] != field) continue;
    if (index.CaseInsensitive) continue;  // "=" compares with case
    if (text && source.Cursor->Table()->IndexFile().Layout(slot).LanguageId != 0) continue;
    if (slot == 0 && source.Cursor->Table()->IndexFile().NoPrimaryIndex()) continue;
    return slot;
  }
  return -1;
}

namespace {

// Whether conjunct is "column of source = value of the sources in earlier"; fills the seek.
bool SeekOf(const TConjunct& conjunct, const TSourceState& source, uint64_t earlier,
            TJoinLevel* level) {
  const TExpToken& node = *conjunct.Tree;
  if (node.NodeClass != kNodeBinary || node.OpCode != kOpEqual || conjunct.HasSubSelect)
    return false;
  for (int side = 0; side < 2; ++side) {
    const TExpToken* column = side == 0 ? node.Left : node.Right;
    const TExpToken* value = side == 0 ? node.Right : node.Left;
    if (!column || !value || column->NodeClass != kNodeColumn || column->SourceTable != &source ||
        column->ValueType != value->ValueType)
      continue;
    TConjunct other;
    Scan(value, other);
    if ((other.Mask & ~earlier) != 0 || other.HasSubSelect) continue;
    const int index = SeekIndexFor(source, column->FieldNo);
    if (index < 0) continue;
    if (level) {
      level->SeekIndex = index;
      level->SeekField = column->FieldNo;
      level->SeekValue = value;
      level->SeekCondition = &node;
    }
    return true;
  }
  return false;
}

double EstimatedWork(const std::vector<int>& order, const std::vector<TConjunct>& conjuncts,
                     const std::vector<double>& sizes, const TQueryPlan& plan) {
  double work = 0, rows = 1;
  uint64_t earlier = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const int t = order[i];
    const double size = std::max(1.0, sizes[t]);
    bool seek = false, linked = false;
    for (const TConjunct& c : conjuncts) {
      if (!(c.Mask >> t & 1) || (c.Mask & ~(earlier | uint64_t{1} << t)) != 0) continue;
      if (c.Mask != (uint64_t{1} << t)) linked = true;
      if (i > 0 && SeekOf(c, *plan.Sources[t], earlier, nullptr)) seek = true;
    }
    if (i == 0) {
      work += size;
      rows = size;
    } else if (seek) {
      work += rows * std::log2(size + 2);
    } else {
      work += rows * size;
      if (!linked) rows *= size;
    }
    earlier |= uint64_t{1} << t;
  }
  return work;
}

}  // namespace

void PlanConditions(TDataQuery& query, TQueryPlan& plan, TSourceResolver& resolver) {
  if (const std::string* alias = UnknownAlias(query.Where.get(), resolver))
    SqlFail("Table correlation name '" + *alias +
            "' referenced in WHERE clause is not defined in the FROM clause");
  for (TJoinExpression& join : query.Joins)
    if (const std::string* alias = UnknownAlias(join.Condition.get(), resolver))
      SqlFail("Internal join error - table correlation name " + Quoted(*alias) +
              " in JOIN clause expression is invalid");
  CheckCondition(query, query.Where, resolver, "WHERE clause");
  for (TJoinExpression& join : query.Joins) {
    CheckCondition(query, join.Condition, resolver, "JOIN clause");
    CheckJoinTables(join, plan);
  }
  plan.CursorConditions.clear();
  plan.Levels.clear();
  plan.Residual.clear();
  const size_t n = plan.Sources.size();
  if (n > 64) SqlFail("Too many source tables in one query");

  std::vector<TConjunct> conjuncts;
  std::vector<TOuterGroup> groups;
  std::vector<int> order = OuterOrder(query, plan, groups, conjuncts);
  Split(query.Where.get(), conjuncts, TConjunct{});
  if (groups.empty() && !query.NoJoinOptimize && n > 1 && n <= 6) {
    std::vector<double> sizes(n);
    for (size_t i = 0; i < n; ++i) sizes[i] = plan.Sources[i]->Cursor->RecordCount();
    std::vector<int> candidate = order, best = order;
    double bestWork = EstimatedWork(order, conjuncts, sizes, plan);
    while (std::next_permutation(candidate.begin(), candidate.end())) {
      const double work = EstimatedWork(candidate, conjuncts, sizes, plan);
      if (work < bestWork) bestWork = work, best = candidate;
    }
    order = best;
  }

  std::vector<int> position(n, -1);
  for (size_t i = 0; i < n; ++i) position[order[i]] = static_cast<int>(i);
  for (size_t i = 0; i < n; ++i) {
    TJoinLevel& level = plan.Levels.emplace_back();
    level.Source = plan.Sources[order[i]].get();
  }
  for (const TOuterGroup& group : groups) {
    if (group.First == 0 || group.Last < group.First || group.Last >= n)
      SqlFail("Internal join optimization error");
    plan.Levels[group.First].Outer = true;
    plan.Levels[group.First].OuterEnd = group.Last;
  }
  // The last level of the outermost group holding level, or level itself outside groups: where
  // every group holding it is decided.
  auto decided = [&](int level) {
    size_t at = static_cast<size_t>(level);
    for (const TOuterGroup& group : groups)
      if (group.First <= static_cast<size_t>(level) && static_cast<size_t>(level) <= group.Last)
        at = std::max(at, group.Last);
    return at;
  };
  // Whether a table of mask lies in an outer group nested in group (any group when null).
  auto inNested = [&](uint64_t mask, const TOuterGroup* group) {
    for (const TOuterGroup& inner : groups) {
      if (group && (&inner == group || inner.First < group->First || inner.Last > group->Last))
        continue;
      for (size_t t = 0; t < n; ++t)
        if ((mask >> t & 1) && inner.First <= static_cast<size_t>(position[t]) &&
            static_cast<size_t>(position[t]) <= inner.Last)
          return true;
    }
    return false;
  };
  for (const TConjunct& c : conjuncts) {
    int last = -1;
    for (size_t t = 0; t < n; ++t)
      if (c.Mask >> t & 1) last = std::max(last, position[t]);
    switch (c.From) {
      case TOrigin::kOuterJoin: {
        // Decides its group's partner: checked inside the group, never before it.
        const TOuterGroup& group = groups[static_cast<size_t>(c.Group)];
        if (inNested(c.Mask, &group))
          plan.Levels[group.First].Close.push_back(c.Tree);
        else
          plan.Levels[std::max(last, static_cast<int>(group.First))].Match.push_back(c.Tree);
        break;
      }
      case TOrigin::kInnerJoin:
        // Checked with its joined table, after its other tables (all before it): inside any
        // outer group that holds the join, so that it decides that group's rows alone.
        plan.Levels[std::max(last, position[c.Joined])].Match.push_back(c.Tree);
        break;
      case TOrigin::kWhere:
        if (last < 0)
          plan.Residual.push_back(c.Tree);
        else if (inNested(c.Mask, nullptr) || decided(last) != static_cast<size_t>(last))
          plan.Levels[decided(last)].After.push_back(c.Tree);
        else
          plan.Levels[last].Match.push_back(c.Tree);
        break;
    }
  }
  // Seeks, then single-table parts to cursor filters where the table is read whole.
  uint64_t earlier = 0;
  for (size_t i = 0; i < n; ++i) {
    TJoinLevel& level = plan.Levels[i];
    const uint64_t self = uint64_t{1} << level.Source->Number;
    if (i > 0)
      for (const TExpToken* tree : level.Match) {
        TConjunct c;
        c.Tree = tree;
        Scan(tree, c);
        if (SeekOf(c, *level.Source, earlier, &level)) break;
      }
    if (level.SeekIndex >= 0) {
      // The seek checks its equality itself; the records it finds need no second look.
      std::erase(level.Match, level.SeekCondition);
      const IndexDescriptor& index =
          level.Source->Cursor->Table()->IndexFile().Descriptor(level.SeekIndex);
      level.SeekUnique = index.Unique && index.FieldCount == 1;
    }
    if (level.SeekIndex < 0) {
      std::vector<const TExpToken*> kept;
      for (const TExpToken* tree : level.Match) {
        TConjunct c;
        c.Tree = tree;
        Scan(tree, c);
        if (c.Mask == self && !c.HasSubSelect)
          plan.CursorConditions.emplace_back(level.Source, tree);
        else
          kept.push_back(tree);
      }
      level.Match = std::move(kept);
    }
    earlier |= self;
  }
}

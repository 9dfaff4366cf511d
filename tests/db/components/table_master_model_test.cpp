// Master-detail against a plain model: a master table and a detail table linked by the
// master's ID, under random navigation, inserts, edits and deletes on both, and the master
// closed and opened again. After every step the detail shows exactly the model's details of
// the master's current record in index order (all details while the master is closed), a move
// of the master to another record puts the detail on its first record, and a new detail takes
// the master's key and stays attached. Searches on the detail's V (an index the lookup cursors
// could use) find only what the detail shows. PEBRIO_MASTER_DETAIL_STEPS sets the steps (600,
// 150 under the sanitizers), PEBRIO_MASTER_DETAIL_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/db/components/table_fixture.h"

namespace {

int Steps() {
  if (const char* text = std::getenv("PEBRIO_MASTER_DETAIL_STEPS")) {
    return std::max(1, std::atoi(text));
  }
#if defined(__SANITIZE_ADDRESS__)
  return 150;
#else
  return 600;
#endif
}

struct TDetailRow {
  int32_t Id;
  int32_t M;
  int32_t V;
};

class TableMasterModelTest : public TableTest {};

TEST_F(TableMasterModelTest, DetailFollowsMasterUnderRandomChanges) {
  const char* given = std::getenv("PEBRIO_MASTER_DETAIL_SEED");
  const unsigned seed =
      given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261213u;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };

  CreateMasterDetail();
  TTestableTable& master = *MakeTable("mast");
  TTestableTable& detail = *MakeTable("det");
  master.Open();
  // The model: master IDs in key order, details in row order (the order of appends, which
  // ByM keeps among equal M).
  std::vector<int32_t> masters;
  std::vector<TDetailRow> details;
  int32_t nextId = 1;
  for (int i = 0; i < 4; ++i) {
    master.Append();
    master.FieldByName("ID").SetValue(TVariant(nextId));
    master.Post();
    masters.push_back(nextId++);
  }
  detail.SetIndexFieldNames("M");
  Link(detail, master, "ID");
  detail.Open();
  bool masterOpen = true;

  auto masterId = [&]() -> std::optional<int32_t> {
    if (!masterOpen || master.IsEmpty()) return std::nullopt;
    return ActiveId(master);
  };
  // The details the detail table must show, in its order.
  auto shown = [&] {
    std::vector<TDetailRow> rows;
    const std::optional<int32_t> m = masterId();
    for (const TDetailRow& row : details) {
      if (!masterOpen || (m && row.M == *m)) rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TDetailRow& a, const TDetailRow& b) { return a.M < b.M; });
    return rows;
  };
  auto ids = [](const std::vector<TDetailRow>& rows) {
    std::vector<int32_t> out;
    for (const TDetailRow& row : rows) out.push_back(row.Id);
    return out;
  };
  auto addDetail = [&](bool insert) {
    const std::optional<int32_t> m = masterId();
    if (insert) {
      detail.Insert();
    } else {
      detail.Append();
    }
    // A new detail takes the master's key.
    if (m) {
      ASSERT_EQ(detail.FieldByName("M").AsInteger(), *m);
    } else {
      ASSERT_TRUE(!masterOpen || detail.FieldByName("M").IsNull());
      if (masters.empty()) {
        detail.Cancel();
        return;
      }
      detail.FieldByName("M").SetValue(
          TVariant(masters[static_cast<size_t>(between(0, static_cast<int>(masters.size()) - 1))]));
    }
    const TDetailRow row{nextId++, static_cast<int32_t>(detail.FieldByName("M").AsInteger()),
                         between(0, 6)};
    detail.FieldByName("ID").SetValue(TVariant(row.Id));
    detail.FieldByName("V").SetValue(TVariant(row.V));
    detail.Post();
    details.push_back(row);
    // It stays attached, and the detail stands on it.
    ASSERT_EQ(ActiveId(detail), row.Id);
  };

  for (int step = 0; step < Steps(); ++step) {
    const std::optional<int32_t> before = masterId();
    const int op = between(0, 15);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    bool masterMoved = false;
    switch (op) {
      case 0:
      case 1:
        if (masterOpen) {
          const int how = between(0, 4);
          if (how == 0) master.First();
          if (how == 1) master.Last();
          if (how == 2) master.Next();
          if (how == 3) master.Prior();
          if (how == 4) master.MoveBy(between(-3, 3));
          masterMoved = true;
        }
        break;
      case 2:
        if (masterOpen && !masters.empty()) {
          const int32_t id =
              masters[static_cast<size_t>(between(0, static_cast<int>(masters.size()) - 1))];
          ASSERT_TRUE(master.Locate("ID", {TVariant(id)}, {}));
          masterMoved = true;
        }
        break;
      case 3:
        if (masterOpen) {
          master.Append();
          master.FieldByName("ID").SetValue(TVariant(nextId));
          master.Post();
          masters.push_back(nextId++);
          masterMoved = true;
        }
        break;
      case 4:
        if (masterOpen && !master.IsEmpty()) {
          // The master's details stay behind, shown by no master.
          masters.erase(std::find(masters.begin(), masters.end(), ActiveId(master)));
          master.Delete();
          masterMoved = true;
        }
        break;
      case 5:
        if (masterOpen && !master.IsEmpty()) {
          // A new key for the master: its details stay with the old one.
          const int32_t old = ActiveId(master);
          master.Edit();
          master.FieldByName("ID").SetValue(TVariant(nextId));
          master.Post();
          *std::find(masters.begin(), masters.end(), old) = nextId++;
          masterMoved = true;
        }
        break;
      case 6:
        masterOpen = !masterOpen;
        master.SetActive(masterOpen);
        masterMoved = masterOpen;
        break;
      case 7:
      case 8:
        addDetail(op == 7);
        break;
      case 9:
        if (!detail.IsEmpty()) {
          const int32_t id = ActiveId(detail);
          detail.Delete();
          details.erase(std::find_if(details.begin(), details.end(),
                                     [&](const TDetailRow& r) { return r.Id == id; }));
        }
        break;
      case 10:
        if (!detail.IsEmpty()) {
          const int32_t id = ActiveId(detail);
          const int32_t v = between(0, 6);
          detail.Edit();
          detail.FieldByName("V").SetValue(TVariant(v));
          detail.Post();
          std::find_if(details.begin(), details.end(), [&](const TDetailRow& r) {
            return r.Id == id;
          })->V = v;
          ASSERT_EQ(ActiveId(detail), id);
        }
        break;
      case 11:
      case 12: {
        // A search on V finds a shown detail with that V, and none when no shown one has it.
        const int32_t v = between(0, 6);
        const std::vector<TDetailRow> rows = shown();
        const bool any =
            std::any_of(rows.begin(), rows.end(), [&](const TDetailRow& r) { return r.V == v; });
        if (op == 11) {
          ASSERT_EQ(detail.Locate("V", {TVariant(v)}, {}), any);
          if (any) {
            ASSERT_EQ(detail.FieldByName("V").AsInteger(), v);
          }
        } else {
          const std::vector<TVariant> result = detail.Lookup("V", {TVariant(v)}, "ID;M;V");
          ASSERT_EQ(!result.empty(), any);
          if (any) {
            const int32_t id = static_cast<int32_t>(result[0].AsInteger());
            ASSERT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const TDetailRow& r) { return r.Id == id && r.V == v; }));
          }
        }
        break;
      }
      default: {
        const int how = between(0, 3);
        if (how == 0) detail.First();
        if (how == 1) detail.Last();
        if (how == 2) detail.Next();
        if (how == 3) detail.Prior();
        break;
      }
    }
    const std::vector<TDetailRow> rows = shown();
    // After the master moved to another record the detail stands on that record's first.
    if (masterMoved && masterId() != before && masterOpen) {
      if (rows.empty()) {
        ASSERT_TRUE(detail.IsEmpty());
      } else {
        ASSERT_EQ(ActiveId(detail), rows.front().Id);
      }
    }
    ASSERT_EQ(detail.RecordCount(), static_cast<int>(rows.size()));
    if (!detail.IsEmpty()) {
      const int32_t id = ActiveId(detail);
      ASSERT_TRUE(
          std::any_of(rows.begin(), rows.end(), [&](const TDetailRow& r) { return r.Id == id; }));
    }
    if (step % 5 == 0) {
      ASSERT_EQ(AllIds(detail), ids(rows));
    }
  }
}

}  // namespace

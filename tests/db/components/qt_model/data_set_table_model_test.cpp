// The table model over a data set, watched throughout by Qt's own model tester (fatal mode):
// a large table scrolled a block at a time, edited, inserted into and deleted from at random
// against a mirror of its records; other code's moves and changes; another session's insert
// seen after a refresh; a refused post.
#include "db/components/qt_model/data_set_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/components/session.h"
#include "db/components/vuzode_table.h"
#include "platform/data/data_source.h"
#include "tests/db/components/component_fixture.h"

namespace {

using platform::TVariant;

// Rows of the large table (PEBRIO_QT_MODEL_ROWS).
int LargeRows() {
  if (const char* text = std::getenv("PEBRIO_QT_MODEL_ROWS")) return std::max(100, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  return 20000;
#else
  return 200000;
#endif
}

// Random steps over the large table (PEBRIO_QT_MODEL_STEPS).
int Steps() {
  if (const char* text = std::getenv("PEBRIO_QT_MODEL_STEPS")) return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  return 40;
#else
  return 100;
#endif
}

// The table "items": ID integer (primary index), NAME string of 12.
class TableModelTest : public ComponentTest {
 protected:
  TVUZODETable& MakeTable(const std::string& session = "") {
    auto* table = new TVUZODETable(owner_.get());
    table->SetDatabaseName(folder_);
    table->SetSessionName(session);
    table->SetTableName("items");
    return *table;
  }
  // Creates "items" holding IDs 2, 4, ... (2 * rows) named "n<ID>".
  void CreateItems(int rows) {
    TVUZODETable& table = MakeTable();
    platform::TFieldDef id{"ID", 0, platform::TFieldType::ftInteger, 0, false, 0};
    platform::TFieldDef name{"NAME", 0, platform::TFieldType::ftString, 12, false, 0};
    table.SetFieldDefs({id, name});
    platform::TIndexDef primary;
    primary.Fields = {"ID"};
    primary.Primary = primary.Unique = true;
    table.SetIndexDefs({primary});
    table.CreateTable();
    table.SetExclusive(true);
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("ID").SetValue(TVariant(2 * i));
      table.FieldByName("NAME").SetValue(TVariant("n" + std::to_string(2 * i)));
      table.Post();
    }
    table.Close();
    delete &table;
  }
  // The model's row as "ID:NAME".
  static std::string RowText(TDataSetTableModel& model, int row) {
    return model.index(row, 0).data().toString().toStdString() + ":" +
           model.index(row, 1).data().toString().toStdString();
  }
  static std::string MirrorText(const std::map<int, std::string>& mirror, int row) {
    auto it = std::next(mirror.begin(), row);
    return std::to_string(it->first) + ":" + it->second;
  }

  platform::TDataSource source_;
};

TEST_F(TableModelTest, LargeTableAgainstAMirror) {
  const int rows = LargeRows();
  CreateItems(rows);
  std::map<int, std::string> mirror;  // ID -> NAME, in the data set's order
  for (int i = 1; i <= rows; ++i) mirror[2 * i] = "n" + std::to_string(2 * i);
  TVUZODETable& table = MakeTable();
  table.Open();
  // New records take the next free odd ID, so they land among the old ones.
  int next_odd = 1;
  table.OnNewRecord = [&](platform::TDataSet& set) {
    set.FieldByName("ID").SetValue(TVariant(next_odd));
    next_odd += 2;
    set.FieldByName("NAME").SetValue(TVariant("new"));
  };
  source_.SetDataSet(&table);
  TDataSetTableModel model(&source_);
  model.SetFetchBlockSize(std::max(256, rows / 20));
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");

  std::mt19937 random(20261213);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto exposed = [&] { return model.rowCount(); };
  // Every row around where a change happened, and a sample of the others, read as the mirror.
  auto check = [&](int around) {
    ASSERT_LE(exposed(), static_cast<int>(mirror.size()));
    std::vector<int> sample;
    for (int r = around - 2; r <= around + 2; ++r) sample.push_back(r);
    for (int i = 0; i < 8; ++i) sample.push_back(pick(0, std::max(0, exposed() - 1)));
    for (int r : sample) {
      if (r < 0 || r >= exposed()) continue;
      ASSERT_EQ(RowText(model, r), MirrorText(mirror, r)) << "row " << r;
    }
    ASSERT_LE(model.CachedRows(), model.CacheCapacity());
  };

  for (int step = 0; step < Steps(); ++step) {
    const int action = pick(0, 9);
    if (action < 3 && model.canFetchMore(QModelIndex())) {
      const int before = exposed();
      model.fetchMore(QModelIndex());
      ASSERT_EQ(exposed(),
                std::min(static_cast<int>(mirror.size()), before + model.FetchBlockSize()));
      check(exposed() - 1);
    } else if (action < 5) {
      const int row = pick(0, exposed() - 1);
      const int id = std::next(mirror.begin(), row)->first;
      const std::string name = "e" + std::to_string(step);
      ASSERT_TRUE(model.setData(model.index(row, 1), QString::fromStdString(name)))
          << model.LastError().toStdString();
      mirror[id] = name;
      check(row);
    } else if (action < 6) {
      // A new ID moves the record: the rows between report a change.
      const int row = pick(0, exposed() - 1);
      auto it = std::next(mirror.begin(), row);
      const std::string name = it->second;
      const int id = next_odd;
      next_odd += 2;
      ASSERT_TRUE(model.setData(model.index(row, 0), id)) << model.LastError().toStdString();
      mirror.erase(it);
      mirror[id] = name;
      check(static_cast<int>(std::distance(mirror.begin(), mirror.find(id))));
    } else if (action < 8) {
      const int count = pick(1, 3);
      const int before = exposed();
      const bool all = before == static_cast<int>(mirror.size());
      const int first_id = next_odd;
      int landed = 0;  // of the new records, those placed among the exposed rows
      for (int i = 0; i < count; ++i) {
        const int place =
            static_cast<int>(std::distance(mirror.begin(), mirror.lower_bound(first_id + 2 * i)));
        if (all || place + i < before + landed) ++landed;
      }
      ASSERT_TRUE(model.insertRows(0, count)) << model.LastError().toStdString();
      ASSERT_EQ(next_odd, first_id + 2 * count);
      for (int i = 0; i < count; ++i) mirror[first_id + 2 * i] = "new";
      ASSERT_EQ(exposed(), before + landed);
      check(static_cast<int>(std::distance(mirror.begin(), mirror.find(next_odd - 2))));
    } else if (action < 9) {
      const int row = pick(0, exposed() - 1);
      const int count = std::min(pick(1, 3), exposed() - row);
      const int before = exposed();
      ASSERT_TRUE(model.removeRows(row, count)) << model.LastError().toStdString();
      auto it = std::next(mirror.begin(), row);
      for (int i = 0; i < count; ++i) it = mirror.erase(it);
      ASSERT_EQ(exposed(), before - count);
      check(row);
    } else {
      // A key violation is refused with the engine's message; nothing changes.
      const int row = pick(1, exposed() - 1);
      const int taken = std::next(mirror.begin(), row - 1)->first;
      QSignalSpy errors(&model, &TDataSetTableModel::ErrorRaised);
      EXPECT_FALSE(model.setData(model.index(row, 0), taken));
      EXPECT_NE(model.LastError().toStdString().find("Duplicate key found"), std::string::npos)
          << model.LastError().toStdString();
      ASSERT_EQ(errors.count(), 1);
      EXPECT_EQ(errors.at(0).at(0).toString(), model.LastError());
      EXPECT_EQ(table.State(), platform::TDataSetState::dsBrowse);
      check(row);
    }
  }
  EXPECT_EQ(table.RecordCount(), static_cast<int>(mirror.size()));

  // Scrolling to the end reads only the rows looked at.
  TDataSetTableModel second(&source_);
  QAbstractItemModelTester second_tester(&second,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  second.SetFetchBlockSize(model.FetchBlockSize());
  int fetches = 0;
  for (; second.canFetchMore(QModelIndex()); ++fetches) second.fetchMore(QModelIndex());
  ASSERT_EQ(second.rowCount(), static_cast<int>(mirror.size()));
  const int last = second.rowCount() - 1;
  EXPECT_EQ(RowText(second, last), MirrorText(mirror, last));
  // The tester reads the rows next to each fetched block: one read block each, and the last.
  EXPECT_LE(second.RecordsRead(), (fetches + 2) * second.ReadBlockSize());
  EXPECT_LT(second.RecordsRead(), static_cast<long long>(mirror.size()) / 4);
}

TEST_F(TableModelTest, FollowsOtherCodeAndOtherSessions) {
  CreateItems(50);
  TVUZODETable& table = MakeTable();
  table.Open();
  source_.SetDataSet(&table);
  TDataSetTableModel model(&source_);
  model.SetFetchBlockSize(20);
  model.SetReadBlockSize(8);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy active(&model, &TDataSetTableModel::ActiveRowChanged);
  // (The tester itself fetches a block after every change it checks.)
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  EXPECT_EQ(model.rowCount(), 50);
  table.FieldByName("NAME").SetDisplayLabel("名前");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("名前"));

  // Other code's scroll moves the active row; the model's reads put the data set back.
  table.MoveBy(5);
  ASSERT_FALSE(active.isEmpty());
  EXPECT_EQ(active.last().at(0).toInt(), 5);
  EXPECT_EQ(RowText(model, 15), "32:n32");
  EXPECT_EQ(table.RecNo(), 6);

  // Other code's edit shows in its row before and after the post.
  changed.clear();
  table.Edit();
  table.FieldByName("NAME").SetValue(TVariant("edited"));
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_EQ(RowText(model, 5), "12:edited");
  table.Post();
  EXPECT_EQ(RowText(model, 5), "12:edited");
  EXPECT_EQ(table.RecNo(), 6);

  // Other code's insert and delete shift the rows.
  table.Append();
  table.FieldByName("ID").SetValue(TVariant(1));
  table.FieldByName("NAME").SetValue(TVariant("one"));
  table.Post();
  EXPECT_EQ(model.rowCount(), 51);
  EXPECT_EQ(RowText(model, 0), "1:one");
  EXPECT_EQ(RowText(model, 1), "2:n2");
  table.First();
  table.Delete();
  EXPECT_EQ(RowText(model, 0), "2:n2");
  EXPECT_EQ(model.rowCount(), 50);
  table.Append();
  table.FieldByName("ID").SetValue(TVariant(1000));
  table.Post();
  EXPECT_EQ(model.rowCount(), 51);
  EXPECT_EQ(RowText(model, 50), "1000:");
  table.Last();
  table.Delete();
  EXPECT_EQ(model.rowCount(), 50);

  // Another session's insert appears after a refresh (which, with strict change detection,
  // reads the table's changes at once).
  auto* session = new TVUZODESession(owner_.get());
  session->SetSessionName("Other");
  session->SetStrictChangeDetection(true);
  Default().SetStrictChangeDetection(true);
  TVUZODETable& other = MakeTable("Other");
  other.Open();
  other.Append();
  other.FieldByName("ID").SetValue(TVariant(3));
  other.FieldByName("NAME").SetValue(TVariant("other"));
  other.Post();
  TDataSetTableModel watcher(&source_);
  EXPECT_TRUE(model.Refresh()) << model.LastError().toStdString();
  EXPECT_EQ(model.rowCount(), 51);
  // The read is silent: another model over the data set and its scroll handler hear nothing.
  QSignalSpy watched(&watcher, &QAbstractItemModel::dataChanged);
  int scrolls = 0;
  table.AfterScroll = [&](platform::TDataSet&) { ++scrolls; };
  const long long reads = model.RecordsRead();
  EXPECT_EQ(RowText(model, 1), "3:other");
  EXPECT_EQ(RowText(model, 40), "80:n80");
  EXPECT_GT(model.RecordsRead(), reads);
  EXPECT_EQ(watched.count(), 0);
  EXPECT_EQ(scrolls, 0);
  table.AfterScroll = nullptr;

  // A refused post gives the engine's own message and changes nothing.
  other.First();
  const std::string refusal = MessageOf([&] {
    other.Edit();
    other.FieldByName("ID").SetValue(TVariant(3));
    other.Post();
  });
  other.Cancel();
  ASSERT_FALSE(refusal.empty());
  changed.clear();
  EXPECT_FALSE(model.setData(model.index(2, 0), 2));
  EXPECT_EQ(model.LastError().toStdString(), refusal);
  EXPECT_EQ(table.State(), platform::TDataSetState::dsBrowse);
  EXPECT_EQ(RowText(model, 2), "4:n4");
  EXPECT_EQ(model.rowCount(), 51);
  // The next operation that succeeds clears the error.
  EXPECT_TRUE(model.setData(model.index(2, 1), QString("four")));
  EXPECT_TRUE(model.LastError().isEmpty());
  EXPECT_EQ(RowText(model, 2), "4:four");

  // Other code's close and open reset the model.
  resets.clear();
  table.Close();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  table.Open();
  EXPECT_EQ(resets.count(), 2);
  EXPECT_GE(model.rowCount(), 20);  // the tester fetches more after each change
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(RowText(model, 1), "3:other");
}

}  // namespace

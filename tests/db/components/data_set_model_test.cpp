// The data set against a plain model of the table's rows: random navigation, edits, inserts,
// appends, cancels, deletes and bookmarks, with a second session changing the table meanwhile.
// After every step the active record and the position agree with the model; at the end the
// whole table does and the table checks clean. PEBRIO_DATASET_STEPS sets the steps (300).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "platform/data/data_source.h"
#include "tests/db/components/data_set_fixture.h"

namespace {

int Steps() {
  const char* text = std::getenv("PEBRIO_DATASET_STEPS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 300;
}

// The rows in ID order and the position of the active one.
struct TModel {
  std::map<int64_t, TRow> Rows;
  int64_t Active = 0;  // ID of the active row; 0 when empty

  int64_t At(size_t index) const {
    auto it = Rows.begin();
    std::advance(it, index);
    return it->first;
  }
  size_t IndexOf(int64_t id) const {
    return static_cast<size_t>(std::distance(Rows.begin(), Rows.find(id)));
  }
};

class DataSetModelTest : public DataSetTest {};

TEST_F(DataSetModelTest, AgreesWithModelUnderRandomOperations) {
  const char* given = std::getenv("PEBRIO_DATASET_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                         : 20261213u;  // a fixed run unless a seed is given
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };

  // Session two and its data set change the table behind the first one's back.
  auto* second = new TVUZODESession(owner_.get());
  second->SetSessionName("Second");
  // Each session sees the other's changes at its next read, not only at a cache miss.
  second->SetStrictChangeDetection(true);
  Default().SetStrictChangeDetection(true);
  second->Open();
  TTestTable& other = *MakeTable("Second");
  other.Open();

  TTestTable& set = *MakeTable();
  // Persistent fields: every column by name, and two calculated fields.
  for (const TColumn& c : Columns()) {
    const auto type = DataSetFieldType(c.Type, c.SubType, c.Size, c.Scale);
    auto field = platform::CreateField(type->Type);
    field->SetFieldName(c.Name);
    set.AddField(std::move(field));
  }
  auto twice = platform::CreateField(platform::TFieldType::ftLargeint);
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(platform::TFieldKind::fkCalculated);
  set.AddField(std::move(twice));
  auto tag = platform::CreateField(platform::TFieldType::ftString);
  tag->SetFieldName("TAG");
  tag->SetSize(12);
  tag->SetFieldKind(platform::TFieldKind::fkCalculated);
  set.AddField(std::move(tag));
  int calculations = 0;
  set.OnCalcFields = [&](platform::TDataSet& d) {
    ++calculations;
    const TVariant id = d.FieldByName("ID").Value();
    if (id.IsNull()) return;
    d.FieldByName("TWICE").SetValue(TVariant(id.AsInteger() * 2));
    d.FieldByName("TAG").SetValue(TVariant("r" + id.AsString()));
  };
  // A link asking for a few buffers makes the ring hold more than the active record.
  platform::TDataSource source;
  platform::TDataLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(std::uniform_int_distribution<int>(1, 5)(random));
  source.SetDataSet(&set);
  set.Open();

  TModel model;
  int64_t next_id = 1;
  auto randomRow = [&](int64_t id) {
    TRow row;
    for (const TColumn& c : Columns()) row.push_back(RandomValue(random, c));
    row[0] = TVariant(id);
    return row;
  };
  std::vector<std::pair<platform::TBookmark, int64_t>> bookmarks;

  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(set.State(), platform::TDataSetState::dsBrowse);
    ASSERT_EQ(set.IsEmpty(), model.Rows.empty());
    ASSERT_EQ(set.RecordCount(), static_cast<int>(model.Rows.size()));
    if (model.Rows.empty()) return;
    const TRow row = ReadRow(set);
    ASSERT_EQ(row[0].AsInteger(), model.Active) << RowText(row);
    ASSERT_EQ(row, model.Rows.at(model.Active)) << RowText(row) << "\n"
                                                << RowText(model.Rows.at(model.Active));
    ASSERT_EQ(set.RecNo(), static_cast<int>(model.IndexOf(model.Active)) + 1);
    ASSERT_EQ(set.FieldByName("TWICE").AsInteger(), model.Active * 2);
    ASSERT_EQ(set.FieldByName("TAG").AsString(), "r" + std::to_string(model.Active));
  };

  check("open");
  const int steps = Steps();
  for (int step = 0; step < steps; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 13)(random);
    const size_t n = model.Rows.size();
    std::string name = "step " + std::to_string(step) + " op " + std::to_string(op);
    try {
      switch (op) {
        case 0:
          set.First();
          model.Active = n ? model.At(0) : 0;
          EXPECT_TRUE(set.Bof());
          break;
        case 1:
          set.Last();
          model.Active = n ? model.At(n - 1) : 0;
          EXPECT_TRUE(set.Eof());
          break;
        case 2:
        case 3: {
          const int distance = std::uniform_int_distribution<int>(-4, 4)(random);
          const int moved = set.MoveBy(distance);
          if (n) {
            const int64_t from = static_cast<int64_t>(model.IndexOf(model.Active));
            const int64_t to = std::clamp<int64_t>(from + distance, 0, static_cast<int64_t>(n) - 1);
            EXPECT_EQ(moved, std::abs(to - from)) << name;
            model.Active = model.At(static_cast<size_t>(to));
            if (distance > 0 && from + distance > static_cast<int64_t>(n) - 1) {
              EXPECT_TRUE(set.Eof());
            }
            if (distance < 0 && from + distance < 0) {
              EXPECT_TRUE(set.Bof());
            }
          }
          break;
        }
        case 4:
        case 5: {  // edit every non-key field, then post or cancel
          if (!n) break;
          set.Edit();
          TRow row = randomRow(model.Active);
          WriteRow(set, row);
          if (chance(75)) {
            set.Post();
            model.Rows[model.Active] = row;
          } else {
            set.Cancel();
          }
          break;
        }
        case 6:
        case 7: {  // insert or append a new row, then post or cancel
          const bool append = chance(50);
          append ? set.Append() : set.Insert();
          const int64_t id = next_id++;
          TRow row = randomRow(id);
          WriteRow(set, row);
          if (chance(80)) {
            set.Post();
            model.Rows[id] = row;
            model.Active = id;
          } else {
            set.Cancel();
            if (append && n) model.Active = model.At(n - 1);
          }
          break;
        }
        case 8: {
          if (!n) break;
          const size_t index = model.IndexOf(model.Active);
          set.Delete();
          model.Rows.erase(model.Active);
          model.Active = model.Rows.empty() ? 0 : model.At(std::min(index, model.Rows.size() - 1));
          break;
        }
        case 9:
          if (n) bookmarks.emplace_back(set.GetBookmark(), model.Active);
          break;
        case 10: {
          if (bookmarks.empty()) break;
          const auto& [bookmark, id] = bookmarks[random() % bookmarks.size()];
          const bool present = model.Rows.count(id) != 0;
          EXPECT_EQ(set.BookmarkValid(bookmark), present) << name;
          if (present) {
            set.GotoBookmark(bookmark);
            model.Active = id;
            EXPECT_EQ(set.CompareBookmarks(set.GetBookmark(), bookmark), 0);
          } else {
            set.Refresh();  // BookmarkValid moved the cursor; the window is read again
          }
          break;
        }
        case 11: {  // the second session inserts a row and changes one that is not active
          const int64_t id = next_id++;
          TRow row = randomRow(id);
          other.Append();
          WriteRow(other, row);
          other.Post();
          model.Rows[id] = row;
          if (n > 1) {
            int64_t victim = model.At(random() % n);
            if (victim != model.Active) {
              name += " victim " + std::to_string(victim);
              other.Refresh();
              other.First();
              while (other.FieldByName("ID").AsInteger() != victim) other.Next();
              TRow changed = randomRow(victim);
              name += " edit";
              other.Edit();
              name += " write";
              for (size_t i = 0; i < Columns().size(); ++i)
                other.FieldByName(Columns()[i].Name).SetValue(changed[i]);
              name += " post";
              other.Post();
              name += " refresh";
              model.Rows[victim] = changed;
            }
          }
          set.Refresh();
          if (model.Active == 0) model.Active = model.At(0);
          break;
        }
        case 12: {  // the second session deletes a row that is not active
          if (n < 2) break;
          const int64_t victim = model.At(random() % n);
          if (victim == model.Active) break;
          other.Refresh();
          other.First();
          while (other.FieldByName("ID").AsInteger() != victim) other.Next();
          other.Delete();
          model.Rows.erase(victim);
          set.Refresh();
          break;
        }
        case 13:
          set.DisableControls();
          set.Next();
          set.Prior();
          set.EnableControls();
          // Next then Prior comes back, except from the last record: Next stays there (Eof)
          // and Prior then moves to the one before.
          if (n > 1 && model.Active == model.At(n - 1)) model.Active = model.At(n - 2);
          break;
      }
    } catch (const std::exception& error) {
      FAIL() << name << ": " << error.what();
    }
    try {
      check(name);
    } catch (const std::exception& error) {
      FAIL() << name << " (check): " << error.what();
    }
    if (HasFatalFailure()) return;
  }
  // The whole table, walked forwards and backwards.
  set.First();
  for (const auto& [id, row] : model.Rows) {
    ASSERT_FALSE(set.Eof());
    EXPECT_EQ(ReadRow(set), row);
    set.Next();
  }
  EXPECT_TRUE(set.Eof());
  set.Last();
  for (auto it = model.Rows.rbegin(); it != model.Rows.rend(); ++it) {
    ASSERT_FALSE(set.Bof());
    EXPECT_EQ(ReadRow(set)[0].AsInteger(), it->first);
    set.Prior();
  }
  EXPECT_TRUE(set.Bof());
  EXPECT_GT(calculations, 0);
  EXPECT_EQ(CheckItems(set), std::vector<std::string>{});
  set.Close();
  other.Close();
}

}  // namespace

// Locate and Lookup against a plain model: random tables, random data set indexes, own filters
// and lookup cursors, and random searches (one or two key fields, with and without regard to
// case, partial keys with and without a trailing "*", NULL and empty keys). The model decides
// which road serves a search as the data set must (its own index, a lookup cursor, or the
// filter scan) and matches rows by that road's rules: through an index a partial key is a
// literal prefix, in the filter scan a trailing "*" ends the prefix; an empty string is NULL.
// After each search the data set's filters and view are as before. Some rounds search through
// the table component instead, whose lookup cursors serve every index that leads with the key
// fields (the primary one among them). PEBRIO_LOCATE_ROUNDS sets
// the rounds (a table each; 12, 4 under the sanitizers), PEBRIO_LOCATE_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "db/components/vuzode_table.h"
#include "tests/db/components/search_fixture.h"

namespace {

using platform::TLocateOption;
using platform::TLocateOptions;

int Rounds() {
  if (const char* text = std::getenv("PEBRIO_LOCATE_ROUNDS")) return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  return 4;
#else
  return 12;
#endif
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool TextEqual(const std::string& a, const std::string& b, bool noCase) {
  return noCase ? Upper(a) == Upper(b) : a == b;
}

bool StartsWith(const std::string& text, const std::string& prefix, bool noCase) {
  return text.size() >= prefix.size() && TextEqual(text.substr(0, prefix.size()), prefix, noCase);
}

enum class TRoad { kOwnIndex, kLookup, kFilter };

// The leading key fields of each index of "loc" and whether it ignores case.
struct TIndexInfo {
  std::vector<std::string> Fields;
  bool CaseInsensitive;
};
TIndexInfo IndexInfo(const std::string& index) {
  if (index == "ByS") return {{"S"}, false};
  if (index == "BySci") return {{"S"}, true};
  if (index == "BySN") return {{"S", "N"}, false};
  if (index == "ByN") return {{"N"}, false};
  return {{"ID"}, false};
}

bool IsString(const std::string& field) {
  return field == "S" || field == "T";
}

// A search's key: field names and one value each.
struct TSearch {
  std::vector<std::string> Fields;
  std::vector<TVariant> Values;
  bool CaseInsensitive = false;
  bool Partial = false;
  std::string FieldList() const {
    std::string list;
    for (const std::string& f : Fields) list += (list.empty() ? "" : ";") + f;
    return list;
  }
};

// Who supplies the lookup cursors of a round: nobody, the test's data set, the table component.
enum class TLookups { kNone, kTestSet, kTable };

TRoad RoadOf(const TSearch& search, const std::string& index, TLookups lookups) {
  const TIndexInfo info = IndexInfo(index);
  bool leading = search.Fields.size() <= info.Fields.size();
  bool anyString = false;
  for (size_t i = 0; i < search.Fields.size(); ++i) {
    leading = leading && search.Fields[i] == info.Fields[i];
    anyString = anyString || IsString(search.Fields[i]);
  }
  if (leading && (!anyString || search.CaseInsensitive == info.CaseInsensitive))
    return TRoad::kOwnIndex;
  const bool served =
      !TSearchTable::LookupIndex(search.FieldList(), search.CaseInsensitive).empty();
  if (lookups == TLookups::kTestSet && served) return TRoad::kLookup;
  if (lookups == TLookups::kTable && (served || search.FieldList() == "ID")) return TRoad::kLookup;
  return TRoad::kFilter;
}

std::optional<std::string> StringOf(const TLocRow& row, const std::string& field) {
  return field == "S" ? row.S : row.T;
}

// Whether row matches field = value on road.
bool FieldMatches(const TLocRow& row, const std::string& field, const TVariant& value,
                  const TSearch& search, bool last, TRoad road) {
  if (!IsString(field)) {
    const std::optional<int32_t> have =
        field == "ID" ? std::optional<int32_t>(row.Id) : std::optional<int32_t>(row.N);
    if (value.IsNull()) return !have.has_value();
    return have.has_value() && *have == value.AsInteger();
  }
  const std::optional<std::string> have = StringOf(row, field);
  std::string text = value.IsNull() ? std::string() : value.AsString();
  if (text.empty()) return !have.has_value();  // an empty string is NULL
  const bool noCase = search.CaseInsensitive;
  if (road == TRoad::kFilter) {
    if (!search.Partial) return have && TextEqual(*have, text, noCase);
    if (text.back() == '*') text.pop_back();
    if (text.empty()) return have.has_value();
    return have && StartsWith(*have, text, noCase);
  }
  // Through an index: only the last key field is a prefix, and "*" is a character of it.
  if (search.Partial && last) return have && StartsWith(*have, text, noCase);
  return have && TextEqual(*have, text, noCase);
}

bool RowMatches(const TLocRow& row, const TSearch& search, TRoad road) {
  for (size_t i = 0; i < search.Fields.size(); ++i) {
    if (!FieldMatches(row, search.Fields[i], search.Values[i], search,
                      i + 1 == search.Fields.size(), road))
      return false;
  }
  return true;
}

class DataSetLocateTest : public SearchTest {};

TEST_F(DataSetLocateTest, LocateAndLookupAgreeWithModel) {
  const char* given = std::getenv("PEBRIO_LOCATE_SEED");
  const unsigned seed =
      given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261213u;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Short texts over a few letters of both cases and "*": many prefixes, case twins and stars
  // in the data. An empty text is stored as NULL.
  auto text = [&] {
    static const char kLetters[] = "abAB*";
    std::string s;
    const int length = between(0, 3);
    for (int i = 0; i < length; ++i) s += kLetters[between(0, 4)];
    return s;
  };
  const std::vector<std::vector<std::string>> fieldSets = {
      {"S"}, {"T"}, {"N"}, {"ID"}, {"S", "N"}, {"N", "S"}, {"S", "T"}};
  const std::vector<std::string> indexes = {"", "ByS", "BySci", "BySN", "ByN"};
  int roads[3] = {0, 0, 0};

  for (int round = 0; round < Rounds(); ++round) {
    std::vector<TLocRow> rows;
    const int count = between(0, 40);
    for (int id = 1; id <= count; ++id) {
      TLocRow row;
      row.Id = id;
      const std::string s = text(), t = text();
      if (!s.empty()) row.S = s;
      if (!t.empty()) row.T = t;
      if (between(0, 5) > 0) row.N = between(0, 5);
      rows.push_back(row);
    }
    Fill(rows);
    const std::string index = indexes[between(0, static_cast<int>(indexes.size()) - 1)];
    const TLookups lookups = static_cast<TLookups>(between(0, 2));
    TVUZODEDataSet* made = nullptr;
    if (lookups == TLookups::kTable) {
      auto* table = new TVUZODETable(owner_.get());
      table->SetDatabaseName(folder_);
      table->SetTableName("loc");
      table->SetIndexName(index);
      made = table;
    } else {
      TSearchTable* test = MakeSet(index);
      test->UseLookup = lookups == TLookups::kTestSet;
      made = test;
    }
    TVUZODEDataSet& set = *made;
    // The data set's own filters: none, an expression, a callback, or both.
    const int own = between(0, 3);
    if (own & 1) set.SetFilter("N > 1");
    if (own & 2) {
      set.SetOnFilterRecord([](platform::TDataSet& d, bool& accept) {
        accept = d.FieldByName("ID").AsInteger() % 3 != 0;
      });
    }
    set.SetFiltered(own != 0 && between(0, 3) > 0);
    set.Open();
    auto visible = [&](const TLocRow& row) {
      if (!set.Filtered()) return true;
      if ((own & 1) && !(row.N && *row.N > 1)) return false;
      if ((own & 2) && row.Id % 3 == 0) return false;
      return true;
    };
    // The data set's order, as it shows the rows.
    std::vector<int32_t> order;
    for (set.First(); !set.Eof(); set.Next()) order.push_back(ActiveId(set));
    size_t visibleCount = 0;
    for (const TLocRow& row : rows) visibleCount += visible(row) ? 1 : 0;
    ASSERT_EQ(order.size(), visibleCount);
    const size_t filters = set.Handle()->FilterCount();
    set.First();

    for (int call = 0; call < 50; ++call) {
      TSearch search;
      search.Fields = fieldSets[between(0, static_cast<int>(fieldSets.size()) - 1)];
      search.Values.resize(search.Fields.size());
      for (size_t i = 0; i < search.Fields.size(); ++i) {
        if (between(0, 7) == 0) continue;  // NULL
        if (IsString(search.Fields[i])) {
          // Now and then a key ending in "*", whole or after a prefix.
          std::string key = text();
          if (between(0, 3) == 0) key += '*';
          search.Values[i] = TVariant(key);
        } else {
          search.Values[i] = TVariant(between(0, search.Fields[i] == "ID" ? count + 1 : 5));
        }
      }
      const bool lookup = between(0, 3) == 0;
      if (!lookup) {
        search.CaseInsensitive = between(0, 1) == 1;
        search.Partial = between(0, 1) == 1;
      }
      const TRoad road = RoadOf(search, index, lookups);
      ++roads[static_cast<int>(road)];
      std::vector<int32_t> matches;  // in the data set's order
      for (int32_t id : order) {
        if (RowMatches(rows[static_cast<size_t>(id - 1)], search, road)) matches.push_back(id);
      }
      std::string what = (lookup ? "Lookup " : "Locate ") + search.FieldList() + " =";
      for (const TVariant& v : search.Values)
        what += " [" + (v.IsNull() ? "null" : v.AsString()) + "]";
      what += std::string(search.CaseInsensitive ? " ci" : "") +
              (search.Partial ? " partial" : "") + " index '" + index + "' road " +
              std::to_string(static_cast<int>(road));
      SCOPED_TRACE(what);

      const int32_t before = set.IsEmpty() ? 0 : ActiveId(set);
      if (lookup) {
        const std::vector<TVariant> result =
            set.Lookup(search.FieldList(), search.Values, "ID;S;N");
        ASSERT_EQ(result.empty(), matches.empty());
        if (!matches.empty()) {
          ASSERT_EQ(result.size(), 3u);
          const int32_t id = static_cast<int32_t>(result[0].AsInteger());
          ASSERT_NE(std::find(matches.begin(), matches.end(), id), matches.end());
          if (road != TRoad::kLookup) {
            EXPECT_EQ(id, matches.front());
          }
          const TLocRow& row = rows[static_cast<size_t>(id - 1)];
          EXPECT_EQ(result[1].IsNull() ? "null" : result[1].AsString(), row.S.value_or("null"));
          EXPECT_EQ(result[2].IsNull() ? -1 : result[2].AsInteger(), row.N.value_or(-1));
        }
        // Lookup never moves the data set.
        EXPECT_EQ(set.IsEmpty() ? 0 : ActiveId(set), before);
      } else {
        TLocateOptions options;
        if (search.CaseInsensitive) options.insert(TLocateOption::loCaseInsensitive);
        if (search.Partial) options.insert(TLocateOption::loPartialKey);
        const bool found = set.Locate(search.FieldList(), search.Values, options);
        ASSERT_EQ(found, !matches.empty());
        if (found) {
          const int32_t id = ActiveId(set);
          ASSERT_NE(std::find(matches.begin(), matches.end(), id), matches.end());
          if (road != TRoad::kLookup) {
            EXPECT_EQ(id, matches.front());
          }
        } else {
          EXPECT_EQ(set.IsEmpty() ? 0 : ActiveId(set), before);
        }
      }
      // The search left the data set's filters and view as they were.
      ASSERT_EQ(set.Handle()->FilterCount(), filters);
      ASSERT_EQ(static_cast<size_t>(set.RecordCount()), visibleCount);
    }
    set.Close();
    delete &set;
  }
  // Every road was taken.
  EXPECT_GT(roads[0], 0);
  EXPECT_GT(roads[1], 0);
  EXPECT_GT(roads[2], 0);
}

}  // namespace

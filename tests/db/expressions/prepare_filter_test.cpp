// PrepareFilter: the prepared tree of a filter (compact text form) for folding, string-match
// rewrites and exact constant bounds; and, for the bounds, that prepared and unprepared trees
// select the same values over a sweep of column values.
#include "db/expressions/prepare_filter.h"

#include <gtest/gtest.h>

#include "db/expressions/exp_tree_text.h"
#include "expression_test_util.h"

namespace {

// Returns the prepared tree as text. For a binary node with a constant on the right, it adds the
// bracketed converted constant. For a string match node, it adds the partial length and the
// no-case flag.
std::string Prepared(std::string_view text, TFilterPrepareOptions options = {}) {
  exptest::TRow row;
  TExpToken* tree = exptest::ParseChecked(text, row);
  TExpToken* prepared = PrepareFilter(*tree, options);
  std::string result = ExpTreeText(prepared);
  if (prepared->Right && prepared->Right->NodeClass == kNodeConstant &&
      prepared->NodeClass == kNodeBinary)
    result += " [" + exptest::ValueString(*prepared->Right) + "]";
  if (prepared->NodeClass == kNodeStringMatch)
    result += " partial " + std::to_string(prepared->PartialLength) + " nocase " +
              std::to_string(prepared->NoCase);
  ReleaseExpTree(GlobalExpTokenStack(), prepared);
  ReleaseExpTree(GlobalExpTokenStack(), tree);
  return result;
}

// Each expected text only has to appear somewhere in the result. A fraction is rounded toward the
// inside of the range: i < 1.5 becomes i <= 1 and i > 1.5 becomes i >= 2.
TEST(PrepareFilter, ConstantsFoldAndConvertOnlyWithoutLoss) {
  const struct {
    const char* Text;
    const char* Expected;
  } kScripts[] = {
      {"i = 1 + 2", "(= i 3)"},
      {"i = 1.0", "(= i 1)"},
      {"i = 1.5", "FALSE"},  // never holds: not intcol = 1
      {"i <> 1.5", "TRUE"},
      {"i < 1.5", "(<= i 1)"},
      {"i > 1.5", "(>= i 2)"},
      {"i >= -1.5", "(>= i -1)"},
      {"i <= -1.5", "(<= i -2)"},
      {"sm = 70000", "FALSE"},  // not smallcol = 4464
      {"sm < 70000", "(<= sm type5:2) [32767]"},
      {"sm > 70000", "(> sm type5:2) [32767]"},
      {"sm >= -70000", "(>= sm type5:2) [-32768]"},
      {"w > -1", "(>= w type12:2) [0]"},
      {"i BETWEEN 0.5 AND 2.5", "(BETWEEN i 1 2)"},
      {"sm BETWEEN 40000 AND 50000", "FALSE"},
      {"sm NOT BETWEEN 40000 AND 50000", "TRUE"},
  };
  for (const auto& script : kScripts) {
    const std::string text = Prepared(script.Text);
    EXPECT_NE(text.find(script.Expected), std::string::npos) << script.Text << " -> " << text;
  }
}

// Each filter is compared on the raw and prepared tree at nine values. w gets the absolute value,
// so -32768 becomes 32768.
TEST(PrepareFilter, PreparedBoundsSelectWhatEvaluationSelects) {
  const char* kFilters[] = {"sm < 70000",    "sm > -70000",  "sm = 70000",
                            "sm <> 70000",   "i < 1.5",      "i <= 1.5",
                            "i > -1.5",      "i >= 2.5",     "i = 2.0",
                            "w < -3",        "w >= 70000.5", "i BETWEEN -1.5 AND 2.5",
                            "sm IN (1.5, 2)"};
  for (const char* filter : kFilters) {
    exptest::TRow row;
    TExpToken* tree = exptest::ParseChecked(filter, row);
    TExpToken* prepared = PrepareFilter(*tree, {});
    for (int64_t value : {-32768, -3, -2, -1, 0, 1, 2, 3, 32767}) {
      row.Set("sm", std::to_string(value));
      row.Set("i", std::to_string(value));
      row.Set("w", std::to_string(value < 0 ? -value : value));
      TExpEvaluator evaluator(&row);
      // The same evaluator and row are read for both trees, so a mismatch can only come from
      // preparing.
      EXPECT_EQ(evaluator.Holds(*tree, nullptr), evaluator.Holds(*prepared, nullptr))
          << filter << " at " << value;
    }
    // Only sm is set to NULL here, while i and w keep 32767 from the last value of the sweep.
    row.Set("sm", "NULL");
    TExpEvaluator evaluator(&row);
    EXPECT_EQ(evaluator.Holds(*tree, nullptr), evaluator.Holds(*prepared, nullptr)) << filter;
    ReleaseExpTree(GlobalExpTokenStack(), prepared);
    ReleaseExpTree(GlobalExpTokenStack(), tree);
  }
}

// A trailing % in LIKE, or a single trailing * in an equality, becomes a prefix compare whose
// partial length is the prefix length. A _, a lone % or * and 'a**' keep their original form.
TEST(PrepareFilter, StringMatches) {
  EXPECT_EQ(Prepared("s LIKE 'abc%'"), "(= s 'abc') partial 3 nocase 0");
  EXPECT_EQ(Prepared("s NOT LIKE 'abc%'"), "(<> s 'abc') partial 3 nocase 0");
  EXPECT_EQ(Prepared("s = 'abc*'"), "(= s 'abc') partial 3 nocase 0");
  EXPECT_EQ(Prepared("s = 'a**'"), "(= s 'a**') ['a**']");
  EXPECT_EQ(Prepared("s = '*'"), "(= s '*') ['*']");
  EXPECT_EQ(Prepared("s LIKE 'a_c%'"), "(LIKE s 'a_c%')");
  EXPECT_EQ(Prepared("s LIKE '%'"), "(LIKE s '%')");
  TFilterPrepareOptions noCase;
  noCase.CaseInsensitive = true;
  // With CaseInsensitive, a plain equality becomes a string match with partial length 0 and nocase
  // 1.
  EXPECT_EQ(Prepared("s = 'abc'", noCase), "(= s 'abc') partial 0 nocase 1");
  TFilterPrepareOptions whole;
  whole.NoPartialCompare = true;
  // NoPartialCompare keeps the * as part of the text, with partial length 0.
  EXPECT_EQ(Prepared("s = 'abc*'", whole), "(= s 'abc*') partial 0 nocase 0");
  EXPECT_NE(Prepared("UPPER(s) = UPPER(u)").find("(= (UPPER s) (UPPER u))"), std::string::npos);
}

// 'abcdef' starts with both abc and abcd, so the filter holds. 'abx' fails the first prefix.
TEST(PrepareFilter, StringMatchEvaluatesAsPrefix) {
  exptest::TRow row;
  row.Set("s", "'abcdef'");
  TExpToken* tree = exptest::ParseChecked("s LIKE 'abc%' AND s = 'abcd*'", row);
  TExpToken* prepared = PrepareFilter(*tree, {});
  TExpEvaluator evaluator(&row);
  EXPECT_TRUE(evaluator.Holds(*prepared, nullptr));
  // The evaluator holds a pointer to row, so the new value is seen without building it again.
  row.Set("s", "'abx'");
  EXPECT_FALSE(evaluator.Holds(*prepared, nullptr));
  ReleaseExpTree(GlobalExpTokenStack(), prepared);
  ReleaseExpTree(GlobalExpTokenStack(), tree);
}

}  // namespace

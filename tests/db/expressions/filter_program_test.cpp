// TFilterProgram: that a compiled filter selects exactly the records the tree evaluator selects,
// over random filters (comparisons of every integer-valued kind and of texts, with constants,
// columns, LENGTH, NULL, string matches, NOT, AND, OR, and terms that stay with the evaluator)
// and random record images with NULLs, boundary values and texts that fill their field.
#include "db/expressions/filter_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/expressions/evaluate.h"
#include "db/expressions/expression_parser.h"
#include "db/expressions/prepare_filter.h"
#include "db/expressions/type_check.h"
#include "db/expressions/value_conversion.h"
#include "db/storage/data/field_types.h"

namespace {

struct TField {
  const char* Name;
  uint8_t Type;
  int32_t Size;  // value bytes in the image (strings: the declared size, zero included)
};
// The order of kFields fixes each column's FieldNo (index + 1) and its place in the image.
constexpr TField kFields[] = {
    {"i", kFieldInteger, 4}, {"j", kFieldInteger, 4},  {"sm", kFieldSmallInt, 2},
    {"w", kFieldWord, 2},    {"l", kFieldLargeInt, 8}, {"b", kFieldBoolean, 2},
    {"d", kFieldDate, 4},    {"t", kFieldTime, 4},     {"f", kFieldFloat, 8},
    {"s", kFieldString, 6},  {"u", kFieldString, 4},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// Record images: 9-byte header, then per field an indicator and the value bytes.
class TImages : public TColumnResolver, public TEvalEnvironment {
 public:
  // Offsets run from 9: i 9, j 14, sm 19, w 22, l 25, b 34, d 37, t 42, f 47, s 56, u 63. That
  // makes each image 68 bytes long.
  TImages() {
    size_t at = 9;
    for (const TField& field : kFields) {
      offsets_.push_back(at);
      at += 1 + static_cast<size_t>(field.Size);
    }
    size_ = at;
  }
  size_t Size() const { return size_; }
  size_t Offset(size_t field) const { return offsets_[field]; }

  bool ResolveColumn(TExpToken& node) override {
    for (size_t i = 0; i < kFieldCount; ++i)
      if (node.ColumnName == kFields[i].Name) {
        node.FieldNo = static_cast<uint16_t>(i + 1);
        node.ValueType = kFields[i].Type;
        node.SetValueSize(kFields[i].Size);
        return true;
      }
    return false;
  }
  // The offset is always filled in, but located_ decides whether the program may read the image in
  // place. The third test sets it to false and expects no compiled terms.
  bool ColumnImage(const TExpToken& column, size_t& offset) override {
    offset = offsets_[column.FieldNo - 1];
    return located_;
  }
  // The contract of ColumnImage, through the node.
  void FetchColumn(const uint8_t* record, const TExpToken& column, TExpToken& value) override {
    // An indicator byte of 0 marks NULL. The value bytes are still copied; only IsNull tells
    // readers to ignore them.
    const TField& field = kFields[column.FieldNo - 1];
    const uint8_t* at = record + offsets_[column.FieldNo - 1];
    value.IsNull = at[0] == 0;
    if (field.Type == kFieldString) {
      // At most Size - 1 bytes are read. A 6-byte s field filled with "abcabc" therefore reads as
      // "abcab".
      const size_t length =
          strnlen(reinterpret_cast<const char*>(at + 1), static_cast<size_t>(field.Size) - 1);
      std::memcpy(value.Value(), at + 1, length);
      value.Value()[length] = 0;
    } else {
      std::memcpy(value.Value(), at + 1, static_cast<size_t>(field.Size));
    }
  }
  bool located_ = true;

 private:
  std::vector<size_t> offsets_;
  size_t size_ = 0;
};

// Turns date text into the day number that a date field stores, as ConvertValue produces it.
int32_t DayOf(const char* text) {
  TExpToken source, day;
  source.SetString(text);
  EXPECT_TRUE(ConvertValue(source, day, kFieldDate, 0, 4, 0));
  return day.IntegerValue();
}

// "abcde" is longer than u can hold, so FillRecord stores only its first 3 bytes there.
const char* kTexts[] = {"", "a", "ab", "abc", "abd", "AB", "b", "m", "abcde", "zz"};

// A random record image over the values the random filters use.
void FillRecord(std::mt19937& random, const TImages& images, uint8_t* record) {
  // Zeroing first leaves every indicator at NULL and ends every short string with a terminator.
  std::memset(record, 0, images.Size());
  static const int64_t kIntegers[] = {-32768, -1, 0, 1, 2, 5, 17, 32767, 65535, 70000};
  // The day numbers are computed once, on the first call.
  static const int32_t kDays[] = {DayOf("2004-02-03"), DayOf("2004-02-04"), 0};
  static const int32_t kTimes[] = {0, 45000000, 45000001};
  for (size_t i = 0; i < kFieldCount; ++i) {
    uint8_t* at = record + images.Offset(i);
    // About one field in five is left NULL.
    if (random() % 5 == 0) {
      // NULL; the value bytes are garbage, which no reader may look at.
      for (int32_t k = 0; k < kFields[i].Size; ++k) at[1 + k] = static_cast<uint8_t>(random());
      continue;
    }
    at[0] = 1;
    // The narrowing casts below wrap. For example, 70000 becomes 4464 as SmallInt or Word, 65535
    // becomes -1 as SmallInt, and -32768 becomes 32768 as Word.
    const int64_t n = kIntegers[random() % std::size(kIntegers)];
    switch (kFields[i].Type) {
      case kFieldSmallInt: {
        const int16_t v = static_cast<int16_t>(n);
        std::memcpy(at + 1, &v, 2);
        break;
      }
      case kFieldWord: {
        const uint16_t v = static_cast<uint16_t>(n);
        std::memcpy(at + 1, &v, 2);
        break;
      }
      case kFieldBoolean: {
        const uint16_t v = static_cast<uint16_t>(random() % 3);  // 2: a true that is not 1
        std::memcpy(at + 1, &v, 2);
        break;
      }
      case kFieldLargeInt: {
        // One LargeInt in four is scaled by 10^12, which puts it far outside the 32-bit range.
        const int64_t v = random() % 4 == 0 ? n * 1000000000000LL : n;
        std::memcpy(at + 1, &v, 8);
        break;
      }
      case kFieldInteger: {
        const int32_t v = static_cast<int32_t>(n);
        std::memcpy(at + 1, &v, 4);
        break;
      }
      case kFieldDate:
        std::memcpy(at + 1, &kDays[random() % 3], 4);
        break;
      case kFieldTime:
        std::memcpy(at + 1, &kTimes[random() % 3], 4);
        break;
      case kFieldFloat: {
        // Floats are the integer halved, so 17 gives 8.5 and -1 gives -0.5.
        const double v = static_cast<double>(n) / 2;
        std::memcpy(at + 1, &v, 8);
        break;
      }
      case kFieldString: {
        const size_t room = static_cast<size_t>(kFields[i].Size);
        if (random() % 6 == 0) {  // fills the whole field, no terminator inside it
          for (size_t k = 0; k < room; ++k) at[1 + k] = static_cast<uint8_t>('a' + random() % 3);
        } else {
          const std::string text = kTexts[random() % std::size(kTexts)];
          // At most room - 1 bytes are copied, so a zero byte from the memset always ends the
          // text.
          std::memcpy(at + 1, text.data(), std::min(text.size(), room - 1));
        }
        break;
      }
    }
  }
}

// Picks an element by taking random() modulo the number of choices.
std::string Pick(std::mt19937& random, std::initializer_list<const char*> choices) {
  return *(choices.begin() + random() % choices.size());
}

// Mixes in constants outside the column's range (70000 against sm), fractions, NULL,
// column-to-column terms, patterns with * and LIKE wildcards, and function terms.
std::string Comparison(std::mt19937& random) {
  const std::string op = Pick(random, {"=", "<>", "<", ">", "<=", ">="});
  switch (random() % 12) {
    case 0:
      return Pick(random, {"i", "j", "sm", "w", "l"}) + " " + op + " " +
             Pick(random, {"0", "1", "-1", "17", "32767", "70000", "-70000", "1.5", "NULL", "i",
                           "sm", "w", "l", "j"});
    case 1:
      return Pick(random, {"i", "sm", "w"}) + " " + op + " " + Pick(random, {"2 + 3", "-1 * 2"});
    case 2:
      return "b " + Pick(random, {"=", "<>"}) + " " + Pick(random, {"TRUE", "FALSE", "NULL", "b"});
    case 3:
      return "d " + op + " " + Pick(random, {"'2004-02-03'", "'2004-2-4'", "d", "NULL"});
    case 4:
      return "t " + op + " " + Pick(random, {"'12:30'", "'12:30:00.001'", "t", "NULL"});
    case 5:
      return Pick(random, {"s", "u"}) + " " + op + " " +
             Pick(random, {"'ab'", "'abc'", "'AB'", "'m'", "''", "NULL", "s", "u", "'abcde'",
                           "'abcdef'", "'ab*'", "'a**'"});
    case 6:
      return "LENGTH(" + Pick(random, {"s", "u"}) + ") " + op + " " +
             Pick(random, {"0", "2", "3", "5", "NULL", "LENGTH(u)", "i"});
    case 7:
      return Pick(random, {"s", "u"}) + Pick(random, {" LIKE ", " NOT LIKE "}) +
             Pick(random, {"'ab%'", "'%'", "'a%c'", "'_b%'", "''"});
    case 8:
      return Pick(random, {"f", "i", "l"}) + " " + op + " " +
             Pick(random, {"1.5", "0", "-0.5", "1000", "i", "l", "f", "NULL"});
    case 9:
      return "UPPER(s) " + op + " " + Pick(random, {"UPPER(u)", "'AB'"});
    case 10:
      return Pick(random, {"i", "sm"}) + Pick(random, {" BETWEEN 0 AND 17", " IN (1, 17, 70000)"});
    // Covers the remaining draw, 11, with the constant on the left.
    default:
      return "'ab' " + op + " " + Pick(random, {"s", "u"});
  }
}

std::string Filter(std::mt19937& random, int depth) {
  // Returns a leaf when depth reaches 0, and with probability one third at any level. This bounds
  // nesting at three operators.
  if (depth == 0 || random() % 3 == 0) return Comparison(random);
  switch (random() % 3) {
    case 0:
      return "NOT (" + Filter(random, depth - 1) + ")";
    case 1:
      return "(" + Filter(random, depth - 1) + ") AND (" + Filter(random, depth - 1) + ")";
    default:
      return "(" + Filter(random, depth - 1) + ") OR (" + Filter(random, depth - 1) + ")";
  }
}

// Does the same checks as exptest::ParseChecked, but takes the error code from the parser and sets
// no table name. The tree is released if the check throws.
TExpToken* Checked(const std::string& text, TImages& images) {
  TExpressionParser parser;
  TExpToken* tree = parser.ParseFilter(text);
  TTypeCheckOptions options;
  options.ErrorCode = parser.ErrorCode;
  options.RewriteBooleanColumns = true;
  options.Resolver = &images;
  options.ContextName = "filter expression";
  try {
    CheckTypes(options, nullptr, tree);
  } catch (...) {
    ReleaseExpTree(GlobalExpTokenStack(), tree);
    throw;
  }
  return tree;
}

TEST(FilterProgram, SelectsWhatTheEvaluatorSelects) {
  // A fixed seed keeps failures reproducible; PEBRIO_TEST_SEED explores others.
  const char* seedText = std::getenv("PEBRIO_TEST_SEED");
  // With no PEBRIO_TEST_SEED set, the seed is 6606. It is printed so a failing run can be
  // repeated.
  const unsigned seed =
      seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 6606;
  std::printf("FilterProgram seed %u\n", seed);
  std::mt19937 random(seed);
  TImages images;
  // The 300 records are built once and shared by all 400 filters.
  std::vector<uint8_t> records(images.Size() * 300);
  for (size_t n = 0; n < 300; ++n) FillRecord(random, images, &records[n * images.Size()]);
  size_t compiled = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = Filter(random, 3);
    TExpToken* tree = Checked(text, images);
    TFilterPrepareOptions options;
    // Each of the two prepare options is on in about one round in three.
    options.CaseInsensitive = random() % 3 == 0;
    options.NoPartialCompare = random() % 3 == 0;
    TExpToken* prepared = PrepareFilter(*tree, options);
    // Both the raw and the prepared tree are compiled. Each is judged against the evaluator on
    // that same tree over every record.
    for (const TExpToken* root : {tree, prepared}) {
      TFilterProgram program(*root, &images);
      compiled += program.CompiledTerms();
      TExpEvaluator evaluator(&images);
      for (size_t n = 0; n < 300; ++n) {
        const uint8_t* record = &records[n * images.Size()];
        ASSERT_EQ(program.Holds(record), evaluator.Holds(*root, record))
            << "seed " << seed << " filter " << text << (root == tree ? "" : " (prepared)")
            << " record " << n;
      }
    }
    ReleaseExpTree(GlobalExpTokenStack(), prepared);
    ReleaseExpTree(GlobalExpTokenStack(), tree);
  }
  // The total covers 800 programs and only requires more than 400 compiled terms, so a program
  // that left everything to the evaluator would fail here.
  EXPECT_GT(compiled, 400u);  // the in-place comparisons were the ones under test
}

// Each count is the number of column-against-constant or column-against-column terms in the
// prepared tree that the program compiles.
TEST(FilterProgram, CompilesColumnConstantTermsAndLeavesTheRestToTheEvaluator) {
  TImages images;
  const struct {
    const char* Text;
    size_t Compiled;
  } kCases[] = {
      {"(i > 250000 AND j < 700) OR (s >= 'm' AND LENGTH(u) = 5) OR i = 17", 5},
      {"sm < 70000 AND w <> 3 AND l >= -1 AND b AND d = '2004-02-03' AND t < '12:30'", 6},
      {"s LIKE 'ab%' OR s = 'abc*'", 2},  // string matches once prepared
      {"f > 1.5 AND i < f", 2},
      {"UPPER(s) = 'AB' OR s LIKE 'a%c' OR i IN (1, 2)", 0},
  };
  for (const auto& c : kCases) {
    TExpToken* tree = Checked(c.Text, images);
    TExpToken* prepared = PrepareFilter(*tree, {});
    TFilterProgram program(*prepared, &images);
    EXPECT_EQ(program.CompiledTerms(), c.Compiled) << c.Text;
    ReleaseExpTree(GlobalExpTokenStack(), prepared);
    ReleaseExpTree(GlobalExpTokenStack(), tree);
  }
}

TEST(FilterProgram, WithoutRecordLayoutEverythingGoesThroughFetchColumn) {
  TImages images;
  images.located_ = false;
  TExpToken* tree = Checked("i = 17 OR s = 'ab'", images);
  TFilterProgram program(*tree, &images);
  EXPECT_EQ(program.CompiledTerms(), 0u);
  std::vector<uint8_t> record(images.Size(), 0);
  // Only i is marked present, holding 17. s stays NULL, so s = 'ab' never holds.
  record[images.Offset(0)] = 1;
  const int32_t seventeen = 17;
  std::memcpy(&record[images.Offset(0) + 1], &seventeen, 4);
  EXPECT_TRUE(program.Holds(record.data()));
  // Setting i to NULL makes both terms fail.
  record[images.Offset(0)] = 0;
  EXPECT_FALSE(program.Holds(record.data()));
  ReleaseExpTree(GlobalExpTokenStack(), tree);
}

}  // namespace

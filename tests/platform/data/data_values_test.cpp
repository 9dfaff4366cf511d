// The data-access framework's values: variant conversions, the typed fields' conversions and
// range checks, unique field-definition names and parameters by name.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/params.h"
#include "platform/data/variant.h"

namespace {

using platform::EDatabaseError;
using platform::TFieldType;
using platform::TVariant;

// Each row gives a value, the text AsString must produce, and whether AsInteger succeeds.
// Fractions truncate toward zero: -2.75 gives -2. TBcd counts ten-thousandths, so -123400 reads
// "-12.34" and 50000 reads "5". Text with trailing characters ("17x") and bytes throw.
TEST(Variant, ConversionsFollowTheKindTable) {
  struct Row {
    TVariant value;
    std::string text;
    bool integerOk;
    int64_t integer;
  };
  const Row rows[] = {
      {TVariant(), "", false, 0},
      {TVariant(42), "42", true, 42},
      {TVariant(-2.75), "-2.75", true, -2},
      {TVariant(platform::TBcd{-123400}), "-12.34", true, -12},
      {TVariant(platform::TBcd{50000}), "5", true, 5},
      {TVariant("17"), "17", true, 17},
      {TVariant("17x"), "17x", false, 0},
      {TVariant(true), "True", true, 1},
      {TVariant(platform::TDateValue{738000}), "738000", true, 738000},
      {TVariant(platform::TTimeValue{1000}), "1000", true, 1000},
      {TVariant(platform::TBytes{'a', 'b'}), "ab", false, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.value.AsString(), row.text);
    if (row.integerOk) {
      EXPECT_EQ(row.value.AsInteger(), row.integer) << row.text;
    } else {
      EXPECT_THROW(row.value.AsInteger(), EDatabaseError) << row.text;
    }
  }
  // "2.5" parses to 2.5 × 10000 = 25000 ten-thousandths.
  EXPECT_EQ(TVariant("2.5").AsBcd().TenThousandths, 25000);
  // A date value counts whole days, so day 2 becomes 2 × 86400000 ms.
  EXPECT_EQ(TVariant(platform::TDateValue{2}).AsTimestamp().Milliseconds, 2 * 86400000.0);
  // AsTime keeps only the part within the day: 3 days plus 5 ms leaves 5.
  EXPECT_EQ(TVariant(platform::TTimestampValue{86400000.0 * 3 + 5}).AsTime().Milliseconds, 5);
}

// Convert either returns the value as the type stores it, with integers as int64_t, or throws
// EDatabaseError. Every field gets size 4, so "abcdef" is cut to "abcd" and five bytes are
// refused. A full day of 86400000 ms is out of range for a time. An empty variant passes through
// unchanged.
TEST(Field, ConvertChecksTheTypesRange) {
  struct Row {
    TFieldType type;
    TVariant value;
    bool ok;
    TVariant stored;
  };
  const Row rows[] = {
      {TFieldType::ftSmallint, TVariant(32767), true, TVariant(int64_t{32767})},
      {TFieldType::ftSmallint, TVariant(32768), false, TVariant()},
      {TFieldType::ftWord, TVariant(-1), false, TVariant()},
      {TFieldType::ftWord, TVariant("65535"), true, TVariant(int64_t{65535})},
      {TFieldType::ftInteger, TVariant(int64_t{1} << 31), false, TVariant()},
      {TFieldType::ftLargeint, TVariant(int64_t{1} << 40), true, TVariant(int64_t{1} << 40)},
      {TFieldType::ftBoolean, TVariant("true"), true, TVariant(true)},
      {TFieldType::ftTime, TVariant(platform::TTimeValue{86400000}), false, TVariant()},
      {TFieldType::ftString, TVariant("abcdef"), true, TVariant("abcd")},
      {TFieldType::ftBytes, TVariant(platform::TBytes{1, 2, 3, 4, 5}), false, TVariant()},
      {TFieldType::ftBCD, TVariant(1.25), true, TVariant(platform::TBcd{12500})},
      {TFieldType::ftInteger, TVariant(), true, TVariant()},
  };
  for (const Row& row : rows) {
    auto field = platform::CreateField(row.type);
    field->SetFieldName("X");
    field->SetSize(4);
    EXPECT_EQ(field->DataType(), row.type);
    if (row.ok) {
      EXPECT_EQ(field->Convert(row.value), row.stored) << platform::FieldTypeName(row.type);
    } else {
      EXPECT_THROW(field->Convert(row.value), EDatabaseError) << platform::FieldTypeName(row.type);
    }
  }
}

// Names clash ignoring case. "n" meets "N" and becomes "n_1". The second "N" finds "N" and "n_1"
// taken, so it becomes "N_2". "N_1" clashes with "n_1" and gains its own suffix.
TEST(FieldDefs, DuplicateNamesGetNumberedSuffixes) {
  platform::TFieldDefs defs;
  for (const char* name : {"N", "n", "N", "N_1", "M"}) {
    platform::TFieldDef def;
    def.Name = defs.UniqueName(name);
    defs.Add(def);
  }
  std::vector<std::string> names;
  for (const auto& def : defs.Items()) names.push_back(def.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"N", "n_1", "N_2", "N_1_1", "M"}));
  // Add itself refuses a name that exists ignoring case, here "M".
  platform::TFieldDef again;
  again.Name = "m";
  EXPECT_THROW(defs.Add(again), EDatabaseError);
}

TEST(Params, ByNameIgnoringCase) {
  platform::TParams params;
  // A second CreateParam whose name matches ignoring case returns the existing parameter rather
  // than adding one.
  params.CreateParam(TFieldType::ftInteger, "Id", platform::TParamType::ptInput).Value = 5;
  EXPECT_EQ(&params.CreateParam(TFieldType::ftString, "ID", platform::TParamType::ptInput),
            &params[0]);
  EXPECT_EQ(params.ParamByName("iD").Value.AsInteger(), 5);
  // FindParam reports an unknown name as nullptr, while ParamByName throws.
  EXPECT_EQ(params.FindParam("other"), nullptr);
  EXPECT_THROW(params.ParamByName("other"), EDatabaseError);
}

}  // namespace

// The query component: its messages, the parameter descriptors and values, parameters of every
// column type through SELECT and INSERT, the SQL change rules, the statement's life with the
// database, master-detail reopening, progress and aborted changes, and the stored blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/components/query_param_values.h"
#include "db/components/vuzode_query.h"
#include "db/errors/engine_error.h"
#include "db/errors/engine_error_codes.h"
#include "db/sql/statements/query_statement.h"
#include "platform/data/data_source.h"
#include "platform/data/param_data.h"
#include "tests/db/components/data_set_fixture.h"

namespace {

using platform::TFieldType;
using platform::TParam;
using platform::TVariant;

class QueryTest : public DataSetTest {
 protected:
  // A query for a live result (a canned one cannot hold the table's BLOB column).
  TVUZODEQuery& MakeQuery(const std::vector<std::string>& sql) {
    // The query is created with owner_ as its owner and handed back by reference; Exec and Texts
    // delete theirs as soon as they are done, while the tests keep theirs for the whole test.
    auto* query = new TVUZODEQuery(owner_.get());
    query->SetDatabaseName(folder_);
    query->SetRequestLive(true);
    query->SetSQL(sql);
    return *query;
  }
  // Runs sql once with the given parameters through a fresh query.
  void Exec(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& params) {
    TVUZODEQuery& query = MakeQuery({sql});
    // Each value is set by name, so every name given must appear as a placeholder in sql.
    for (const auto& [name, value] : params) query.Params().ParamByName(name).SetValue(value);
    query.ExecSQL();
    // MakeQuery allocated the query with new, so it is deleted through the reference right after
    // the statement runs.
    delete &query;
  }
  // Inserts IDs 1 to count with S set to "row" plus the ID. FillItems(3) gives row1, row2 and
  // row3, and later checks compare against exactly these texts.
  void FillItems(int count) {
    for (int id = 1; id <= count; ++id)
      Exec("insert into items (ID, S) values (:id, :s)",
           {{"id", id}, {"s", "row" + std::to_string(id)}});
  }
  // Collects S from every record in the order the result delivers them, so sql must yield a field
  // named S.
  std::vector<std::string> Texts(const std::string& sql) {
    TVUZODEQuery& query = MakeQuery({sql});
    query.Open();
    std::vector<std::string> texts;
    for (; !query.Eof(); query.Next()) texts.push_back(query.FieldByName("S").AsString());
    delete &query;
    return texts;
  }
};

// The message an action raises, engine errors included ("" when none).
std::string AnyMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVUZODEEngineError& error) {
    // Engine errors are formatted as "engine <code>: <detail>", so an expected string tells them
    // apart from database errors, which give their plain message; any other exception passes
    // through.
    return "engine " + std::to_string(error.EngineCode()) + ": " + error.ContextDetail();
  } catch (const platform::EDatabaseError& error) {
    return error.Message();
  }
  // Reaching here means the action returned normally.
  return "";
}

// The steps share one query and build on each other: the query is opened, linked and re-texted in
// turn, so their order matters.
TEST_F(QueryTest, EveryMessage) {
  // This query starts with no SQL lines at all; other is the second data set used to build the
  // two-step link loop.
  TVUZODEQuery& query = MakeQuery({});
  TVUZODEQuery& other = MakeQuery({"select * from items"});
  platform::TDataSource own, others;
  own.SetDataSet(&query);
  others.SetDataSet(&other);
  const auto open = [&] { query.Open(); };
  // Closing first makes every Open below start from a closed query.
  const auto sql = [&](const std::string& text) {
    query.Close();
    query.SetSQL({text});
  };
  EXPECT_EQ(AnyMessageOf(open), "No SQL statement available");  // no lines at all
  // A single line holding no statement is refused with the same message as an empty list.
  sql("x");
  EXPECT_EQ(AnyMessageOf(open), "No SQL statement available");
  sql("select * from items");
  // This Open succeeds, so the next two calls meet an open data set.
  query.Open();
  // On an open data set, Prepare and SetReadOnly are both refused; each expected text is compared
  // exactly.
  EXPECT_EQ(AnyMessageOf([&] { query.Prepare(); }),
            "データセットが開かれているため, この操作は実行できません");
  EXPECT_EQ(AnyMessageOf([&] { query.SetReadOnly(true); }),
            "Cannot perform this operation on an open dataset");
  // sql() closes the query first; the new placeholder id has no value yet, so Open names it.
  sql("select * from items where ID = :id");
  EXPECT_EQ(AnyMessageOf(open), "No value for parameter 'id'");
  // own is a source over the query itself, so linking to it would make the query its own master.
  EXPECT_EQ(AnyMessageOf([&] { query.SetDataSource(&own); }),
            "Circular data links are not allowed.");
  // other now reads from query through own, so query reading from other would close the loop query
  // → other → query; it is refused and DataSource stays null.
  other.SetDataSource(&own);
  EXPECT_EQ(AnyMessageOf([&] { query.SetDataSource(&others); }),
            "Circular data links are not allowed.");
  EXPECT_EQ(query.DataSource(), nullptr);
  // Unlinking keeps other from depending on query in the later steps.
  other.SetDataSource(nullptr);
  sql("update items set S = 'x'");
  // An update yields no result table, so opening it as a data set fails on the table handle.
  EXPECT_EQ(AnyMessageOf(open), "Error creating table handle.");
  // 1024 placeholders: refused before any value is bound, and nothing runs.
  Exec("insert into items (ID, S) values (1, 'kept')", {});
  std::string list;
  // Builds ":p0, :p1, …, :p1023", 1024 names; the comma is left out only before the first.
  for (int i = 0; i < 1024; ++i) list += (i ? ", :p" : ":p") + std::to_string(i);
  sql("update items set S = 'x' where ID in (" + list + ")");
  // Parameters are indexed in order of appearance; each gets 1, so the update would hit row 1 if
  // it ran.
  for (int i = 0; i < 1024; ++i) query.Params()[i].SetValue(1);
  EXPECT_EQ(AnyMessageOf([&] { query.ExecSQL(); }),
            "The statement has 1024 parameters; a query can pass at most 1023");
  // S is still 'kept', so no part of the update ran.
  EXPECT_EQ(Texts("select * from items"), std::vector<std::string>{"kept"});
}

// The descriptor and value of one parameter as the engine receives it.
struct TBound {
  // As TQueryParamValues built it: engine type, subtype, stored length, offset, scale and name.
  FieldDescriptor Descriptor;
  // The flag byte at the value's offset is nonzero.
  bool HasValue;
  std::vector<uint8_t> Value;  // the value bytes (BLOB: the content)
};

// Builds a one-parameter value block and decodes its single slot. At Offset there is a flag byte,
// then either StoredLength value bytes or, for a BLOB, a 4-byte length at +1 and a content pointer
// at +5. The content is copied out while values is still alive.
TBound BindOne(TFieldType type, const TVariant& value, const std::string& name = "p") {
  TParam param;
  param.Name = name;
  param.DataType = type;
  param.Value = value;
  TQueryParamValues values;
  values.Build({{name, &param}}, 1);
  const FieldDescriptor& d = values.Descriptors.at(0);
  const uint8_t* at = values.Values.data() + d.Offset;
  TBound bound{d, at[0] != 0, {}};
  if (d.Type == kFieldBlob) {
    uint32_t length = 0;
    const uint8_t* content = nullptr;
    // memcpy reads the unaligned length and pointer without assuming alignment; the length is
    // taken in host byte order.
    std::memcpy(&length, at + 1, 4);
    std::memcpy(&content, at + 5, sizeof content);
    bound.Value.assign(content, content + length);
  } else {
    // Non-BLOB values are the StoredLength bytes that follow the flag.
    bound.Value.assign(at + 1, at + 1 + d.StoredLength);
  }
  return bound;
}

// Pads text with zeros, or cuts it, to size. Bytes("ab", 5) gives 'a', 'b', 0, 0, 0.
std::vector<uint8_t> Bytes(const std::string& text, size_t size) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

TEST(QueryParamValues, DescriptorsAndValuesFollowTheParameterTable) {
  const std::string s250(250, 'a'), s251(251, 'b');
  struct Row {
    TFieldType type;
    TVariant value;
    uint8_t engineType, subType, storedLength;
    bool hasValue;
    std::vector<uint8_t> bytes;
  };
  // Worked rows: 250 characters fit a string slot of 251, the extra byte being the zero
  // terminator, while 251 move to a BLOB of stored length 8 whose content is just the 251
  // characters. "ab  " loses its trailing spaces but keeps length 5. All spaces or null means no
  // value. Integers are little-endian: 258 = 0x0102 gives 2, 1, 0, 0, and -2 as a smallint gives
  // FE FF. A boolean takes two bytes.
  const Row rows[] = {
      {TFieldType::ftString, s250, kFieldString, 0, 251, true, Bytes(s250, 251)},
      {TFieldType::ftString, s251, kFieldBlob, 0, 8, true, Bytes(s251, 251)},
      {TFieldType::ftString, "ab  ", kFieldString, 0, 5, true, Bytes("ab", 5)},
      {TFieldType::ftFixedChar, "   ", kFieldString, 0, 4, false, Bytes("", 4)},
      {TFieldType::ftString, TVariant(), kFieldString, 0, 1, false, Bytes("", 1)},
      {TFieldType::ftMemo, "m", kFieldBlob, kSubtypeMemo, 8, true, Bytes("m", 1)},
      {TFieldType::ftGraphic, platform::TBytes{1, 2}, kFieldBlob, kSubtypeGraphic, 8, true, {1, 2}},
      {TFieldType::ftFmtMemo, "f", kFieldBlob, kSubtypeFormattedMemo, 8, true, Bytes("f", 1)},
      {TFieldType::ftTypedBinary, "t", kFieldBlob, kSubtypeTypedBinary, 8, true, Bytes("t", 1)},
      {TFieldType::ftBlob, TVariant(), kFieldBlob, 0, 8, false, {}},
      {TFieldType::ftSmallint, -2, kFieldSmallInt, 0, 2, true, {0xFE, 0xFF}},
      {TFieldType::ftInteger, 258, kFieldInteger, 0, 4, true, {2, 1, 0, 0}},
      {TFieldType::ftAutoInc, 1, kFieldInteger, 0, 4, true, {1, 0, 0, 0}},
      {TFieldType::ftWord, 65535, kFieldWord, 0, 2, true, {0xFF, 0xFF}},
      {TFieldType::ftBoolean, true, kFieldBoolean, 0, 2, true, {1, 0}},
      {TFieldType::ftDate, platform::TDateValue{258}, kFieldDate, 0, 4, true, {2, 1, 0, 0}},
      {TFieldType::ftTime, platform::TTimeValue{1}, kFieldTime, 0, 4, true, {1, 0, 0, 0}},
      {TFieldType::ftLargeint, int64_t{256}, kFieldLargeInt, 0, 8, true, {0, 1, 0, 0, 0, 0, 0, 0}},
      {TFieldType::ftBytes, platform::TBytes{7, 8}, kFieldBytes, 0, 2, true, {7, 8}},
      {TFieldType::ftVarBytes, platform::TBytes{9}, kFieldVarBytes, 0, 1, true, {9}},
  };
  for (const Row& row : rows) {
    const TBound bound = BindOne(row.type, row.value);
    // A failure label: the type name plus at most the first 8 characters of the value.
    const std::string what = platform::FieldTypeName(row.type) + std::string(" ") +
                             (row.value.IsNull() ? "null" : row.value.AsString().substr(0, 8));
    EXPECT_EQ(bound.Descriptor.Type, row.engineType) << what;
    EXPECT_EQ(bound.Descriptor.SubType, row.subType) << what;
    EXPECT_EQ(bound.Descriptor.StoredLength, row.storedLength) << what;
    EXPECT_EQ(bound.HasValue, row.hasValue) << what;
    EXPECT_EQ(bound.Value, row.bytes) << what;
  }
  // BCD: subtype 4 and four places; floats and timestamps as doubles; names cut to 30.
  const TBound bcd = BindOne(TFieldType::ftBCD, platform::TBcd{-12345});
  EXPECT_EQ(bcd.Descriptor.SubType, 4);
  EXPECT_EQ(bcd.Descriptor.Scale, 4);
  EXPECT_EQ(bcd.Descriptor.StoredLength, kBcdValueSize);
  const TBound money = BindOne(TFieldType::ftCurrency, 2.5, std::string(40, 'n'));
  EXPECT_EQ(money.Descriptor.Type, kFieldFloat);
  EXPECT_EQ(money.Descriptor.Name, std::string(30, 'n'));
  double read = 0;
  // The value bytes are read into a double by memcpy, since the vector's data need not be aligned
  // for one.
  std::memcpy(&read, money.Value.data(), 8);
  EXPECT_EQ(read, 2.5);
  // Integers out of their type's range are refused, not cut.
  EXPECT_THROW(BindOne(TFieldType::ftSmallint, 40000), platform::EDatabaseError);
  // A word has no negatives.
  EXPECT_THROW(BindOne(TFieldType::ftWord, -1), platform::EDatabaseError);
  // 1 << 31 = 2147483648, one past the 32-bit maximum of 2147483647.
  EXPECT_THROW(BindOne(TFieldType::ftInteger, int64_t{1} << 31), platform::EDatabaseError);
}

TEST(QueryParamValues, ValuesPastSixteenBitOffsetsAreRefused) {
  // 300 strings of 250 characters pass the descriptors' 16-bit offsets: refused, not wrapped.
  TParam s{"s", TFieldType::ftString, platform::TParamType::ptInput,
           TVariant(std::string(250, 'x')), true};
  TQueryParamValues values;
  EXPECT_EQ(MessageOf([&] {
              // The same slot 300 times, all pointing at the one parameter s, takes at least 300 ×
              // 251 = 75300 bytes.
              values.Build(std::vector<TParamSlot>(300, TParamSlot{"s", &s}), 300);
            }),
            "The values of the statement's parameters take more than 65535 bytes");
  // After the refusal no descriptors are left half-built.
  EXPECT_TRUE(values.Descriptors.empty());
}

// Each row inserts a value through a typed parameter and then selects the row back, mostly by
// comparing the column with that same value as a parameter.
TEST_F(QueryTest, ParametersOfEveryColumnTypeRoundTrip) {
  struct Row {
    const char* column;
    TFieldType type;
    TVariant value;
    // FixedChar comes back without its trailing spaces, so "fixed  " reads as "fixed".
    TVariant readBack;  // null: the value itself
  };
  const Row rows[] = {
      {"S", TFieldType::ftString, "abc", {}},
      {"S", TFieldType::ftFixedChar, "fixed  ", "fixed"},
      {"D", TFieldType::ftDate, platform::TDateValue{738000}, {}},
      {"M", TFieldType::ftMemo, std::string(300, 'm'), {}},
      {"M", TFieldType::ftString, std::string(251, 's'), {}},
      {"B", TFieldType::ftBoolean, true, {}},
      {"SI", TFieldType::ftSmallint, -1234, {}},
      {"F", TFieldType::ftFloat, 2.5, {}},
      {"C", TFieldType::ftCurrency, 12.25, {}},
      {"N", TFieldType::ftBCD, platform::TBcd{123400}, {}},
      {"BY", TFieldType::ftBytes, platform::TBytes{1, 2, 3, 4}, {}},
      {"T", TFieldType::ftTime, platform::TTimeValue{3600001}, {}},
      {"TS", TFieldType::ftDateTime, platform::TTimestampValue{738000 * 86400000.0 + 5000}, {}},
      {"W", TFieldType::ftWord, 65535, {}},
      {"I32", TFieldType::ftInteger, -7, {}},
      {"VB", TFieldType::ftVarBytes, platform::TBytes{9, 8, 7, 6, 5, 4}, {}},
      {"L", TFieldType::ftLargeint, int64_t{1} << 40, {}},
      {"ID", TFieldType::ftAutoInc, 1000, {}},
  };
  // id gives each insert a fresh row ID. The AutoInc row writes ID 1000 itself; it is the last
  // row.
  int id = 0;
  for (const Row& row : rows) {
    const std::string column = row.column;
    // For the ID column the value goes into ID itself, so there is no separate :id parameter.
    const bool isId = column == "ID";
    ++id;
    TVUZODEQuery& insert =
        MakeQuery({isId ? "insert into items (ID) values (:v)"
                        : "insert into items (ID, " + column + ") values (:id, :v)"});
    if (!isId) insert.Params().ParamByName("id").SetValue(id);
    insert.Params().ParamByName("v").DataType = row.type;
    insert.Params().ParamByName("v").SetValue(row.value);
    insert.ExecSQL();
    EXPECT_EQ(insert.RowsAffected(), 1) << column;
    // BLOBs are not compared in WHERE, and the engine's type check does not compare a 32-bit
    // integer column (type 13) with an integer: those rows are found by their ID.
    const bool blob = column == "M" || column == "I32";
    TVUZODEQuery& select = MakeQuery({"select * from items where " + column + " = :v"});
    select.Params().ParamByName("v").DataType = blob ? TFieldType::ftInteger : row.type;
    select.Params().ParamByName("v").SetValue(blob ? TVariant(id) : row.value);
    // The new text has a parameter of the same name, v, so the value id set above carries over, as
    // equally named parameters do when the text changes.
    if (blob) select.SetSQL({"select * from items where ID = :v"});
    select.Open();
    ASSERT_EQ(select.RecordCount(), 1) << column << " " << platform::FieldTypeName(row.type);
    const TVariant expected = row.readBack.IsNull() ? row.value : row.readBack;
    // Values are compared as strings through AsString, so each type needs only a matching text
    // form.
    EXPECT_EQ(select.FieldByName(column).Value().AsString(), expected.AsString())
        << column << " " << platform::FieldTypeName(row.type);
    if (isId) id = 1000;
    delete &insert;
    delete &select;
  }
  // The types without an engine type are refused by name; the structured ones by the engine.
  TVUZODEQuery& query = MakeQuery({"select * from items where ID = :v"});
  // Value is assigned directly and DataType is not set here, so Open refuses the parameter by name
  // even though it holds 1.
  query.Params().ParamByName("v").Value = 1;
  EXPECT_EQ(MessageOf([&] { query.Open(); }), "No value for parameter 'v'");
  // ADT gives the parameter a type, so the refusal now comes from the engine instead of the
  // by-name message.
  query.Params().ParamByName("v").DataType = TFieldType::ftADT;
  EXPECT_THROW(query.Open(), EVUZODEEngineError);
}

TEST_F(QueryTest, StringEdgesThroughTheEngine) {
  const std::string s250(250, 'x'), s251(251, 'y');
  // Both the 250- and the 251-character values go into memo M and must read back whole, although
  // the 251 one travels as a BLOB parameter.
  Exec("insert into items (ID, M) values (1, :m)", {{"m", s250}});
  Exec("insert into items (ID, M) values (2, :m)", {{"m", s251}});
  // Four spaces are stored as null, like the all-space FixedChar in the table that had no value.
  Exec("insert into items (ID, S) values (3, :s)", {{"s", "    "}});
  TVUZODEQuery& query = MakeQuery({"select * from items"});
  query.Open();
  EXPECT_EQ(query.FieldByName("M").AsString(), s250);
  query.Next();
  EXPECT_EQ(query.FieldByName("M").AsString(), s251);
  query.Next();
  EXPECT_TRUE(query.FieldByName("S").IsNull());
  query.Close();
  query.SetSQL({"select * from items where S is null"});
  query.Open();
  // All 3 rows: rows 1 and 2 never set S, and row 3 stored its spaces as null.
  EXPECT_EQ(query.RecordCount(), 3);
}

TEST_F(QueryTest, SqlChangesAndTheStatement) {
  FillItems(3);
  TVUZODEQuery& query = MakeQuery({"select * from items where ID >= :low"});
  ASSERT_EQ(query.Params().Count(), 1);
  // Text is what the engine receives: each :name becomes ?.
  EXPECT_EQ(query.Text(), "select * from items where ID >= ?");
  query.Params().ParamByName("low").SetValue(2);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 2);
  // The same text: still open on the same statement.
  TQueryStatement* statement = query.StmtHandle();
  query.SetSQL({"select * from items where ID >= :low"});
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.StmtHandle(), statement);
  // Another text: closed and unprepared; the equally named parameter keeps its value.
  query.SetSQL({"select * from items", "where ID >= :LOW and ID <= :high and ID <> :low"});
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.Database(), nullptr);  // unprepared: database-use flag 1 given back
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params()[0].Value, TVariant(2));
  EXPECT_TRUE(query.Params()[1].Value.IsNull());
  query.Params().ParamByName("high").SetValue(3);
  query.Open();
  // Rows 1–3 give ID ≥ 2, ≤ 3 and ≠ 2, which is ID 3 only.
  EXPECT_EQ(query.RecordCount(), 1);  // 3: the name used twice takes its one value twice
  query.Close();
  // Close keeps the statement prepared; only changes to the text or settings, or the database
  // going, let it go.
  EXPECT_TRUE(query.Prepared());
  // ParamCheck false: the text goes to the engine unchanged, "?" takes the parameters in order.
  query.SetParamCheck(false);
  query.SetSQL({"select * from items where ID = ?"});
  EXPECT_EQ(query.Text(), "select * from items where ID = ?");
  // Clearing leaves the parameter created next as the only value for the single ?.
  query.Params().Clear();
  query.Params().CreateParam(TFieldType::ftInteger, "first", platform::TParamType::ptInput).Value =
      1;
  query.Open();
  EXPECT_EQ(query.FieldByName("S").AsString(), "row1");
  query.Close();
  // A parse error while executing (two values for one placeholder) unprepares.
  query.Params().CreateParam(TFieldType::ftInteger, "second", platform::TParamType::ptInput).Value =
      2;
  // try/catch rather than EXPECT_THROW, so the engine code can be checked too.
  try {
    query.Open();
    ADD_FAILURE() << "two values for one placeholder were accepted";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_SQLPARSE);
  }
  // After the failure the statement is gone and the database use is given back.
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.Database(), nullptr);
  // A parse error while preparing leaves nothing prepared either.
  query.SetSQL({"select * fromm items"});
  EXPECT_THROW(query.Open(), EVUZODEEngineError);
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.Database(), nullptr);
}

TEST_F(QueryTest, StatementSettingsAndReadOnly) {
  FillItems(5);
  // Descending order with a limit of 3 gives IDs 5, 4 and 3, so the first record is 5.
  TVUZODEQuery& query = MakeQuery({"select ID, S from items order by ID desc"});
  query.SetRequestLive(false);
  query.Prepare();
  query.SetMaxRowCount(3);  // reaches the prepared statement at once
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  EXPECT_EQ(query.FieldByName("ID").AsInteger(), 5);
  // A canned result is a writable table of its own; ReadOnly set by the program refuses edits.
  EXPECT_TRUE(query.CanModify());
  query.Close();
  // ReadOnly is set while closed; on an open query it is refused, as EveryMessage shows.
  query.SetReadOnly(true);
  query.Open();
  EXPECT_EQ(MessageOf([&] { query.Edit(); }), platform::kDataSetReadOnly);
  query.Close();
  // Changing RequestLive lets the statement go, so the next open asks anew.
  query.SetRequestLive(true);
  EXPECT_FALSE(query.Prepared());
}

TEST_F(QueryTest, AScriptRunsWholeEveryTime) {
  FillItems(2);
  TVUZODEQuery& query =
      MakeQuery({"update items set SI = 1 where ID = 1;", "update items set SI = 2 where ID = 2"});
  TVUZODEQuery& sum = MakeQuery({"select sum(SI) as T from items"});
  sum.SetRequestLive(false);
  for (int run = 0; run < 2; ++run) {
    // Resetting SI to 0 before each run means a skipped statement would leave the sum below 3.
    Exec("update items set SI = 0", {});
    query.ExecSQL();
    sum.Open();
    // 1 + 2 = 3.
    EXPECT_EQ(sum.FieldByName("T").AsInteger(), 3) << run;
    sum.Close();
  }
}

TEST_F(QueryTest, TheDatabaseGoingAwayTakesTheStatement) {
  TVUZODEQuery& query = MakeQuery({"select * from items"});
  query.Prepare();
  ASSERT_NE(query.Database(), nullptr);
  // Another database name: unprepared first instead of refused.
  query.SetDatabaseName(folder_ + "/.");
  EXPECT_FALSE(query.Prepared());
  query.SetDatabaseName(folder_);
  query.Open();
  query.Close();
  ASSERT_TRUE(query.Prepared());
  // The session stopping closes the database; the prepared query lets its statement go.
  Default().Close();
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.Database(), nullptr);
  // Open prepares again on its own after the loss.
  query.Open();
  EXPECT_TRUE(query.Active());
}

TEST_F(QueryTest, DetailReopensOnEveryMasterScroll) {
  FillItems(4);
  TVUZODEQuery& master = MakeQuery({"select * from items"});
  TVUZODEQuery& detail = MakeQuery({"select * from items where ID = :ID"});
  platform::TDataSource source;
  source.SetDataSet(&master);
  detail.SetDataSource(&source);
  int opens = 0;
  // opens counts every open and reopen of the detail.
  detail.AfterOpen = [&](platform::TDataSet&) { ++opens; };
  master.Open();
  EXPECT_EQ(opens, 0);  // the detail was closed: it stays so
  detail.Open();
  std::vector<platform::TField*> masterFields, detailFields;
  // The link pairs the master's ID field with the detail's ID field, the one the :ID parameter
  // names.
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], master.FindField("ID"));
  EXPECT_EQ(detailFields[0], detail.FindField("ID"));
  for (int id = 1; id <= 4; ++id) {
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName("ID").AsInteger(), id);
    // opens equals id: the first Open counted 1, and each master.Next moved the master one row and
    // reopened the detail once.
    EXPECT_EQ(opens, id);
    master.Next();
  }
  // A value the program gave stays; the parameter is no longer the master's.
  master.First();
  // before is taken after First, so whatever First did is not counted.
  const int before = opens;
  detail.Params().ParamByName("ID").SetValue(3);
  master.Next();
  EXPECT_EQ(opens, before + 1);
  // The scroll still reopens the detail, but with the program's 3 instead of the master's ID 2.
  EXPECT_EQ(detail.FieldByName("ID").AsInteger(), 3);
  // Closing the master leaves the detail alone.
  master.Close();
  EXPECT_TRUE(detail.Active());
  // A loop closed after the link was set: the query's own scroll reopens it once, not forever.
  platform::TDataSource loop;
  // The source is set while loop has no data set, so no cycle exists yet to refuse; the data set
  // added next closes the loop.
  detail.SetDataSource(&loop);
  loop.SetDataSet(&detail);
  const int looped = opens;
  detail.Next();
  EXPECT_EQ(opens, looped + 1);
  // Unlinking leaves the detail free of the loop.
  detail.SetDataSource(nullptr);
}

TEST_F(QueryTest, ProgressReachesOneHundredOnce) {
  FillItems(40);
  // 40 rows ordered by S give a canned result, with the progress reported while it is built.
  TVUZODEQuery& query = MakeQuery({"select ID, S from items where ID > 0 order by S"});
  query.SetRequestLive(false);
  std::vector<int> percents;
  query.OnQueryProgress = [&](TVUZODEQuery&, int percent, bool&) { percents.push_back(percent); };
  query.Open();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
  EXPECT_EQ(percents.back(), 100);
  // The percentages never go down; exactly one 100 is reported, and it comes last.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(query.RecordCount(), 40);
  // RowsAffected equals the 40 rows the select produced.
  EXPECT_EQ(query.RowsAffected(), 40);
  EXPECT_GE(query.ExecutionTime(), 0.0);
}

TEST_F(QueryTest, AnAbortedChangeRaisesAndChangesNothing) {
  FillItems(30);
  for (const char* sql : {"update items set S = 'changed'", "delete from items"}) {
    TVUZODEQuery& query = MakeQuery({sql});
    int calls = 0;
    // abort turns true only on the second call; later calls set it back to false, yet the change
    // must still fail.
    query.OnQueryProgress = [&](TVUZODEQuery&, int, bool& abort) { abort = ++calls == 2; };
    EXPECT_THROW(query.ExecSQL(), EVUZODEEngineError) << sql;
    // At least 2 calls: progress may go on being reported after the abort.
    EXPECT_GE(calls, 2) << sql;
    const std::vector<std::string> texts = Texts("select * from items");
    ASSERT_EQ(texts.size(), 30u) << sql;
    // All 30 rows are still there in order with their original texts, for the update and the
    // delete alike.
    for (int id = 1; id <= 30; ++id) EXPECT_EQ(texts[id - 1], "row" + std::to_string(id)) << sql;
  }
}

TEST_F(QueryTest, StoredBlocks) {
  const std::vector<std::string> sql = {"select * from items where ID = :id and S = :s"};
  TVUZODEQuery& query = MakeQuery(sql);
  TVUZODEQuery& ancestor = MakeQuery(sql);
  // The block stored as "Data" is read in by hand.
  query.ReadStoredData({1, 2, 3});
  query.SetSQL(sql);  // the same text keeps "Data"
  EXPECT_EQ(query.StoredData(), (std::vector<uint8_t>{1, 2, 3}));
  query.Params().ParamByName("id").SetValue(7);
  // Read back into another query, as a form is read: the values come back.
  auto* copy = new TVUZODEQuery(owner_.get());
  copy->BeginLoading();
  copy->SetSQL(sql);
  copy->ReadParamData(query.WriteParamData());
  copy->EndLoading();
  EXPECT_TRUE(copy->Params().IsEqual(query.Params()));
  EXPECT_EQ(copy->Text(), "select * from items where ID = ? and S = ?");
  // "ParamData" is stored when there are parameters or they differ from the ancestor's.
  EXPECT_TRUE(query.StoresParamData(&ancestor));
  query.SetSQL({"select * from items"});
  // Another text drops "Data".
  EXPECT_TRUE(query.StoredData().empty());
  // No parameters and no ancestor: nothing to store.
  EXPECT_FALSE(query.StoresParamData(nullptr));
  // The ancestor still has its two parameters, so query's differ and are stored.
  EXPECT_TRUE(query.StoresParamData(&ancestor));
  ancestor.SetSQL({"select * from items"});
  // Both now have no parameters, so they match and nothing is stored.
  EXPECT_FALSE(query.StoresParamData(&ancestor));
}

TEST(ParamData, RoundTripsAndRefusesEveryDamagedBlock) {
  platform::TParams params;
  // One value of each kind, null included; Bound alternates from true on p0.
  const std::vector<TVariant> values = {TVariant(),
                                        TVariant(int64_t{-5}),
                                        TVariant(2.5),
                                        platform::TBcd{12},
                                        TVariant("text"),
                                        platform::TDateValue{3},
                                        platform::TTimeValue{4},
                                        platform::TTimestampValue{5.5},
                                        TVariant(true),
                                        platform::TBytes{1, 2}};
  for (size_t i = 0; i < values.size(); ++i) {
    TParam& p = params.CreateParam(platform::DataTypeOf(values[i]), "p" + std::to_string(i),
                                   platform::TParamType::ptInput);
    p.Value = values[i];
    p.Bound = i % 2 == 0;
  }
  const std::vector<uint8_t> block = platform::WriteParamData(params);
  EXPECT_TRUE(platform::ReadParamData(block).IsEqual(params));
  // Every strict prefix, from 0 bytes to one short of the full block, must be refused.
  for (size_t size = 0; size < block.size(); ++size) {
    EXPECT_THROW(platform::ReadParamData({block.data(), size}), platform::EDatabaseError) << size;
  }
  // One trailing byte more must be refused as well, so a block is taken only at its exact length.
  std::vector<uint8_t> longer = block;
  longer.push_back(0);
  EXPECT_THROW(platform::ReadParamData(longer), platform::EDatabaseError);
}

}  // namespace

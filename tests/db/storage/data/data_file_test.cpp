// TDataFile round trips: header, descriptor and record bytes against hand-worked layouts, every
// field type plain and encrypted through close and reopen, the deleted-record chain, row ids,
// emptying, the creation limits and the record cache's figures.
#include "db/storage/data/data_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "db/errors/engine_error.h"
#include "db/storage/files/file_list.h"
#include "tests/db/storage/data/data_file_test_util.h"
#include "tests/db/storage/engine_code.h"

namespace {

// Built from the suite and test names; loops that reuse the name delete the file at the end of
// each pass.
std::string TestFileName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("mem_") + info->test_suite_name() + "_" + info->name() + ".DAT";
}

// Creates a table of fields in memory and writes its header and descriptors.
void CreateTable(TDataFile& file, const std::string& name, std::vector<FieldDescriptor> fields,
                 bool encrypted = false) {
  file.SetFileName(name);
  file.SetInMemory(true);
  TDataFileDefinition def;
  def.Fields = std::move(fields);
  for (size_t i = 0; i < def.Fields.size(); ++i) {
    def.Fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  }
  def.Encrypted = encrypted;
  def.Password = encrypted ? "secret" : "";
  def.Description = "hi";
  file.InitializeHeader(def);
  file.WriteHeader(false);
  file.WriteDescriptors();
}

// Close and Open on the same object, so checks made afterwards see what the file holds.
void Reopen(TDataFile& file) {
  file.Close();
  file.Open();
}

// Inserts a record with row id and one small integer value in field 1.
uint32_t InsertSmall(TDataFile& file, int64_t value) {
  TRecord r = file.AllocateRecord();
  r.Initialize(true);
  r.SetInteger(file.Descriptor(1), value);
  const uint32_t n = r.Number();
  file.Unpin(r);
  return n;
}

// Copies n bytes starting at at.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return {v.begin() + at, v.begin() + at + n};
}

// XORs each byte with both keys, the first key rising and the second falling by one per byte with
// 8-bit wraparound; from (0xB6, 0x2D), 'h' (0x68) becomes 0x68 ^ 0xB6 ^ 0x2D = 0xF3 and 'i'
// becomes 0x69 ^ 0xB7 ^ 0x2C = 0xF2, the description bytes expected below.
std::vector<uint8_t> ScrambledByHand(std::vector<uint8_t> bytes, uint8_t k1, uint8_t k2) {
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(b ^ k1 ^ k2);
    ++k1;
    --k2;
  }
  return bytes;
}

using Bytes = std::vector<uint8_t>;

TEST(DataFile, BytesOnDiskMatchTheHandWorkedLayout) {
  const std::string name = TestFileName();
  TDataFile file;
  CreateTable(file, name, {Field("A", kFieldSmallInt, 9)});
  // 12 bytes: the 9-byte record header plus the small integer's indicator byte and two value
  // bytes.
  EXPECT_EQ(file.RecordSize(), 12);
  InsertSmall(file, -2);
  file.FlushRecords();
  file.WriteHeader(false);
  file.Close();

  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  // 127 header bytes, 768 for the single descriptor, and one 12-byte record.
  ASSERT_EQ(bytes.size(), 127u + 768u + 12u);
  // ChangeCount 2 (two header writes), block size 0, version 5, chain 0, next record 2,
  // last row id 1, record size 12, one field, no BLOB field.
  EXPECT_EQ(Slice(bytes, 0, 27), (Bytes{2, 0, 0, 0, 0, 0, 0, 0,  5, 0, 0, 0, 0, 2,
                                        0, 0, 0, 1, 0, 0, 0, 12, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Slice(bytes, 35, 3), (Bytes{2, 'h', 'i'}));
  EXPECT_EQ(bytes[86], 0);  // not encrypted
  EXPECT_EQ(bytes[87], 0);  // no password
  EXPECT_EQ(Slice(bytes, 116, 11), (Bytes{0xE8, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // 33000
  // Descriptor: number 1, name "A", type 5, stored length 2, offset 9.
  EXPECT_EQ(Slice(bytes, 127, 4), (Bytes{1, 0, 1, 'A'}));
  EXPECT_EQ(bytes[127 + 84], 5);
  EXPECT_EQ(bytes[127 + 88], 2);
  EXPECT_EQ(Slice(bytes, 127 + 90, 2), (Bytes{9, 0}));
  // Record 1: active, number 1, row id 1, indicator, -2.
  EXPECT_EQ(Slice(bytes, 895, 12), (Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xFE, 0xFF}));
  // LastUpdated lies between 1990 and 2200 in its shifted form.
  TDataFileHeader header;
  // Decodes the raw bytes directly, apart from the closed handle.
  ASSERT_TRUE(DecodeDataFileHeader(bytes.data(), header));
  EXPECT_GT(header.LastUpdated, 32874.0 - 693594);
  EXPECT_LT(header.LastUpdated, 109575.0 - 693594);
}

TEST(DataFile, EncryptedTableScramblesRecordsDescriptorsAndTexts) {
  const std::string name = TestFileName();
  TDataFile file;
  CreateTable(file, name, {Field("A", kFieldSmallInt, 9)}, true);
  InsertSmall(file, -2);
  file.FlushRecords();
  file.WriteHeader(false);
  file.Close();

  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  EXPECT_EQ(bytes[86], 1);
  // Texts: characters scrambled from (0xB6, 0x2D), length bytes plain.
  EXPECT_EQ(Slice(bytes, 35, 3), (Bytes{2, 0xF3, 0xF2}));
  // The password's length byte stays plain at 6; its characters start again from the keys used for
  // the description.
  EXPECT_EQ(bytes[87], 6);
  EXPECT_EQ(Slice(bytes, 88, 6), ScrambledByHand({'s', 'e', 'c', 'r', 'e', 't'}, 0xB6, 0x2D));
  // The descriptor block is one unit from (0x6B, 0x1D); so is each record.
  EXPECT_EQ(Slice(bytes, 127, 4), ScrambledByHand({1, 0, 1, 'A'}, 0x6B, 0x1D));
  EXPECT_EQ(Slice(bytes, 895, 12),
            ScrambledByHand({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xFE, 0xFF}, 0x6B, 0x1D));

  // Reopening unscrambles the description, password, descriptor and record back to their plain
  // values.
  file.Open();
  EXPECT_EQ(file.Description(), "hi");
  EXPECT_EQ(file.TablePassword(), "secret");
  EXPECT_EQ(file.Descriptor(1).Name, "A");
  TRecord r = file.FetchRecord(1);
  int64_t value = 0;
  ASSERT_TRUE(r.GetInteger(file.Descriptor(1), value));
  EXPECT_EQ(value, -2);
  file.Unpin(r);
}

// Runs once plain (false) and once encrypted (true).
class EveryType : public ::testing::TestWithParam<bool> {};

TEST_P(EveryType, ValuesAndDescriptorsSurviveCloseAndReopen) {
  const bool encrypted = GetParam();
  // The suffix marks the variant in the file name.
  const std::string name = TestFileName() + (encrypted ? "e" : "p");
  TDataFile file;
  std::vector<FieldDescriptor> fields = EveryTypeFields();
  // Field 0 gets a minimum, default, required flag, case and description, so that their trip
  // through the descriptor bytes is checked after the reopen.
  fields[0].MinValue = "a";
  fields[0].DefaultValue = "zz";
  fields[0].Required = true;
  fields[0].CharCase = kCaseUpper;
  fields[0].Description = "the name";
  CreateTable(file, name, fields, encrypted);
  // FieldNumber ignores case, so "name" and "NAME" find the same descriptor.
  const auto& d = [&](const char* field) -> const FieldDescriptor& {
    return file.Descriptor(file.FieldNumber(field));
  };
  for (int i = 0; i < 40; ++i) {  // more than one read-ahead of records
    TRecord r = file.AllocateRecord();
    r.Initialize(true);
    r.SetString(d("name"), "row" + std::to_string(i));
    r.SetInteger(d("BORN"), 700000 + i);
    // Stores only a reference, first block i and revision i * 2; no BLOB file is touched, and the
    // read-back compares these two numbers.
    r.SetBlob(d("NOTES"), {i, i * 2});
    r.SetInteger(d("OK"), i % 2);
    r.SetInteger(d("SMALL"), -i);
    r.SetInteger(d("COUNT"), i * 100000);
    r.SetFloat(d("PRICE"), i / 4.0);
    const std::vector<uint8_t> bcd(34, static_cast<uint8_t>(i));
    r.SetBytes(d("AMOUNT"), bcd);
    const uint8_t raw[] = {1, 2, static_cast<uint8_t>(i)};
    r.SetBytes(d("RAW"), raw);
    r.SetInteger(d("AT"), i * 1000);
    r.SetFloat(d("STAMP"), 700000.0 * 86400000 + i);
    r.SetInteger(d("W"), 65535 - i);
    r.SetInteger(d("I32"), -i * 7);
    r.SetBytes(d("INTERNAL"), std::vector<uint8_t>(10, 9));
    if (i % 3 != 0) r.SetBytes(d("VAR"), raw);  // every third row leaves it null
    r.SetInteger(d("BIG"), (int64_t{1} << 50) + i);
    file.Unpin(r);
  }
  // Records, then the header, are written before the reopen, which must report 40 records and last
  // row id 40.
  file.FlushRecords();
  file.WriteHeader(false);
  Reopen(file);
  file.VerifyStructure();
  EXPECT_EQ(file.RecordCount(), 40u);
  EXPECT_EQ(file.LastRowId(), 40);
  EXPECT_EQ(file.BlobFieldCount(), 1);
  EXPECT_EQ(file.Descriptors().size(), fields.size());
  EXPECT_EQ(d("NAME").MinValue, "a");
  EXPECT_EQ(d("NAME").DefaultValue, "zz");
  EXPECT_TRUE(d("NAME").Required);
  EXPECT_EQ(d("NAME").CharCase, kCaseUpper);
  EXPECT_EQ(d("NAME").Description, "the name");
  EXPECT_EQ(d("AMOUNT").Scale, 2);
  // ID sits at the row-id offset in the record header, and it reads back i + 1 because the rows
  // went into an empty table in order.
  EXPECT_EQ(d("ID").Offset, kRowIdOffset);
  for (int i = 39; i >= 0; --i) {  // backwards, to read ahead in the other direction
    TRecord r = file.FetchRecord(static_cast<uint32_t>(i + 1), false, true);
    ASSERT_TRUE(r.Valid());
    std::string s;
    int64_t v = 0;
    double f = 0;
    std::vector<uint8_t> bytes;
    TBlobReference blob;
    ASSERT_TRUE(r.GetString(d("NAME"), s));
    EXPECT_EQ(s, "row" + std::to_string(i));
    ASSERT_TRUE(r.GetInteger(d("ID"), v));
    EXPECT_EQ(v, i + 1);
    ASSERT_TRUE(r.GetInteger(d("BORN"), v));
    EXPECT_EQ(v, 700000 + i);
    ASSERT_TRUE(r.GetBlob(d("NOTES"), blob));
    EXPECT_EQ(blob.FirstBlock, i);
    EXPECT_EQ(blob.Revision, i * 2);
    ASSERT_TRUE(r.GetInteger(d("OK"), v));
    EXPECT_EQ(v, i % 2);
    ASSERT_TRUE(r.GetInteger(d("SMALL"), v));
    EXPECT_EQ(v, -i);
    ASSERT_TRUE(r.GetInteger(d("COUNT"), v));
    EXPECT_EQ(v, i * 100000);
    ASSERT_TRUE(r.GetFloat(d("PRICE"), f));
    EXPECT_EQ(f, i / 4.0);
    ASSERT_TRUE(r.GetBytes(d("AMOUNT"), bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(34, static_cast<uint8_t>(i)));
    ASSERT_TRUE(r.GetBytes(d("RAW"), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, static_cast<uint8_t>(i)}));
    ASSERT_TRUE(r.GetInteger(d("AT"), v));
    EXPECT_EQ(v, i * 1000);
    ASSERT_TRUE(r.GetFloat(d("STAMP"), f));
    EXPECT_EQ(f, 700000.0 * 86400000 + i);
    ASSERT_TRUE(r.GetInteger(d("W"), v));
    EXPECT_EQ(v, 65535 - i);
    ASSERT_TRUE(r.GetInteger(d("I32"), v));
    EXPECT_EQ(v, -i * 7);
    ASSERT_TRUE(r.GetBytes(d("INTERNAL"), bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(10, 9));
    // Rows with i % 3 == 0 (0, 3, ..., 39) never set VAR, so only they read as null.
    EXPECT_EQ(r.IsNull(d("VAR")), i % 3 == 0);
    ASSERT_TRUE(r.GetInteger(d("BIG"), v));
    EXPECT_EQ(v, (int64_t{1} << 50) + i);
    file.Unpin(r);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, EveryType, ::testing::Bool());

// Deletions after a clean header write, the chain through close and reopen, and the slots
// handed back last deleted first. The last record of the file is a chain member too: a link
// to it is as valid as any other.
TEST(DataFile, DeletedRecordsAreReusedLastDeletedFirstAcrossReopen) {
  // Record 8, the last record, is both first and last deleted across the orders, and {8, 7, 1}
  // makes a three-member chain.
  const std::vector<std::vector<uint32_t>> orders = {{3, 7}, {8, 3}, {3, 8}, {8, 7, 1}};
  for (const std::vector<uint32_t>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    const std::string name = TestFileName();
    TDataFile file;
    CreateTable(file, name, {Field("A", kFieldSmallInt, 9)});
    for (int i = 1; i <= 8; ++i) InsertSmall(file, i);
    file.FlushRecords();
    // A clean header write first makes HeaderDirty false, so each deletion's effect on it shows.
    ASSERT_TRUE(file.WriteHeader(false));
    ASSERT_FALSE(file.HeaderDirty());
    for (uint32_t n : order) {
      TRecord r = file.FetchRecord(n);
      file.FreeRecord(r);
      file.Unpin(r);
      EXPECT_TRUE(file.HeaderDirty()) << "delete of " << n;
      // The head always becomes the record just freed.
      EXPECT_EQ(file.FirstFreeRecord(), static_cast<int32_t>(n));
    }
    file.FlushRecords();
    EXPECT_TRUE(file.WriteHeader(false));
    Reopen(file);
    EXPECT_EQ(file.FirstFreeRecord(), static_cast<int32_t>(order.back()));
    // Walks back from the head: each deleted record links to the one deleted before it, so for {8,
    // 7, 1} record 1 links to 7 and record 7 to 8.
    for (size_t i = order.size(); i-- > 1;) {
      TRecord r = file.FetchRecord(order[i]);
      EXPECT_TRUE(r.Deleted());
      EXPECT_EQ(r.Link(), static_cast<int32_t>(order[i - 1]));
      file.Unpin(r);
    }
    // Inserts take the slots in reverse order of deletion, and the head steps back to the record
    // deleted before, reaching 0 after the first-deleted one.
    for (size_t i = order.size(); i-- > 0;) {
      uint32_t n = 0;
      EXPECT_EQ(EngineCodeOf([&] { n = InsertSmall(file, 100); }), 0);
      EXPECT_EQ(n, order[i]);
      EXPECT_EQ(file.FirstFreeRecord(), static_cast<int32_t>(i > 0 ? order[i - 1] : 0));
    }
    // With the chain used up, the next insert appends record 9.
    EXPECT_EQ(InsertSmall(file, 90), 9u);
    EXPECT_EQ(file.RecordCount(), 9u);
    // Row ids only grow: reused records get new ones.
    TRecord r = file.FetchRecord(order.front());
    // Eight original rows plus order.size() reinserts, and the first-deleted record is reused
    // last, so its row id is 8 + order.size(), 11 for {8, 7, 1}; reuse also clears its link.
    EXPECT_EQ(r.RowId(), static_cast<int32_t>(8 + order.size()));
    EXPECT_EQ(r.Link(), 0);
    file.Unpin(r);
    file.Close();
    // Deleting the memory file lets the next order start fresh under the same name.
    FileList().DeleteFile(name, true);
  }
}

class NoReuse : public TDataTableLink {
 public:
  bool ReuseDeleted() const override { return false; }
};

TEST(DataFile, WithoutReuseDeletionsStartNoChainAndInsertsAppend) {
  NoReuse link;
  TDataFile file(&link);
  CreateTable(file, TestFileName(), {Field("A", kFieldSmallInt, 9)});
  for (int i = 1; i <= 4; ++i) InsertSmall(file, i);
  for (uint32_t n : {2u, 3u}) {
    TRecord r = file.FetchRecord(n);
    file.FreeRecord(r);
    EXPECT_EQ(r.Link(), 0);
    file.Unpin(r);
  }
  // Each free left its link at 0, yet the head still holds the last record freed (3); the next
  // insert appends 5 instead of reusing it and resets the head to 0.
  EXPECT_EQ(file.FirstFreeRecord(), 3);
  EXPECT_EQ(InsertSmall(file, 5), 5u);
  EXPECT_EQ(file.FirstFreeRecord(), 0);
}

// Record cache figures as a table's session would give them.
class CacheFigures : public TDataTableLink {
 public:
  CacheFigures(uint32_t bytes, uint32_t records) : bytes_(bytes), records_(records) {}
  uint32_t DataCacheBytes() const override { return bytes_; }
  uint32_t MaxCachedRecords() const override { return records_; }

 private:
  uint32_t bytes_, records_;
};

TEST(DataFile, TheRecordCacheTakesTheLinksFiguresAtCreationAndTrimming) {
  // 12-byte records: 1200 bytes hold 100, unless the record count is the smaller figure.
  for (const auto& [bytes, records, capacity] :
       {std::tuple{1200u, 1000u, 100u}, std::tuple{1200u, 40u, 40u}}) {
    CacheFigures link(bytes, records);
    TDataFile file(&link);
    CreateTable(file, TestFileName(), {Field("A", kFieldSmallInt, 9)});
    // Capacity is the smaller of DataCacheBytes / record size and MaxCachedRecords: 1200 / 12 =
    // 100, which is kept against 1000 and gives way to 40.
    EXPECT_EQ(file.RecordCache()->Capacity(), capacity);
    // 300 inserts overfill the cache; after the flush, trimming brings the count down to the
    // capacity, which itself stays unchanged.
    for (int i = 1; i <= 300; ++i) InsertSmall(file, i);
    file.FlushRecords();
    file.TrimRecords();
    EXPECT_EQ(file.RecordCache()->Count(), capacity);
    EXPECT_EQ(file.RecordCache()->Capacity(), capacity);
    file.Close();
    FileList().DeleteFile(file.FileName(), true);
  }
}

TEST(DataFile, FreeingADeletedRecordAgainIsRefused) {
  TDataFile file;
  CreateTable(file, TestFileName(), {Field("A", kFieldSmallInt, 9)});
  InsertSmall(file, 1);
  TRecord r = file.FetchRecord(1);
  file.FreeRecord(r);
  // The second free raises VUZODE_KEYORRECDELETED, and the link stays 0: the record was freed onto
  // an empty chain.
  EXPECT_EQ(EngineCodeOf([&] { file.FreeRecord(r); }), VUZODE_KEYORRECDELETED);
  EXPECT_EQ(r.Link(), 0);  // no loop onto itself
  file.Unpin(r);
}

TEST(DataFile, RowIdsRaiseTableFullInsteadOfWrapping) {
  TDataFile file;
  CreateTable(file, TestFileName(), {Field("A", kFieldSmallInt, 9)});
  // One below the maximum: the first NextRowId reaches INT32_MAX, and the second raises TABLEFULL
  // without moving it.
  file.SetLastRowId(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(file.NextRowId(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(EngineCodeOf([&] { file.NextRowId(); }), VUZODE_TABLEFULL);
  EXPECT_EQ(file.LastRowId(), std::numeric_limits<int32_t>::max());
  file.NoteSuppliedRowId(5);  // a smaller supplied value leaves it
  EXPECT_EQ(file.LastRowId(), std::numeric_limits<int32_t>::max());
}

TEST(DataFile, EmptyFileKeepsHeaderAndDescriptorsOnly) {
  const std::string name = TestFileName();
  TDataFile file;
  CreateTable(file, name, {Field("A", kFieldSmallInt, 9)});
  for (int i = 1; i <= 5; ++i) InsertSmall(file, i);
  file.FlushRecords();
  // After the flush, EmptyFile drops every record and resets the count and last row id; after the
  // reopen the file is 895 bytes and numbering starts again at 1.
  file.EmptyFile();
  file.WriteHeader(false);
  EXPECT_EQ(file.RecordCount(), 0u);
  EXPECT_EQ(file.LastRowId(), 0);
  Reopen(file);
  file.VerifyStructure();  // a file of exactly header and descriptors
  EXPECT_EQ(ReadFileBytes(name).size(), 127u + 768u);
  EXPECT_EQ(InsertSmall(file, 1), 1u);
}

TEST(DataFile, CreationLimitsOnBlobFieldsAndRecordSize) {
  TDataFile file;
  file.SetInMemory(true);
  file.SetFileName(TestFileName());
  TDataFileDefinition def;
  uint16_t offset = 9;
  // 128 BLOB fields of 9 record bytes each are accepted; a 129th raises BLOBLIMIT.
  for (int i = 0; i < 128; ++i) {
    def.Fields.push_back(Field(("B" + std::to_string(i)).c_str(), kFieldBlob, offset));
    offset = static_cast<uint16_t>(offset + 9);
  }
  EXPECT_EQ(EngineCodeOf([&] { file.InitializeHeader(def); }), 0);
  def.Fields.push_back(Field("B128", kFieldBlob, offset));
  file.Close();
  EXPECT_EQ(EngineCodeOf([&] { file.InitializeHeader(def); }), VUZODE_BLOBLIMIT);

  def.Fields.clear();
  offset = 9;
  for (int i = 0; i < 260; ++i) {
    def.Fields.push_back(Field(("S" + std::to_string(i)).c_str(), kFieldString, offset, 250));
    // Each 250-character string takes 252 record bytes.
    offset = static_cast<uint16_t>(offset + 252);
  }
  // 9 + 260 * 252 = 65529; a 5-byte bytes field (6 bytes in the record) makes 65535.
  def.Fields.push_back(Field("T", kFieldBytes, offset, 5));
  file.Close();
  EXPECT_EQ(EngineCodeOf([&] { file.InitializeHeader(def); }), 0);
  EXPECT_EQ(file.RecordSize(), 65535);
  // One byte more makes 65536, past the two-byte record size, so creation raises RECTOOBIG.
  def.Fields.back() = Field("T", kFieldBytes, offset, 6);
  file.Close();
  EXPECT_EQ(EngineCodeOf([&] { file.InitializeHeader(def); }), VUZODE_RECTOOBIG);
}

TEST(DataFile, RereadHeaderSeesAnotherHandlesWrite) {
  const std::string name = TestFileName();
  TDataFile writer;
  CreateTable(writer, name, {Field("A", kFieldSmallInt, 9)});
  // The writer closes and reopens, so the reader opens a complete file.
  writer.Close();
  writer.Open();
  TDataFile reader;
  reader.SetInMemory(true);
  reader.SetFileName(name);
  reader.Open();
  // Nothing has changed since the reader opened, so there is nothing new to reread.
  EXPECT_FALSE(reader.RereadHeader());
  InsertSmall(writer, 1);
  writer.FlushRecords();
  writer.WriteHeader(false);
  // After the writer flushes its record and header, the reread reports a change, and the reader
  // then sees the new count and the record's value.
  EXPECT_TRUE(reader.RereadHeader());
  EXPECT_EQ(reader.RecordCount(), 1u);
  TRecord r = reader.FetchRecord(1);
  int64_t v = 0;
  ASSERT_TRUE(r.GetInteger(reader.Descriptor(1), v));
  EXPECT_EQ(v, 1);
  reader.Unpin(r);
}

TEST(DataFile, ChangeCountWrapsAtItsLimit) {
  const std::string name = TestFileName();
  TDataFile file;
  CreateTable(file, name, {Field("A", kFieldSmallInt, 9)});
  file.Close();
  std::vector<uint8_t> bytes = ReadFileBytes(name);
  // Bytes 0-3 hold ChangeCount with the low byte first; FF FF FF 7F is INT32_MAX, so the count's
  // increment in WriteHeader(true) wraps to INT32_MIN.
  bytes[0] = bytes[1] = bytes[2] = 0xFF;
  bytes[3] = 0x7F;
  WriteFileBytes(name, bytes);
  file.Open();
  file.WriteHeader(true);
  EXPECT_EQ(file.ChangeCount(), std::numeric_limits<int32_t>::min());
}

TEST(DataFile, FieldLookupIgnoresCaseAndAFailedOpenLeavesTheFileClosed) {
  const std::string name = TestFileName();
  TDataFile file;
  CreateTable(file, name, EveryTypeFields());
  // The lower-case name finds field 8; an unknown name gives 0.
  EXPECT_EQ(file.FieldNumber("price"), 8);
  EXPECT_EQ(file.FieldNumber("nothing"), 0);
  file.Close();
  // Byte 8 is the format version; 4 is below the 5 this code writes, so Open raises OLDVERSION.
  SetByte(name, 8, 4);
  EXPECT_EQ(EngineCodeOf([&] { file.Open(); }), VUZODE_OLDVERSION);
  EXPECT_FALSE(file.Opened());
  // Nothing holds the file: it can be recreated.
  EXPECT_EQ(EngineCodeOf([&] { WriteFileBytes(name, {}); }), 0);
}

}  // namespace

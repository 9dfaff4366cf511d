// Record changes through cursors: validity checks (strings in the table's collation),
// auto-increment, slot reuse, unique keys, the pessimistic and optimistic protocols, exclusive
// cursors writing lazily, BLOB values and text words kept with their records (copies of a
// record's values, memos read by computed fields, text searches answered from the text index
// and memo filters checked against the model), and changes that fail half-way leaving no trace;
// the checks and changes of one session also through remote sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "db/engine/cursor/text_search.h"
#include "db/engine/table/table_check.h"
#include "db/expressions/expression_parser.h"
#include "db/expressions/type_check.h"
#include "db/storage/le_codec.h"
#include "platform/os/fault_injection.h"
#include "tests/db/engine/locking/locking_test_util.h"
#include "tests/db/engine/support/engine_target.h"

namespace engine_test {
namespace {

// ID auto-increment, CODE integer unique (secondary), NAME string(20) required, QTY with a
// minimum and maximum, NOTE memo in the text index with NAME, MORE memo.
TTableDefinition ShopDefinition() {
  TTableDefinition d;
  d.Fields.push_back(MakeField(1, "ID", kFieldInteger, 0, kSubtypeAutoIncrement));
  d.Fields.push_back(MakeField(2, "CODE", kFieldInteger));
  d.Fields.push_back(MakeField(3, "NAME", kFieldString, 20));
  d.Fields.push_back(MakeField(4, "QTY", kFieldInteger));
  d.Fields.push_back(MakeField(5, "NOTE", kFieldBlob, 0, kSubtypeMemo));
  d.Fields.push_back(MakeField(6, "MORE", kFieldBlob, 0, kSubtypeMemo));
  d.Fields[2].Required = true;
  d.Fields[3].MinValue = "0";
  d.Fields[3].MaxValue = "1000";
  d.Indexes.push_back(MakeIndexDefinition("", {1}, true));
  d.Indexes.push_back(MakeIndexDefinition("BYCODE", {2}, true));
  d.Indexes.push_back(MakeIndexDefinition("BYNAME", {3}, false));
  d.TextIndex.FieldCount = 2;
  d.TextIndex.FieldNumbers[0] = 3;
  d.TextIndex.FieldNumbers[1] = 5;
  d.BlobBlockSize = 64;
  return d;
}

struct TRow {
  std::vector<uint8_t> bytes;
  TDataCursor& c;
  explicit TRow(TDataCursor& cursor) : bytes(cursor.RecordSize(), 0), c(cursor) {}
  TRecordImage Image() { return TRecordImage(bytes.data(), bytes.size()); }
  TRow& Code(int64_t v) {
    SetFieldInteger(Image(), c.FieldDescriptors()[1], v);
    return *this;
  }
  TRow& Name(const std::string& v) {
    SetFieldString(Image(), c.FieldDescriptors()[2], v);
    return *this;
  }
  TRow& Qty(int64_t v) {
    SetFieldInteger(Image(), c.FieldDescriptors()[3], v);
    return *this;
  }
  TRow& Note(const std::string& v, uint16_t field = 5) {
    uint32_t size = 0;
    EXPECT_EQ(c.OpenBlob(field, bytes.data(), size, true, false, 2), 0);
    EXPECT_EQ(c.TruncateBlob(field, bytes.data(), false, 0), 0);
    EXPECT_EQ(c.PutBlob(field, bytes.data(), false, 0, static_cast<int64_t>(v.size()),
                        reinterpret_cast<const uint8_t*>(v.data())),
              0);
    return *this;
  }
  TRow& More(const std::string& v) { return Note(v, 6); }
  // The stored value of a BLOB field of this record, read through a copy of the buffer.
  std::string Value(uint16_t field) {
    std::vector<uint8_t> copy = bytes;
    uint32_t size = 0;
    if (CodeOf([&] { c.CheckCode(c.OpenBlob(field, copy.data(), size, false, false, 1)); }) != 0)
      return "<unreadable>";
    std::string text(size, '\0');
    uint32_t read = 0;
    c.GetBlob(field, copy.data(), false, 0, size, reinterpret_cast<uint8_t*>(text.data()), read);
    c.FreeBlob(field, copy.data());
    return text;
  }
  int64_t Id() const { return GetI32(bytes.data() + kRowIdOffset); }
  int64_t CodeValue() {
    int64_t v = 0;
    GetFieldInteger(TConstRecordImage(bytes.data(), bytes.size()), c.FieldDescriptors()[1], v);
    return v;
  }
};

// Binds names to the shop table's fields for computed fields.
class TShopResolver : public TColumnResolver {
 public:
  explicit TShopResolver(const std::vector<FieldDescriptor>& fields) : fields_(fields) {}
  bool ResolveColumn(TExpToken& node) override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].Name != node.ColumnName) continue;
      node.ValueType = fields_[i].Type;
      node.SubType = fields_[i].SubType;
      node.FieldNo = static_cast<uint16_t>(i + 1);
      return true;
    }
    return false;
  }

 private:
  const std::vector<FieldDescriptor>& fields_;
};

// code -> name and note.
using TShopModel = std::map<int64_t, std::pair<std::string, std::string>>;

class RecordChangesTest : public TEngineOnTarget {
 protected:
  void SetUp() override {
    CreateTable(Folder(), "S", ShopDefinition());
    TEngineOnTarget::SetUp();
  }
  void ExpectSound(TDataTable& table) {
    const std::vector<std::string> problems = CheckTable(table);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    if (Remote()) ReleaseStorage();
  }
  std::vector<int64_t> Codes(TDataCursor& c) {
    std::vector<int64_t> codes;
    TRow row(c);
    c.SetToBegin();
    while (c.GetNextRecord(row.bytes.data()) == 0) codes.push_back(row.CodeValue());
    return codes;
  }
  // Filters over the notes and names answer as the model: text searches from the text index
  // (as the search of one record finds the words), memos read record by record.
  void CheckFilters(TDataCursor& c, const TShopModel& model) {
    const struct {
      std::string text;
      std::function<bool(const std::string& name, const std::string& note)> holds;
      uint8_t servability;
    } cases[] = {
        {"TEXTSEARCH('Pear, apple' IN NOTE)",
         [](auto&, auto& n) { return Finds("Pear, apple", n); }, 2},
        {"TEXTSEARCH('the dat*' IN NOTE) = FALSE",
         [](auto&, auto& n) { return !Finds("the dat*", n); }, 2},
        {"NOT TEXTSEARCH('base' IN NAME)", [](auto& name, auto&) { return !Finds("base", name); },
         2},
        // A stop word (THE) begins with TH: a note whose only such word is THE has no key.
        {"TEXTSEARCH('th*' IN NOTE)", [](auto&, auto& n) { return Finds("th*", n); }, 0},
        {"TEXTSEARCH('plum' IN NOTE) AND ABS(CODE) > -1",
         [](auto&, auto& n) { return Finds("plum", n); }, 1},
        {"NOTE LIKE '%plum fig%'", [](auto&, auto& n) { return n.find("plum fig") != n.npos; }, 0},
        {"NOTE IS NULL", [](auto&, auto& n) { return n.empty(); }, 0},
    };
    for (const auto& t : cases) {
      SCOPED_TRACE(t.text);
      TFilter* filter = c.AddFilter(t.text, {});
      EXPECT_EQ(filter->Servability, t.servability);
      c.ActivateFilter(filter);
      std::vector<int64_t> want;
      for (const auto& [code, values] : model) {
        if (t.holds(values.first, values.second)) want.push_back(code);
      }
      EXPECT_EQ(Codes(c), want);
      c.DropFilter(filter);
    }
  }
  static bool Finds(const std::string& search, const std::string& text) {
    return ::TextMatches(search, text, TTextIndexParameters::Defaults(), 0, 0);
  }
};

TEST_P(RecordChangesTest, ValidityChecksRunBeforeAnythingChanges) {
  TDataCursor& c = OpenOn("S");
  struct TCase {
    std::function<void(TRow&)> fill;
    uint16_t code;
  };
  const TCase cases[] = {
      {[](TRow& r) { r.Code(1).Qty(5); }, VUZODE_REQDERR},
      {[](TRow& r) { r.Code(1).Name("a").Qty(-1); }, VUZODE_MINVALERR},
      {[](TRow& r) { r.Code(1).Name("a").Qty(1001); }, VUZODE_MAXVALERR},
      {[](TRow& r) { r.Code(1).Name("a").Qty(1000); }, 0},
      {[](TRow& r) { r.Code(1).Name("b").Qty(0); }, VUZODE_KEYVIOL},
  };
  for (const TCase& t : cases) {
    TRow row(c);
    t.fill(row);
    EXPECT_EQ(CodeOf([&] { c.AppendRecord(row.bytes.data()); }), t.code);
  }
  EXPECT_EQ(c.RecordCount(), 1u);
  ExpectSound(Storage(c));

  // A string's minimum and maximum hold in the table's collation (lower case first), not in
  // byte order, where 'a' and 'b' lie above 'B' and 'Z' below 'd'.
  TTableDefinition d;
  d.Fields.push_back(MakeField(1, "WORD", kFieldString, 10));
  d.Fields[0].MinValue = "B";
  d.Fields[0].MaxValue = "d";
  d.Indexes.push_back(IndexDescriptor());
  d.LocaleGiven = true;
  d.LanguageId = 1033;
  CreateTable(Folder(), "L", d);
  TDataCursor& l = OpenOn("L");
  const std::pair<const char*, uint16_t> words[] = {
      {"a", VUZODE_MINVALERR}, {"b", VUZODE_MINVALERR}, {"B", 0}, {"C", 0}, {"d", 0},
      {"D", VUZODE_MAXVALERR}, {"Z", VUZODE_MAXVALERR}};
  for (const auto& [word, code] : words) {
    std::vector<uint8_t> record(l.RecordSize(), 0);
    SetFieldString(TRecordImage(record.data(), record.size()), l.FieldDescriptors()[0], word);
    EXPECT_EQ(CodeOf([&] { l.AppendRecord(record.data()); }), code) << word;
  }
  EXPECT_EQ(l.RecordCount(), 3u);
}

TEST_P(RecordChangesTest, AutoIncrementSlotReuseAndKeys) {
  TDataCursor& c = OpenOn("S");
  for (int code = 1; code <= 3; ++code) {
    TRow row(c);
    c.AppendRecord(row.Code(code).Name("n" + std::to_string(code)).bytes.data());
  }
  TRow row(c);
  ASSERT_EQ(c.GetCurRecord(row.bytes.data()), 0);
  EXPECT_EQ(row.Id(), 3);
  // Suppressed: the record keeps its id, and the next one follows it.
  c.SetSuppressAutoInc(true);
  TRow given(c);
  given.Code(4).Name("given");
  PutI32(given.bytes.data() + kRowIdOffset, 100);
  c.AppendRecord(given.bytes.data());
  TRow duplicate(c);
  duplicate.Code(5).Name("dup");
  PutI32(duplicate.bytes.data() + kRowIdOffset, 100);
  EXPECT_EQ(CodeOf([&] { c.AppendRecord(duplicate.bytes.data()); }), VUZODE_KEYVIOL);
  c.SetSuppressAutoInc(false);
  TRow next(c);
  c.AppendRecord(next.Code(6).Name("next").bytes.data());
  ASSERT_EQ(c.GetCurRecord(next.bytes.data()), 0);
  EXPECT_EQ(next.Id(), 101);
  // Deleting the second record frees its slot; the next append takes it.
  ASSERT_TRUE(c.SetToRecNo(2));
  ASSERT_EQ(c.GetCurRecord(row.bytes.data()), 0);
  const uint32_t slot = c.CurrentRecordNumber();
  c.DeleteRecord(row.bytes.data());
  TRow reuse(c);
  c.AppendRecord(reuse.Code(7).Name("reuse").bytes.data());
  EXPECT_EQ(c.CurrentRecordNumber(), slot);
  // A modify of a key field replaces that key; of another field, none.
  ASSERT_EQ(c.GetCurRecord(reuse.bytes.data()), 0);
  c.ModifyRecord(reuse.Code(70).bytes.data());
  c.ModifyRecord(reuse.Qty(9).bytes.data());
  c.SetIndexName("BYCODE");
  EXPECT_EQ(Codes(c), (std::vector<int64_t>{1, 3, 4, 6, 70}));
  ExpectSound(Storage(c));
}

TEST_P(RecordChangesTest, ChangesWithoutRepositioningStayInTheCursorsView) {
  // In every order, and inside a transaction, the view takes the change although the cursor
  // does not move to it.
  for (const int order : {0, 255}) {
    for (const bool transaction : {false, true}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " transaction " << transaction);
      TDataCursor& c = OpenOn("S");
      c.SetIndexNumber(order);
      const std::vector<int64_t> before = Codes(c);
      if (transaction) Database().StartTransaction();
      TRow row(c);
      const int64_t code = 500 + order + (transaction ? 1 : 0);
      c.AppendRecord(row.Code(code).Name("quiet").bytes.data(), false);
      std::vector<int64_t> expected = before;
      expected.push_back(code);
      std::vector<int64_t> seen = Codes(c);
      std::sort(seen.begin(), seen.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(c.RecordCount(), static_cast<int64_t>(expected.size()));
      if (transaction) Database().Commit();
    }
  }
}

TEST_P(RecordChangesTest, PessimisticAndOptimisticProtocolsBetweenSessions) {
  LOCAL_ONLY("clones and two sessions of this process");
  TSessionOn a(Folder(), "S");
  TSessionOn b(Folder(), "S");
  // Each read looks for the other session's changes.
  a.session.SetStrictChangeDetection(true);
  b.session.SetStrictChangeDetection(true);
  {
    TRow row(*a.cursor);
    a.cursor->AppendRecord(row.Code(1).Name("one").bytes.data());
  }
  TRow ra(*a.cursor), rb(*b.cursor);
  b.cursor->Refresh();
  b.cursor->SetToBegin();
  ASSERT_EQ(b.cursor->GetNextRecord(rb.bytes.data()), 0);
  a.cursor->SetToBegin();
  ASSERT_EQ(a.cursor->GetNextRecord(ra.bytes.data()), 0);
  // Pessimistic: the first edit locks the record; the second cannot.
  ASSERT_EQ(a.cursor->GetCurRecord(ra.bytes.data(), true), 0);
  EXPECT_EQ(CodeOf([&] { b.cursor->GetCurRecord(rb.bytes.data(), true); }), VUZODE_RECLOCKFAILED);
  // A write that holds no edit lock refuses the record held for the edit, by number (an UPDATE)
  // and at the position, from the other session and from another cursor of a's: the edit's
  // post would overwrite it unseen.
  const uint32_t held = a.cursor->CurrentRecordNumber();
  std::vector<uint8_t> update = rb.bytes;
  SetFieldInteger(TRecordImage(update.data(), update.size()), b.cursor->FieldDescriptors()[3], 99);
  EXPECT_EQ(CodeOf([&] { b.cursor->ModifyRecordAt(held, update.data()); }), VUZODE_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { b.cursor->ModifyRecord(update.data()); }), VUZODE_RECLOCKFAILED);
  std::unique_ptr<TDataCursor> second = a.cursor->CloneCursor();
  EXPECT_EQ(CodeOf([&] { second->ModifyRecordAt(held, update.data()); }), VUZODE_RECLOCKFAILED);
  second.reset();
  a.cursor->ModifyRecord(ra.Qty(5).bytes.data());
  // b's copy is now stale: locking it finds the record changed.
  EXPECT_EQ(CodeOf([&] { b.cursor->GetCurRecord(rb.bytes.data(), true); }), VUZODE_KEYORRECDELETED);
  b.cursor->CancelRecord();
  // Optimistic: both read, the second write fails.
  a.session.SetLockProtocol(1);
  b.session.SetLockProtocol(1);
  ASSERT_EQ(a.cursor->GetCurRecord(ra.bytes.data()), 0);
  ASSERT_EQ(b.cursor->GetCurRecord(rb.bytes.data()), 0);
  a.cursor->ModifyRecord(ra.Qty(6).bytes.data());
  EXPECT_EQ(CodeOf([&] { b.cursor->ModifyRecord(rb.Qty(7).bytes.data()); }),
            VUZODE_KEYORRECDELETED);
  b.cursor->CancelRecord();
  ASSERT_EQ(b.cursor->GetCurRecord(rb.bytes.data()), 0);
  b.cursor->ModifyRecord(rb.Qty(8).bytes.data());
  ExpectSound(b.Table());
}

// A change whose start fails while it follows another session's change (here a filter that
// fails while the view is built again) gives the write lock back at once.
TEST_P(RecordChangesTest, AChangeThatFailsToStartKeepsNoWriteLock) {
  LOCAL_ONLY("callback filters and the table's write lock");
  TSessionOn a(Folder(), "S");
  TSessionOn b(Folder(), "S");
  bool fail = false;
  TFilterOptions options;
  options.Callback = [&](TDataCursor& cursor, const uint8_t*, uint32_t) {
    if (fail) cursor.CheckCode(VUZODE_INVALIDFILTER, "callback");
    return true;
  };
  a.cursor->ActivateFilter(a.cursor->AddFilter(options));
  TRow first(*b.cursor);
  b.cursor->AppendRecord(first.Code(1).Name("b").bytes.data());
  fail = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    TRow row(*a.cursor);
    EXPECT_EQ(CodeOf([&] { a.cursor->AppendRecord(row.Code(2).Name("a").bytes.data()); }),
              VUZODE_INVALIDFILTER);
    EXPECT_FALSE(a.Table().WriteLockHeld());
    TRow other(*b.cursor);
    EXPECT_EQ(
        CodeOf([&] { b.cursor->AppendRecord(other.Code(3 + attempt).Name("b").bytes.data()); }), 0);
  }
  fail = false;
  TRow row(*a.cursor);
  a.cursor->AppendRecord(row.Code(2).Name("a").bytes.data());
  EXPECT_EQ(a.cursor->RecordCount(), 4u);
  ExpectSound(a.Table());
}

// A cursor holds one record for its edit: locking another lets the first go, and a read that
// fails after the lock (here the record changed since the caller read it) keeps none.
TEST_P(RecordChangesTest, AnEditHoldsOneLockAndAFailedReadNone) {
  LOCAL_ONLY("injected file faults");
  TSessionOn a(Folder(), "S");
  TSessionOn b(Folder(), "S");
  for (int code = 1; code <= 3; ++code) {
    TRow row(*a.cursor);
    a.cursor->AppendRecord(row.Code(code).Name("n").bytes.data());
  }
  TDataCursor& c = *a.cursor;
  c.SetIndexName("BYCODE");
  TRow one(c), two(c);
  ASSERT_TRUE(c.FindKey(one.Code(1).bytes.data(), false, one.bytes.data(), 0, false, 1));
  const uint32_t first = c.CurrentRecordNumber();
  ASSERT_EQ(c.GetCurRecord(one.bytes.data(), true), 0);
  ASSERT_TRUE(c.FindKey(two.Code(2).bytes.data(), false, two.bytes.data(), 0, false, 1));
  const uint32_t second = c.CurrentRecordNumber();
  ASSERT_EQ(c.GetCurRecord(two.bytes.data(), true), 0);
  EXPECT_EQ(c.LockedRecord(), second);
  // The first record is free again: b locks and changes it.
  b.cursor->SetIndexName("BYCODE");
  TRow seen(*b.cursor);
  ASSERT_TRUE(b.cursor->FindKey(seen.Code(1).bytes.data(), false, seen.bytes.data(), 0, false, 1));
  ASSERT_EQ(b.cursor->CurrentRecordNumber(), first);
  ASSERT_EQ(b.cursor->GetCurRecord(seen.bytes.data(), true), 0);
  b.cursor->ModifyRecord(seen.Qty(4).bytes.data());
  c.CancelRecord();
  EXPECT_EQ(c.LockedRecord(), 0u);
  // a's copy of the first record is stale: the locking read fails and keeps no lock.
  ASSERT_TRUE(c.FindKey(TRow(c).Code(1).bytes.data(), false, nullptr, 0, false, 1));
  EXPECT_EQ(CodeOf([&] { c.GetCurRecord(one.bytes.data(), true); }), VUZODE_KEYORRECDELETED);
  EXPECT_EQ(c.LockedRecord(), 0u);
  ASSERT_EQ(b.cursor->GetCurRecord(seen.bytes.data(), true), 0);
  b.cursor->CancelRecord();
  // A read that fails at any step of a locking read keeps no lock either.
  for (uint64_t step = 1;; ++step) {
    SCOPED_TRACE(testing::Message() << "read " << step);
    ASSERT_LT(step, 20u);
    ASSERT_EQ(c.GetCurRecord(one.bytes.data()), 0);
    c.Table()->DiscardBuffers(true, false);
    platform::TFileFaultPlan plan;
    FailReadAt(plan, Folder(), step);
    uint16_t code = 0;
    {
      platform::TScopedFileFaults faults(plan);
      code = CodeOf([&] { c.GetCurRecord(one.bytes.data(), true); });
    }
    if (code == 0) break;
    EXPECT_EQ(c.LockedRecord(), 0u);
    ASSERT_EQ(b.cursor->GetCurRecord(seen.bytes.data(), true), 0);
    b.cursor->CancelRecord();
  }
  c.CancelRecord();
}

TEST_P(RecordChangesTest, BlobsAndTextWordsTravelWithTheirRecords) {
  {
    TDataCursor& c = OpenOn("S");
    TRow row(c);
    c.AppendRecord(
        row.Code(1).Name("alpha").Note(std::string(500, 'x') + " database words").bytes.data());
    c.FreeRecordBlobs(row.bytes.data());
    TRow second(c);
    c.AppendRecord(second.Code(2).Name("beta").Note("short").bytes.data());
    // A copy of the first record with values of its own, which the first record's change
    // below leaves alone.
    ASSERT_TRUE(c.SetToRecNo(1));
    TRow copy(c);
    ASSERT_EQ(c.CloneCurRecord(copy.bytes.data()), 0);
    EXPECT_LT(GetI32(copy.bytes.data() + c.FieldDescriptors()[4].Offset + 1), 0);
    EXPECT_EQ(c.OpenBlobCount(), 1u);
    c.AppendRecord(copy.Code(3).bytes.data());
    c.FreeRecordBlobs(copy.bytes.data());
    EXPECT_EQ(c.OpenBlobCount(), 0u);
    ASSERT_TRUE(c.SetToRecNo(1));
    ASSERT_EQ(c.GetCurRecord(row.bytes.data()), 0);
    c.ModifyRecord(row.Note("replaced text").bytes.data());
    ASSERT_TRUE(c.SetToRecNo(2));
    ASSERT_EQ(c.GetCurRecord(second.bytes.data()), 0);
    c.DeleteRecord(second.bytes.data());
    ExpectSound(Storage(c));
    c.CloseCursor();
  }
  TDataCursor& c = OpenOn("S");
  TRow row(c);
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(row.bytes.data()), 0);
  uint32_t size = 0;
  ASSERT_EQ(c.OpenBlob(5, row.bytes.data(), size, false, false, 1), 0);
  std::string text(size, '\0');
  uint32_t read = 0;
  c.GetBlob(5, row.bytes.data(), false, 0, size, reinterpret_cast<uint8_t*>(text.data()), read);
  EXPECT_EQ(text, "replaced text");
  c.FreeBlob(5, row.bytes.data());
  ASSERT_EQ(c.GetNextRecord(row.bytes.data()), 0);
  EXPECT_EQ(row.CodeValue(), 3);
  EXPECT_EQ(row.Value(5), std::string(500, 'x') + " database words");
  EXPECT_EQ(c.GetNextRecord(row.bytes.data()), VUZODE_EOF);
  // The text index holds the words of the stored values only: REPLACED, TEXT, ALPHA; and the
  // copy's ALPHA, DATABASE, WORDS and its run of x.
  c.SetIndexNumber(kTextIndex);
  EXPECT_EQ(c.RecordCount(), 7u);
  ExpectSound(Storage(c));

  if (Remote()) return;  // computed fields are local only
  // A computed field reads the memo.
  c.SetIndexNumber(0);
  TShopResolver resolver(c.FieldDescriptors());
  TExpressionParser parser;
  TExpToken* tree = parser.ParseFilter("LENGTH(NOTE)");
  TTypeCheckOptions options;
  options.ErrorCode = VUZODE_INVALIDFILTER;
  options.Resolver = &resolver;
  CheckTypes(options, nullptr, tree);
  std::vector<FieldDescriptor> fields = c.FieldDescriptors();
  fields.push_back(MakeField(7, "SIZE", kFieldInteger));
  fields.back().Computed = true;
  std::vector<TExpToken*> trees(fields.size(), nullptr);
  trees.back() = tree;
  c.SetFieldDescriptors(fields, trees);
  std::vector<int64_t> sizes;
  std::vector<uint8_t> buffer(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) {
    GetFieldInteger(TConstRecordImage(buffer.data(), buffer.size()), c.FieldDescriptors().back(),
                    sizes.emplace_back());
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{13, 515}));
  c.CloseCursor();
  ReleaseExpTree(GlobalExpTokenStack(), tree);
}

TEST_P(RecordChangesTest, AnExclusiveCursorWritesOnlyWhenItCloses) {
  LOCAL_ONLY("the file's bytes");
  const std::string dat = Folder() + "/S.DAT";
  const auto before = std::filesystem::file_size(dat);
  {
    TDataSession session;
    TDataCursor c(session.OpenDirectory("x", Folder()));
    c.SetTableName("S");
    c.SetExclusive(true);
    c.OpenCursor();
    for (int code = 1; code <= 20; ++code) {
      TRow row(c);
      c.AppendRecord(row.Code(code).Name("e").bytes.data());
    }
    EXPECT_EQ(std::filesystem::file_size(dat), before);
    c.CloseCursor();
  }
  EXPECT_GT(std::filesystem::file_size(dat), before);
  TSessionOn s(Folder(), "S");
  EXPECT_EQ(s.cursor->RecordCount(), 20u);
  ExpectSound(s.Table());
}

// Random appends, modifies and deletes against a model; the table checker (keys, row ids, the
// text index against the words of names and notes, BLOB chains) runs every few steps.
TEST_P(RecordChangesTest, RandomChangesKeepIndexesTextWordsAndBlobsInStep) {
  // Remotely a quarter of the steps, and changes by position only (by number is SQL's road).
  const int64_t steps = HeavyTestSize("PEBRIO_RECORD_CHANGE_STEPS", 600) / (Remote() ? 4 : 1);
  TDataCursor& c = OpenOn("S");
  c.SetIndexName("BYCODE");
  std::mt19937 random(7);
  const char* words[] = {"apple", "pear", "the", "plum", "data", "base", "fig"};
  auto phrase = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(words[random() % 7]) + " ";
    return text;
  };
  TShopModel model;
  // Every other run of 50 steps is one transaction, in which a change may also go by record
  // number; a record is read by number only while no one else can change the table.
  bool transaction = false;
  for (int64_t step = 0; step < steps; ++step) {
    if (step % 50 == 0) {
      transaction = step / 50 % 2 == 1;
      if (transaction) Database().StartTransaction();
    }
    const int64_t code = random() % 200;
    TRow row(c);
    row.Code(code);
    const bool present = c.FindKey(row.bytes.data(), false, row.bytes.data(), 0, false, 1);
    const std::string name = phrase(2).substr(0, 19);
    const std::string note = phrase(static_cast<int>(random() % 30));
    const uint32_t number = c.CurrentRecordNumber();
    const int32_t rowId = static_cast<int32_t>(row.Id());
    TRow read(c);
    const bool byNumber = !Remote() && present && random() % 2 == 0;
    if (byNumber) {
      ASSERT_EQ(c.ReadRecordAt(number, rowId, read.bytes.data()), transaction);
      if (transaction) {
        EXPECT_EQ(read.bytes, row.bytes);
      }
      EXPECT_FALSE(c.ReadRecordAt(number, rowId + 1, read.bytes.data()));
      // A change by number needs no position.
      c.SetToBegin();
    }
    if (!present) {
      TRow fresh(c);
      c.AppendRecord(fresh.Code(code).Name(name).Note(note).bytes.data());
      model[code] = {name, note};
    } else if (random() % 2 == 0) {
      if (byNumber) {
        c.DeleteRecordAt(number);
        EXPECT_FALSE(c.ReadRecordAt(number, rowId, read.bytes.data()));
      } else {
        c.DeleteRecord(row.bytes.data());
      }
      model.erase(code);
    } else {
      row.Name(name).Note(note);
      if (byNumber) {
        c.ModifyRecordAt(number, row.bytes.data());
      } else {
        c.ModifyRecord(row.bytes.data());
      }
      model[code] = {name, note};
    }
    if (step % 50 == 49) {
      if (transaction) Database().Commit();
      ExpectSound(Storage(c));
      CheckFilters(c, model);
    }
  }
  if (transaction) Database().Commit();
  ExpectSound(Storage(c));
  EXPECT_EQ(c.RecordCount(), model.size());
  std::vector<int64_t> codes;
  for (const auto& [code, values] : model) codes.push_back(code);
  EXPECT_EQ(Codes(c), codes);
}

// Every read, and every write, the change makes fails once, in turn, on a shared cursor, an
// exclusive one and one in a transaction, with caches too small to hold the table: each failure
// leaves the table as it was (a write-through that failed after its journal was complete may
// also have made the change whole), with the record's two BLOB values readable as before, and
// the same change made again afterwards goes through with its values.
TEST_P(RecordChangesTest, AFailureAtAnyStepLeavesNoTrace) {
  LOCAL_ONLY("injected file faults");
  {
    TSessionOn s(Folder(), "S");
    s.directory->StartTransaction();
    for (int code = 1; code <= 300; ++code) {
      TRow row(*s.cursor);
      row.Code(code).Name("n" + std::to_string(code % 17));
      if (code % 10 == 0) row.Note(std::string(150, 'a') + " old note").More("old more");
      s.cursor->AppendRecord(row.bytes.data(), false);
    }
    s.directory->Commit();
  }
  enum TMode { kShared, kExclusive, kTransaction };
  enum TKind { kAppend, kModify, kDelete };
  int64_t next = 1000;
  for (const TMode mode : {kShared, kExclusive, kTransaction}) {
    for (const bool writes : {false, true}) {
      TDataSession session;
      session.SetFileLockAttempts(3);
      session.SetLockRetryCount(2);
      session.SetLockWaitTime(1);
      session.SetBufferSettings(512, 4, 4096, 512, 4);
      TDataDirectory& directory = session.OpenDirectory("test", Folder());
      TDataCursor c(directory);
      c.SetTableName("S");
      c.SetExclusive(mode == kExclusive);
      c.OpenCursor();
      c.SetIndexName("BYCODE");
      auto find = [&](int64_t code, TRow& row) {
        row.Code(code);
        return c.FindKey(row.bytes.data(), false, row.bytes.data(), 0, false, 1);
      };
      for (const TKind kind : {kAppend, kModify, kDelete}) {
        for (uint64_t step = 1;; ++step) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " writes " << writes << " kind "
                                          << kind << " step " << step);
          ASSERT_LT(step, 300u);
          // The record changed: new for an append, else one with both values.
          const int64_t code = next++;
          if (kind != kAppend) {
            TRow target(c);
            c.AppendRecord(target.Code(code)
                               .Name("target")
                               .Note(std::string(200, 'o') + " old")
                               .More("more")
                               .bytes.data());
          }
          if (mode == kExclusive) c.FlushBuffers();
          c.Table()->DiscardBuffers(true, false);
          if (mode == kTransaction) directory.StartTransaction();
          TRow row(c);
          if (kind != kAppend) {
            ASSERT_TRUE(find(code, row));
          }
          const std::vector<uint8_t> before = row.bytes;
          const uint32_t base = c.RecordCount();
          const std::string note = std::string(300, 'n') + " new note";
          const std::string more = std::string(100, 'm') + " new more";
          // The values are written into the caller's record before the faults begin.
          if (kind == kAppend) row.Code(code).Name("new").Note(note).More(more);
          if (kind == kModify) row.Qty(7).Note(note).More(more);
          auto change = [&] {
            if (kind == kAppend) c.AppendRecord(row.bytes.data());
            if (kind == kModify) c.ModifyRecord(row.bytes.data());
            if (kind == kDelete) c.DeleteRecord(row.bytes.data());
          };
          platform::TFileFaultPlan plan;
          if (writes) {
            FailWriteAt(plan, Folder(), step);
          } else {
            FailReadAt(plan, Folder(), step);
          }
          uint16_t failure = 0;
          {
            platform::TScopedFileFaults faults(plan);
            failure = CodeOf(change);
          }
          ExpectSound(*c.Table());
          // Whether the change is there, whole: the record with its new values, or gone.
          TRow now(c);
          const bool found = find(code, now);
          const bool made =
              kind == kDelete ? !found : found && now.Value(5) == note && now.Value(6) == more;
          EXPECT_EQ(c.RecordCount(), made ? (kind == kAppend   ? base + 1
                                             : kind == kDelete ? base - 1
                                                               : base)
                                          : base);
          if (failure == 0) {
            EXPECT_TRUE(made);
            if (mode == kTransaction) directory.Commit();
            break;
          }
          // Only a write-through can fail after its change is complete.
          if (!made) {
            if (kind != kAppend) {
              EXPECT_EQ(found, true);
              EXPECT_EQ(now.Value(5), std::string(200, 'o') + " old");
              EXPECT_EQ(now.Value(6), "more");
            }
            // The caller's record as it was after the failure: made again, the change is whole.
            if (kind == kDelete) row.bytes = before;
            EXPECT_EQ(CodeOf([&] {
                        if (kind == kAppend) c.AppendRecord(row.bytes.data());
                        if (kind == kModify) c.ModifyRecord(row.bytes.data());
                        if (kind == kDelete) c.DeleteRecord(row.bytes.data());
                      }),
                      0);
            TRow again(c);
            const bool there = find(code, again);
            EXPECT_EQ(there, kind != kDelete);
            if (there) {
              EXPECT_EQ(again.Value(5), note);
              EXPECT_EQ(again.Value(6), more);
            }
            ExpectSound(*c.Table());
          } else {
            EXPECT_TRUE(mode == kShared && writes) << "code " << failure;
          }
          c.FreeAllBlobs(true);
          if (mode == kTransaction) directory.Commit();
        }
      }
      c.CloseCursor();
      TSessionOn s(Folder(), "S");
      ExpectSound(s.Table());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RecordChangesTest, ENGINE_TARGETS);

}  // namespace
}  // namespace engine_test

// BLOB streams over a data set's memo field: the opening rules, reading past the end, write
// mode emptying the value, seeking and truncating, values of every size through the stream and
// through the standard-stream adapter, and a stream whose value stays open until the record is
// posted or cancelled (or that is still alive when it is).
#include <gtest/gtest.h>

#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/vuzode_blob_stream.h"
#include "platform/component/application_exception.h"
#include "tests/db/components/data_set_fixture.h"

namespace {

// Errors the application was asked to show; a test expects none.
class BlobStreamTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    platform::SetApplicationExceptionHandler(
        [this](const std::exception& error) { shown_.push_back(error.what()); });
    set_ = MakeTable();
    set_->Open();
  }
  void TearDown() override {
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    platform::SetApplicationExceptionHandler(nullptr);
    DataSetTest::TearDown();
  }
  platform::TField& Memo() { return set_->FieldByName("M"); }
  std::unique_ptr<TVUZODEBlobStream> Stream(TBlobStreamMode mode) {
    return set_->CreateBlobStream(Memo(), mode);
  }
  // Appends record id with memo text (none when empty).
  void AddRecord(int id, const std::string& text) {
    set_->Append();
    set_->FieldByName("ID").SetValue(id);
    if (!text.empty()) Memo().SetValue(text);
    set_->Post();
  }
  std::string ReadAll(TVUZODEBlobStream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, TBlobSeekOrigin::soBeginning);
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  TTestTable* set_ = nullptr;
  std::vector<std::string> shown_;
};

TEST_F(BlobStreamTest, OpeningReadingPastTheEndAndWriteMode) {
  AddRecord(1, "abcdef");
  // A writing stream needs an edit.
  for (TBlobStreamMode mode : {TBlobStreamMode::bmWrite, TBlobStreamMode::bmReadWrite}) {
    EXPECT_EQ(MessageOf([&] { Stream(mode); }), "Table is not in edit or insert mode.");
  }
  {
    auto reader = Stream(TBlobStreamMode::bmRead);
    EXPECT_EQ(reader->Seek(4, TBlobSeekOrigin::soBeginning), 4);
    char bytes[16] = {};
    EXPECT_EQ(reader->Read(bytes, sizeof bytes), 2);
    EXPECT_EQ(std::string(bytes, 2), "ef");
    EXPECT_EQ(reader->Read(bytes, sizeof bytes), 0);
    EXPECT_EQ(reader->Seek(-1, TBlobSeekOrigin::soEnd), 5);
    EXPECT_EQ(reader->Seek(-2, TBlobSeekOrigin::soCurrent), 3);
    // An offset the engine refuses reads nothing.
    reader->Seek(-10, TBlobSeekOrigin::soBeginning);
    EXPECT_EQ(reader->Read(bytes, sizeof bytes), 0);
  }
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);

  set_->Edit();
  {
    auto writer = Stream(TBlobStreamMode::bmWrite);
    EXPECT_EQ(writer->Size(), 0);  // emptied before the first write
    EXPECT_EQ(writer->Write("xy", 2), 2);
  }
  {
    auto both = Stream(TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(ReadAll(*both), "xy");
    both->Seek(1, TBlobSeekOrigin::soBeginning);
    both->Truncate();
    both->Seek(0, TBlobSeekOrigin::soEnd);
    both->Write("Z", 1);
  }
  set_->Post();
  EXPECT_EQ(Memo().AsString(), "xZ");
  EXPECT_FALSE(Memo().Modified());
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);

  // A value read through a stream and let go leaves the record as stored: an edit follows.
  EXPECT_EQ(ReadAll(*Stream(TBlobStreamMode::bmRead)), "xZ");
  // A read-only field refuses a writing stream.
  set_->Edit();
  Memo().SetReadOnly(true);
  EXPECT_EQ(MessageOf([&] { Stream(TBlobStreamMode::bmReadWrite); }),
            "Field M cannot be modified.");
  Memo().SetReadOnly(false);

  // An error from the field-change event of a closing stream is shown, not passed on.
  Memo().OnChange = [](platform::TField&) { throw std::runtime_error("change refused"); };
  Stream(TBlobStreamMode::bmWrite)->Write("q", 1);
  Memo().OnChange = nullptr;
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], "change refused");
  shown_.clear();
  set_->Cancel();
}

// A value of every size written in 64 KiB pieces and read back, through the stream itself and
// through std::ostream / std::istream over the adapter.
TEST_F(BlobStreamTest, RoundTripsThroughTheStreamAndTheStandardStreams) {
  const size_t sizes[] = {0, 1, 4095, 4096, 65537, (3u << 20) + 5};
  int id = 0;
  for (bool standard : {false, true}) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (standard ? " standard" : " stream"));
      std::string value(size, '\0');
      for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>((i * 131 + size) % 251);
      set_->Append();
      set_->FieldByName("ID").SetValue(++id);
      {
        auto writer = Stream(TBlobStreamMode::bmWrite);
        TVUZODEBlobStreamBuf buffer(*writer);
        std::ostream out(&buffer);
        for (size_t at = 0; at < size; at += 65536) {
          const size_t piece = std::min<size_t>(65536, size - at);
          if (standard) {
            out.write(value.data() + at, static_cast<std::streamsize>(piece));
          } else {
            ASSERT_EQ(writer->Write(value.data() + at, static_cast<int32_t>(piece)),
                      static_cast<int32_t>(piece));
          }
        }
        ASSERT_TRUE(out.good());
      }
      set_->Post();
      auto reader = Stream(TBlobStreamMode::bmRead);
      ASSERT_EQ(reader->Size(), static_cast<int32_t>(size));
      std::string back(size, '\0');
      if (standard) {
        TVUZODEBlobStreamBuf buffer(*reader);
        std::istream in(&buffer);
        // A character first, so the rest comes partly from the adapter's read-ahead.
        if (size > 0) back[0] = static_cast<char>(in.get());
        if (size > 1) in.read(back.data() + 1, static_cast<std::streamsize>(size - 1));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(size > 1 ? size - 1 : size));
        EXPECT_EQ(in.get(), std::char_traits<char>::eof());
      } else {
        size_t at = 0;
        while (at < size) {
          const int32_t read = reader->Read(back.data() + at, 65536);
          ASSERT_GT(read, 0);
          at += static_cast<size_t>(read);
        }
      }
      EXPECT_TRUE(back == value);
    }
  }
}

TEST_F(BlobStreamTest, ValueStaysOpenUntilPostOrCancel) {
  AddRecord(1, "old");
  // A closed stream's change stays open in the record: a later stream reads it, cancel drops
  // it.
  set_->Edit();
  Stream(TBlobStreamMode::bmWrite)->Write("new", 3);
  EXPECT_TRUE(Memo().Modified());
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 1u);
  EXPECT_EQ(ReadAll(*Stream(TBlobStreamMode::bmRead)), "new");
  EXPECT_TRUE(set_->Modified());
  set_->Cancel();
  EXPECT_FALSE(Memo().Modified());
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);
  EXPECT_EQ(Memo().AsString(), "old");

  // A stream still alive when the record is posted or cancelled: the edit decides, and the
  // stream's late close neither marks the field nor touches the next record's value.
  for (bool post : {true, false}) {
    set_->Edit();
    auto writer = Stream(TBlobStreamMode::bmWrite);
    writer->Write(post ? "kept" : "gone", 4);
    if (post) {
      set_->Post();
    } else {
      set_->Cancel();
    }
    writer.reset();
    EXPECT_FALSE(Memo().Modified());
    EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);
    EXPECT_EQ(Memo().AsString(), "kept");
  }
  // A value replaced through another data set since this one read the record: the stream
  // follows the change (refresh, read again) and reads the new value.
  TTestTable* other = MakeTable();
  other->Open();
  other->Edit();
  other->FieldByName("M").SetValue("replaced elsewhere");
  other->Post();
  EXPECT_EQ(ReadAll(*Stream(TBlobStreamMode::bmRead)), "replaced elsewhere");
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);

  // A read stream alive across a move lets its value go by its own handle.
  AddRecord(2, "second");
  set_->First();
  auto reader = Stream(TBlobStreamMode::bmRead);
  set_->Next();
  reader.reset();
  EXPECT_EQ(set_->Handle()->OpenBlobCount(), 0u);
  EXPECT_EQ(Memo().AsString(), "second");
}

}  // namespace

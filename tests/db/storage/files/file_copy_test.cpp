// Copies between files: content, progress reports, truncation of a longer target, and failures
// met half-way.
#include "db/storage/files/file_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/errors/engine_error.h"
#include "db/storage/files/file_handler.h"
#include "db/storage/files/file_list.h"
#include "platform/os/fault_injection.h"
#include "tests/db/storage/files/test_support.h"

namespace {

// Runs the action and returns the engine code of an EVUZODEEngineError it raises, or 0 when it
// returns normally; exceptions of any other type pass on to the test.
template <class Action>
uint16_t CodeOf(Action&& action) {
  try {
    action();
  } catch (const EVUZODEEngineError& error) {
    return error.EngineCode();
  }
  return 0;
}

// Progress callback whose user data must point at a std::vector<int>; it appends each reported
// percentage so a test can compare the whole sequence at once.
void RecordPercent(void* userData, int percent) {
  static_cast<std::vector<int>*>(userData)->push_back(percent);
}

// Progress callback that throws std::runtime_error at its first report, so the copy stops after
// its first reported chunk.
void Interrupt(void*, int) {
  throw std::runtime_error("cancelled");
}

// The parameter chooses memory files (true) or disk files (false); SetUp leaves the source
// created, empty and open.
class FileCopyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    source_.SetInMemory(GetParam());
    source_.SetFileName(dir_ / "source.DAT");
    source_.CreateFile();
  }
  void TearDown() override {
    source_.Close();
    // Memory files stay after their last close, so each name a test may use is deleted here;
    // DeleteFile returns a code for a name never created rather than throwing.
    if (GetParam()) {
      for (const char* name : {"source.DAT", "copy.DAT", "long.DAT"}) {
        FileList().DeleteFile(dir_ / name, true);
      }
    }
  }
  // Overwrites from offset 0 and never shortens the file, since only a zero-length write cuts it.
  void Fill(TFileHandler& file, const std::string& bytes) {
    file.Seek(0);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Reads a whole file through a fresh handler of the same kind, sized by GetFileSize, with short
  // reads disallowed so a size that does not match its content raises.
  std::string Content(const std::string& name) {
    TFileHandler file;
    file.SetInMemory(GetParam());
    file.SetFileName(dir_ / name);
    file.Open();
    std::string bytes(static_cast<size_t>(file.GetFileSize()), '\0');
    file.Seek(0);
    file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return bytes;
  }

  files_test::TTempDir dir_;
  TFileHandler source_;
};

TEST_P(FileCopyTest, SaveCopiesEverythingAndReportsRisingPercentagesUpTo100) {
  // Five whole chunks and 123 bytes. The percentages after each read truncate to 19, 39, 59, 79,
  // 99 and 100; with a step of 30 only 39 (up 39 from 0) and 79 (up 40 from 39) are reported, and
  // the final 100 is only 21 above 79.
  const std::string data = files_test::Pattern(5 * kCopyChunkSize + 123);
  Fill(source_, data);
  std::vector<int> percents;
  source_.SaveToFile(dir_ / "copy.DAT", 30, RecordPercent, &percents);
  EXPECT_EQ(Content("copy.DAT"), data);
  EXPECT_EQ(percents, (std::vector<int>{39, 79})) << "only after a rise of 30 or more";
  percents.clear();
  // A source of whole chunks ends with an empty read, which reports nothing more.
  source_.Seek(4 * kCopyChunkSize);
  // A zero-length write cuts the source at the position, leaving exactly four chunks.
  source_.Write(nullptr, 0);
  source_.SaveToFile(dir_ / "copy.DAT", 0, RecordPercent, &percents);
  // A step of 0 reports each chunk: 1/4, 2/4, 3/4 and 4/4 of the size.
  EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(Content("copy.DAT"), data.substr(0, 4 * kCopyChunkSize));
}

TEST_P(FileCopyTest, CopyingAnEmptyFileReadsNothingAndReportsNothing) {
  std::vector<int> percents;
  source_.SaveToFile(dir_ / "copy.DAT", 0, RecordPercent, &percents);
  EXPECT_TRUE(percents.empty());
  EXPECT_EQ(Content("copy.DAT"), "");
}

TEST_P(FileCopyTest, LoadingOverALongerFileLeavesNoOldTail) {
  Fill(source_, "short");
  TFileHandler target;
  target.SetInMemory(GetParam());
  target.SetFileName(dir_ / "long.DAT");
  target.CreateFile();
  Fill(target, std::string(100000, 'x'));
  // The source must be closed first: a load needs exclusive use of it, as the next test shows.
  source_.Close();
  target.LoadFromFile(dir_ / "source.DAT", 10, nullptr, nullptr);
  EXPECT_EQ(target.GetFileSize(), 5);
  target.Close();
  EXPECT_EQ(Content("long.DAT"), "short");
}

TEST_P(FileCopyTest, TheSourceOfALoadMustBeFreeForExclusiveUse) {
  TFileHandler target;
  target.SetInMemory(GetParam());
  target.SetFileName(dir_ / "long.DAT");
  target.CreateFile();
  // The fixture still holds source_ open, so the load is refused.
  EXPECT_EQ(CodeOf([&] { target.LoadFromFile(dir_ / "source.DAT", 10, nullptr, nullptr); }),
            VUZODE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { target.LoadFromFile(dir_ / "none.DAT", 10, nullptr, nullptr); }),
            VUZODE_OSENOENT);
  EXPECT_EQ(CodeOf([&] { source_.SaveToFile(dir_ / "source.DAT", 10, nullptr, nullptr); }),
            VUZODE_OSEACCES)
      << "a file cannot be copied onto itself";
}

TEST_P(FileCopyTest, ACallbackThatRaisesLeavesNoHandleBehind) {
  Fill(source_, files_test::Pattern(3 * kCopyChunkSize));
  EXPECT_THROW(source_.SaveToFile(dir_ / "copy.DAT", 0, Interrupt, nullptr), std::runtime_error);
  TFileHandler copy;
  copy.SetInMemory(GetParam());
  copy.SetFileName(dir_ / "copy.DAT");
  // An exclusive open succeeds only when no other handle of the file exists, so it proves the
  // failed copy closed its target.
  copy.SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { copy.Open(); }), 0) << "the copy's handle was closed";
  copy.Close();
  // The source's guard was left: another thread can take it.
  bool entered = false;
  std::thread other([&] {
    source_.BeginAccess();
    entered = true;
    source_.EndAccess();
  });
  other.join();
  EXPECT_TRUE(entered);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileCopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// Disk files only, since SetInMemory is never called; the source holds four whole chunks.
class FileCopyFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    source_.SetFileName(dir_ / "source.DAT");
    source_.CreateFile();
    const std::string data = files_test::Pattern(4 * kCopyChunkSize);
    source_.Write(data.data(), static_cast<uint32_t>(data.size()));
  }

  files_test::TTempDir dir_;
  TFileHandler source_;
  platform::TFileFaultPlan plan_;
};

TEST_F(FileCopyFaultTest, AReadFailingHalfWayIsReportedNotTakenForTheEnd) {
  plan_.path_filter = "source.DAT";
  // The first two reads of source.DAT succeed and the third fails, part way through the four
  // chunks.
  plan_.fail_read_at = 3;
  plan_.read_error = EIO;
  // The plan takes effect only while this object lives.
  platform::TScopedFileFaults faults(plan_);
  try {
    source_.SaveToFile(dir_ / "copy.DAT", 0, nullptr, nullptr);
    // Reached only when SaveToFile returns without raising.
    ADD_FAILURE() << "the copy reported success";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_READERR);
    EXPECT_EQ(error.OsErrorNumber(), EIO);
  }
}

TEST_F(FileCopyFaultTest, AShortWriteHalfWayIsReported) {
  plan_.path_filter = "copy.DAT";
  // The second write to copy.DAT stores only 100 bytes; the handler turns the short write into a
  // write error with ENOSPC.
  plan_.short_write_at = 2;
  plan_.short_write_bytes = 100;
  platform::TScopedFileFaults faults(plan_);
  try {
    source_.SaveToFile(dir_ / "copy.DAT", 0, nullptr, nullptr);
    ADD_FAILURE() << "the copy reported success";
  } catch (const EVUZODEEngineError& error) {
    EXPECT_EQ(error.EngineCode(), VUZODE_WRITEERR);
    EXPECT_EQ(error.OsErrorNumber(), ENOSPC);
  }
}

TEST_F(FileCopyFaultTest, ALoadFailingToWriteIsReported) {
  // Closed so the load can take the source for exclusive use.
  source_.Close();
  TFileHandler target;
  target.SetFileName(dir_ / "target.DAT");
  target.CreateFile();
  plan_.path_filter = "target.DAT";
  // Every write to target.DAT, from the first on, fails as though the disk were full.
  plan_.disk_full_from = 1;
  platform::TScopedFileFaults faults(plan_);
  EXPECT_EQ(CodeOf([&] { target.LoadFromFile(dir_ / "source.DAT", 0, nullptr, nullptr); }),
            VUZODE_WRITEERR);
}

}  // namespace

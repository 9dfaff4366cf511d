// A mapped head reads what a read at offset 0 would, whoever writes the file; a file cut below
// it by an outsider gives zeros instead of ending the process; faults on other mappings still
// end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace {

std::filesystem::path Scratch(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string(name) + "_" + std::to_string(getpid()));
}

// The head after the asks an open needs before it maps (the earlier ones must read).
const uint8_t* Head(platform::TOsFile& file, uint32_t count) {
  for (uint32_t ask = 1; ask < platform::kHeadAsksBeforeMapping; ++ask) {
    if (file.MappedHead(count) != nullptr) {
      ADD_FAILURE() << "mapped at ask " << ask;
    }
  }
  return file.MappedHead(count);
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Writes through another process's view of the file (a second descriptor), grows and cuts it,
// and after every step compares the head with a read of the same bytes.
TEST(HeadMap, FollowsEveryWriterAndSurvivesACutFile) {
  const auto path = Scratch("head_map");
  std::vector<uint8_t> bytes(8192);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteFile(path, bytes);
  platform::TOsFile file, other;
  ASSERT_TRUE(file.Open(path.string(), platform::TFileAccess::ReadWrite, false, false));
  ASSERT_TRUE(other.Open(path.string(), platform::TFileAccess::ReadWrite, false, false));
  EXPECT_EQ(Head(file, 9000), nullptr) << "more than a page";
  const uint8_t* head = file.MappedHead(4096);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(file.MappedHead(100), head) << "mapped once";
  struct TStep {
    const char* What;
    int64_t Offset;
    const char* Bytes;
  } const steps[] = {{"first byte", 0, "A"}, {"inside", 300, "BCD"}, {"last byte", 4095, "E"}};
  std::vector<uint8_t> read(4096);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    const auto length = static_cast<uint32_t>(std::strlen(step.Bytes));
    ASSERT_EQ(other.Write(step.Offset, step.Bytes, length), length);
    ASSERT_EQ(file.Read(0, read.data(), 4096), 4096);
    EXPECT_EQ(std::memcmp(head, read.data(), 4096), 0);
  }
  // An outsider cuts the file inside the page, then to nothing: the cut tail, then the whole
  // page, read as zeros, and the process goes on.
  ASSERT_EQ(truncate(path.c_str(), 100), 0);
  EXPECT_EQ(head[99], bytes[99]);
  EXPECT_EQ(head[100], 0);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  for (size_t i = 0; i < 4096; i += 512) EXPECT_EQ(head[i], 0) << i;
  file.Close();
  other.Close();
  // A short file is not mapped; it is when it has grown.
  WriteFile(path, std::vector<uint8_t>(50, 9));
  ASSERT_TRUE(file.Open(path.string(), platform::TFileAccess::Read, false, false));
  EXPECT_EQ(Head(file, 127), nullptr);
  WriteFile(path, std::vector<uint8_t>(200, 9));
  head = file.MappedHead(127);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head[126], 9);
  file.Close();
  std::filesystem::remove(path);
}

// The handler only stands in for heads: a fault on any other mapping goes on to whatever handled
// it before.
TEST(HeadMapDeathTest, OtherFaultsStillEndTheProcess) {
  const auto path = Scratch("head_map_other");
  WriteFile(path, std::vector<uint8_t>(8192, 1));
  platform::TOsFile file;
  ASSERT_TRUE(file.Open(path.string(), platform::TFileAccess::Read, false, false));
  ASSERT_NE(Head(file, 4096), nullptr);  // the handler is installed
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* at = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(at, MAP_FAILED);
  EXPECT_EXIT(
      {
        if (truncate(path.c_str(), 0) != 0) _exit(3);
        _exit(static_cast<const volatile uint8_t*>(at)[0] == 0 ? 4 : 5);
      },
      [](int status) {
        // Killed by the fault, or ended by a handler installed before ours (a sanitizer's):
        // not read on as if nothing had happened.
        return WIFSIGNALED(status) ? WTERMSIG(status) == SIGBUS
                                   : WIFEXITED(status) && WEXITSTATUS(status) < 3;
      },
      "");
  munmap(at, 4096);
  close(fd);
  file.Close();
  std::filesystem::remove(path);
}

}  // namespace

// A stamp dated anew proves the file unwritten exactly as long as it is: it reads back the same
// while nothing writes, and any write right after it, through the same descriptor or another
// one, gives the file another time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/file.h"

namespace {

TEST(FileStamp, AStampDatedAnewChangesWithTheNextWrite) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("file_stamp_" + std::to_string(getpid()));
  std::ofstream(path) << "0123456789";
  platform::TOsFile file, other;
  ASSERT_TRUE(file.Open(path.string(), platform::TFileAccess::ReadWrite, false, false));
  ASSERT_TRUE(other.Open(path.string(), platform::TFileAccess::ReadWrite, false, false));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    platform::TFileStamp fresh, now;
    ASSERT_TRUE(file.StampAnew(fresh));
    ASSERT_TRUE(file.Stamp(now));
    EXPECT_EQ(fresh, now);
    ASSERT_TRUE(other.Stamp(now));
    EXPECT_EQ(fresh, now);
    platform::TOsFile& writer = round % 2 == 0 ? file : other;
    ASSERT_EQ(writer.Write(round % 10, "x", 1), 1);
    ASSERT_TRUE(file.Stamp(now));
    EXPECT_NE(fresh.Modified, now.Modified);
    EXPECT_EQ(fresh.Size, now.Size);
  }
  file.Close();
  other.Close();
  std::filesystem::remove(path);
}

}  // namespace

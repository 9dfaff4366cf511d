// The probe a table uses for its journal: it must answer as a stat of the path would, whatever
// happens to the file between asks, for paths with and without a directory part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/whole_file.h"

namespace {

TEST(FileProbe, AnswersAsAStatOfThePathWouldThroughEveryChange) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("file_probe_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  for (const std::string& path : {(folder / "T.JNL").string(), std::string("T.JNL")}) {
    SCOPED_TRACE(path);
    platform::TFileProbe probe(path);
    platform::TFileProbe moved = std::move(probe);
    EXPECT_FALSE(moved.Exists());
    std::ofstream(path) << "journal";
    EXPECT_TRUE(moved.Exists());
    std::filesystem::remove(path);
    EXPECT_FALSE(moved.Exists());
    std::filesystem::create_directory(path);  // not a regular file
    EXPECT_FALSE(moved.Exists());
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(platform::TFileProbe().Exists());
  EXPECT_FALSE(platform::TFileProbe((folder / "missing" / "T.JNL").string()).Exists());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

}  // namespace

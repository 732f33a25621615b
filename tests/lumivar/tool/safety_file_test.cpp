/*
 * Checks that a safety file is replaced as a whole or not at all. write_safety_file leaves a file
 * with the right content alone; otherwise it writes to the name from safety_temp_path and renames
 * that over the target. The tests look at content, file time and leftover temporary files after
 * success, after a failed rename, after a failed write and under concurrent writers.
 */
#include "lumivar/tool/safety_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace lumivar::tool {
namespace {

using namespace std::chrono_literals;

TEST(SafetyTempPath, ReplacesTheExtensionWithTheProcessId) {
  const std::string pid = std::to_string(::getpid());
  struct Case {
    std::filesystem::path target, temp;
  };
  // The process id takes the extension's place, so settings.json becomes settings.<id>.tmp; a name
  // without an extension just gets the ending added. The folder stays the same, which keeps the
  // rename within one file system.
  const Case cases[] = {
      {"/h/claude-safety-settings.json", "/h/claude-safety-settings." + pid + ".tmp"},
      {"/h/hooks/block-delete.sh", "/h/hooks/block-delete." + pid + ".tmp"},
      {"/h/no-extension", "/h/no-extension." + pid + ".tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(safety_temp_path(c.target), c.temp);
}

TEST(WriteSafetyFile, WritesANewFileWhole) {
  test_support::TempDir dir("bv-tool-safety");
  const auto target = dir.file("settings.json");
  ASSERT_TRUE(write_safety_file(target, "{\"a\":1}\n").has_value());
  EXPECT_EQ(test_support::read_file(target), "{\"a\":1}\n");
  EXPECT_FALSE(std::filesystem::exists(safety_temp_path(target)));
}

TEST(WriteSafetyFile, LeavesAnUnchangedFileAloneAndReplacesAChangedOne) {
  test_support::TempDir dir("bv-tool-safety");
  const auto target = dir.file("block-delete.sh");
  test_support::write_file(target, "same");
  // An old time set by hand tells an untouched file from one rewritten with the same content.
  const auto old_time = std::filesystem::last_write_time(target) - 1h;
  std::filesystem::last_write_time(target, old_time);

  ASSERT_TRUE(write_safety_file(target, "same").has_value());
  EXPECT_EQ(std::filesystem::last_write_time(target), old_time);

  ASSERT_TRUE(write_safety_file(target, "different").has_value());
  EXPECT_EQ(test_support::read_file(target), "different");
  EXPECT_NE(std::filesystem::last_write_time(target), old_time);
  // A shorter content leaves nothing of the longer one behind.
  ASSERT_TRUE(write_safety_file(target, "x").has_value());
  EXPECT_EQ(test_support::read_file(target), "x");
}

TEST(WriteSafetyFile, AFailedRenameReturnsTheErrorAndRemovesTheTemporaryFile) {
  test_support::TempDir dir("bv-tool-safety");
  const auto target = dir.file("settings.json");
  // A file cannot be renamed over a folder, so the write succeeds and the step after it fails.
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "inside");  // a folder that is not empty
  const Status written = write_safety_file(target, "content");
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().empty());
  EXPECT_FALSE(std::filesystem::exists(safety_temp_path(target)));
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST(WriteSafetyFile, AFailedWriteReturnsTheSystemText) {
  test_support::TempDir dir("bv-tool-safety");
  // The parent folder is not created on the way. The caller gets the bare system text, without the
  // path.
  const Status written = write_safety_file(dir.file("missing") / "settings.json", "content");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(WriteSafetyFile, ConcurrentWritersNeverLeaveAPartialFile) {
  test_support::TempDir dir("bv-tool-safety");
  const auto target = dir.file("settings.json");
  // The contents differ in length and letter, so a cut or mixed file equals neither.
  const std::string contents[] = {std::string(200000, 'a'), std::string(100000, 'b')};
  // Written before the threads start, so the reader finds a complete file from its first pass.
  ASSERT_TRUE(write_safety_file(target, contents[0]).has_value());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // The threads share one process id, so the id in the temporary name does not keep these
    // writers apart. w is captured by value because the loop goes on changing it.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        // Neighbouring writers start with different contents and alternate: writer 0 begins with
        // the a's, writer 1 with the b's. The target therefore keeps changing while it is read.
        EXPECT_TRUE(write_safety_file(target, contents[(w + i) % 2]).has_value());
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    const std::string seen = test_support::read_file(target);
    ASSERT_TRUE(seen == contents[0] || seen == contents[1])
        << "a file of " << seen.size() << " bytes";
  }
  for (std::thread& writer : writers) writer.join();
}

}  // namespace
}  // namespace lumivar::tool

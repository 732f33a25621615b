/*
 * Checks that a log which cannot create, open or rotate its file still sends its lines to standard
 * error. Each table entry prepares an obstacle in a scratch folder, then a TestLog is pointed
 * there and writes two lines, and the entry's own check looks at what is left on disk. A second
 * test covers a log with no folder at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::read_file;
using logging_test::TestLog;
using logging_test::write_file;
namespace fs = std::filesystem;

// These failures do not depend on permissions, so they hold when the tests run
// as root too.
TEST(open_failure, lines_still_reach_standard_error_after_the_message) {
  struct Case {
    std::string name;
    // Runs before the log is constructed, so the obstacle is already there at the first attempt to
    // open.
    std::function<fs::path(const fs::path& root)> prepare;  // gives the log folder
    std::string message;
    std::function<void(const fs::path& folder)> check;
  };
  const Case cases[] = {
      {"folder path is a regular file",
       [](const fs::path& root) {
         write_file(root / "blocker", "not a folder");
         return root / "blocker";
       },
       "[Brisvale diagnostics] could not create log directory: File exists",
       [](const fs::path& folder) { EXPECT_EQ(read_file(folder), "not a folder"); }},
      {"a parent is a regular file",
       [](const fs::path& root) {
         write_file(root / "blocker", "not a folder");
         return root / "blocker" / "logs";
       },
       "[Brisvale diagnostics] could not create log directory: Not a directory",
       [](const fs::path& folder) { EXPECT_EQ(read_file(folder.parent_path()), "not a folder"); }},
      {"log file is a folder",
       [](const fs::path& root) {
         fs::create_directories(root / "logs" / "brisvale.log");
         return root / "logs";
       },
       "[Brisvale diagnostics] could not open log file: Is a directory",
       [](const fs::path& folder) { EXPECT_TRUE(fs::is_empty(folder / "brisvale.log")); }},
      {"old previous log cannot be deleted",
       [](const fs::path& root) {
         // The entry inside keeps the old log from being removed either as a file or as an empty
         // folder.
         fs::create_directories(root / "logs" / "brisvale.previous.log" / "inside");
         write_file(root / "logs" / "brisvale.log", "current-marker\n");
         // Growing the file fills it with zero bytes after the marker, which makes it 6 MiB
         // without writing that much text.
         fs::resize_file(root / "logs" / "brisvale.log", 6 * 1024 * 1024);
         return root / "logs";
       },
       "[Brisvale diagnostics] could not rotate log file: Is a directory",
       [](const fs::path& folder) {
         // Appended to without rotation.
         const std::string text = read_file(folder / "brisvale.log");
         EXPECT_TRUE(text.starts_with("current-marker\n"));
         // The first 6 * 1024 * 1024 = 6291456 bytes are the marker and the zero fill, so the tail
         // holds just what this log appended. Had the file been replaced by a shorter one, substr
         // would throw.
         const auto tail = logging_test::split_lines(text.substr(6 * 1024 * 1024));
         EXPECT_EQ(logging_test::messages_of(tail),
                   (std::vector<std::string>{"[test] first", "[test] second"}));
         EXPECT_TRUE(fs::exists(folder / "brisvale.previous.log" / "inside"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logging_test::TempDir scratch;
    const fs::path folder = c.prepare(scratch.path());
    TestLog t({.folder = folder});
    // No initialize() comes first, so no session header is expected: the three lines are the
    // failure message and these two writes.
    t.log().write("[test] first");
    t.log().write("[test] second");

    const auto lines = t.error_lines();
    // Stops the test here on a wrong count, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.message);  // reported once, before the first line
    EXPECT_EQ(logging_test::message_of(lines[1]), "[test] first");
    EXPECT_EQ(logging_test::message_of(lines[2]), "[test] second");
    c.check(folder);
  }
}

TEST(open_failure, no_folder_means_standard_error_only) {
  TestLog t({.has_folder = false});
  t.log().write("[test] only here");
  EXPECT_EQ(logging_test::messages_of(t.error_lines()),
            std::vector<std::string>{"[test] only here"});
  EXPECT_FALSE(t.log().log_path().has_value());
  // The log must not fall back to the default place under the data folder.
  EXPECT_FALSE(fs::exists(t.data_folder()));
}

}  // namespace

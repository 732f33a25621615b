/*
 * Checks when a log file that has grown too large is moved aside as the previous log. Files of a
 * chosen size are laid down after the fixture is built and before the first write, so the tests
 * rely on the log opening its file at that write. A marker at the start of each file then shows
 * which content ended up under which name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "log_fixture.h"

namespace {

using logging_test::read_file;
using logging_test::TestLog;
using logging_test::write_file;
namespace fs = std::filesystem;

constexpr std::uintmax_t mib = 1024 * 1024;

// A file of `size` bytes that starts with `marker`, so a moved file can be told apart.
void make_file(const fs::path& path, const std::string& marker, std::uintmax_t size) {
  // Resizing pads the marker with zero bytes or cuts it, so size 0 leaves an empty file without
  // the marker.
  write_file(path, marker);
  fs::resize_file(path, size);
}

TEST(rotation, over_size_file_moves_aside_once_at_open) {
  struct Case {
    std::string name;
    std::uintmax_t size;
    bool had_previous;
    bool rotates;
  };
  // The threshold is inclusive: 5 * 1048576 = 5242880 bytes rotates, 5242879 does not.
  const Case cases[] = {
      {"6 MiB, older previous replaced", 6 * mib, true, true},
      {"6 MiB, no previous", 6 * mib, false, true},
      {"exactly 5 MiB", 5 * mib, false, true},
      {"one byte under 5 MiB", 5 * mib - 1, true, false},
      {"4 MiB", 4 * mib, true, false},
      {"empty", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog t;
    fs::create_directories(t.folder());
    const fs::path previous = t.folder() / "brisvale.previous.log";
    make_file(t.file(), "current-marker\n", c.size);
    if (c.had_previous) make_file(previous, "older-marker\n", 100);

    t.log().write("[test] first");
    t.log().write("[test] second");

    const std::string current = read_file(t.file());
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(previous), c.size);
      EXPECT_TRUE(read_file(previous).starts_with("current-marker\n"));
      // Both messages in the fresh file show that the second write did not rotate again.
      EXPECT_EQ(logging_test::messages_of(t.file_lines()),
                (std::vector<std::string>{"[test] first", "[test] second"}));
    } else {
      EXPECT_TRUE(current.starts_with(c.size == 0 ? "" : "current-marker\n"));
      EXPECT_GT(current.size(), c.size);
      // Counting starts at the old end of the file, so just the two appended lines are counted.
      EXPECT_EQ(
          std::count(current.begin() + static_cast<std::ptrdiff_t>(c.size), current.end(), '\n'),
          2);
      if (c.had_previous) {
        EXPECT_EQ(fs::file_size(previous), 100u);
        EXPECT_TRUE(read_file(previous).starts_with("older-marker\n"));
      } else {
        EXPECT_FALSE(fs::exists(previous));
      }
    }
    EXPECT_EQ(t.error_lines().size(), 2u) << "no failure message expected";
  }
}

TEST(rotation, size_is_checked_only_when_the_file_is_opened) {
  TestLog t;
  fs::create_directories(t.folder());
  // Starting ten bytes short, the first line already crosses 5 MiB, so the later writes meet an
  // oversized file that is still open.
  make_file(t.file(), "current-marker\n", 5 * mib - 10);
  for (int i = 0; i < 3; ++i) t.log().write("[test] line {} goes past the threshold", i);
  EXPECT_FALSE(fs::exists(t.folder() / "brisvale.previous.log"));
  EXPECT_GT(fs::file_size(t.file()), 5 * mib);

  // The next process opens it again and moves it aside.
  TestLog next({.folder = t.folder()});
  next.log().write("[test] next process");
  EXPECT_TRUE(fs::exists(t.folder() / "brisvale.previous.log"));
  EXPECT_EQ(logging_test::messages_of(next.file_lines()),
            std::vector<std::string>{"[test] next process"});
}

}  // namespace

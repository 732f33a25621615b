/*
 * Checks how the audio log moves a full file aside: the current file becomes number 1, older ones
 * move up and number 4 falls off. The size is checked when the file is opened at the first write
 * and again after lines are written. The tests therefore prepare files on disk after building the
 * log and before writing to it. Other tests cover a rotation, folder or open that fails, a log
 * without a folder, and the list of files offered for diagnostics.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::read_file;
using logging_test::TestAudioLog;
using logging_test::write_file;
namespace fs = std::filesystem;

constexpr std::uintmax_t mib = 1024 * 1024;
// Reaching this size is enough to rotate; a file need not exceed it.
constexpr std::uintmax_t limit = 2 * mib;

// A file of `size` bytes that starts with `marker`, so a moved file can be told apart.
void make_file(const fs::path& path, const std::string& marker, std::uintmax_t size) {
  write_file(path, marker);
  // Growing the file pads it with zero bytes, so no further line feed appears after the marker.
  // The maximum keeps a small size from cutting the marker off.
  fs::resize_file(path, std::max<std::uintmax_t>(size, marker.size()));
}

std::string marker_of(const fs::path& path) {
  const std::string text = read_file(path);
  // If there is no line feed, find gives npos and the whole text is returned.
  return text.substr(0, text.find('\n'));
}

TEST(audio_log_rotation, over_size_file_is_rotated_before_the_new_run_header) {
  struct Case {
    std::string name;
    std::uintmax_t size;  // 0: no current file
    std::vector<int> older_before;
    bool rotates;
    std::map<int, std::string> older_after;  // numbered file -> its first line
  };
  // In the case with gaps, the current file becomes 1, old-2 moves to 3 and old-4 is dropped.
  // Number 2 ends up missing because there was no file 1 to move there.
  const Case cases[] = {
      {"3 MiB with four older files: the oldest is dropped",
       3 * mib,
       {1, 2, 3, 4},
       true,
       {{1, "current"}, {2, "old-1"}, {3, "old-2"}, {4, "old-3"}}},
      {"exactly 2 MiB, no older files", limit, {}, true, {{1, "current"}}},
      {"older files with gaps shift one by one",
       limit,
       {2, 4},
       true,
       {{1, "current"}, {3, "old-2"}}},
      {"half the limit is appended to", limit / 2, {1}, false, {{1, "old-1"}}},
      {"no current file", 0, {1, 2}, false, {{1, "old-1"}, {2, "old-2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    fs::create_directories(t.folder());
    if (c.size > 0) make_file(t.file(), "current\n", c.size);
    for (int n : c.older_before) make_file(t.numbered(n), "old-" + std::to_string(n) + "\n", 100);

    t.log().write_message("[test] first line of the run");

    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(n);
      const auto expected = c.older_after.find(n);
      // Also checks absence, so a stray or duplicated numbered file fails the case.
      ASSERT_EQ(fs::exists(t.numbered(n)), expected != c.older_after.end());
      if (expected != c.older_after.end()) {
        EXPECT_EQ(marker_of(t.numbered(n)), expected->second);
      }
    }
    if (c.rotates) {
      // An unchanged size shows that neither the new header nor the new line went into the old
      // file before it moved.
      EXPECT_EQ(fs::file_size(t.numbered(1)), c.size);
      const auto messages = t.file_messages();
      ASSERT_EQ(messages.size(), 3u);
      EXPECT_TRUE(messages[0].starts_with("[audio-diag] log_opened "));
      EXPECT_EQ(messages[2], "[test] first line of the run");
    } else if (c.size > 0) {
      const std::string text = read_file(t.file());
      EXPECT_TRUE(text.starts_with("current\n"));
      // Counts only past the old content: two header lines and the test line. A full header is
      // thus written on appending too.
      EXPECT_EQ(std::count(text.begin() + static_cast<std::ptrdiff_t>(c.size), text.end(), '\n'),
                3);
    } else {
      EXPECT_EQ(t.file_messages().size(), 3u);
    }
  }
}

TEST(audio_log_rotation, a_file_just_under_the_limit_moves_after_the_first_line) {
  TestAudioLog t;
  fs::create_directories(t.folder());
  // One byte short of the limit, so the check at opening leaves the file in place and only the
  // check after writing can move it.
  make_file(t.file(), "current\n", limit - 1);

  t.log().write_message("[test] first line of the run");

  // Opened as it was; the header and the line took it past the limit.
  ASSERT_TRUE(fs::exists(t.numbered(1)));
  EXPECT_EQ(marker_of(t.numbered(1)), "current");
  // Cuts off the old content, which ends in zero bytes without a line feed and would otherwise run
  // into the first header line.
  const auto moved = logging_test::split_lines(read_file(t.numbered(1)).substr(limit - 1));
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(logging_test::parse_audio_line(moved[2])->message, "[test] first line of the run");
  // A single move; a second rotation would have pushed the file on to number 2.
  EXPECT_FALSE(fs::exists(t.numbered(2)));
  // The new file holds only its own header so far.
  const auto messages = t.file_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with("[audio-diag] log_opened "));
}

TEST(audio_log_rotation, line_that_reaches_the_limit_is_kept_then_the_file_moves) {
  TestAudioLog t;
  fs::create_directories(t.folder());
  for (int n = 1; n <= 4; ++n) make_file(t.numbered(n), "old-" + std::to_string(n) + "\n", 100);

  // At 1900 bytes and more a line, 2 MiB is reached after at most about 1,100 lines. The loop's
  // cap of 5000 is therefore met only if no rotation happens.
  const std::string body(1900, 'x');
  int written = 0;
  // Until the rotation replaces the 100-byte older file 1.
  while (fs::file_size(t.numbered(1)) == 100 && written < 5000) {
    // Stay under the rate limit: a new window every 100 lines.
    if (written > 0 && written % 100 == 0) t.clock().advance(std::chrono::seconds{1});
    // Lines dropped by the rate limit would not grow the file, and the last number in it would no
    // longer match the counter.
    t.log().write("[test] line {} {}", written, body);
    ++written;
  }
  ASSERT_LT(written, 5000);

  // The previous file ends with the line that took it to the limit, in full.
  const auto previous = logging_test::split_lines(read_file(t.numbered(1)));
  ASSERT_GT(previous.size(), 3u);
  const auto last = logging_test::parse_audio_line(previous.back());
  ASSERT_TRUE(last.has_value());
  // The counter was raised after the write that caused the rotation, so that line bears the number
  // written - 1.
  EXPECT_EQ(last->message, "[test] line " + std::to_string(written - 1) + " " + body);
  const std::uintmax_t previous_size = fs::file_size(t.numbered(1));
  EXPECT_GE(previous_size, limit);
  // Taking away the last line and its line feed must leave less than the limit, which proves that
  // the rotation came at the first line to reach it.
  EXPECT_LT(previous_size - (previous.back().size() + 1), limit);
  EXPECT_TRUE(
      logging_test::parse_audio_line(previous[0])->message.starts_with("[audio-diag] log_opened "));

  // The older files moved up by one and the oldest is gone.
  EXPECT_EQ(marker_of(t.numbered(2)), "old-1");
  EXPECT_EQ(marker_of(t.numbered(3)), "old-2");
  EXPECT_EQ(marker_of(t.numbered(4)), "old-3");
  EXPECT_FALSE(fs::exists(t.folder() / "audio-diagnostics.5.log"));

  // The new file starts with a fresh header, and the next line follows it.
  auto messages = t.file_messages();
  // The header is written at the rotation itself, not with the next line.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with("[audio-diag] log_opened "));
  EXPECT_TRUE(messages[1].starts_with("[audio-diag] privacy="));
  t.log().write_message("[test] after the rotation");
  messages = t.file_messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], "[test] after the rotation");
  // The file created by a rotation needs the private mode as well, not just the one created at
  // opening.
  EXPECT_EQ(logging_test::mode_of(t.file()), 0600u);
}

TEST(audio_log_rotation, a_rotation_that_cannot_move_the_file_loses_no_line) {
  TestAudioLog t;
  fs::create_directories(t.folder());
  // Non-empty folders in every numbered place: no step of the rotation can succeed.
  for (int n = 1; n <= 4; ++n) {
    // A file cannot be renamed onto a folder, and the content keeps a plain remove from clearing
    // the folder away.
    fs::create_directories(t.numbered(n) / "keep");
  }
  // Already over the limit, so a rotation is due from the first write on.
  make_file(t.file(), "current\n", limit + 10);

  for (int i = 0; i < 3; ++i) t.log().write("[test] line {}", i);

  std::vector<std::string> test_lines;
  // Searches for the text rather than parsing, since the file also holds the old padding and
  // header lines.
  for (const auto& line : logging_test::split_lines(read_file(t.file())))
    if (const auto at = line.find("[test] line "); at != std::string::npos)
      test_lines.push_back(line.substr(at));
  EXPECT_EQ(test_lines,
            (std::vector<std::string>{"[test] line 0", "[test] line 1", "[test] line 2"}));
  // The failed rotation must not have deleted what stood in its way.
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::is_directory(t.numbered(n) / "keep"));
}

TEST(audio_log_rotation, a_file_that_failed_to_open_stays_closed) {
  logging_test::TempDir dir;
  TestAudioLog t({.folder = dir.path() / "folder-is-a-file"});
  // A regular file at the folder's path makes it impossible to create the folder.
  write_file(t.folder(), "not a folder\n");
  for (int i = 0; i < 150; ++i) t.log().write("[test] line {}", i);

  // Even once the folder could be made, this run writes nowhere.
  fs::remove(t.folder());
  // Two seconds open a new rate-limit window. Otherwise the later line could be missing just
  // because 150 lines had used up the old one.
  t.clock().advance(std::chrono::seconds{2});
  t.log().write_message("[test] later");
  EXPECT_FALSE(fs::exists(t.folder()));
}

TEST(audio_log_rotation, no_log_folder_writes_nowhere) {
  TestAudioLog t({.has_folder = false});
  // Without a folder there is no path to report, and writing must still be harmless.
  EXPECT_EQ(t.log().log_path(), std::nullopt);
  t.log().write_message("[test] line");
  EXPECT_TRUE(t.log().diagnostic_log_files().empty());
  EXPECT_FALSE(fs::exists(t.folder()));
}

TEST(audio_log_rotation, diagnostic_log_files_lists_existing_regular_files_in_order) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> links;    // symbolic links to a real file
    std::vector<std::string> folders;  // folders under a log file's name
    std::vector<std::string> expected;
  };
  // This is also the expected order: the current file, the numbered ones from newest to oldest,
  // then the detailed log and its previous file.
  const std::vector<std::string> all = {"audio-diagnostics.log",   "audio-diagnostics.1.log",
                                        "audio-diagnostics.2.log", "audio-diagnostics.3.log",
                                        "audio-diagnostics.4.log", "brisvale.log",
                                        "brisvale.previous.log"};
  // The first case creates its files in another order than it expects them, so the result cannot
  // simply follow creation order.
  const Case cases[] = {
      {"current, second older and the detailed log",
       {"brisvale.log", "audio-diagnostics.2.log", "audio-diagnostics.log"},
       {},
       {},
       {"audio-diagnostics.log", "audio-diagnostics.2.log", "brisvale.log"}},
      {"all of them", all, {}, {}, all},
      {"none", {}, {}, {}, {}},
      {"other files are not listed",
       {"audio-diagnostics.5.log", "notes.txt", "brisvale.previous.log"},
       {},
       {},
       {"brisvale.previous.log"}},
      {"a symbolic link or a folder is not a regular file",
       {"audio-diagnostics.log"},
       {"brisvale.log"},
       {"audio-diagnostics.1.log"},
       {"audio-diagnostics.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    fs::create_directories(t.folder());
    for (const auto& name : c.files) write_file(t.folder() / name, "x\n");
    const fs::path target = t.detailed().root() / "target";
    // The target really exists, so the link is left out for being a link and not for being broken.
    write_file(target, "target\n");
    for (const auto& name : c.links) fs::create_symlink(target, t.folder() / name);
    for (const auto& name : c.folders) fs::create_directories(t.folder() / name);
    std::vector<fs::path> expected;
    for (const auto& name : c.expected) expected.push_back(t.folder() / name);
    EXPECT_EQ(t.log().diagnostic_log_files(), expected);
  }
}

}  // namespace

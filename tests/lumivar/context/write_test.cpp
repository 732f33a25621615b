/*
 * Checks how the context files and the meeting folder are written to disk. The tests run on real
 * temporary folders and look at content, permissions, modification times and the names left
 * behind. For failures that a real file system won't produce on demand, ScriptedRename supplies
 * the rename and sleep functions that write_with calls, so retries run without waiting. The tests
 * of write_transcript, write_sources and meeting_dir follow those of write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivar/context/detail/write_seams.h"
#include "lumivar/context/files.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace context = lumivar::context;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Lists every entry, so a forgotten temporary file makes a comparison fail. Sorted, because
// directory_iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Moves the file's modification time a day back, so a rewrite shows.
fs::file_time_type age(const fs::path& file) {
  // A full day is far more than the coarseness of file time stamps, so a rewrite can't end up with
  // the same time by chance.
  const fs::file_time_type old = fs::last_write_time(file) - std::chrono::hours(24);
  fs::last_write_time(file, old);
  return old;
}

// A rename that fails the first `failures` calls with `code`, then renames for
// real; it records the pauses asked for instead of sleeping.
struct ScriptedRename {
  // With failures = 3, calls 1 to 3 return code and call 4 does the real rename. A number above
  // the writer's own limit makes every attempt fail.
  int failures = 0;
  int code = EBUSY;
  int calls = 0;
  std::vector<std::chrono::milliseconds> pauses;

  // The functions capture this, so the ScriptedRename must outlive the write and stay where it is;
  // its counters are read afterwards.
  context::detail::WriteSeams seams() {
    return {
        .rename =
            [this](const fs::path& from, const fs::path& to) {
              ++calls;
              // A scripted failure returns before touching any file, so both the source and the
              // target stay as they were.
              if (calls <= failures) return code;
              return context::detail::system_seams().rename(from, to);
            },
        .sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); },
    };
  }
};

TEST(write, creates_the_file_owner_only_without_leftovers) {
  TempDir dir;
  const fs::path target = dir.file("notes.md");
  ASSERT_TRUE(context::write(target, "hello\n").has_value());
  EXPECT_EQ(read_file(target), "hello\n");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The target is the only entry: whatever temporary file the write used is gone.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.md"});
}

TEST(write, skips_unchanged_content_and_rewrites_changed) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool rewritten;
  };
  // The last row keeps the size and changes one byte, so comparing sizes alone would wrongly skip
  // the write. The "shorter" row does the same for a comparison that stops at the end of the new
  // text.
  const Case cases[] = {
      {"same bytes", "a\nb\n", "a\nb\n", false},
      {"same empty", "", "", false},
      {"longer", "a\n", "a\nb\n", true},
      {"shorter (prefix of old)", "a\nb\n", "a\n", true},
      {"to empty", "a\n", "", true},
      {"same size, other bytes", "abc", "abd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.file("t.md");
    write_file(target, c.before);
    // Aged after the old content is in place, since writing it would set the time anew.
    const fs::file_time_type old = age(target);
    ASSERT_TRUE(context::write(target, c.after).has_value());
    EXPECT_EQ(read_file(target), c.after);
    // The modification time tells whether a write took place; the content can't, as it is right in
    // both cases.
    EXPECT_EQ(fs::last_write_time(target) != old, c.rewritten);
  }
}

// The link itself is replaced by a regular file, and the file it pointed to keeps its content.
TEST(write, replaces_a_link_instead_of_writing_through_it) {
  TempDir dir;
  write_file(dir.file("elsewhere"), "old");
  fs::create_symlink(dir.file("elsewhere"), dir.file("t.md"));
  ASSERT_TRUE(context::write(dir.file("t.md"), "new").has_value());
  EXPECT_EQ(read_file(dir.file("elsewhere")), "old");
  EXPECT_FALSE(fs::is_symlink(dir.file("t.md")));
  EXPECT_EQ(read_file(dir.file("t.md")), "new");
}

TEST(write, failures_name_the_target_and_the_cause) {
  TempDir dir;
  const fs::path missing = dir.path() / "no-such-folder" / "t.md";
  Status r = context::write(missing, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "write " + missing.string() + ": " + std::strerror(ENOENT));

  // A bare file name has no parent folder, which is refused with a message of its own instead of
  // falling back to the current folder.
  r = context::write("t.md", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "write t.md: no folder");
}

TEST(write, retries_the_rename_with_growing_pauses) {
  TempDir dir;
  const fs::path target = dir.file("t.md");
  ScriptedRename rename{.failures = 3};
  ASSERT_TRUE(context::detail::write_with(target, "new", rename.seams()).has_value());
  EXPECT_EQ(rename.calls, 4);
  using std::chrono::milliseconds;
  // Each pause is 50 ms longer than the one before, and no pause follows the rename that succeeds.
  EXPECT_EQ(rename.pauses,
            (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(150)}));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.md"});
}

TEST(write, gives_up_after_six_renames_keeping_the_old_content) {
  TempDir dir;
  const fs::path target = dir.file("t.md");
  write_file(target, "old");
  // 100 failures are more than the writer will try, so the loop has to end by its own limit.
  ScriptedRename rename{.failures = 100, .code = EACCES};
  const Status r = context::detail::write_with(target, "new", rename.seams());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "write " + target.string() + ": " + std::strerror(EACCES));
  EXPECT_EQ(rename.calls, 6);
  using std::chrono::milliseconds;
  // Six attempts have five pauses between them, 750 ms in all; after the last failure there is
  // nothing left to wait for.
  EXPECT_EQ(rename.pauses,
            (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(150),
                                       milliseconds(200), milliseconds(250)}));
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.md"});  // no temporary file
}

TEST(write, unchanged_content_never_reaches_the_rename) {
  TempDir dir;
  const fs::path target = dir.file("t.md");
  write_file(target, "same");
  // A rename would fail here, so success shows that the comparison with the existing content comes
  // first.
  ScriptedRename rename{.failures = 100};
  EXPECT_TRUE(context::detail::write_with(target, "same", rename.seams()).has_value());
  EXPECT_EQ(rename.calls, 0);
}

TEST(write_transcript, joins_lines_with_a_final_line_feed) {
  struct Case {
    std::vector<std::string> lines;
    std::string file;
  };
  // Each line ends with a line feed, and an empty line in the middle is kept. An empty transcript
  // still gives a file with a single line feed, not an empty one.
  const Case cases[] = {
      {{}, "\n"},
      {{"[10:00] You: hi"}, "[10:00] You: hi\n"},
      {{"a", "", "c"}, "a\n\nc\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(context::write_transcript(dir.path(), c.lines).has_value());
    EXPECT_EQ(read_file(dir.file("transcript.md")), c.file);
  }
}

TEST(write_transcript, same_transcript_keeps_the_modification_time) {
  TempDir dir;
  const std::vector<std::string> lines{"a", "b"};
  ASSERT_TRUE(context::write_transcript(dir.path(), lines).has_value());
  // Aged between the two writes, so the second would show if it touched the file.
  const fs::file_time_type old = age(dir.file("transcript.md"));
  ASSERT_TRUE(context::write_transcript(dir.path(), lines).has_value());
  EXPECT_EQ(fs::last_write_time(dir.file("transcript.md")), old);
}

TEST(write_sources, writes_untrimmed_or_removes) {
  struct Case {
    const char* name;
    std::optional<std::string> sources;
    std::optional<std::string> written;
  };
  // Text made of white space alone counts as no sources, and the no-break space is part of that.
  // Real text is kept exactly, with its leading spaces and final line feed.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"white space", " \t\r\n\u00a0", std::nullopt},
      {"text", "  Notes\n", "  Notes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The stale file must be overwritten or removed, so that old sources never outlast the call.
    write_file(dir.file("sources.md"), "stale");
    const auto r = context::write_sources(dir.path(), c.sources);
    ASSERT_TRUE(r.has_value());
    // The result holds the text written, or nullopt when there was nothing to write.
    EXPECT_EQ(*r, c.written);
    EXPECT_EQ(fs::exists(dir.file("sources.md")), c.written.has_value());
    if (c.written) {
      EXPECT_EQ(read_file(dir.file("sources.md")), *c.written);
    }
  }
  // Nothing to remove is no error either.
  TempDir dir;
  EXPECT_TRUE(context::write_sources(dir.path(), std::nullopt).has_value());
}

TEST(write_sources, reports_a_failed_write) {
  TempDir dir;
  const fs::path missing = dir.path() / "gone";
  const auto r = context::write_sources(missing, std::string("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "write " + (missing / "sources.md").string() + ": " + std::strerror(ENOENT));
}

TEST(meeting_dir, creates_the_folder_and_its_parents) {
  TempDir dir;
  const fs::path work = dir.path() / "home" / ".brisvale" / "lumivar";
  const auto made = context::meeting_dir(work, "meeting-abc-ef09e0f4");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, work / "meeting-abc-ef09e0f4");
  EXPECT_TRUE(fs::is_directory(*made));
  struct stat info {};
  ASSERT_EQ(::stat(made->c_str(), &info), 0);
  // Only the owner may enter, list or change the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // An existing folder is fine.
  EXPECT_TRUE(context::meeting_dir(work, "meeting-abc-ef09e0f4").has_value());
}

TEST(meeting_dir, a_file_in_the_way_is_an_error) {
  TempDir dir;
  write_file(dir.file("general"), "");
  const auto made = context::meeting_dir(dir.path(), "general");
  ASSERT_FALSE(made.has_value());
  // A regular file of that name doesn't pass as an existing folder.
  EXPECT_EQ(made.error(), "create " + dir.file("general").string() + ": " + std::strerror(EEXIST));
}

}  // namespace

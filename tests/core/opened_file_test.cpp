/*
 * Exercises the path comparison helpers and a file handle that stays with the file it opened,
 * whatever later happens to the path. The handle tests open a file in a fresh temporary folder,
 * then rename, remove or replace what the path names, and ask the handle again. Readers that need
 * a path get one from the handle, which lives only as long as the handle does.
 */
#include "core/opened_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/opened_path.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

TEST(opened_path, inside_compares_part_by_part) {
  struct Case {
    std::string_view path;
    std::string_view root;
    bool inside;
  };
  // Whole parts are compared, not characters: "/a/bc/x.ts" starts with the text "/a/b", but its
  // part "bc" is not "b", so it is outside. An empty root has no parts to differ, so it contains
  // "/x".
  const Case cases[] = {
      {"/a/b/c.pdf", "/a/b", true},
      {"/a/b", "/a/b", true},
      {"/a/b/c.pdf", "/a/b/", true},
      {"/a//b/./c.pdf", "/a/b", true},
      {"/a/bc/x.ts", "/a/b", false},
      {"/a/b2/x.ts", "/a/b", false},
      {"/a", "/a/b", false},
      {"/a/b/../c", "/a/b", true},  // ".." is a part: the caller judges the resolved path
      {"a/b", "/a", false},
      {"/x", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.root));
    EXPECT_EQ(core::opened_path::inside(c.path, c.root), c.inside);
  }
  // Repeated slashes, inner "." parts and a trailing slash vanish, while a leading "." of a
  // relative path stays.
  EXPECT_EQ(core::opened_path::parts("/a//b/./c/"),
            (std::vector<std::string_view>{"/", "a", "b", "c"}));
  EXPECT_EQ(core::opened_path::parts("./a/."), (std::vector<std::string_view>{".", "a"}));
}

class OpenedFile : public ::testing::Test {
 protected:
  test_support::TempDir dir_{"opened-file"};
};

TEST_F(OpenedFile, its_path_is_where_the_open_led_and_follows_the_file) {
  test_support::write_file(dir_.file("real.pdf"), "real");
  fs::create_symlink(dir_.file("real.pdf"), dir_.file("link.pdf"));
  auto opened = core::OpenedFile::open(dir_.file("link.pdf"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->where(), fs::canonical(dir_.file("real.pdf")));
  fs::rename(dir_.file("real.pdf"), dir_.file("moved.pdf"));
  EXPECT_EQ(opened->where(), fs::canonical(dir_.file("moved.pdf")));
  fs::remove(dir_.file("moved.pdf"));
  // `canonical` throws for a missing file, so the expected text is built from the folder. Linux
  // adds " (deleted)" to the /proc link of a descriptor whose file was unlinked.
  EXPECT_EQ(opened->where()->native(),
            fs::canonical(dir_.path()).native() + "/moved.pdf (deleted)");
}

TEST_F(OpenedFile, readers_of_its_reading_path_get_the_file_that_was_opened) {
  test_support::write_file(dir_.file("report.pdf"), "checked");
  test_support::write_file(dir_.file("secret.pdf"), "secret");
  auto opened = core::OpenedFile::open(dir_.file("report.pdf"));
  ASSERT_TRUE(opened) << opened.error();
  // The path is swapped for a link to another file after the open.
  fs::rename(dir_.file("report.pdf"), dir_.file("old.pdf"));
  fs::create_symlink(dir_.file("secret.pdf"), dir_.file("report.pdf"));

  const auto reading = opened->reading_path();
  ASSERT_TRUE(reading) << reading.error();
  // The name is the one used for the open, although the file itself is called old.pdf by now.
  EXPECT_EQ(reading->filename(), "report.pdf");
  EXPECT_EQ(test_support::read_file(*reading), "checked");
  // A program started now reads the same file through it.
  const auto ran = core::child_process::run({.program = "cat", .args = {reading->string()}});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->out, "checked");
  // Asking again yields the same path, not a second folder.
  EXPECT_EQ(opened->reading_path(), reading);

  // The folder is open to its owner alone and belongs to the handle: moving the handle into `gone`
  // and ending that scope removes it. `symlink_status` does not follow links, so a dangling link
  // left there would still count as existing.
  const fs::path folder = reading->parent_path();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  { const core::OpenedFile gone = std::move(*opened); }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
}

TEST_F(OpenedFile, opening_never_waits_for_a_named_pipe_and_fails_with_the_system_text) {
  ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  // A plain blocking read-only open of a pipe without a writer would hang here instead of failing
  // the test.
  const auto pipe = core::OpenedFile::open(dir_.file("pipe"));
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_TRUE(S_ISFIFO(pipe->metadata()->st_mode));
  EXPECT_EQ(core::OpenedFile::open(dir_.file("missing")).error(),
            "No such file or directory (os error 2)");
}

}  // namespace

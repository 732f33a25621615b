/*
 * Runs copy_tree and remove_tree on real files in temporary folders and checks what is on disk
 * afterwards. One helper builds a sample tree with nested folders, unusual modes, links and a
 * named pipe, which both the full copy and the full removal use. The remaining tests take one rule
 * each: links are handled as links, existing targets stay untouched, and a failure leaves in place
 * what was done before it. Errors are compared as exact texts with their Linux error numbers.
 */
#include "lumivar/fileops/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lumivar/fileops/fixtures.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::fileops::platform::copy_tree;
using lumivar::fileops::platform::remove_tree;

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so that a failed lstat is recorded and gives mode 0 rather than a random value.
  // lstat reports on a link itself, not on its target.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type, so
  // the result compares directly with a value such as 0750.
  return info.st_mode & 07777;
}

// A folder with a nested folder, files of several modes, links (relative,
// absolute and dangling) and a named pipe.
void make_tree(const fs::path& root) {
  fs::create_directories(root / "sub" / "deeper");
  test_support::write_file(root / "plain.txt", "hello");
  // 0750 here and 0604 below are not what new files usually get, so a copy that left the modes to
  // the defaults would show up.
  test_support::write_file(root / "tool.sh", "#!/bin/sh\n");
  ::chmod((root / "tool.sh").c_str(), 0750);
  // The length has to be given: the text begins with a zero byte, and without the 3 the string
  // would be empty.
  test_support::write_file(root / "sub" / "deeper" / "data.bin", std::string("\0\1\2", 3));
  ::chmod((root / "sub" / "deeper" / "data.bin").c_str(), 0604);
  // The target is read from the folder of the link, so it leads to plain.txt in the root of the
  // tree.
  fs::create_symlink("../plain.txt", root / "sub" / "rel-link");
  fs::create_symlink("/nowhere/at/all", root / "dangling");
  // A failed ASSERT in a helper leaves the helper and not the test, so this stays the last step.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0640), 0);
}

// The single checks name the properties that matter most. The final comparison of two long
// listings adds the rest, such as sizes, owners and the mode of the pipe; the empty time style
// leaves times out, so they need not agree.
TEST(copy_tree, copies_folders_files_modes_links_and_pipes) {
  test_support::TempDir dir;
  const fs::path source = dir.path() / "source";
  make_tree(source);
  const fs::path target = dir.path() / "target";
  const Status copied = copy_tree(source, target);
  ASSERT_TRUE(copied.has_value()) << copied.error();

  EXPECT_TRUE(fs::is_directory(target / "sub" / "deeper"));
  EXPECT_EQ(test_support::read_file(target / "plain.txt"), "hello");
  EXPECT_EQ(test_support::read_file(target / "sub" / "deeper" / "data.bin"),
            std::string("\0\1\2", 3));
  EXPECT_EQ(mode_of(target / "tool.sh"), 0750u);
  EXPECT_EQ(mode_of(target / "sub" / "deeper" / "data.bin"), 0604u);
  EXPECT_TRUE(fs::is_symlink(target / "sub" / "rel-link"));
  // The text of the link is kept as it was, so in the copy it leads to the copied plain.txt and
  // not back to the source.
  EXPECT_EQ(fs::read_symlink(target / "sub" / "rel-link"), "../plain.txt");
  EXPECT_EQ(fs::read_symlink(target / "dangling"), "/nowhere/at/all");
  // The pipe has to be made anew: opening it to read its content would normally wait for a writer
  // that never comes.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target / "pipe")));
  // The same listing as the real copy tool makes.
  EXPECT_EQ(
      test_support::command_output("cd '" + source.string() + "' && ls -lR --time-style=+ ."),
      test_support::command_output("cd '" + target.string() + "' && ls -lR --time-style=+ ."));
}

TEST(copy_tree, a_link_to_a_folder_is_copied_as_the_link) {
  test_support::TempDir dir;
  fs::create_directory(dir.file("real"));
  test_support::write_file(dir.file("real") / "inside.txt", "x");
  fs::create_symlink(dir.file("real"), dir.file("link"));
  // Had the link been followed, "copy" would be a folder with inside.txt in it.
  ASSERT_TRUE(copy_tree(dir.file("link"), dir.file("copy")).has_value());
  EXPECT_TRUE(fs::is_symlink(dir.file("copy")));
  EXPECT_EQ(fs::read_symlink(dir.file("copy")), dir.file("real"));
}

TEST(copy_tree, never_replaces_what_is_at_the_target_and_stops_at_the_first_failure) {
  test_support::TempDir dir;
  test_support::write_file(dir.file("a.txt"), "new");
  test_support::write_file(dir.file("b.txt"), "old");
  const Status onto_file = copy_tree(dir.file("a.txt"), dir.file("b.txt"));
  ASSERT_FALSE(onto_file.has_value());
  EXPECT_EQ(onto_file.error(), "File exists (os error 17)");
  // The refusal must come before the target is opened for writing, or the old content would be
  // lost.
  EXPECT_EQ(test_support::read_file(dir.file("b.txt")), "old");

  const Status missing = copy_tree(dir.file("nothing"), dir.file("c"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(copy_tree, refuses_sockets_and_devices) {
  test_support::TempDir dir;
  const Status device = copy_tree("/dev/null", dir.file("null"));
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), "Operation not supported (os error 95)");
  // symlink_status also sees a dangling link, so this shows that nothing at all was left at the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("null"))));
}

// The target folder is made before its content, so it exists by the time the socket is refused.
// Nothing is rolled back: a caller that wants no remains has to remove them.
TEST(copy_tree, a_failure_half_way_keeps_what_was_copied) {
  test_support::TempDir dir;
  const fs::path source = dir.file("source");
  fs::create_directory(source);
  fileops_test::make_socket(source / "socket");
  const Status copied = copy_tree(source, dir.file("target"));
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), "Operation not supported (os error 95)");
  EXPECT_TRUE(fs::is_directory(dir.file("target")));
}

TEST(remove_tree, removes_a_folder_with_everything_but_never_follows_links) {
  test_support::TempDir dir;
  const fs::path keep = dir.file("keep");
  fs::create_directory(keep);
  test_support::write_file(keep / "precious.txt", "p");
  const fs::path doomed = dir.file("doomed");
  make_tree(doomed);
  // This link leads out of the doomed tree. A removal that entered it would delete precious.txt,
  // which is checked at the end.
  fs::create_symlink(keep, doomed / "sub" / "to-keep");
  const Status removed = remove_tree(doomed);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(doomed)));
  EXPECT_EQ(test_support::read_file(keep / "precious.txt"), "p");
}

TEST(remove_tree, a_link_goes_alone) {
  test_support::TempDir dir;
  fs::create_directory(dir.file("target"));
  test_support::write_file(dir.file("target") / "x", "x");
  fs::create_symlink(dir.file("target"), dir.file("link"));
  // The same rule at the top: the path given is itself a link, and the folder behind it keeps its
  // content.
  ASSERT_TRUE(remove_tree(dir.file("link")).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("link"))));
  EXPECT_TRUE(fs::exists(dir.file("target") / "x"));
}

TEST(remove_tree, stops_at_the_first_entry_it_cannot_remove) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes from read-only folders";
  test_support::TempDir dir;
  const fs::path locked = dir.file("locked");
  fs::create_directory(locked);
  test_support::write_file(locked / "stays", "s");
  ::chmod(locked.c_str(), 0500);
  // Mode 0500 lets the folder be listed and entered but not changed, and deleting a file needs
  // write permission on its folder. The mode is put back before the checks, so that the temporary
  // folder can be cleared even if one of them ends the test.
  const Status removed = remove_tree(locked);
  ::chmod(locked.c_str(), 0700);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(locked / "stays"));
}

}  // namespace

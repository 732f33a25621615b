/*
 * Checks that core::InFile and core::OutFile behave like the standard file streams while their
 * descriptors are close-on-exec. To find a stream's descriptor, a test lists the open ones before
 * the stream is made and passes that list to descriptor_added afterwards. Files live in a
 * temporary folder made for each test.
 */
#include "core/file_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>

#include "core/socket_fd.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The descriptor a stream holds: the one it added to the process's table.
int descriptor_added(const std::vector<int>& before) {
  // The binary search needs `before` in ascending order, as open_descriptors must return it.
  for (const int fd : core::socket_fd::open_descriptors()) {
    if (!std::ranges::binary_search(before, fd)) return fd;
  }
  // No new descriptor was found.
  return -1;
}

TEST(file_stream, reads_like_an_ifstream_with_a_close_on_exec_descriptor) {
  const test_support::TempDir dir("bv-file-stream");
  const fs::path file = dir.path() / "a.txt";
  test_support::write_file(file, "first line\nsecond");

  const std::vector<int> before = core::socket_fd::open_descriptors();
  core::InFile in(file, std::ios::binary);
  ASSERT_TRUE(in.is_open());
  ASSERT_TRUE(in);
  EXPECT_TRUE(core::socket_fd::is_close_on_exec(descriptor_added(before)));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "first line");
  const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(rest, "second");

  // At the end from the start: the size, then a seek back.
  core::InFile at_end(file, std::ios::binary | std::ios::ate);
  // "first line\n" is 11 bytes and "second" 6, so the end is at 17 and the seek to 11 lands on
  // "second".
  EXPECT_EQ(at_end.tellg(), std::streampos(17));
  at_end.seekg(11);
  char word[6] = {};
  at_end.read(word, 6);
  EXPECT_EQ(std::string(word, 6), "second");
}

TEST(file_stream, a_failed_open_sets_failbit_and_keeps_errno) {
  const test_support::TempDir dir("bv-file-stream");
  // Cleared first, so the ENOENT below must come from the open.
  errno = 0;
  core::InFile in(dir.path() / "missing");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(in.is_open());
  EXPECT_TRUE(!in);
  // A missing file sets failbit but not badbit.
  EXPECT_FALSE(in.bad());
  core::OutFile out(dir.path() / "no" / "folder");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(!out);
}

TEST(file_stream, writes_truncating_or_appending) {
  const test_support::TempDir dir("bv-file-stream");
  const fs::path file = dir.path() / "out.txt";
  test_support::write_file(file, "old content");
  {
    const std::vector<int> before = core::socket_fd::open_descriptors();
    core::OutFile out(file, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.is_open());
    EXPECT_TRUE(core::socket_fd::is_close_on_exec(descriptor_added(before)));
    out << "new";
  }
  // The block above has ended, so the stream has flushed and closed.
  EXPECT_EQ(test_support::read_file(file), "new");
  {
    core::OutFile out(file, std::ios::app);
    out << " and more";
  }
  EXPECT_EQ(test_support::read_file(file), "new and more");
}

}  // namespace

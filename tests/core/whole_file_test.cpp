/*
 * Tests reading a whole file into memory under options that limit its size, owner, kind and link
 * handling. Each test makes its files in a temporary folder, reads them back and checks either the
 * exact bytes or the error. An error carries a failure kind, and the tests also check its system
 * code, its text and whether the file had been opened.
 */
#include "core/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace fs = std::filesystem;
using core::whole_file::Failure;
using core::whole_file::ReadOptions;

namespace {

class WholeFile : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so names such as "pipe" and "folder" can be
  // reused between tests.
  test_support::TempDir dir_{"whole-file"};
};

TEST_F(WholeFile, reads_every_byte_of_a_file_larger_than_one_read) {
  std::string content(200'000, 'x');
  // A NUL at the front and FF at the back show that the bytes are neither treated as a C string
  // nor cut at either end.
  content[0] = '\0';
  content.back() = '\xff';
  test_support::write_file(dir_.file("big"), content);
  EXPECT_EQ(core::whole_file::read(dir_.file("big")).value(), content);
}

TEST_F(WholeFile, an_empty_file_reads_as_empty_text) {
  test_support::write_file(dir_.file("empty"), "");
  // A limit of 0 still admits an empty file, since 0 bytes do not exceed it.
  const auto bytes = core::whole_file::read(dir_.file("empty"), ReadOptions{.max_bytes = 0});
  ASSERT_TRUE(bytes.has_value()) << core::whole_file::error_text(bytes.error());
  EXPECT_EQ(*bytes, "");
}

TEST_F(WholeFile, a_missing_file_is_the_systems_error_before_opening) {
  const auto bytes = core::whole_file::read(dir_.file("missing"));
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().failure, Failure::system);
  EXPECT_EQ(bytes.error().code, ENOENT);
  EXPECT_FALSE(bytes.error().opened);
  EXPECT_EQ(core::whole_file::error_text(bytes.error()), "No such file or directory");
}

TEST_F(WholeFile, the_size_limit_admits_exactly_its_size_and_refuses_one_byte_more) {
  test_support::write_file(dir_.file("ten"), "0123456789");
  struct Case {
    std::size_t max_bytes;
    bool admitted;
  };
  for (const Case c : {Case{10, true}, Case{9, false}, Case{0, false}, Case{11, true}}) {
    const auto bytes =
        core::whole_file::read(dir_.file("ten"), ReadOptions{.max_bytes = c.max_bytes});
    EXPECT_EQ(bytes.has_value(), c.admitted) << c.max_bytes;
    // The second condition keeps error() from being called on a result that wrongly holds a value;
    // the check above has already reported that case.
    if (!c.admitted && !bytes.has_value()) {
      EXPECT_EQ(bytes.error().failure, Failure::too_large) << c.max_bytes;
      EXPECT_EQ(core::whole_file::error_text(bytes.error()), "too large");
    }
  }
}

TEST_F(WholeFile, the_size_limit_also_stops_a_file_without_a_size) {
  // A device reports no size: only the bytes read can show it is over the limit.
  const auto bytes = core::whole_file::read("/dev/zero", ReadOptions{.max_bytes = 100'000});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().failure, Failure::too_large);
}

TEST_F(WholeFile, no_follow_refuses_a_symbolic_link_that_a_plain_read_follows) {
  test_support::write_file(dir_.file("target"), "secret");
  fs::create_symlink(dir_.file("target"), dir_.file("link"));
  EXPECT_EQ(core::whole_file::read(dir_.file("link")).value(), "secret");

  const auto refused =
      core::whole_file::read(dir_.file("link"), ReadOptions{.follow_links = false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().failure, Failure::system);
  // ELOOP is what open gives when it is told not to follow links and the last path component is
  // one.
  EXPECT_EQ(refused.error().code, ELOOP);
  EXPECT_EQ(core::whole_file::read(dir_.file("target"), ReadOptions{.follow_links = false}).value(),
            "secret");
}

TEST_F(WholeFile, regular_only_refuses_a_folder_and_a_named_pipe_without_waiting) {
  fs::create_directory(dir_.file("folder"));
  // A plain open of a pipe for reading waits for a writer, and none ever comes here, so a reader
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  for (const char* name : {"folder", "pipe"}) {
    const auto bytes = core::whole_file::read(dir_.file(name), ReadOptions{.regular_only = true});
    ASSERT_FALSE(bytes.has_value()) << name;
    EXPECT_EQ(bytes.error().failure, Failure::not_regular) << name;
    EXPECT_EQ(core::whole_file::error_text(bytes.error()), "not a regular file");
  }
}

TEST_F(WholeFile, non_blocking_reads_a_named_pipe_without_a_writer_as_empty) {
  ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  // Opened without blocking, a pipe with no writer reports end of file at once, hence the empty
  // text.
  EXPECT_EQ(core::whole_file::read(dir_.file("pipe"), ReadOptions{.non_blocking = true}).value(),
            "");
}

TEST_F(WholeFile, an_owner_check_refuses_a_file_of_another_user) {
  test_support::write_file(dir_.file("mine"), "ok");
  EXPECT_EQ(core::whole_file::read(dir_.file("mine"), ReadOptions{.owner = ::geteuid()}).value(),
            "ok");
  // The file belongs to the current user, so asking for the next user id forces a mismatch without
  // needing a second account.
  const auto foreign =
      core::whole_file::read(dir_.file("mine"), ReadOptions{.owner = ::geteuid() + 1});
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().failure, Failure::foreign_owner);
  EXPECT_EQ(core::whole_file::error_text(foreign.error()), "owned by another user");
}

TEST_F(WholeFile, a_read_failure_after_opening_says_so) {
  fs::create_directory(dir_.file("folder"));
  const auto bytes = core::whole_file::read(dir_.file("folder"));
  ASSERT_FALSE(bytes.has_value());
  // A folder can be opened for reading, but reading from it fails with EISDIR. The opened flag
  // separates this from a missing file, where the open itself failed.
  EXPECT_EQ(bytes.error().code, EISDIR);
  EXPECT_TRUE(bytes.error().opened);
}

}  // namespace

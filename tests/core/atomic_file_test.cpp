/*
 * Runs file writes, reads and folder creation against a real temporary directory and checks
 * contents, permission bits and error values. The fixture makes a fresh directory before a test
 * body and deletes it with its contents afterwards, so tests can reuse plain names. Failures come
 * back as result values, and a step that later checks depend on is asserted so the test stops
 * there.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters in place, so it needs this mutable
    // copy, and dir_ takes the string after the call.
    std::string templ = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type bits but keeps setuid, setgid and sticky: 0100600 becomes 0600, and an
    // unexpected special bit would break the comparison.
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

TEST_F(AtomicFile, writes_replaces_and_reads_back_with_the_given_mode) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(core::atomic_file::write(target, "{\"a\":1}").has_value());
  EXPECT_EQ(core::atomic_file::read(target).value(), "{\"a\":1}");
  EXPECT_EQ(mode_of(target), 0600u);

  ASSERT_TRUE(core::atomic_file::write(target, "second", 0644).has_value());
  EXPECT_EQ(core::atomic_file::read(target).value(), "second");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(AtomicFile, a_stale_temporary_file_is_overwritten_with_the_right_mode) {
  const fs::path target = dir_ / "token";
  // The leftover is longer than the new content, so a write that did not truncate it would read
  // back as "new" followed by old bytes.
  ASSERT_TRUE(core::atomic_file::write(dir_ / "token.tmp", "stale leftover that is longer", 0666)
                  .has_value());
  // The umask can narrow a mode given at creation, so chmod makes sure the leftover really is
  // looser than the 0600 expected below.
  ASSERT_TRUE(::chmod((dir_ / "token.tmp").c_str(), 0666) == 0);
  ASSERT_TRUE(core::atomic_file::write(target, "new").has_value());
  EXPECT_EQ(core::atomic_file::read(target).value(), "new");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(AtomicFile, refuses_to_follow_a_planted_symlink_at_the_temporary_name) {
  const fs::path victim = dir_ / "victim";
  ASSERT_TRUE(core::atomic_file::write(victim, "keep").has_value());
  // Opening the temporary name through this link would put the payload into victim, so the write
  // has to fail instead.
  fs::create_symlink(victim, dir_ / "out.tmp");
  const auto written = core::atomic_file::write(dir_ / "out", "payload");
  EXPECT_FALSE(written.has_value());
  EXPECT_EQ(core::atomic_file::read(victim).value(), "keep");
}

TEST_F(AtomicFile, failures_name_the_path) {
  const auto written = core::atomic_file::write(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("missing/f.tmp"), std::string::npos) << written.error();
  const auto read = core::atomic_file::read(dir_ / "nope");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("nope"), std::string::npos);
}

TEST_F(AtomicFile, ensure_dir_creates_parents_privately_and_tightens_the_target) {
  const fs::path nested = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(core::atomic_file::ensure_dir(nested).has_value());
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);

  ASSERT_EQ(::chmod(nested.c_str(), 0755), 0);
  ASSERT_TRUE(core::atomic_file::ensure_dir(nested).has_value());
  EXPECT_EQ(mode_of(nested), 0700u);

  ASSERT_TRUE(core::atomic_file::write(dir_ / "plain", "x").has_value());
  EXPECT_FALSE(core::atomic_file::ensure_dir(dir_ / "plain").has_value());
}

TEST_F(AtomicFile, create_missing_dirs_makes_only_the_missing_folders_and_names_a_failure) {
  fs::create_directory(dir_ / "open");
  ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0755), 0);
  const fs::path nested = dir_ / "open" / "a" / "b" / "";  // a trailing separator too
  ASSERT_TRUE(core::atomic_file::create_missing_dirs(nested).has_value());
  EXPECT_EQ(mode_of(dir_ / "open"), 0755u);  // it existed: left as it was
  EXPECT_EQ(mode_of(dir_ / "open" / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "open" / "a" / "b"), 0700u);
  EXPECT_TRUE(core::atomic_file::create_missing_dirs(nested).has_value());

  ASSERT_TRUE(core::atomic_file::write(dir_ / "plain", "x").has_value());
  // A regular file cannot hold a folder, so creation stops at "sub", and the error carries that
  // path together with the errno value.
  const auto refused = core::atomic_file::create_missing_dirs(dir_ / "plain" / "sub");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().folder, dir_ / "plain" / "sub");
  EXPECT_EQ(refused.error().code, ENOTDIR);
}

}  // namespace

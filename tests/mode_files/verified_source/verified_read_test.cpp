/*
 * Runs read_text on real files in a temporary directory and compares either the whole text it
 * returns or the exact error text. The fixture lays out a root at a/b beside a sibling a/bc, and
 * put writes files below the root. Sizes, paths and encodings come from tables, while the race
 * tests use the ReadPauses hooks to change the file at a fixed point inside the read. One test
 * hands verify_opened_path an open descriptor directly.
 */
#include "mode_files/verified_source/verified_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "core/unique_fd.h"
#include "support/files.h"

namespace vs = mode_files::verified_source;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVerifiedTooLarge = "source exceeds read limit";
constexpr const char* kVerifiedChanged = "source changed after approval";

class VerifiedReadTest : public testing::Test {
 protected:
  VerifiedReadTest() {
    fs::create_directories(root_ / "src");
    fs::create_directories(dir_.path() / "a" / "bc");
  }
  // The order of these members matters: dir_ makes the directory, base_ resolves it and root_
  // extends base_, before the constructor body runs. Without canonical, a symbolic link in the
  // temporary path would make approved paths differ from the resolved path of the opened file.
  test_support::TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path root_ = base_ / "a" / "b";

  fs::path put(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    test_support::write_file(p, bytes);
    return p;
  }
};

struct SizeCase {
  std::size_t bytes;
  std::uint64_t limit;
  bool ok;
};

class VerifiedReadSizes : public VerifiedReadTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(VerifiedReadSizes, ReturnsTheWholeFileWithinTheLimit) {
  const auto& c = GetParam();
  const std::string content(c.bytes, 'x');
  const auto result = vs::read_text(root_, put("src/f.ts", content), c.limit);
  if (c.ok) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, content);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerifiedTooLarge);
  }
}

// A size equal to the limit passes: 16 bytes at limit 16 are returned, 17 are refused, and an
// empty file passes even at limit 0. The last case uses the largest limit, where adding one would
// wrap round to 0.
INSTANTIATE_TEST_SUITE_P(
    Limits, VerifiedReadSizes,
    testing::Values(SizeCase{0, 0, true}, SizeCase{1, 0, false}, SizeCase{16, 16, true},
                    SizeCase{17, 16, false}, SizeCase{15, 16, true},
                    SizeCase{524'288, 524'288, true}, SizeCase{524'289, 524'288, false},
                    SizeCase{200'000, std::numeric_limits<std::uint64_t>::max(), true}));

TEST_F(VerifiedReadTest, AFileThatGrowsAfterTheSizeCheckIsRefusedAfterTheRead) {
  const fs::path p = put("src/grow.ts", std::string(16, 'x'));
  bool grew = false;
  vs::ReadPauses pauses;
  // The 16 bytes pass the size check at limit 16 and the hook then makes the file 17 bytes long,
  // so the refusal has to come from what was actually read.
  pauses.after_size_check = [&] {
    test_support::write_file(p, std::string(17, 'y'));
    grew = true;
  };
  const auto result = vs::read_text(root_, p, 16, pauses);
  ASSERT_TRUE(grew);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kVerifiedTooLarge);
}

TEST_F(VerifiedReadTest, PathsThatAreNotTheApprovedFile) {
  put("src/real.ts", "real");
  fs::create_symlink(root_ / "src/real.ts", root_ / "src/link.ts");
  // This file must exist, so that its refusal comes from the root check and not from a failed
  // open.
  test_support::write_file(base_ / "a/bc/x.ts", "outside");

  const struct {
    fs::path path;
    const char* expected;
  } cases[] = {
      // A link, even to a file under the root, reports the target's path.
      {root_ / "src/link.ts", kVerifiedChanged},
      // ".." passes the start check but the opened file's path is the resolved one.
      {root_ / "src/../src/real.ts", kVerifiedChanged},
      // "/a/b" is no prefix of "/a/bc".
      {base_ / "a/bc/x.ts", "source escapes connected directory"},
      {base_ / "a", "source escapes connected directory"},
      // The root itself opens and verifies, and is no regular file.
      {root_, kVerifiedTooLarge},
      {root_ / "src/missing.ts", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = vs::read_text(root_, c.path, 1024);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.expected) << c.path;
  }
}

TEST_F(VerifiedReadTest, RepeatedSeparatorsAndDotPartsAreTheSamePath) {
  put("src/real.ts", "real");
  const auto result = vs::read_text(root_.string() + "/", root_.string() + "//src/./real.ts", 64);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "real");
}

TEST_F(VerifiedReadTest, AFileMovedWhileReadIsRefusedAtTheSecondCheck) {
  const fs::path p = put("src/move.ts", "content");
  vs::ReadPauses pauses;
  // The descriptor stays usable after the rename, but its path is now src/moved.ts and no longer
  // equals p.
  pauses.after_read = [&] { fs::rename(p, root_ / "src/moved.ts"); };
  const auto result = vs::read_text(root_, p, 64, pauses);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kVerifiedChanged);
}

TEST_F(VerifiedReadTest, AFileSwappedWhileReadIsRefusedAtTheSecondCheck) {
  const fs::path p = put("src/swap.ts", "approved");
  const fs::path other = put("src/other.ts", "swapped in");
  vs::ReadPauses pauses;
  // p still names a file here, but not the one that was opened: the rename replaced the directory
  // entry while the descriptor kept the old file. Checking that p exists would miss the swap.
  pauses.after_read = [&] { fs::rename(other, p); };
  const auto result = vs::read_text(root_, p, 64, pauses);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kVerifiedChanged);
}

TEST_F(VerifiedReadTest, ContentMustBeStrictUtf8) {
  // Accepted bytes come back unchanged, including the leading mark and an embedded zero byte; the
  // length 10 is needed because the string would otherwise end after "nul". The refused ones are a
  // byte UTF-8 does not use, a three-byte sequence cut after two, an encoded surrogate, and "/"
  // spelled in two bytes.
  const struct {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"\xEF\xBB\xBFwith mark", true},
      {std::string("nul\0inside", 10), true},
      {"caf\xC3\xA9", true},
      {"bad \xFF byte", false},
      {"cut \xE2\x82", false},
      {"surrogate \xED\xA0\x80", false},
      {"overlong \xC0\xAF", false},
  };
  for (const auto& c : cases) {
    const auto result = vs::read_text(root_, put("src/t.md", c.bytes), 1024);
    if (c.ok) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.bytes);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "source is not UTF-8 text");
    }
  }
}

TEST_F(VerifiedReadTest, VerifyOpenedPathComparesTheDescriptorsCurrentPath) {
  const fs::path p = put("src/v.ts", "v");
  core::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.is_open());
  EXPECT_TRUE(vs::verify_opened_path(fd.get(), p));
  EXPECT_EQ(vs::verify_opened_path(fd.get(), root_ / "src/w.ts").error(), kVerifiedChanged);
  // "/a/b/src/v.ts" against "/a/b/src/v.ts2": whole components.
  EXPECT_FALSE(vs::verify_opened_path(fd.get(), p.string() + "2"));
  // The open descriptor outlives the name, so the check has to fail although the file can still be
  // read through it.
  fs::remove(p);
  EXPECT_EQ(vs::verify_opened_path(fd.get(), p).error(), kVerifiedChanged);
  EXPECT_EQ(vs::verify_opened_path(-1, p).error(), "No such file or directory (os error 2)");
}

}  // namespace

/*
 * Checks how scan decides on one path from the ignore files between the root and that path. Each
 * test writes a small tree, then asks for a decision: ignored, whitelisted or none. The climb goes
 * from the nearest folder up to the root, and the first file with a matching rule wins. The rules
 * read on the way stay in a cache that the caller owns and passes to each call.
 */
#include "mode_files/directory_scope/scan.h"

#include <gtest/gtest.h>

#include "mode_files/directory_scope/scope_fixture.h"
#include "support/files.h"

namespace ds = mode_files::directory_scope;

namespace {

class ScanTest : public testing::Test {
 protected:
  test_support::TempDir dir_;
  std::filesystem::path root_ = dir_.path() / "root";
  // Keyed by folder path alone, without the ignore file's name, so one cache must serve one file
  // name.
  ds::RuleCache cache_;

  ds::Decision scan_ignore(const std::filesystem::path& relative, bool is_dir = false) {
    return ds::scan(cache_, root_, root_ / relative, is_dir, ".ignore");
  }
};

TEST_F(ScanTest, TheNearerFileDecides) {
  scope_fixture::write_tree(
      root_, {{"a/.ignore", "*.md\n"}, {"a/b/.ignore", "!c.md\n"}, {"a/b/c.md", ""}});
  EXPECT_EQ(scan_ignore("a/b/c.md"), ds::Decision::whitelisted);
  // d.md was never written: the nearer file has no rule for it, so "*.md" one folder up decides.
  EXPECT_EQ(scan_ignore("a/b/d.md"), ds::Decision::ignored);
}

TEST_F(ScanTest, WithoutTheNearerFileTheUpperOneDecides) {
  scope_fixture::write_tree(root_, {{"a/.ignore", "*.md\n"}, {"a/b/c.md", ""}});
  EXPECT_EQ(scan_ignore("a/b/c.md"), ds::Decision::ignored);
}

TEST_F(ScanTest, RootAndOutsidePathsGetNoDecision) {
  scope_fixture::write_tree(root_, {{".ignore", "*\n"}});
  scope_fixture::write_tree(dir_.path(), {{".ignore", "*\n"}});
  EXPECT_EQ(ds::scan(cache_, root_, root_, true, ".ignore"), ds::Decision::none);
  EXPECT_EQ(ds::scan(cache_, root_, dir_.path() / "other.md", false, ".ignore"),
            ds::Decision::none);
  // A sibling whose name only begins like the root is outside it.
  EXPECT_EQ(ds::scan(cache_, root_, dir_.path() / "rootx" / "a.md", false, ".ignore"),
            ds::Decision::none);
  EXPECT_EQ(ds::scan(cache_, root_, "", false, ".ignore"), ds::Decision::none);
  // The control: the "*" rule does work for a path inside the root, so the results above are not
  // due to an unread file.
  EXPECT_EQ(scan_ignore("a.md"), ds::Decision::ignored);
}

TEST_F(ScanTest, DirectoryOnlyRulesNeedIsDir) {
  scope_fixture::write_tree(root_, {{".gitignore", "build/\n"}});
  // "build" does not exist on disk; the is_dir argument alone tells scan which kind it is.
  EXPECT_EQ(ds::scan(cache_, root_, root_ / "build", true, ".gitignore"), ds::Decision::ignored);
  EXPECT_EQ(ds::scan(cache_, root_, root_ / "build", false, ".gitignore"), ds::Decision::none);
}

TEST_F(ScanTest, OnlyTheNamedFileIsRead) {
  scope_fixture::write_tree(root_, {{".gitignore", "*.md\n"}});
  EXPECT_EQ(scan_ignore("x.md"), ds::Decision::none);
  // A fresh cache is needed because the call above already stored the root as a folder without
  // rules.
  ds::RuleCache gitignore_cache;
  EXPECT_EQ(ds::scan(gitignore_cache, root_, root_ / "x.md", false, ".gitignore"),
            ds::Decision::ignored);
}

TEST_F(ScanTest, CachedRulesOutliveAnEdit) {
  scope_fixture::write_tree(root_, {{".ignore", "*.md\n"}, {"sub/x.md", ""}});
  EXPECT_EQ(scan_ignore("sub/x.md"), ds::Decision::ignored);
  // Both the root and "sub" (no file) are cached now.
  EXPECT_TRUE(cache_.contains((root_ / "sub").string()));
  // A null entry records that the folder has no ignore file, which differs from a folder not yet
  // looked at.
  EXPECT_EQ(cache_.at((root_ / "sub").string()), nullptr);

  test_support::write_file(root_ / ".ignore", "*.txt\n");
  test_support::write_file(root_ / "sub/.ignore", "!x.md\n");
  // Both edits go unseen: the old "*.md" still ignores x.md, and the new "*.txt" does not reach
  // y.txt.
  EXPECT_EQ(scan_ignore("sub/x.md"), ds::Decision::ignored);
  EXPECT_EQ(scan_ignore("sub/y.txt"), ds::Decision::none);

  cache_.clear();
  EXPECT_EQ(scan_ignore("sub/x.md"), ds::Decision::whitelisted);
  EXPECT_EQ(scan_ignore("sub/y.txt"), ds::Decision::ignored);
}

TEST_F(ScanTest, AFileWithoutRulesPassesToItsParent) {
  scope_fixture::write_tree(root_, {{".ignore", "*.md\n"}, {"sub/.ignore", "# nothing\n"}});
  EXPECT_EQ(scan_ignore("sub/x.md"), ds::Decision::ignored);
}

TEST_F(ScanTest, AnchoredRulesAreRelativeToTheirFolder) {
  scope_fixture::write_tree(root_, {{"a/.gitignore", "/gen\nb/*.ts\n"}});
  const auto gi = [&](const char* relative, bool is_dir) {
    return ds::scan(cache_, root_, root_ / relative, is_dir, ".gitignore");
  };
  EXPECT_EQ(gi("a/gen", true), ds::Decision::ignored);
  EXPECT_EQ(gi("a/x/gen", true), ds::Decision::none);
  EXPECT_EQ(gi("gen", true), ds::Decision::none);
  EXPECT_EQ(gi("a/b/x.ts", false), ds::Decision::ignored);
  EXPECT_EQ(gi("a/c/b/x.ts", false), ds::Decision::none);
}

}  // namespace

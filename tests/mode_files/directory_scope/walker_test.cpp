/*
 * Checks the walker's steps: what it yields, which ignore file wins, and how it copes with errors
 * and very deep trees. next() gives nothing at the end, and otherwise a step that holds either an
 * entry or an error text. Tests on ignore rules compare the sorted list from walked_files. Tests
 * on depth, links, errors or descriptors run the loop themselves, since that helper hides
 * everything but regular files.
 */
#include "mode_files/directory_scope/walker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mode_files/directory_scope/scope_fixture.h"
#include "support/files.h"

namespace ds = mode_files::directory_scope;

namespace {

using Files = std::vector<std::string>;

class WalkerTest : public testing::Test {
 protected:
  test_support::TempDir dir_;
  // One level below the temporary folder, so a test can put files above or beside the root. It
  // does not exist until a test creates something in it.
  std::filesystem::path root_ = dir_.path() / "root";
};

TEST_F(WalkerTest, RootComesFirstAtDepthZeroThenEntriesWithTheirDepth) {
  scope_fixture::touch_all(root_, {"a.md", "d/e/f.ts"});
  auto walk = ds::walker(root_);
  auto first = walk.next();
  // Two separate checks: that there is a step, and that the step is an entry and not an error.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->path, root_);
  EXPECT_EQ((*first)->depth, 0u);
  EXPECT_EQ((*first)->type, ds::EntryType::directory);
  // A map, because the order in which a folder is listed is not fixed.
  std::map<std::string, std::pair<ds::EntryType, std::size_t>> seen;
  while (auto step = walk.next()) {
    ASSERT_TRUE(*step) << step->error();
    seen[(*step)->path.lexically_relative(root_).string()] = {(*step)->type, (*step)->depth};
  }
  const std::map<std::string, std::pair<ds::EntryType, std::size_t>> expected = {
      {"a.md", {ds::EntryType::file, 1}},
      {"d", {ds::EntryType::directory, 1}},
      {"d/e", {ds::EntryType::directory, 2}},
      {"d/e/f.ts", {ds::EntryType::file, 3}}};
  EXPECT_EQ(seen, expected);
}

TEST_F(WalkerTest, HiddenAndHardIgnoredEntriesAreLeftOutAndNotEntered) {
  scope_fixture::touch_all(root_, {".env", "src/.secret.ts", ".github/ci.yml", "node_modules/x.js",
                                   "a/node_modules/y.js", "Node_Modules/z.js", "src/main.rs"});
  // The name is matched in its exact case, so "Node_Modules" is an ordinary folder.
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"Node_Modules/z.js", "src/main.rs"}));
}

TEST_F(WalkerTest, ANegatedRuleCannotBringBackADotEntry) {
  scope_fixture::write_tree(root_, {{".gitignore", "!.github/\n!.env\n"}});
  scope_fixture::touch_all(root_, {".github/ci.yml", ".env", "a.md"});
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"a.md"}));
}

TEST_F(WalkerTest, GitignoreHoldsWithoutAnyRepository) {
  scope_fixture::write_tree(root_, {{".gitignore", "*.log\nbuild/\n"}});
  scope_fixture::touch_all(root_, {"a.log", "b.md", "build/out.md", "src/build"});
  // "build/" applies to folders alone, so the file src/build stays.
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"b.md", "src/build"}));
}

TEST_F(WalkerTest, IgnoreFilesAboveTheRootAreNotRead) {
  scope_fixture::write_tree(dir_.path(), {{".gitignore", "*.md\n"}, {".ignore", "*.md\n"}});
  scope_fixture::touch_all(root_, {"a.md"});
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"a.md"}));
}

TEST_F(WalkerTest, TheRepositoryExcludeFileIsNotRead) {
  scope_fixture::write_tree(root_, {{".git/info/exclude", "*.md\n"}});
  scope_fixture::touch_all(root_, {"a.md"});
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"a.md"}));
}

TEST_F(WalkerTest, DotIgnoreOutranksGitignoreAtAnyDepth) {
  scope_fixture::write_tree(root_, {{".ignore", "!keep.log\n"},
                                    {"sub/.gitignore", "*.log\n"},
                                    {"sub/.ignore", "drop.md\n"},
                                    {".gitignore", "!drop.md\n"}});
  scope_fixture::touch_all(root_, {"sub/keep.log", "sub/other.log", "sub/drop.md", "drop.md"});
  // sub/keep.log stays because the root's ".ignore" outranks the nearer ".gitignore". sub/drop.md
  // goes by sub/.ignore, and the root's "!drop.md" cannot bring it back, being in a ".gitignore".
  // The drop.md at the root is out of reach of sub's file.
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"drop.md", "sub/keep.log"}));
}

TEST_F(WalkerTest, TheDeepestGitignoreWithAMatchDecides) {
  scope_fixture::write_tree(
      root_, {{".gitignore", "*.md\n"}, {"a/.gitignore", "!*.md\n"}, {"a/b/.gitignore", "x.md\n"}});
  scope_fixture::touch_all(root_, {"top.md", "a/in.md", "a/b/x.md", "a/b/y.md"});
  // a/b/y.md has no match in its own folder's file, so "!*.md" one level up keeps it; top.md sees
  // just the root's "*.md".
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"a/b/y.md", "a/in.md"}));
}

TEST_F(WalkerTest, GitignoreStopsAtANestedRepositoryButIgnoreReachesIn) {
  scope_fixture::write_tree(root_, {{".gitignore", "*.log\n"},
                                    {".ignore", "*.tmpl\n"},
                                    {"nested/.git/HEAD", "ref: refs/heads/main\n"},
                                    {"nested/.gitignore", "*.out\n"}});
  scope_fixture::touch_all(root_, {"a.log", "nested/b.log", "nested/c.tmpl", "nested/d.out",
                                   "nested/deep/e.log", "plain/f.log"});
  // The outer "*.log" still removes plain/f.log but stops at nested, also for nested/deep further
  // down. c.tmpl falls to the outer ".ignore", and d.out to nested's own ".gitignore".
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"nested/b.log", "nested/deep/e.log"}));
}

TEST_F(WalkerTest, AGitFileAlsoMarksANestedRepository) {
  // Linked worktrees and submodules have a ".git" file that points elsewhere instead of a folder.
  scope_fixture::write_tree(root_, {{".gitignore", "*.log\n"}, {"wt/.git", "gitdir: /x\n"}});
  scope_fixture::touch_all(root_, {"wt/a.log"});
  EXPECT_EQ(scope_fixture::walked_files(root_), (Files{"wt/a.log"}));
}

TEST_F(WalkerTest, LinksAreReportedAndNeverFollowed) {
  scope_fixture::touch_all(root_, {"real/a.md"});
  scope_fixture::touch_all(dir_.path(), {"outside/b.md"});
  std::filesystem::create_directory_symlink(dir_.path() / "outside", root_ / "link_dir");
  std::filesystem::create_symlink(root_ / "real/a.md", root_ / "link.md");
  std::map<std::string, ds::EntryType> types;
  auto walk = ds::walker(root_);
  while (auto step = walk.next()) {
    ASSERT_TRUE(*step);
    types[(*step)->path.lexically_relative(root_).string()] = (*step)->type;
  }
  EXPECT_EQ(types.at("link_dir"), ds::EntryType::symlink);
  // A link to a regular file inside the root is still reported as a link, so its target is not
  // counted twice.
  EXPECT_EQ(types.at("link.md"), ds::EntryType::symlink);
  EXPECT_FALSE(types.contains("link_dir/b.md"));
  EXPECT_EQ(types.at("real/a.md"), ds::EntryType::file);
}

TEST_F(WalkerTest, AMissingRootIsOneErrorStep) {
  auto walk = ds::walker(root_ / "missing");
  auto step = walk.next();
  ASSERT_TRUE(step);
  ASSERT_FALSE(*step);
  EXPECT_NE(step->error().find("No such file or directory"), std::string::npos);
  // After the error the walk is over; it does not repeat the error, so a loop on next() ends.
  EXPECT_FALSE(walk.next());
}

TEST_F(WalkerTest, AnUnreadableDirectoryIsAnErrorAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  scope_fixture::touch_all(root_, {"locked/a.md", "open/b.md"});
  std::filesystem::permissions(root_ / "locked", std::filesystem::perms::none);
  std::vector<std::string> files;
  int errors = 0;
  auto walk = ds::walker(root_);
  while (auto step = walk.next()) {
    if (!*step) {
      ++errors;
      continue;
    }
    if ((*step)->type == ds::EntryType::file) files.push_back((*step)->path.filename());
  }
  // Restored before the checks so that the temporary folder can be cleaned up. The loop above has
  // no ASSERT for the same reason: an early return would leave the folder locked.
  std::filesystem::permissions(root_ / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(files, (Files{"b.md"}));
}

TEST_F(WalkerTest, ARootWithATrailingSlashWalksTheSame) {
  // The leading slash ties the rule to the root, so it works just when the paths are still taken
  // relative to the root correctly despite the extra slash.
  scope_fixture::write_tree(root_, {{".gitignore", "/x.md\n"}});
  scope_fixture::touch_all(root_, {"x.md", "y.md"});
  std::vector<std::string> names;
  auto walk = ds::walker(root_.string() + "/");
  while (auto step = walk.next()) {
    ASSERT_TRUE(*step);
    if ((*step)->type == ds::EntryType::file) names.push_back((*step)->path.filename());
  }
  EXPECT_EQ(names, (Files{"y.md"}));
}

// The descriptors this process holds now; nothing when none is left to list them.
std::optional<std::size_t> open_descriptors() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  // Opening the listing needs a descriptor itself, so running out of them shows up here as an
  // error. On success the count includes that descriptor and is at least 1, so the subtraction
  // cannot wrap.
  if (ec) return std::nullopt;
  return count - 1;  // the listing's own
}

// Lowers the soft descriptor limit for the life of the object.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit lowered = saved_;
    // Just the soft limit changes. A process without privileges may raise it again up to the hard
    // limit, which the destructor relies on.
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(WalkerTest, AChainThousandsDeepIsWalkedWholeWithFewDescriptors) {
  // 3,000 levels of "d/": the deepest paths are about 6,000 bytes, longer than
  // any path the system takes.
  constexpr std::size_t depth = 3'000;
  scope_fixture::DeepChain chain(root_, depth, "d", "leaf.md");
  // Taken after the chain is built, so that peak measures the walk alone.
  const std::size_t before = open_descriptors().value_or(0);
  std::size_t peak = 0;
  bool exhausted = false;
  std::size_t directories = 0;
  std::vector<std::string> errors;
  std::optional<ds::WalkEntry> leaf;
  {
    // Declared before the walk, so the walk closes its descriptors first and the limit is lifted
    // after that. The block ends before the chain's destructor, which needs descriptors of its
    // own.
    const DescriptorLimit limit(before + 24);
    auto walk = ds::walker(root_);
    while (auto step = walk.next()) {
      const std::optional<std::size_t> now = open_descriptors();
      exhausted = exhausted || !now.has_value();
      // When the count is not available, before - before adds 0 to the peak, and `exhausted`
      // records the failure instead.
      peak = std::max(peak, now.value_or(before) - before);
      if (!*step) {
        errors.push_back(step->error());
        continue;
      }
      if ((*step)->type == ds::EntryType::directory) ++directories;
      if ((*step)->type == ds::EntryType::file) leaf = **step;
    }
  }
  RecordProperty("peak_descriptors", static_cast<int>(peak));
  EXPECT_FALSE(exhausted) << "the walk took every descriptor the limit allows";
  EXPECT_EQ(errors, Files{});
  EXPECT_EQ(directories, depth + 1);  // the root too
  ASSERT_TRUE(leaf.has_value());
  EXPECT_EQ(leaf->depth, depth + 1);
  // Each level adds "/d", 2 bytes, and "/leaf.md" adds 8: 6,008 bytes beyond the root for 3,000
  // levels.
  EXPECT_EQ(leaf->path.native().size(), root_.native().size() + 2 * depth + 8);
  EXPECT_LE(peak, 18u);
}

TEST_F(WalkerTest, ADeepTreeWithSideFoldersAtEveryLevelIsWalkedWhole) {
  // Past the open levels each level's listing is kept in memory; whichever of
  // "next" and "side" the system lists first, climbing back must open the
  // level again to enter the other one.
  Files expected;
  std::string level;
  for (int i = 0; i < 40; ++i) {
    expected.push_back(level + "side/s" + std::to_string(i) + ".md");
    expected.push_back(level + "f" + std::to_string(i) + ".md");
    // Extended after the two files are added, so files number i lie i "next" folders down: f0.md
    // at the root, next/f1.md below it.
    level += "next/";
  }
  scope_fixture::touch_all(root_, expected);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scope_fixture::walked_files(root_), expected);
}

TEST_F(WalkerTest, IgnoreFilesDeepInAChainStillApply) {
  scope_fixture::DeepChain chain(root_, 2'500, "d", "leaf.md");
  // The bottom's ignore file is written through a descriptor: its path is too
  // long to name.
  ASSERT_TRUE(chain.write_at_bottom(".gitignore", "leaf.md\n"));
  std::size_t files = 0;
  auto walk = ds::walker(root_);
  while (auto step = walk.next()) {
    // Without this check, a walk that broke off before the bottom would also count 0 files and
    // pass.
    ASSERT_TRUE(*step) << step->error();
    if ((*step)->type == ds::EntryType::file) ++files;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace

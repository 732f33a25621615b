/*
 * Checks how a repository's branch, commit and detached state are read, first from real
 * repositories and then from a scripted runner that changes its answers between runs. The fixture
 * makes an empty repository, `commit` adds to it, and the snapshot must follow. The scripted part
 * needs no git, since `read_git_snapshot_with` takes the function that answers the commands.
 */
#include "mode_files/monorepo_monitor/git.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace mm = mode_files::monorepo_monitor;
namespace fs = std::filesystem;

namespace {

// Runs git in `dir` with no user or system configuration; answers its output.
std::string git_in(const fs::path& dir, const std::string& args) {
  return test_support::command_output(
      "cd '" + dir.string() +
      "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=t "
      "-c user.email=t@example.com " +
      args + " 2>/dev/null");
}

// GoogleTest builds a new fixture for each test, so none sees the commits or branches of another.
class GitStateTest : public testing::Test {
 protected:
  GitStateTest() {
    fs::create_directories(repo_);
    // Naming the branch keeps git's own default out of the expected values.
    git_in(repo_, "init -q -b main");
  }
  std::string commit(const std::string& name) {
    test_support::write_file(repo_ / name, name);
    git_in(repo_, "add -A");
    git_in(repo_, "commit -q -m " + name);
    const std::string head = git_in(repo_, "rev-parse HEAD");
    // `rev-parse` ends its answer with a line feed; cutting it leaves the bare hash that the
    // snapshots are compared with.
    return head.substr(0, head.find('\n'));
  }

  test_support::TempDir dir_;
  // Initialised from `dir_`, so it must stay declared after it: members are initialised in the
  // order of declaration.
  fs::path repo_ = dir_.path() / "repo";
};

TEST_F(GitStateTest, GitIsAvailableHere) {
  EXPECT_TRUE(mm::git_available());
  EXPECT_TRUE(mm::probe_git("git"));
  EXPECT_FALSE(mm::probe_git("no-such-git-program"));
}

TEST_F(GitStateTest, AnEmptyRepositoryHasABranchButNoCommit) {
  const auto s = mm::read_git_snapshot(repo_);
  EXPECT_EQ(s.branch, "main");
  EXPECT_FALSE(s.commit);
  EXPECT_FALSE(s.detached);
}

TEST_F(GitStateTest, BranchCommitDetachedAndSwitched) {
  const std::string first = commit("a.md");
  EXPECT_EQ(first.size(), 40u);
  EXPECT_EQ(mm::read_git_snapshot(repo_),
            (mm::GitSnapshot{.branch = "main", .commit = first, .detached = false}));

  git_in(repo_, "switch -q -c feature");
  const std::string second = commit("b.md");
  EXPECT_EQ(mm::read_git_snapshot(repo_),
            (mm::GitSnapshot{.branch = "feature", .commit = second, .detached = false}));

  git_in(repo_, "checkout -q --detach " + first);
  EXPECT_EQ(mm::read_git_snapshot(repo_),
            (mm::GitSnapshot{.branch = std::nullopt, .commit = first, .detached = true}));
}

TEST_F(GitStateTest, AFolderOutsideAnyRepositoryHasNoState) {
  const fs::path plain = dir_.path() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(mm::read_git_snapshot(plain), mm::GitSnapshot{});
  EXPECT_FALSE(mm::git_output(plain, {"rev-parse", "--is-inside-work-tree"}));
  EXPECT_EQ(mm::git_output(repo_, {"rev-parse", "--is-inside-work-tree"}), "true");
}

// A checkout made while the snapshot is read: run i (from 0) sees states[i], and the
// runs after the last state see that one.
struct MovingHead {
  struct State {
    std::optional<std::string> branch, commit;
  };
  std::vector<State> states;
  std::size_t runs = 0;

  std::optional<std::string> operator()(const std::vector<std::string>& args) {
    // `runs` goes up on each call, also past the last state: with two states, run 4 reads index
    // min(4, 1) = 1. `states` needs at least one entry, since `size() - 1` wraps around on an
    // empty vector.
    const State& now = states[std::min(runs++, states.size() - 1)];
    return args.front() == "symbolic-ref" ? now.branch : now.commit;
  }
};

TEST(GitSnapshotRuns, ACheckoutBetweenTheRunsIsReadWhole) {
  const MovingHead::State main_old{"main", "old"}, feature_new{"feature", "new"};
  const MovingHead::State detached{std::nullopt, "old"}, unborn{"main", std::nullopt};
  struct Case {
    const char* what;
    std::vector<MovingHead::State> states;
    mm::GitSnapshot expected;
    std::size_t runs;
  };
  // A head that moves on at every run: commits c0, c1, ... on branches b0, b1, ...
  std::vector<MovingHead::State> moving;
  // Each run sees a state of its own, so the expected b5 and c6 show that the answer comes from
  // runs 5 and 6, the last of seven. The counts 3, 5 and 7 fit one first run and two more for each
  // round.
  for (int i = 0; i < 8; ++i) moving.push_back({"b" + std::to_string(i), "c" + std::to_string(i)});
  const std::vector<Case> cases{
      {"no checkout", {main_old}, {.branch = "main", .commit = "old"}, 3},
      {"before the branch is read", {main_old, feature_new}, {"feature", "new"}, 5},
      {"after the branch is read", {main_old, main_old, feature_new}, {"feature", "new"}, 5},
      {"to a detached commit", {main_old, detached}, {std::nullopt, "old", true}, 3},
      {"of a branch with no commit yet", {unborn}, {.branch = "main"}, 3},
      {"that never ends: the third round stands", moving, {"b5", "c6"}, 7},
  };
  for (const auto& c : cases) {
    MovingHead head{c.states};
    // `std::ref` keeps the count in this `head`; runs counted in a copy would be lost to the next
    // check.
    EXPECT_EQ(mm::read_git_snapshot_with(std::ref(head)), c.expected) << c.what;
    EXPECT_EQ(head.runs, c.runs) << c.what;
  }
}

TEST_F(GitStateTest, EmptyOutputReadsAsAbsent) {
  commit("a.md");
  EXPECT_FALSE(mm::git_output(repo_, {"status", "--porcelain"}));
  test_support::write_file(repo_ / "new.md", "n");
  EXPECT_EQ(mm::git_output(repo_, {"status", "--porcelain"}), "?? new.md");
}

}  // namespace

// Invalidations and their events: which modes are announced, which cached
// snapshots go, and the workspace copies removed with a mode's.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "mode_files/context_workspace/location.h"
#include "snapshot_fixture.h"

namespace {

using namespace snapshot_test;

class InvalidationTest : public SnapshotTest {
 protected:
  // Caches a snapshot of `mode` for `owner` built from `roots`.
  static void cache(const std::string& owner, const std::string& mode,
                    std::vector<fs::path> roots) {
    auto now = ss::snapshot_generation(owner, mode);
    ASSERT_TRUE(now.has_value());
    ASSERT_TRUE(
        ss::store_cached_snapshot(ss::cache_key(owner, mode, 100), *now,
                                  {.owner = owner,
                                   .mode_id = mode,
                                   .roots = std::move(roots),
                                   .snapshot = std::make_shared<const ss::SourceSnapshot>()})
            .has_value());
  }
  std::multiset<std::string> announced() const {
    auto all = events_.payloads("source-snapshot-invalidated");
    return {all.begin(), all.end()};
  }
};

TEST_F(InvalidationTest, AModeIsAnnouncedAloneWhileSignedInAndWithStarWhenNot) {
  const std::uint64_t before = ss::testing::global_generation();
  ss::invalidate_mode(app_, "m");
  EXPECT_EQ(announced(), (std::multiset<std::string>{R"({"modeId":"m"})"}));
  EXPECT_EQ(ss::testing::global_generation(), before);
  EXPECT_EQ(ss::snapshot_generation("alice", "m")->scoped, 1u);

  sign_in_as("");
  ss::invalidate_mode(app_, "m");
  EXPECT_EQ(announced(), (std::multiset<std::string>{R"({"modeId":"m"})", R"({"modeId":"m"})",
                                                     R"({"modeId":"*"})"}));
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
}

TEST_F(InvalidationTest, AModeDropsEveryOwnersSnapshotsAndTheWorkspaceCopies) {
  cache("alice", "m", {});
  cache("bob", "m", {});
  cache("alice", "other", {});
  const mode_files::context_workspace::Host host{
      .local_data_dir = app_.local_data_dir,
      .signed_in_uid = [] { return Result<std::string>("alice"); }};
  auto folder = mode_files::context_workspace::workspace_directory(host, "m");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  put(*folder / "sources.md", "old");
  put(*folder / "sources.compact.txt", "old");
  put(*folder / "participants.md", "kept");
  ss::invalidate_mode(app_, "m");
  EXPECT_EQ(ss::testing::cached_count(), 1u);
  EXPECT_EQ(ss::snapshot_generation("bob", "m")->scoped, 1u);
  EXPECT_FALSE(fs::exists(*folder / "sources.md"));
  EXPECT_FALSE(fs::exists(*folder / "sources.compact.txt"));
  EXPECT_TRUE(fs::exists(*folder / "participants.md"));
}

TEST_F(InvalidationTest, AFolderChangeNamesTheModesOfItsPathOrStar) {
  const fs::path real = make_folder("real");
  const fs::path other = make_folder("other");
  fs::create_directory_symlink(real, files_.path() / "via-link");
  // Stored under a path holding a link, it still matches its canonical path.
  connect("stored", "d1", files_.path() / "via-link", {"x.ts"});
  cache("alice", "cached", {fs::canonical(real)});
  cache("alice", "untouched", {fs::canonical(other) / "sub"});

  ss::invalidate_directory(app_, real);
  EXPECT_EQ(announced(),
            (std::multiset<std::string>{R"({"modeId":"cached"})", R"({"modeId":"stored"})"}));
  EXPECT_EQ(ss::testing::cached_count(), 1u);
  EXPECT_EQ(ss::snapshot_generation("alice", "stored")->scoped, 1u);

  const std::uint64_t before = ss::testing::global_generation();
  ss::invalidate_directory(app_, files_.path() / "nowhere");
  EXPECT_EQ(announced().count(R"({"modeId":"*"})"), 1u);
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
  EXPECT_EQ(ss::testing::cached_count(), 1u);
}

TEST_F(InvalidationTest, SameDirectoryRootComparesResolvedComponents) {
  const fs::path real = make_folder("root");
  fs::create_directory_symlink(real, files_.path() / "alias");
  const fs::path canonical = fs::canonical(real);
  EXPECT_TRUE(ss::same_directory_root((files_.path() / "alias").string(), canonical));
  EXPECT_TRUE(ss::same_directory_root(real.string() + "/", canonical));
  EXPECT_FALSE(ss::same_directory_root(real.string() + "x", canonical));
  EXPECT_FALSE(ss::same_directory_root((real / "sub").string(), canonical));
  // A stored path that no longer resolves is compared as it is.
  EXPECT_TRUE(ss::same_directory_root("/no/such/place", "/no/such/place"));
}

TEST_F(InvalidationTest, EventsSkipEmptyIdsAndFoldersThatAreGone) {
  const std::size_t mark = log_test::mark();
  ss::emit_invalidations(app_, {"", "a"});
  EXPECT_EQ(log_test::messages_since(mark, "[Snapshot]"),
            std::vector<std::string>{"[Snapshot] invalidated mode=a"});
  EXPECT_EQ(announced(), (std::multiset<std::string>{R"({"modeId":"a"})"}));
  connect("m", "d1", make_folder("f"), {"x.ts"});
  ss::emit_directory_sync_updated(app_, "d1");
  ss::emit_directory_sync_updated(app_, "deleted");
  EXPECT_EQ(events_.payloads("directory-sync-updated"),
            std::vector<std::string>{R"({"directoryId":"d1","modeId":"m"})"});
}

TEST_F(InvalidationTest, ClearingTheCacheNamesItsModesAndMovesTheGlobalGeneration) {
  cache("alice", "a", {});
  cache("bob", "b", {});
  const std::uint64_t before = ss::testing::global_generation();
  EXPECT_EQ(ss::clear_snapshot_cache(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(ss::testing::cached_count(), 0u);
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
}

}  // namespace

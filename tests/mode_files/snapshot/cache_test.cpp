// The snapshot cache, its generations and build locks, without any build.
#include "mode_files/snapshot/cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/async_mutex.h"
#include "log_capture.h"

namespace {

namespace ss = mode_files::source_snapshot;

class SnapshotCacheTest : public testing::Test {
 protected:
  void SetUp() override { ss::testing::reset(); }
  void TearDown() override { ss::testing::reset(); }

  static ss::CachedSnapshot entry(std::string owner, std::string mode,
                                  std::vector<std::filesystem::path> roots = {}) {
    auto snapshot =
        std::make_shared<const ss::SourceSnapshot>(ss::SourceSnapshot{.block = owner + "/" + mode});
    return {.owner = std::move(owner),
            .mode_id = std::move(mode),
            .roots = std::move(roots),
            .snapshot = std::move(snapshot)};
  }
  // Stores at the current generations.
  static Status store(const std::string& owner, const std::string& mode, std::uint64_t budget,
                      std::vector<std::filesystem::path> roots = {}) {
    auto now = ss::snapshot_generation(owner, mode);
    EXPECT_TRUE(now.has_value());
    return ss::store_cached_snapshot(ss::cache_key(owner, mode, budget), *now,
                                     entry(owner, mode, std::move(roots)));
  }
  static bool cached(const std::string& owner, const std::string& mode, std::uint64_t budget) {
    auto hit = ss::lookup_cached_snapshot(ss::cache_key(owner, mode, budget));
    return hit.has_value() && *hit != nullptr;
  }
};

TEST_F(SnapshotCacheTest, AHitIsTheStoredValueItself) {
  EXPECT_EQ(ss::cache_key("u1", "m", 1'000), "u1:m:1000");
  auto started = ss::snapshot_generation("u1", "m");
  ASSERT_TRUE(started.has_value());
  ss::CachedSnapshot e = entry("u1", "m");
  const ss::SourceSnapshot* stored = e.snapshot.get();
  ASSERT_TRUE(ss::store_cached_snapshot("u1:m:1000", *started, std::move(e)).has_value());
  auto hit = ss::lookup_cached_snapshot("u1:m:1000");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->get(), stored);
  auto miss = ss::lookup_cached_snapshot("u1:m:999");
  ASSERT_TRUE(miss.has_value());
  EXPECT_EQ(*miss, nullptr);
}

TEST_F(SnapshotCacheTest, AStoreReplacesTheOtherBudgetsOfItsUserAndMode) {
  ASSERT_TRUE(store("u1", "m", 1'000).has_value());
  ASSERT_TRUE(store("u2", "m", 1'000).has_value());
  ASSERT_TRUE(store("u1", "other", 1'000).has_value());
  ASSERT_TRUE(store("u1", "m", 2'000).has_value());
  EXPECT_FALSE(cached("u1", "m", 1'000));
  EXPECT_TRUE(cached("u1", "m", 2'000));
  EXPECT_TRUE(cached("u2", "m", 1'000));
  EXPECT_TRUE(cached("u1", "other", 1'000));
}

TEST_F(SnapshotCacheTest, TheThirtyThirdStoreLeavesOnlyItself) {
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(store("u", "m" + std::to_string(i), 10).has_value());
  EXPECT_EQ(ss::testing::cached_count(), 32u);
  ASSERT_TRUE(store("u", "m32", 10).has_value());
  EXPECT_EQ(ss::testing::cached_count(), 1u);
  EXPECT_TRUE(cached("u", "m32", 10));
  // Even a store that replaces a cached key empties a full cache.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(store("u", "n" + std::to_string(i), 10).has_value());
  ASSERT_TRUE(store("u", "m32", 10).has_value());
  EXPECT_EQ(ss::testing::cached_count(), 1u);
}

TEST_F(SnapshotCacheTest, AStoreAfterAnyGenerationMovedIsRefused) {
  struct Case {
    const char* name;
    void (*change)();
  };
  const Case cases[] = {
      {"own scope",
       [] {
         ss::bump_scoped_generations({{"u", "m"}});
       }},
      {"global", [] { ss::invalidate_global_generation(); }},
      {"mode removal", [] { (void)ss::remove_mode_entries("m", {}); }},
  };
  for (const Case& c : cases) {
    auto started = ss::snapshot_generation("u", "m");
    ASSERT_TRUE(started.has_value());
    c.change();
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(ss::store_cached_snapshot("u:m:1", *started, entry("u", "m")),
              std::unexpected(std::string(ss::kSourceChanged)))
        << c.name;
    EXPECT_FALSE(cached("u", "m", 1)) << c.name;
    EXPECT_EQ(
        log_test::messages_since(mark, "[Snapshot]"),
        std::vector<std::string>{"[Snapshot] discarded mode=m: source changed while it was built"})
        << c.name;
  }
  // Another scope moving leaves the build's own generations alone.
  auto started = ss::snapshot_generation("u", "m");
  ss::bump_scoped_generations({{"u", "other"}, {"v", "m"}});
  EXPECT_TRUE(ss::store_cached_snapshot("u:m:1", *started, entry("u", "m")).has_value());
}

TEST_F(SnapshotCacheTest, PastTwoHundredFiftySixScopesTheMapStartsOverOnce) {
  const std::uint64_t before = ss::testing::global_generation();
  for (int i = 0; i < 256; ++i) {
    EXPECT_FALSE(ss::bump_scoped_generations({{"u", "m" + std::to_string(i)}})) << i;
  }
  EXPECT_EQ(ss::testing::scope_count(), 256u);
  EXPECT_EQ(ss::testing::global_generation(), before);
  // The 257th scope empties the map and moves the global generation once.
  EXPECT_TRUE(ss::bump_scoped_generations({{"u", "m256"}}));
  EXPECT_EQ(ss::testing::scope_count(), 1u);
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
  auto fresh = ss::snapshot_generation("u", "m256");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->scoped, 1u);
  auto dropped = ss::snapshot_generation("u", "m0");
  EXPECT_EQ(dropped->scoped, 0u);
}

TEST_F(SnapshotCacheTest, AnEmptyScopeSetMovesTheGlobalGeneration) {
  const std::uint64_t before = ss::testing::global_generation();
  ss::bump_scoped_generations({{"u", "m"}});
  EXPECT_TRUE(ss::bump_scoped_generations({}));
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
  EXPECT_EQ(ss::testing::scope_count(), 0u);
}

TEST_F(SnapshotCacheTest, ABrokenCacheLockRefusesReadsAndStoresAndInvalidatesEverything) {
  ASSERT_TRUE(store("u", "m", 1).has_value());
  ss::testing::break_cache_lock();
  EXPECT_EQ(ss::lookup_cached_snapshot("u:m:1"),
            std::unexpected(std::string(ss::kCacheUnavailable)));
  auto now = ss::snapshot_generation("u", "m");
  EXPECT_EQ(ss::store_cached_snapshot("u:m:2", *now, entry("u", "m")),
            std::unexpected(std::string(ss::kCacheUnavailable)));
  const std::uint64_t before = ss::testing::global_generation();
  EXPECT_EQ(ss::remove_mode_entries("m", {}).mode_ids, (std::set<std::string>{"*", "m"}));
  EXPECT_EQ(ss::remove_root_entries("/r", {}, {}).mode_ids, (std::set<std::string>{"*"}));
  EXPECT_TRUE(ss::clear_cache_entries().empty());
  EXPECT_EQ(ss::testing::global_generation(), before + 3);
}

TEST_F(SnapshotCacheTest, AFailureWhileHoldingTheCacheLockBreaksIt) {
  ASSERT_TRUE(store("u", "m", 1).has_value());
  ss::testing::fail_inside_cache_lock();
  EXPECT_EQ(ss::lookup_cached_snapshot("u:m:1"),
            std::unexpected(std::string(ss::kCacheUnavailable)));
}

TEST_F(SnapshotCacheTest, ABrokenGenerationLockRefusesBuildsAndFallsBackToGlobal) {
  ss::testing::break_generation_lock();
  EXPECT_EQ(ss::snapshot_generation("u", "m"),
            std::unexpected(std::string(ss::kGenerationUnavailable)));
  const std::uint64_t before = ss::testing::global_generation();
  EXPECT_TRUE(ss::bump_scoped_generations({{"u", "m"}}));
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
  EXPECT_EQ(ss::remove_mode_entries("m", {{"u", "m"}}).mode_ids, (std::set<std::string>{"*", "m"}));
}

TEST_F(SnapshotCacheTest, RemovalsTakeTheirEntriesAndNameTheirModes) {
  ASSERT_TRUE(store("u", "m", 1, {"/work/a"}).has_value());
  ASSERT_TRUE(store("v", "m", 1, {"/work/b"}).has_value());
  ASSERT_TRUE(store("u", "n", 1, {"/work/b", "/work/a/inner"}).has_value());

  // A root matches whole components only.
  EXPECT_EQ(ss::remove_root_entries("/work/a/in", {}, {}).mode_ids, (std::set<std::string>{"*"}));
  EXPECT_EQ(ss::testing::cached_count(), 3u);
  auto started_n = ss::snapshot_generation("u", "n");
  EXPECT_EQ(ss::remove_root_entries("/work/b", {}, {}).mode_ids, (std::set<std::string>{"m", "n"}));
  EXPECT_TRUE(cached("u", "m", 1));
  EXPECT_FALSE(cached("v", "m", 1));
  EXPECT_FALSE(cached("u", "n", 1));
  EXPECT_GT(ss::snapshot_generation("u", "n")->scoped, started_n->scoped);

  EXPECT_EQ(ss::remove_mode_entries("m", {}).mode_ids, (std::set<std::string>{"m"}));
  EXPECT_EQ(ss::testing::cached_count(), 0u);

  ASSERT_TRUE(store("u", "x", 1).has_value());
  ASSERT_TRUE(store("u", "y", 1).has_value());
  const std::uint64_t before = ss::testing::global_generation();
  EXPECT_EQ(ss::clear_cache_entries(), (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(ss::testing::cached_count(), 0u);
  EXPECT_EQ(ss::testing::global_generation(), before + 1);
}

TEST_F(SnapshotCacheTest, BuildLocksAreSharedPerKeyAndDroppedWhenUnused) {
  auto a = ss::snapshot_build_lock("k1");
  auto b = ss::snapshot_build_lock("k1");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, ss::snapshot_build_lock("k2"));
  // k2's lock was held only by the call above: the next request drops it.
  (void)ss::snapshot_build_lock("k3");
  EXPECT_EQ(ss::testing::build_lock_count(), 2u);  // k1 (held here) and k3 (just made)
  a.reset();
  b.reset();
  (void)ss::snapshot_build_lock("k4");
  EXPECT_EQ(ss::testing::build_lock_count(), 1u);
}

}  // namespace

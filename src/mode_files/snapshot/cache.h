// The process-wide cache of built source snapshots, keyed "{owner}:{mode}:{budget}"
// (at most 32 entries), with the counters that let a build notice that its
// sources changed while it ran: one global generation and one per (user, mode)
// scope (at most 256 scopes; past that the map is emptied and the global
// generation moves). A build reads both before it starts and its store is
// refused when either moved. One asynchronous build lock per key keeps builds of
// one key from running side by side.
//
// Locks: the cache mutex is always taken before the scope mutex, and both are
// held for map work only. Each carries a broken mark, set when an operation
// fails while holding it and never cleared; lookups and stores then fail with
// kCacheUnavailable, generation reads with kGenerationUnavailable, and the
// invalidations fall back to moving the global generation.
//
// Threads: any; nothing here blocks beyond the short map work.
#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mode_files/snapshot/record.h"

namespace core::async {
class Mutex;
}  // namespace core::async

namespace mode_files::source_snapshot {

inline constexpr const char* kCacheUnavailable = "source snapshot cache is unavailable";
inline constexpr const char* kGenerationUnavailable = "source snapshot generation is unavailable";
inline constexpr const char* kSourceChanged = "source changed while snapshot was prepared";
inline constexpr std::size_t kCacheCapacity = 32;
inline constexpr std::size_t kScopeCapacity = 256;

struct CachedSnapshot {
  std::string owner;
  std::string mode_id;
  std::vector<std::filesystem::path> roots;  // canonical folder roots read by the build
  SharedSnapshot snapshot;
};

struct SnapshotScope {
  std::string owner;
  std::string mode_id;
  auto operator<=>(const SnapshotScope&) const = default;
};

struct Generations {
  std::uint64_t global = 0;
  std::uint64_t scoped = 0;
  bool operator==(const Generations&) const = default;
};

std::string cache_key(std::string_view owner, std::string_view mode_id,
                      std::uint64_t effective_budget);

// The cached snapshot (no copy), or null on a miss.
Result<SharedSnapshot> lookup_cached_snapshot(std::string_view key);

// Stores `entry` unless a generation moved since `started` (kSourceChanged, and
// the line "[Snapshot] discarded mode={}: ..."). Below the capacity the entries
// of the same owner and mode (any budget) make way; at the capacity the whole
// cache does.
Status store_cached_snapshot(const std::string& key, Generations started, CachedSnapshot entry);

// The global generation and the scope's own (0 when it has none).
Result<Generations> snapshot_generation(std::string_view owner, std::string_view mode_id);

// The key's build lock; locks nobody else holds are dropped first.
std::shared_ptr<core::async::Mutex> snapshot_build_lock(const std::string& key);

// Moves each scope's generation on; true when the global generation moved
// instead (an empty set, a broken scope mutex, or more than 256 scopes).
bool bump_scoped_generations(const std::set<SnapshotScope>& scopes);

// Moves the global generation on and forgets every scope.
void invalidate_global_generation();

// What an invalidation took out of the cache: the modes to announce ("*" when
// the global generation moved).
struct Removal {
  std::set<std::string> mode_ids;
};

// Drops every entry of the mode (any owner, any budget) and moves the scopes
// (those given plus each dropped entry's).
Removal remove_mode_entries(const std::string& mode_id, std::set<SnapshotScope> scopes);
// Drops every entry with `canonical_root` among its roots and moves the scopes
// (those given plus each dropped entry's); the dropped entries' modes join
// `mode_ids`, and "*" does when the global generation moved or no mode is left.
Removal remove_root_entries(const std::filesystem::path& canonical_root,
                            std::set<std::string> mode_ids, std::set<SnapshotScope> scopes);
// Empties the cache and moves the global generation; the modes it held.
std::set<std::string> clear_cache_entries();

// Whether two paths are equal component by component.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

namespace testing {
// Sets the broken mark as a failure inside the locked region would.
void break_cache_lock();
void break_generation_lock();
// Fails inside the cache's locked region, as an operation that throws would.
void fail_inside_cache_lock();
// Empties everything and clears the marks (between tests).
void reset();
std::size_t cached_count();
std::size_t scope_count();
std::size_t build_lock_count();
std::uint64_t global_generation();
}  // namespace testing

}  // namespace mode_files::source_snapshot

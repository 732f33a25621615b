/*
 * Keeps finished snapshots in one process-wide map and refuses to store one whose sources changed
 * during its build. A builder reads snapshot_generation before it starts and hands the pair to
 * store_cached_snapshot, which compares it with the current pair. Removals erase entries and raise
 * generations under the cache mutex, so a build in progress is turned away as well. Where both are
 * held, the cache mutex is taken before the scope mutex; the reverse order could deadlock. Lookup
 * compares no generations and relies on stale entries having been erased.
 */
#include "mode_files/snapshot/cache.h"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/async_mutex.h"
#include "logging/logging.h"

namespace mode_files::source_snapshot {
namespace {

namespace fs = std::filesystem;

// A mutex with the mark of a holder that failed while holding it.
struct MarkedMutex {
  std::mutex mutex;
  // Once set, it stays set until testing::reset; the other functions then report an error or fall
  // back to a global bump.
  bool broken = false;  // guarded by mutex
};

// Runs `fn` under the mutex; a failure escaping it marks the mutex broken.
template <class F>
auto under(MarkedMutex& m, F&& fn) {
  // Only an exception marks the mutex. An error returned by `fn` is an ordinary result and leaves
  // it usable.
  std::lock_guard lock(m.mutex);
  try {
    return fn();
  } catch (...) {
    m.broken = true;
    throw;
  }
}

struct State {
  MarkedMutex cache;
  std::map<std::string, CachedSnapshot, std::less<>> entries;  // guarded by cache.mutex

  // Atomic because invalidate_global_generation raises it before taking the scope mutex.
  std::atomic<std::uint64_t> global{0};
  MarkedMutex scopes;
  std::map<SnapshotScope, std::uint64_t> scoped;  // guarded by scopes.mutex

  std::mutex locks_mutex;
  std::map<std::string, std::shared_ptr<core::async::Mutex>> build_locks;  // guarded
};

State& state() {
  // Never deleted, so no static destructor can take it away from a thread still running at exit.
  static auto* const instance = new State();  // used until exit
  return *instance;
}

// The scope mutex's part of a bump; the caller may hold the cache mutex.
bool bump_scopes(State& s, const std::set<SnapshotScope>& scopes) {
  // Returns whether the global generation was raised, which callers pass on as the mode id "*". No
  // named scope means the change can't be narrowed down, so everything is invalidated.
  if (scopes.empty()) {
    invalidate_global_generation();
    return true;
  }
  std::unique_lock lock(s.scopes.mutex);
  if (s.scopes.broken) {
    // invalidate_global_generation locks this same mutex, which isn't recursive, so it must be
    // released first.
    lock.unlock();
    invalidate_global_generation();
    return true;
  }
  try {
    bool global_bump = false;
    // More than the capacity once these join: start over from an empty map.
    if (s.scoped.size() + scopes.size() > kScopeCapacity) {
      // The global number has to rise along with the clearing. A build started at {global 4,
      // scoped 1} would otherwise match again once its scope is counted from 0 back to 1; now it
      // meets {5, 1}.
      s.global.fetch_add(1);
      s.scoped.clear();
      global_bump = true;
    }
    for (const SnapshotScope& scope : scopes) {
      std::uint64_t& generation = s.scoped[scope];
      // Stays at the maximum instead of wrapping to 0, the value that stands for a scope never
      // bumped.
      if (generation != std::numeric_limits<std::uint64_t>::max()) ++generation;
    }
    return global_bump;
  } catch (...) {
    s.scopes.broken = true;
    throw;
  }
}

}  // namespace

std::string cache_key(std::string_view owner, std::string_view mode_id,
                      std::uint64_t effective_budget) {
  return fmt::format("{}:{}:{}", owner, mode_id, effective_budget);
}

// Compares part by part without asking the file system: "/a/b" equals "/a//b" but not "/a/bc".
bool same_components(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<SharedSnapshot> lookup_cached_snapshot(std::string_view key) {
  State& s = state();
  return under(s.cache, [&]() -> Result<SharedSnapshot> {
    if (s.cache.broken) return error(kCacheUnavailable);
    auto found = s.entries.find(key);
    // A miss is a success holding an empty pointer, so callers can tell it from a broken cache.
    if (found == s.entries.end()) return SharedSnapshot{};
    return found->second.snapshot;
  });
}

Status store_cached_snapshot(const std::string& key, Generations started, CachedSnapshot entry) {
  State& s = state();
  return under(s.cache, [&]() -> Status {
    if (s.cache.broken) return error(kCacheUnavailable);
    // Checking and inserting under one hold of the cache mutex leaves a removal two places: before
    // the check, where its bump is seen, or after the insert, where it can erase the entry.
    BV_ASSIGN_OR_RETURN(const Generations now, snapshot_generation(entry.owner, entry.mode_id));
    if (now != started) {
      logging::write("[Snapshot] discarded mode={}: source changed while it was built",
                     entry.mode_id);
      return error(kSourceChanged);
    }
    // Below capacity, the same owner's entries for this mode go first, whatever their budget, so
    // one remains per owner and mode. At capacity the whole map is emptied, with no order of
    // eviction to keep.
    if (s.entries.size() < kCacheCapacity) {
      std::erase_if(s.entries, [&](const auto& item) {
        return item.second.owner == entry.owner && item.second.mode_id == entry.mode_id;
      });
    } else {
      s.entries.clear();
    }
    s.entries.insert_or_assign(key, std::move(entry));
    return {};
  });
}

Result<Generations> snapshot_generation(std::string_view owner, std::string_view mode_id) {
  State& s = state();
  std::lock_guard lock(s.scopes.mutex);
  if (s.scopes.broken) return error(kGenerationUnavailable);
  // The global number is read under the scope mutex so that it pairs with the map as it stands; a
  // scope without an entry counts as 0.
  Generations out{.global = s.global.load(), .scoped = 0};
  auto found = s.scoped.find(SnapshotScope{std::string(owner), std::string(mode_id)});
  if (found != s.scoped.end()) out.scoped = found->second;
  return out;
}

std::shared_ptr<core::async::Mutex> snapshot_build_lock(const std::string& key) {
  State& s = state();
  std::lock_guard lock(s.locks_mutex);
  // A count of 1 means that only the map holds the lock. New copies are handed out only under
  // locks_mutex, so none can appear during the sweep. Callers must keep the returned pointer for
  // as long as they use the lock, or the next caller may get a different one for the same key.
  std::erase_if(s.build_locks, [](const auto& item) { return item.second.use_count() == 1; });
  std::shared_ptr<core::async::Mutex>& slot = s.build_locks[key];
  if (!slot) slot = std::make_shared<core::async::Mutex>();
  return slot;
}

bool bump_scoped_generations(const std::set<SnapshotScope>& scopes) {
  return bump_scopes(state(), scopes);
}

void invalidate_global_generation() {
  State& s = state();
  // Raised before the map is cleared, so no reader can pair the old global number with an emptied
  // map.
  s.global.fetch_add(1);
  std::lock_guard lock(s.scopes.mutex);
  if (!s.scopes.broken) s.scoped.clear();
}

Removal remove_mode_entries(const std::string& mode_id, std::set<SnapshotScope> scopes) {
  State& s = state();
  Removal out;
  out.mode_ids.insert(mode_id);
  const bool global_bump = under(s.cache, [&] {
    if (s.cache.broken) {
      invalidate_global_generation();
      return true;
    }
    // The predicate also gathers the owner of each erased entry, so their running builds are
    // invalidated together with the caller's scopes.
    std::erase_if(s.entries, [&](const auto& item) {
      if (item.second.mode_id != mode_id) return false;
      scopes.insert(SnapshotScope{item.second.owner, mode_id});
      return true;
    });
    return bump_scopes(s, scopes);
  });
  if (global_bump) out.mode_ids.insert("*");
  return out;
}

Removal remove_root_entries(const fs::path& canonical_root, std::set<std::string> mode_ids,
                            std::set<SnapshotScope> scopes) {
  State& s = state();
  Removal out;
  const bool global_bump = under(s.cache, [&] {
    if (s.cache.broken) {
      // The entries can't be relied on to name the owners affected, so all builds are invalidated.
      invalidate_global_generation();
      return true;
    }
    std::erase_if(s.entries, [&](const auto& item) {
      const CachedSnapshot& entry = item.second;
      bool hit = false;
      for (const fs::path& root : entry.roots) hit = hit || same_components(root, canonical_root);
      if (!hit) return false;
      mode_ids.insert(entry.mode_id);
      scopes.insert(SnapshotScope{entry.owner, entry.mode_id});
      return true;
    });
    return bump_scopes(s, scopes);
  });
  // "*" is also added when no mode could be named, so the result is never empty.
  if (global_bump || mode_ids.empty()) mode_ids.insert("*");
  out.mode_ids = std::move(mode_ids);
  return out;
}

std::set<std::string> clear_cache_entries() {
  State& s = state();
  return under(s.cache, [&] {
    std::set<std::string> modes;
    if (!s.cache.broken) {
      for (const auto& [key, entry] : s.entries) modes.insert(entry.mode_id);
      s.entries.clear();
    }
    // Runs even when the cache is broken, so builds under way are turned away although no entry
    // was removed.
    invalidate_global_generation();
    return modes;
  });
}

namespace testing {

void break_cache_lock() {
  State& s = state();
  std::lock_guard lock(s.cache.mutex);
  s.cache.broken = true;
}

void break_generation_lock() {
  State& s = state();
  std::lock_guard lock(s.scopes.mutex);
  s.scopes.broken = true;
}

// Breaks the cache through under() itself, testing the path a real exception takes, where
// break_cache_lock merely sets the flag.
void fail_inside_cache_lock() {
  try {
    under(state().cache, []() -> bool { throw std::runtime_error("injected failure"); });
  } catch (const std::runtime_error&) {
  }
}

// Takes the three mutexes one after another and never together. The global generation keeps its
// value, so tests should compare differences, not absolute numbers.
void reset() {
  State& s = state();
  {
    std::lock_guard lock(s.cache.mutex);
    s.entries.clear();
    s.cache.broken = false;
  }
  {
    std::lock_guard lock(s.scopes.mutex);
    s.scoped.clear();
    s.scopes.broken = false;
  }
  std::lock_guard lock(s.locks_mutex);
  s.build_locks.clear();
}

std::size_t cached_count() {
  State& s = state();
  std::lock_guard lock(s.cache.mutex);
  return s.entries.size();
}

std::size_t scope_count() {
  State& s = state();
  std::lock_guard lock(s.scopes.mutex);
  return s.scoped.size();
}

std::size_t build_lock_count() {
  State& s = state();
  std::lock_guard lock(s.locks_mutex);
  return s.build_locks.size();
}

std::uint64_t global_generation() { return state().global.load(); }

}  // namespace testing

}  // namespace mode_files::source_snapshot

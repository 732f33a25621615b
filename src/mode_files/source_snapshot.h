// A mode's source snapshot: the screened, packed text of its connected folders
// within a character budget, served from a process-wide cache or built on
// demand, and thrown away when its sources change.
//
//   initialize(app, packer_dir)        once, from the setup hook
//   load_cached(mode, budget)          the cached snapshot, or a new build
//   warm_/load_mode_source_snapshot    the interface's commands {modeId, charBudget}
//   invalidate_mode / invalidate_directory / clear_snapshot_cache
//
// Every invalidation is announced with "source-snapshot-invalidated" {"modeId"}
// ("*": every mode); a change of a folder's recorded exclusions with
// "directory-sync-updated" {"directoryId", "modeId"}, only while the folder row
// exists. Loads are refused with "source snapshot budget is too small" (a budget
// of 1,024 or less), "application is not initialized", "source snapshot owner
// changed" (the signed-in user changed during the load) and "source changed
// while snapshot was prepared" (an invalidation overlapped the build; nothing is
// cached and the next load builds again).
//
// Threads: any. The invalidations and emit_directory_sync_updated read the
// store and the file system (blocking); load_cached never blocks its runtime
// thread: it waits for the key's build lock asynchronously and builds on the
// blocking pool.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"
#include "mode_files/context_workspace/prepare.h"
#include "mode_files/snapshot/build.h"
#include "mode_files/snapshot/record.h"

namespace mode_files::source_snapshot {

inline constexpr const char* kBudgetTooSmall = "source snapshot budget is too small";
inline constexpr const char* kNotInitialized = "application is not initialized";
inline constexpr const char* kOwnerChanged = "source snapshot owner changed";

// Stores the application handle and the packer's runtime folder (node and
// runner.mjs); the first call wins.
void initialize(const app_handle::AppHandle& app, std::filesystem::path packer_runtime_dir);

// What loads need of the rest of the application; each member defaults to the
// application's own (the signed-in user as the user database sees it, the
// retrieval store's check,
// no folder indexing, the packer run in the runtime folder).
struct Services {
  std::function<Result<std::string>()> signed_in_uid;
  std::function<Status()> ensure_store;
  IsIndexing is_indexing;
  Render render;
};
// Replaces the services; members left empty take their defaults.
void set_services(Services services);

// Fails unless the store is open for the signed-in user and that user is `owner`.
Status ensure_snapshot_owner(std::string_view owner);

boost::asio::awaitable<Result<SharedSnapshot>> load_cached(std::string mode_id,
                                                           std::uint64_t char_budget);

// load_cached for a caller that may block (a blocking-pool worker, never a
// runtime thread): the build runs on the calling thread; only the wait for the
// key's build lock runs on the process runtime.
Result<SharedSnapshot> load_cached_blocking(std::string mode_id, std::uint64_t char_budget);

// The mode's snapshot texts within the workspace budget (24,000,000), for
// composing its context workspace; blocking, as load_cached_blocking.
Result<context_workspace::SnapshotTexts> workspace_texts(std::string_view mode_id);

// The commands; both answer the cached snapshot or build, cache and answer it.
boost::asio::awaitable<Result<SharedSnapshot>> warm_mode_source_snapshot(std::string mode_id,
                                                                         std::uint64_t char_budget);
boost::asio::awaitable<Result<SharedSnapshot>> load_mode_source_snapshot(std::string mode_id,
                                                                         std::uint64_t char_budget);

// Drops the mode's snapshots (every user, every budget), removes the signed-in
// user's workspace copies of them and announces the mode ("*" too when the
// global generation moved).
void invalidate_mode(const app_handle::AppHandle& app, std::string_view mode_id);
// Drops the snapshots built from the folder at `path` and announces their modes
// and those of the connected folders stored under that path ("*" when none).
void invalidate_directory(const app_handle::AppHandle& app, const std::filesystem::path& path);
// "source-snapshot-invalidated" for each non-empty id ("*": every mode).
void emit_invalidations(const app_handle::AppHandle& app, const std::set<std::string>& mode_ids);
void emit_directory_sync_updated(const app_handle::AppHandle& app, std::string_view directory_id);
// Whether a folder's stored path names the canonical path (the stored one is
// resolved first when it can be).
bool same_directory_root(std::string_view stored_path, const std::filesystem::path& canonical);
// Empties the cache and moves the global generation; returns the modes it held
// (the retrieval reset announces them with "*").
std::set<std::string> clear_snapshot_cache();

}  // namespace mode_files::source_snapshot

/*
 * Serves source snapshots from the cache and builds those it lacks. Both load paths find the
 * owner, derive a key from the effective budget, look in the cache, then take the key's build lock
 * and run the same locked build and store. The owner is compared with the signed-in user before a
 * snapshot is handed out, on hits and fresh builds alike. Invalidations drop entries and move
 * generations, so that a build already running is refused at the store, and then announce the
 * modes to the app. A build needs `initialize` to have run.
 */
#include "mode_files/source_snapshot.h"

#include <memory>
#include <mutex>
#include <utility>

#include "core/async_mutex.h"
#include "core/blocking_pool.h"
#include "core/json.h"
#include "core/runtime.h"
#include "db/user_db/host.h"
#include "logging/logging.h"
#include "mode_files/context_workspace/documents.h"
#include "mode_files/directory_indexer.h"
#include "mode_files/snapshot/cache.h"
#include "mode_files/storage/directory_rows.h"
#include "rag/lifecycle.h"

namespace mode_files::source_snapshot {
namespace {

namespace fs = std::filesystem;
using app_handle::AppHandle;

struct Setup {
  std::mutex mutex;
  std::optional<AppHandle> app;              // guarded by mutex; APP_HANDLE
  fs::path runtime_dir;                      // guarded by mutex
  std::shared_ptr<const Services> services;  // guarded by mutex
};

// Never freed, so a thread still running at shutdown cannot meet a destroyed mutex.
Setup& setup() {
  static auto* const instance = new Setup();  // used until exit
  return *instance;
}

// Returns a copy, so the handle is used without holding the mutex.
std::optional<AppHandle> stored_app() {
  Setup& s = setup();
  std::lock_guard lock(s.mutex);
  return s.app;
}

// Only creates the callables and runs none of them. This matters because `services()` calls it
// with the setup mutex held, and the render callable locks that same non-recursive mutex when it
// runs.
Services default_services() {
  return Services{
      .signed_in_uid =
          [] { return db::user_db::host::signed_in_uid(*db::user_db::host::process_host()); },
      .ensure_store = [] { return rag::commands::ensure_rag_for_current_user(); },
      .is_indexing = directory_indexer::is_indexing,
      .render =
          [](const std::vector<repomix_snapshot::SourceEntry>& all,
             const std::vector<repomix_snapshot::SourceEntry>& packed, std::uint64_t budget) {
            // Copied under the lock, so the render itself runs without it. Reading it at each
            // render also picks up a directory that `initialize` set after these services were
            // created.
            fs::path runtime_dir;
            {
              Setup& s = setup();
              std::lock_guard lock(s.mutex);
              runtime_dir = s.runtime_dir;
            }
            return repomix_snapshot::render_snapshot_sources(all, packed, budget,
                                                             {.runtime_dir = runtime_dir});
          },
  };
}

// Callers share ownership, so a set replaced by `set_services` stays alive until its last user
// lets go.
std::shared_ptr<const Services> services() {
  Setup& s = setup();
  std::lock_guard lock(s.mutex);
  if (!s.services) s.services = std::make_shared<const Services>(default_services());
  return s.services;
}

// A failed send is logged and dropped, so work already done is not reported as failed.
void send(const AppHandle& app, std::string_view event, std::string payload) {
  if (Status sent = app.send(event, std::move(payload)); !sent.has_value()) {
    logging::write("[Snapshot] emit {} failed: {}", event, sent.error());
  }
}

// A path that cannot be resolved, such as a deleted folder's, is kept as given so that it can
// still be compared.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  return ec ? path : out;
}

// The load's owner: the signed-in user, once the store is open for them.
Result<std::string> load_owner() {
  const std::shared_ptr<const Services> sv = services();
  BV_TRY(sv->ensure_store());
  return sv->signed_in_uid();
}

// Passes a cached snapshot on once its owner is still the signed-in user.
Result<SharedSnapshot> serve_hit(const std::string& owner, SharedSnapshot hit) {
  // The user may have changed since the key was made from `owner`; the hit is then withheld with
  // kOwnerChanged.
  BV_TRY(ensure_snapshot_owner(owner));
  return hit;
}

// The build itself; a failure escaping it is reported as the task's.
Result<BuiltSnapshot> guarded_build(const AppHandle& app, const std::string& mode_id,
                                    std::uint64_t effective) {
  const std::shared_ptr<const Services> sv = services();
  // The callback holds `app` by reference, so the context must not outlive this call.
  const BuildContext context{.render = sv->render,
                             .is_indexing = sv->is_indexing,
                             .directory_sync_updated = [&app](std::string_view directory_id) {
                               emit_directory_sync_updated(app, directory_id);
                             }};
  try {
    return make_snapshot(context, mode_id, effective);
  } catch (const std::exception& e) {
    return error(std::string("source snapshot task panicked: ") + e.what());
  } catch (...) {
    return error("source snapshot task panicked: unknown exception");
  }
}

// The build of one key while its build lock is held, and the store, which
// compares the generations read before the build. Blocking.
Result<SharedSnapshot> build_locked(const std::string& owner, const std::string& mode_id,
                                    std::uint64_t effective, const std::string& key) {
  // Looks again under the lock: a caller that waited may find the snapshot stored by the previous
  // holder and need not build.
  BV_ASSIGN_OR_RETURN(SharedSnapshot hit, lookup_cached_snapshot(key));
  if (hit) return serve_hit(owner, std::move(hit));
  // Must come before any source is read, or a change made during the build would go unnoticed. If
  // the scope starts at 2 and an invalidation moves it to 3, the store answers kSourceChanged.
  BV_ASSIGN_OR_RETURN(const Generations started, snapshot_generation(owner, mode_id));
  const std::optional<AppHandle> app = stored_app();
  if (!app.has_value()) return error(kNotInitialized);
  logging::write("[Snapshot] build mode={} generation={}/{}", mode_id, started.global,
                 started.scoped);
  BV_ASSIGN_OR_RETURN(BuiltSnapshot built, guarded_build(*app, mode_id, effective));
  // Stops a build that outlived its user's session before it is stored.
  BV_TRY(ensure_snapshot_owner(owner));
  auto snapshot = std::make_shared<const SourceSnapshot>(std::move(built.snapshot));
  // A refused store fails the whole load, so text known to be out of date is not returned either.
  BV_TRY(store_cached_snapshot(
      key, started,
      {.owner = owner, .mode_id = mode_id, .roots = std::move(built.roots), .snapshot = snapshot}));
  // The user may also change during the store. The entry then stays under its own owner's key but
  // is not returned.
  BV_TRY(ensure_snapshot_owner(owner));
  return snapshot;
}

// Waits for the key's build lock on the runtime.
boost::asio::awaitable<core::async::Mutex::Guard> acquire(
    std::shared_ptr<core::async::Mutex> lock) {
  co_return co_await lock->lock();
}

}  // namespace

// The first call wins; a later one changes neither the handle nor the directory.
void initialize(const AppHandle& app, fs::path packer_runtime_dir) {
  Setup& s = setup();
  std::lock_guard lock(s.mutex);
  if (s.app.has_value()) return;
  s.app = app;
  s.runtime_dir = std::move(packer_runtime_dir);
}

// Empty members are filled with the defaults, so a caller may replace just one and users of the
// set need no checks for empty callables.
void set_services(Services next) {
  const Services fallback = default_services();
  if (!next.signed_in_uid) next.signed_in_uid = fallback.signed_in_uid;
  if (!next.ensure_store) next.ensure_store = fallback.ensure_store;
  if (!next.is_indexing) next.is_indexing = fallback.is_indexing;
  if (!next.render) next.render = fallback.render;
  Setup& s = setup();
  std::lock_guard lock(s.mutex);
  s.services = std::make_shared<const Services>(std::move(next));
}

// Succeeds only when the store opens, a uid is read and it equals `owner`; an error from the first
// two is passed on as it is.
Status ensure_snapshot_owner(std::string_view owner) {
  const std::shared_ptr<const Services> sv = services();
  BV_TRY(sv->ensure_store());
  BV_ASSIGN_OR_RETURN(const std::string uid, sv->signed_in_uid());
  if (uid != owner) return error(kOwnerChanged);
  return {};
}

boost::asio::awaitable<Result<SharedSnapshot>> load_cached(std::string mode_id,
                                                           std::uint64_t char_budget) {
  Result<std::string> owner = co_await core::async::run_blocking(load_owner);
  if (!owner.has_value()) co_return error(std::move(owner).error());
  // The key uses the effective budget, so requests that come down to the same value share one
  // entry and one build lock.
  const std::optional<std::uint64_t> effective = effective_budget(char_budget);
  if (!effective.has_value()) co_return error(kBudgetTooSmall);
  const std::string key = cache_key(*owner, mode_id, *effective);

  Result<SharedSnapshot> hit = lookup_cached_snapshot(key);
  if (!hit.has_value()) co_return error(std::move(hit).error());
  if (*hit) {
    // The owner check may have to open the store, so even a hit goes to the blocking pool.
    auto serve = [owner = *owner, snapshot = std::move(*hit)] {
      return serve_hit(owner, snapshot);
    };
    co_return co_await core::async::run_blocking(std::move(serve));
  }
  // The pointer must be held through the build: `snapshot_build_lock` drops locks nobody else
  // holds, and a second mutex for the key would let two builds run side by side.
  const std::shared_ptr<core::async::Mutex> lock = snapshot_build_lock(key);
  // Lives in the coroutine frame, so the lock covers both build and store and is released on every
  // return.
  core::async::Mutex::Guard guard = co_await lock->lock();
  auto build = [owner = *owner, mode_id = std::move(mode_id), effective = *effective, key] {
    return build_locked(owner, mode_id, effective, key);
  };
  co_return co_await core::async::run_blocking(std::move(build), "source snapshot task panicked: ");
}

// Must not be called on a runtime thread: `wait()` would block it while the lock's coroutine needs
// the runtime to proceed.
Result<SharedSnapshot> load_cached_blocking(std::string mode_id, std::uint64_t char_budget) {
  BV_ASSIGN_OR_RETURN(const std::string owner, load_owner());
  const std::optional<std::uint64_t> effective = effective_budget(char_budget);
  if (!effective.has_value()) return error(kBudgetTooSmall);
  const std::string key = cache_key(owner, mode_id, *effective);
  BV_ASSIGN_OR_RETURN(SharedSnapshot hit, lookup_cached_snapshot(key));
  if (hit) return serve_hit(owner, std::move(hit));
  // Only the wait for the lock runs on the runtime; the build runs here, so a
  // caller on the blocking pool never waits for another job of that pool.
  const std::shared_ptr<core::async::Mutex> lock = snapshot_build_lock(key);
  BV_ASSIGN_OR_RETURN(core::async::Mutex::Guard guard,
                      core::async::runtime().spawn(acquire(lock)).wait());
  return build_locked(owner, mode_id, *effective, key);
}

// Copies both texts, because the loaded snapshot is shared and immutable.
Result<context_workspace::SnapshotTexts> workspace_texts(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(
      const SharedSnapshot loaded,
      load_cached_blocking(std::string(mode_id), context_workspace::kWorkspaceCharBudget));
  return context_workspace::SnapshotTexts{.block = loaded->block,
                                          .compact_block = loaded->compact_block};
}

// Takes the same path as a load. Its use is the entry left in the cache, which a later load with
// the same owner, mode and effective budget can find.
boost::asio::awaitable<Result<SharedSnapshot>> warm_mode_source_snapshot(
    std::string mode_id, std::uint64_t char_budget) {
  co_return co_await load_cached(std::move(mode_id), char_budget);
}

boost::asio::awaitable<Result<SharedSnapshot>> load_mode_source_snapshot(
    std::string mode_id, std::uint64_t char_budget) {
  co_return co_await load_cached(std::move(mode_id), char_budget);
}

void invalidate_mode(const AppHandle& app, std::string_view mode_id) {
  const std::shared_ptr<const Services> sv = services();
  std::set<SnapshotScope> scopes;
  // Without a uid the set stays empty. The scopes of dropped entries still move, and if there are
  // none the global generation moves instead.
  if (Result<std::string> uid = sv->signed_in_uid(); uid.has_value()) {
    scopes.insert(SnapshotScope{*uid, std::string(mode_id)});
  }
  const Removal removal = remove_mode_entries(std::string(mode_id), std::move(scopes));
  const context_workspace::Host host{.local_data_dir = app.local_data_dir,
                                     .signed_in_uid = sv->signed_in_uid};
  // A failed cleanup is only logged, since the cache entries are already gone and the announcement
  // must still go out.
  if (Status removed = context_workspace::remove_sources(host, mode_id); !removed.has_value()) {
    logging::write("[ModeContext] workspace cleanup failed: {}", removed.error());
  }
  emit_invalidations(app, removal.mode_ids);
}

void invalidate_directory(const AppHandle& app, const fs::path& path) {
  const fs::path canonical = canonical_or_same(path);
  std::set<std::string> mode_ids;
  // If the listing fails, the modes come only from cached entries that hold this root; when there
  // are none, "*" is announced.
  if (Result<std::vector<storage::ModeDirectory>> folders = storage::list_all_mode_directories();
      folders.has_value()) {
    for (const storage::ModeDirectory& folder : *folders) {
      if (same_directory_root(folder.dir_path, canonical)) mode_ids.insert(folder.mode_id);
    }
  }
  std::set<SnapshotScope> scopes;
  if (Result<std::string> uid = services()->signed_in_uid(); uid.has_value()) {
    for (const std::string& mode : mode_ids) scopes.insert(SnapshotScope{*uid, mode});
  }
  const Removal removal = remove_root_entries(canonical, std::move(mode_ids), std::move(scopes));
  emit_invalidations(app, removal.mode_ids);
}

void emit_invalidations(const AppHandle& app, const std::set<std::string>& mode_ids) {
  for (const std::string& id : mode_ids) {
    // An empty id names no mode and is passed over, while "*" is sent like any other id, as
    // {"modeId":"*"}.
    if (id.empty()) continue;
    logging::write("[Snapshot] invalidated mode={}", id);
    core::json::Writer writer;
    writer.begin_object();
    writer.key("modeId");
    writer.string(id);
    writer.end_object();
    send(app, "source-snapshot-invalidated", writer.take());
  }
}

void emit_directory_sync_updated(const AppHandle& app, std::string_view directory_id) {
  Result<std::optional<storage::ModeDirectory>> folder = storage::get_directory(directory_id);
  // A folder that is gone or cannot be read sends no event, as there is no mode id to put in it.
  if (!folder.has_value() || !folder->has_value()) return;
  core::json::Writer writer;
  writer.begin_object();
  writer.key("directoryId");
  writer.string(directory_id);
  writer.key("modeId");
  writer.string((*folder)->mode_id);
  writer.end_object();
  send(app, "directory-sync-updated", writer.take());
}

// Resolves only the stored side, so `canonical` must be resolved by the caller. A stored path that
// goes through a link still matches its target.
bool same_directory_root(std::string_view stored_path, const fs::path& canonical) {
  return same_components(canonical_or_same(fs::path(stored_path)), canonical);
}

// Sends no event itself; the returned modes can be passed to `emit_invalidations`.
std::set<std::string> clear_snapshot_cache() { return clear_cache_entries(); }

}  // namespace mode_files::source_snapshot

/*
 * Holds one process-wide set of replaceable functions behind a mutex. install completes a set from
 * the defaults and then swaps it in whole; current copies it out, so callers run the functions
 * without the lock. The default walk adapts the folder walker's entries to WalkItem, one per call.
 */
#include "mode_files/folder_links.h"

#include <mutex>
#include <utility>

#include "mode_files/context_workspace.h"
#include "mode_files/directory_indexer.h"
#include "mode_files/directory_scope/walker.h"
#include "mode_files/directory_watcher/watcher.h"
#include "mode_files/monorepo_monitor/directory_kind.h"
#include "mode_files/source_snapshot.h"

namespace mode_files::folder_links {
namespace {

struct Slot {
  std::mutex mutex;
  Links links = defaults();  // guarded by mutex
};

Slot& slot() {
  // Never deleted, so code still running at process exit can use it.
  static auto* const instance = new Slot();
  return *instance;
}

namespace fs = std::filesystem;

// The connected-folder walker seen as WalkItems.
class FolderWalk final : public Walk {
 public:
  explicit FolderWalk(const fs::path& root) : walk_(directory_scope::walker(root)) {}
  std::optional<WalkItem> next() override {
    std::optional<Result<directory_scope::WalkEntry>> step = walk_.next();
    if (!step.has_value()) return std::nullopt;
    // An unreadable entry becomes an item with only its error set; an empty result is kept for the
    // end of the walk.
    if (!step->has_value()) return WalkItem{.path = {}, .type = {}, .error = step->error()};
    return WalkItem{.path = (*step)->path, .type = type_of((*step)->type), .error = {}};
  }

 private:
  static fs::file_type type_of(directory_scope::EntryType type) {
    switch (type) {
      case directory_scope::EntryType::file:
        return fs::file_type::regular;
      case directory_scope::EntryType::directory:
        return fs::file_type::directory;
      case directory_scope::EntryType::symlink:
        return fs::file_type::symlink;
      // Listed by name and without a default label, so a compiler can warn when a new entry type
      // is not handled.
      case directory_scope::EntryType::other:
        break;
    }
    return fs::file_type::unknown;
  }
  directory_scope::Walk walk_;
};

template <class F>
void fill(F& member, const F& fallback) {
  // An empty std::function tests false; left empty, it would throw when called.
  if (!member) member = fallback;
}

}  // namespace

Links defaults() {
  return Links{
      .walk = [](const fs::path& root) -> std::unique_ptr<Walk> {
        return std::make_unique<FolderWalk>(root);
      },
      .index_directory = directory_indexer::index_directory,
      .cancel_indexing = directory_indexer::cancel_indexing,
      .stop_watcher =
          [](std::string_view directory_id) {
            // A string_view does not convert to std::string by itself, hence the explicit copy.
            directory_watcher::stop_watcher(std::string(directory_id));
          },
      .invalidate_mode = source_snapshot::invalidate_mode,
      .forget_mode = context_workspace::forget_mode,
      .emit_directory_sync_updated = source_snapshot::emit_directory_sync_updated,
      .directory_kind = monorepo_monitor::directory_kind,
  };
}

void install(Links links) {
  const Links fallback = defaults();
  // Each member needs its own line here; a new one without it could stay empty after an install.
  fill(links.walk, fallback.walk);
  fill(links.index_directory, fallback.index_directory);
  fill(links.cancel_indexing, fallback.cancel_indexing);
  fill(links.stop_watcher, fallback.stop_watcher);
  fill(links.invalidate_mode, fallback.invalidate_mode);
  fill(links.forget_mode, fallback.forget_mode);
  fill(links.emit_directory_sync_updated, fallback.emit_directory_sync_updated);
  fill(links.directory_kind, fallback.directory_kind);
  Slot& s = slot();
  // Taken only for the swap, after the set is complete, so no reader sees a half-filled one.
  std::lock_guard lock(s.mutex);
  s.links = std::move(links);
}

Links current() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // The copy is made before the lock is released, so a link may itself call install or current
  // without a deadlock.
  return s.links;
}

}  // namespace mode_files::folder_links

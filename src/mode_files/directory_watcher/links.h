// What the folder watcher needs from the rest of the connected-folder code and
// the application, gathered in one value so the watcher runs against fakes: the
// folder rows (mode-file storage on the shared per-user connection), the git
// checkout state, the snapshot invalidation and the sync event, the MIME table,
// the clock and fresh ids. Start-up installs the real functions with set_links;
// until then every storage call fails with the storage's "not initialized" text,
// invalidations and events do nothing, and git is the real one
// (mode_files/monorepo_monitor/git.h).
//
// Threads: set_links and links() may be called from any thread; a watcher takes
// one snapshot of the links when it starts, so a later registration reaches only
// watchers started after it. The functions are called from watcher threads and
// must be safe there.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "mode_files/monorepo_monitor/git_snapshot.h"

namespace mode_files::directory_watcher {

// One file of a connected folder as stored in its `directory_files` row.
struct FolderFile {
  std::string id;  // also the id of the file's `mode_files` row
  std::string directory_id;
  std::string mode_id;
  std::string relative_path;
  std::string filename;
  std::string extension;
  std::int64_t size_bytes = 0;
  std::int64_t modified_at_ms = 0;
  std::string content_hash;  // lower-case hex BLAKE3, may be empty

  bool operator==(const FolderFile&) const = default;
};

// The `mode_files` row the watcher writes for a folder file.
struct ModeFileRow {
  std::string id;
  std::string mode_id;
  std::string filename;
  std::string mime;
  std::int64_t size_bytes = 0;
  std::string local_path;
  std::int64_t char_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;

  bool operator==(const ModeFileRow&) const = default;
};

// A folder's stored checkout state (its `repository_monitor_state` row).
struct StoredGitState {
  std::string directory_id;
  std::optional<std::string> branch;
  std::optional<std::string> commit_hash;
  bool detached = false;
  std::int64_t last_successful_update_ms = 0;

  bool operator==(const StoredGitState&) const = default;
};

// A connected folder: its id and its path as stored.
struct ConnectedFolder {
  std::string id;
  std::string dir_path;
};

using OptionalText = std::optional<std::string>;

struct Links {
  // Storage (each a short statement or transaction on the shared connection).
  std::function<Result<std::vector<FolderFile>>(const std::string& directory_id)>
      list_directory_files;
  // The folder row's mode id; nothing when no row has the id.
  std::function<Result<std::optional<std::string>>(const std::string& directory_id)> directory_mode;
  // Every connected folder, oldest first.
  std::function<Result<std::vector<ConnectedFolder>>()> list_all_mode_directories;
  std::function<Status(const std::string& directory_id, const std::string& status,
                       const OptionalText& message)>
      update_directory_status;
  std::function<Status(const std::vector<FolderFile>& files)> insert_directory_files;
  std::function<Status(const ModeFileRow& row)> insert_mode_file;
  std::function<Status(const std::string& file_id, const std::string& status,
                       std::int64_t char_count, const OptionalText& message)>
      update_file_status;
  std::function<Status(const std::string& file_id, std::int64_t size_bytes,
                       std::int64_t modified_at_ms, const std::string& content_hash)>
      update_directory_file_manifest;
  std::function<Status(const std::string& file_id, const std::string& directory_id)>
      delete_directory_file_row;
  std::function<Status(const std::string& directory_id, std::int64_t count)>
      update_directory_file_count;
  std::function<Status(const std::string& directory_id, std::int64_t unix_ms)>
      set_directory_last_synced;
  std::function<Result<std::optional<StoredGitState>>(const std::string& directory_id)>
      get_repository_monitor_state;
  std::function<Status(const StoredGitState& state)> upsert_repository_monitor_state;
  // Records the folder's "walk" exclusions; its failures are its own to log.
  std::function<void(const std::string& directory_id, std::uint64_t invalid_names,
                     std::uint64_t unreadable)>
      record_walk_exclusions;
  std::function<std::string(std::string_view extension)> mime_for_ext;

  // Snapshots and events.
  std::function<void(const std::filesystem::path& root)> invalidate_directory;
  std::function<void(const std::string& directory_id)> emit_directory_sync_updated;

  // git (absent values when git is unavailable or the folder is no checkout).
  std::function<bool()> git_available;
  std::function<OptionalText(const std::filesystem::path& folder,
                             const std::vector<std::string>& args)>
      git_output;
  std::function<monorepo_monitor::GitSnapshot(const std::filesystem::path& folder)>
      read_git_snapshot;

  // Time (Unix milliseconds for rows, monotonic time for the loop) and ids.
  const core::clock::Clock* clock = &core::clock::system_clock();
  std::function<std::string()> new_uuid;
};

// The links with their defaults (see above).
Links default_links();

// Installs `links` for watchers started from now on; empty functions keep their
// defaults.
void set_links(Links links);

// The links now installed.
std::shared_ptr<const Links> links();

// A random version-4 UUID, lower-case hyphenated.
std::string random_uuid();

}  // namespace mode_files::directory_watcher

// How the folder watcher brings the stored rows of single files in step with the
// disk: a changed (or new) file is re-fingerprinted and its `directory_files` and
// `mode_files` rows rewritten; a removed path deletes the rows of every known file
// at or below it. Also the two bookkeeping writes of a folder: the sync time with
// its "directory-sync-updated" event, and the checkout state. Blocking (file
// system, fingerprints, storage): called on the folder's watcher thread, which
// owns the known-files map.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "core/result.h"
#include "mode_files/directory_watcher/links.h"

namespace mode_files::directory_watcher {

// The folder's files by path: root joined with the row's relative path for rows
// loaded from storage, the canonical path for files the watcher added.
using KnownFiles = std::map<std::filesystem::path, FolderFile>;

// A folder accepts at most this many files through the watcher.
inline constexpr std::size_t kMaxKnownFiles = 100'000;

// Brings one existing file's rows up to date, adding the file when it is new.
// Texts: "path not under dir_root", "non-UTF-8 path", "stat {path}: {error}",
// "hash {path}: {error}", "directory not found", or a storage text. The
// extension is stored lower-cased, so its MIME type is found whatever its case.
Status handle_file_changed(const Links& links, const std::string& directory_id,
                           const std::filesystem::path& root, const std::filesystem::path& path,
                           KnownFiles& known);

// Deletes the rows of every known file at or below `path` (or below its parent
// with links resolved); stops at the first storage failure.
Status handle_path_removed(const Links& links, const std::string& directory_id,
                           const std::filesystem::path& path, KnownFiles& known);

// Stores the sync time and, when stored, announces it; a failure is logged.
void record_synced(const Links& links, const std::string& directory_id);

// Stores the folder's checkout state with the time now; a failure is logged.
void persist_git_snapshot(const Links& links, const std::string& directory_id,
                          const monorepo_monitor::GitSnapshot& snapshot);

// Now in Unix milliseconds, 0 before the epoch.
std::int64_t now_unix_ms(const Links& links);

}  // namespace mode_files::directory_watcher

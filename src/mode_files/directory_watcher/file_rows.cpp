/*
 * Keeps three things in step for each file: the disk, the stored rows and the in-memory map. A
 * change is resolved to its canonical path, checked, fingerprinted, written to storage and only
 * then copied into the map entry. A removal works from the map, since the disk can no longer tell
 * what lay below the path. The file handlers return the first failure to the caller, while the two
 * folder bookkeeping writers log theirs and return normally.
 */
#include "mode_files/directory_watcher/file_rows.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/debug_text.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/directory_scope/path_parts.h"
#include "mode_files/directory_scope/supported_ext.h"
#include "mode_files/directory_watcher/temp_names.h"
#include "mode_files/monorepo_monitor/fingerprint.h"

namespace mode_files::directory_watcher {
namespace {

using core::text::ascii_lower;

namespace ds = mode_files::directory_scope;

std::string quoted(const std::filesystem::path& path) {
  return core::debug_text::quoted(path.native());
}

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The path with links and relative parts resolved, or nothing.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the text itself, so this function owns it and frees it
  // after copying. It fails for a path that does not exist.
  char* out = ::realpath(path.c_str(), nullptr);
  if (out == nullptr) return std::nullopt;
  std::filesystem::path result(out);
  ::free(out);
  return result;
}

}  // namespace

std::int64_t now_unix_ms(const Links& links) {
  return std::max<std::int64_t>(0, links.clock->unix_millis());
}

Status handle_file_changed(const Links& links, const std::string& directory_id,
                           const std::filesystem::path& root, const std::filesystem::path& path,
                           KnownFiles& known) {
  logging::write("[Watcher] file changed event: {}", quoted(path));
  // If the path cannot be resolved it is used as given, and the stat below decides whether there
  // is a file to handle.
  const std::filesystem::path canonical = resolved(path).value_or(path);
  struct stat info {};
  // A vanished path or anything but a regular file counts as success with nothing done; deleting
  // rows is left to handle_path_removed().
  if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};

  std::string extension;
  if (const auto ext = ds::extension_of(canonical); ext && core::utf8::is_valid(*ext)) {
    extension = ascii_lower(*ext);
  }
  // The relative path is taken from the resolved path, so a link inside the root that leads
  // outside it ends in the error below. The root must therefore be given with its own links
  // resolved.
  const auto relative = ds::relative_text(root, canonical);
  if (!relative) return error("path not under dir_root");
  if (!core::utf8::is_valid(*relative)) return error("non-UTF-8 path");

  auto entry = known.find(canonical);
  // The limit holds back new files only: with 100,000 entries a known file is still refreshed, and
  // a new one is logged and left out without an error.
  if (entry == known.end() && known.size() >= kMaxKnownFiles) {
    logging::write("[Watcher] new file left out: folder already has {} files", known.size());
    return {};
  }
  // The file may have vanished or grown since the first stat, so it is read again. Size and time
  // are taken before hashing: a write during the hash then leaves an older time in the row, which
  // a later comparison with the disk can notice.
  if (::stat(canonical.c_str(), &info) != 0) {
    // errno is saved first because building the message may overwrite it.
    const int code = errno;
    return error(fmt::format("stat {}: {}", quoted(canonical), os_error_text(code)));
  }
  const auto size = static_cast<std::int64_t>(info.st_size);
  const std::int64_t mtime = modified_at_ms(info);
  const auto hash = monorepo_monitor::fingerprint_file(canonical);
  if (!hash) return error(fmt::format("hash {}: {}", quoted(canonical), hash.error()));
  std::string file_name = "file";
  if (const std::string name = canonical.filename().native();
      !name.empty() && core::utf8::is_valid(name)) {
    file_name = name;
  }

  if (entry == known.end()) {
    // Only a new file needs the mode id looked up; a known one carries it in its map entry.
    BV_ASSIGN_OR_RETURN(const auto mode_id, links.directory_mode(directory_id));
    if (!mode_id) return error("directory not found");
    FolderFile file{.id = links.new_uuid(),
                    .directory_id = directory_id,
                    .mode_id = *mode_id,
                    .relative_path = *relative,
                    .filename = file_name,
                    .extension = extension,
                    .size_bytes = size,
                    .modified_at_ms = mtime,
                    .content_hash = *hash};
    // The row is inserted before the map entry is made, so after a failed insert the file is still
    // unknown and its next event tries the insert again.
    BV_TRY(links.insert_directory_files({file}));
    // From here on a new file takes the same path as a known one, through `entry`.
    entry = known.emplace(canonical, std::move(file)).first;
  }
  FolderFile& file = entry->second;
  // The relative path was checked above, but the root itself may hold bytes that are not UTF-8;
  // the stored path is then left empty.
  const std::string local_path =
      core::utf8::is_valid(canonical.native()) ? canonical.native() : std::string();
  BV_TRY(links.insert_mode_file(ModeFileRow{.id = file.id,
                                            .mode_id = file.mode_id,
                                            .filename = file_name,
                                            .mime = links.mime_for_ext(extension),
                                            .size_bytes = size,
                                            .local_path = local_path,
                                            .char_count = 0,
                                            .status = "parsing",
                                            .error_message = std::nullopt,
                                            .created_at = now_unix_ms(links)}));
  // The row was written as "parsing" just above and becomes "ready" here, so a failure between the
  // two leaves it at "parsing".
  BV_TRY(links.update_file_status(file.id, "ready", size, std::nullopt));
  BV_TRY(links.update_directory_file_manifest(file.id, size, mtime, *hash));
  // The map entry is refreshed after all the writes have succeeded; on an earlier return it keeps
  // its former size, time and hash.
  file.size_bytes = size;
  file.modified_at_ms = mtime;
  file.content_hash = *hash;
  logging::write("[Watcher] rehashed {} ({} bytes)", core::debug_text::quoted(*relative), size);
  return {};
}

Status handle_path_removed(const Links& links, const std::string& directory_id,
                           const std::filesystem::path& path, KnownFiles& known) {
  logging::write("[Watcher] path removed event: {}", quoted(path));
  // Keys may be spelled through the root as given or in canonical form, so both spellings are
  // tried. A removed path cannot be resolved itself, but its parent often can: with /link leading
  // to /real, /link/a.txt also gives /real/a.txt.
  std::vector<std::filesystem::path> candidates{path};
  if (path.has_parent_path() && path.has_filename()) {
    if (auto parent = resolved(path.parent_path())) {
      candidates.push_back(*parent / path.filename());
    }
  }
  // Matches are collected first because taking entries out of the map during the loop would
  // invalidate its iterator.
  std::vector<std::filesystem::path> keys;
  for (const auto& [key, file] : known) {
    for (const auto& candidate : candidates) {
      if (ds::path_starts_with(key, candidate)) {
        keys.push_back(key);
        // A key that matches both candidates must be listed once: a second extract() of it would
        // return an empty node, which has no mapped value to read.
        break;
      }
    }
  }
  for (const auto& key : keys) {
    // The extracted node owns the entry, which keeps `file` valid for the delete and the log line
    // although the map no longer holds it.
    const auto node = known.extract(key);
    const FolderFile& file = node.mapped();
    BV_TRY(links.delete_directory_file_row(file.id, directory_id));
    logging::write("[Watcher] removed {} from index", core::debug_text::quoted(file.relative_path));
  }
  return {};
}

void record_synced(const Links& links, const std::string& directory_id) {
  if (const auto stored = links.set_directory_last_synced(directory_id, now_unix_ms(links));
      !stored) {
    logging::write("[DirectoryMonitor] record last sync failed: {}", stored.error());
    return;
  }
  links.emit_directory_sync_updated(directory_id);
}

void persist_git_snapshot(const Links& links, const std::string& directory_id,
                          const monorepo_monitor::GitSnapshot& snapshot) {
  const auto stored = links.upsert_repository_monitor_state(
      StoredGitState{.directory_id = directory_id,
                     .branch = snapshot.branch,
                     .commit_hash = snapshot.commit,
                     .detached = snapshot.detached,
                     .last_successful_update_ms = now_unix_ms(links)});
  if (!stored) logging::write("[DirectoryMonitor] persist Git snapshot failed: {}", stored.error());
}

}  // namespace mode_files::directory_watcher

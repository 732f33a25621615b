/*
 * Turns a chosen folder into stored rows and takes it back out again. A connect checks and
 * canonicalises the path, answers early when the store already has that path for the mode, and
 * otherwise sorts one walk's entries into rows to keep and counters of what was left out. The
 * folder row, the file rows and the exclusion counts are stored before the indexer is called.
 * Failing to store the folder or its files fails the connect; later bookkeeping failures are only
 * logged. A disconnect stops background work first and deletes rows second. The two coroutines
 * move owned arguments into a pool job and await it.
 */
#include "mode_files/commands/folders.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/directory_scope/supported_ext.h"
#include "mode_files/folder_links.h"
#include "mode_files/storage/directory_rows.h"
#include "platform/desktop/desktop.h"

namespace mode_files::commands {
namespace fs = std::filesystem;
namespace {

// Joins the extensions in array order, giving "pdf, txt, md, ..." for the refusal of a folder with
// nothing to keep. The separator goes in only once `out` has text, so none leads the list.
std::string supported_list() {
  std::string out;
  for (const std::string_view ext : connected_folder_extensions) {
    if (!out.empty()) out += ", ";
    out += ext;
  }
  return out;
}

// Combines both parts of the timestamp, with the nanoseconds cut down to whole milliseconds: 12 s
// and 345,678,901 ns give 12,345. Times before 1970 come out negative and are clamped to 0.
std::int64_t mtime_ms(const struct stat& st) {
  const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return ms < 0 ? 0 : ms;
}

// What one walk found. `kept` never grows past directory_file_cap. Entries that are not regular
// files, or whose name yields no extension, appear in no counter, so the counters and `kept`
// together need not add up to everything in the folder.
struct WalkOutcome {
  std::vector<storage::DirectoryFile> kept;
  std::uint64_t unsupported = 0;
  std::uint64_t over_cap = 0;
  std::uint64_t invalid_names = 0;
  std::uint64_t unreadable = 0;
};

// Runs each entry through a chain of tests and stops at the first that rejects it, so an entry
// raises at most one counter. `root` must be in the same form as the paths the walk yields,
// because the relative path is computed from the text alone.
WalkOutcome walk_folder(const fs::path& root, std::string_view mode_id) {
  WalkOutcome out;
  std::unique_ptr<folder_links::Walk> walk = folder_links::current().walk(root);
  while (std::optional<folder_links::WalkItem> item = walk->next()) {
    // An entry that failed is logged and counted, and the walk goes on; one unreadable subfolder
    // does not fail the connect.
    if (item->error.has_value()) {
      logging::write("[ModeFiles] connect walk skipped an entry: {}", *item->error);
      ++out.unreadable;
      continue;
    }
    if (item->type != fs::file_type::regular) continue;
    const std::optional<std::string> ext = extension_of(item->path);
    if (!ext.has_value()) continue;
    // The extension arrives already lower-cased, so "REPORT.PDF" is tested as "pdf".
    if (!directory_scope::is_supported_extension(*ext)) {
      ++out.unsupported;
      continue;
    }
    // Tested after the type, so `over_cap` counts supported files only: with 100,250 of them,
    // 100,000 are kept and 250 counted. The walk continues past the cap to get that full count,
    // but spares those files the name check and the stat.
    if (out.kept.size() >= directory_file_cap) {
      ++out.over_cap;
      continue;
    }
    // Purely textual: root "/a/b" and item "/a/b/src/x.ts" give "src/x.ts", with forward slashes.
    // A result that is empty, begins with ".." or is not valid UTF-8 is counted as an invalid name
    // instead of being stored.
    const fs::path relative = item->path.lexically_relative(root);
    const std::string relative_text = relative.generic_string();
    if (relative.empty() || relative_text.starts_with("..") ||
        !core::utf8::is_valid(relative_text)) {
      ++out.invalid_names;
      continue;
    }
    // Size and time come from a fresh stat, so a file that vanished since the walk listed it ends
    // up in `unreadable`.
    struct stat st {};
    if (::stat(item->path.c_str(), &st) != 0) {
      ++out.unreadable;
      continue;
    }
    // `directory_id` stays empty here because the folder has no id yet; connect_directory_blocking
    // fills it in before the rows are stored.
    out.kept.push_back({.id = new_id(),
                        .directory_id = {},
                        .mode_id = std::string(mode_id),
                        .relative_path = relative_text,
                        .filename = item->path.filename().string(),
                        .extension = *ext,
                        .size_bytes = static_cast<std::int64_t>(st.st_size),
                        .modified_at_ms = mtime_ms(st),
                        .content_hash = {}});
  }
  return out;
}

}  // namespace

// Only the root and the home folder itself match; a folder below home, such as "/home/u/project",
// passes. When the home folder is unknown or cannot be canonicalised, the root test alone decides.
bool is_too_broad(const fs::path& path, const core::env::Env& env) {
  if (path == path.root_path()) return true;
  const std::optional<fs::path> home = core::paths::home_dir(env);
  if (!home.has_value()) return false;
  std::error_code ec;
  const fs::path canonical_home = fs::canonical(*home, ec);
  if (ec) return false;
  return path.lexically_normal() == canonical_home.lexically_normal();
}

// Returns nothing: a store failure is logged and the caller carries on. Both counts may be 0, in
// which case the empty list is still passed on, so that counts left by an earlier walk are
// cleared.
void record_walk_exclusions(const app_handle::AppHandle& app, std::string_view directory_id,
                            std::uint64_t invalid_names, std::uint64_t unreadable) {
  std::vector<storage::ExcludedFiles> entries;
  if (invalid_names > 0) entries.push_back({"invalid_file_name", invalid_names, std::nullopt});
  if (unreadable > 0) entries.push_back({"unreadable_or_unparseable", unreadable, std::nullopt});
  if (invalid_names > 0 || unreadable > 0) {
    logging::write("[ModeFiles] walk skipped dir={} invalid_names={} unreadable={}", directory_id,
                   invalid_names, unreadable);
  }
  Result<bool> changed = storage::set_directory_excluded(directory_id, "walk", entries);
  if (!changed.has_value()) {
    logging::write("[ModeFiles] record skipped files failed: {}", changed.error());
    return;
  }
  // Announced only when the stored stage really changed, so repeated walks with the same result
  // send no event.
  if (*changed) folder_links::current().emit_directory_sync_updated(app, directory_id);
}

// Runs the whole connect on the calling thread. The refusals come first and write nothing, so up
// to the first insert a failed connect leaves no rows behind.
Result<ModeDirectoryDto> connect_directory_blocking(const app_handle::AppHandle& app,
                                                    std::string_view mode_id,
                                                    std::string_view dir_path,
                                                    const core::env::Env& env) {
  if (core::utf8::is_blank(mode_id)) return error("mode_id is required");
  const fs::path given(dir_path);
  std::error_code ec;
  const fs::file_status status = fs::status(given, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    return error(fmt::format("directory does not exist: {}", dir_path));
  }
  if (status.type() != fs::file_type::directory) {
    return error(fmt::format("path is not a directory: {}", dir_path));
  }
  // The canonical path is what gets stored and looked up, so a folder reached through a symbolic
  // link and through its real path counts as the same folder.
  const fs::path canonical = fs::canonical(given, ec);
  if (ec) {
    return error(fmt::format("canonicalize {}: {}", core::debug_text::quoted(std::string(dir_path)),
                             ec.message()));
  }
  const std::string canonical_text = canonical.string();
  // Checked on the resolved path, since following links can produce different text from what the
  // caller passed.
  if (!core::utf8::is_valid(canonical_text)) return error("directory path is not valid UTF-8");
  if (is_too_broad(canonical, env)) return error(std::string(too_broad_text));

  // Looked up before the walk, so connecting a known folder again costs no walk, adds no rows and
  // starts no indexing here. The lookup includes the mode: the same folder can be connected to
  // another mode separately.
  if (Result<std::optional<storage::ModeDirectory>> found =
          storage::find_directory_by_path(canonical_text, mode_id);
      found.has_value() && found->has_value()) {
    std::vector<storage::DirectoryFile> files =
        storage::list_directory_files((*found)->id).value_or(std::vector<storage::DirectoryFile>{});
    logging::write("[ModeFiles] directory already connected: {} (mode={})", canonical_text,
                   mode_id);
    return ModeDirectoryDto::from(std::move(**found), files);
  }

  WalkOutcome walked = walk_folder(canonical, mode_id);
  if (walked.kept.empty()) {
    return error(fmt::format("No supported files found in the directory. Supported formats: {}",
                             supported_list()));
  }
  // `file_count` is the number of kept files, without those over the cap or otherwise skipped.
  storage::ModeDirectory folder{.id = new_id(),
                                .mode_id = std::string(mode_id),
                                .dir_path = canonical_text,
                                .file_count = static_cast<std::int64_t>(walked.kept.size()),
                                .status = "connected",
                                .error_message = std::nullopt,
                                .created_at = now_unix_ms()};
  // The rows were built before the folder had an id; each must carry it before the insert, as
  // files are listed by folder id.
  for (storage::DirectoryFile& f : walked.kept) f.directory_id = folder.id;
  BV_TRY(storage::insert_mode_directory(folder));
  if (Status inserted = storage::insert_directory_files(walked.kept); !inserted.has_value()) {
    // A folder row without its files would answer the next connect as already
    // connected, with nothing in it and nothing indexed: take it back.
    if (auto removed = storage::delete_directory_rows(folder.id); !removed.has_value()) {
      logging::write("[ModeFiles] remove half-connected directory {} failed: {}", folder.id,
                     removed.error());
    }
    return std::unexpected(std::move(inserted).error());
  }
  // From here on the folder counts as connected: a failure to store the sync time or the
  // exclusions is logged and does not undo it.
  if (Status synced = storage::set_directory_last_synced(folder.id, now_unix_ms());
      !synced.has_value()) {
    logging::write("[ModeFiles] record last sync failed: {}", synced.error());
  }
  std::vector<storage::ExcludedFiles> connect_stage;
  if (walked.over_cap > 0) {
    logging::write("[ModeFiles] excluded {} file(s) from {}: reason=directory_file_cap limit={}",
                   walked.over_cap, canonical_text, directory_file_cap);
    connect_stage.push_back(
        {"directory_file_cap", walked.over_cap, static_cast<std::uint64_t>(directory_file_cap)});
  }
  if (walked.unsupported > 0) {
    connect_stage.push_back({"unsupported_type", walked.unsupported, std::nullopt});
  }
  if (!connect_stage.empty()) {
    if (Result<bool> set = storage::set_directory_excluded(folder.id, "connect", connect_stage);
        !set.has_value()) {
      logging::write("[ModeFiles] record excluded files failed: {}", set.error());
    }
  }
  record_walk_exclusions(app, folder.id, walked.invalid_names, walked.unreadable);
  // Indexing is requested only now, when the folder and file rows it concerns are stored.
  const folder_links::Links links = folder_links::current();
  links.index_directory(app, folder.id);
  if (logging::enabled()) {
    logging::write("[ModeFiles] connected directory: {} (kind={}, mode={}, {} files, {} skipped)",
                   canonical_text, links.directory_kind(canonical), mode_id, walked.kept.size(),
                   walked.unsupported);
  }
  if (walked.unsupported > 0) {
    logging::write("[ModeFiles] {}",
                   fmt::format("{} file(s) skipped: reason=unsupported_type.", walked.unsupported));
  }
  // `folder` is moved away here, so this has to stay its last use.
  return ModeDirectoryDto::from(std::move(folder), walked.kept);
}

// Also works for an id with no folder row: the stops and the delete still run, and only the mode
// invalidation is left out.
Status disconnect_mode_directory_blocking(const app_handle::AppHandle& app,
                                          std::string_view directory_id) {
  logging::write("[ModeFiles] disconnect requested id={}", directory_id);
  // The lambda gives the early returns of the macros a single exit, so any failure inside reaches
  // the log line below before it is returned.
  Status done = [&]() -> Status {
    // Read before the delete, because the row holds the mode id that invalidate_mode needs
    // afterwards.
    BV_ASSIGN_OR_RETURN(const std::optional<storage::ModeDirectory> folder,
                        storage::get_directory(directory_id));
    const folder_links::Links links = folder_links::current();
    // Indexing and watching stop before the rows go, so neither is left working on a folder whose
    // rows are being removed. If the delete then fails, both have already been stopped.
    links.cancel_indexing(directory_id);
    links.stop_watcher(directory_id);
    BV_TRY(storage::delete_directory_rows(directory_id));
    if (folder.has_value()) links.invalidate_mode(app, folder->mode_id);
    logging::write("[ModeFiles] disconnected directory id={}", directory_id);
    return {};
  }();
  if (!done.has_value()) {
    logging::write("[ModeFiles] disconnect failed id={} error={}", directory_id, done.error());
  }
  return done;
}

boost::asio::awaitable<Result<ModeDirectoryDto>> connect_directory(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id,
    std::string dir_path) {
  // The job owns its strings and handle. The blocking form takes views, which stay valid because
  // the closure outlives the call it makes on the pool thread.
  auto work = [app = app_handle::AppHandle::from_desktop(desktop), mode_id = std::move(mode_id),
               dir_path = std::move(dir_path)] {
    return connect_directory_blocking(app, mode_id, dir_path);
  };
  auto done = co_await core::async::run_blocking(std::move(work), "connect_directory join: ");
  co_return done;
}

boost::asio::awaitable<Status> disconnect_mode_directory(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string directory_id) {
  // Same ownership as in connect_directory: the id lives in the closure while the blocking form
  // holds a view of it.
  auto work = [app = app_handle::AppHandle::from_desktop(desktop),
               directory_id = std::move(directory_id)] {
    return disconnect_mode_directory_blocking(app, directory_id);
  };
  auto done = co_await core::async::run_blocking(std::move(work), "disconnect join: ");
  co_return done;
}

}  // namespace mode_files::commands

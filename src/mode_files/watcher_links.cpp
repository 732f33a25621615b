/*
 * Builds the table of callbacks through which the folder watcher reaches storage, MIME lookup and
 * event code. Each callback forwards to one function and, where the two sides have separate row
 * types, copies or moves the fields across. Reads turn storage rows into watcher rows, writes go
 * the other way, and storage errors are handed back to the watcher. The callbacks that need the
 * application handle hold their own copy, so the table can outlive the call that made it.
 */
#include "mode_files/watcher_links.h"

#include <utility>

#include "mode_files/commands/folders.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"

namespace mode_files::watcher_links {
namespace dw = directory_watcher;
namespace {

// Takes the row by value and moves its strings out, since the storage row is not needed after a
// listing. A new field has to be added here and in to_storage, or it is lost in one direction.
// Designated initializers must follow the declaration order of the target struct.
dw::FolderFile to_watcher(storage::DirectoryFile f) {
  return {.id = std::move(f.id),
          .directory_id = std::move(f.directory_id),
          .mode_id = std::move(f.mode_id),
          .relative_path = std::move(f.relative_path),
          .filename = std::move(f.filename),
          .extension = std::move(f.extension),
          .size_bytes = f.size_bytes,
          .modified_at_ms = f.modified_at_ms,
          .content_hash = std::move(f.content_hash)};
}

// Copies instead of moving: the watcher passes its rows by const reference and keeps them after
// the insert.
storage::DirectoryFile to_storage(const dw::FolderFile& f) {
  return {.id = f.id,
          .directory_id = f.directory_id,
          .mode_id = f.mode_id,
          .relative_path = f.relative_path,
          .filename = f.filename,
          .extension = f.extension,
          .size_bytes = f.size_bytes,
          .modified_at_ms = f.modified_at_ms,
          .content_hash = f.content_hash};
}

}  // namespace

dw::Links storage_links(const app_handle::AppHandle& app) {
  // Starting from the defaults leaves any link not assigned below with a usable value from
  // default_links.
  dw::Links links = dw::default_links();
  links.list_directory_files =
      [](const std::string& directory_id) -> Result<std::vector<dw::FolderFile>> {
    // A failed listing returns here as an error, so the watcher can tell it from a folder that has
    // no files, which gives an empty vector.
    BV_ASSIGN_OR_RETURN(std::vector<storage::DirectoryFile> files,
                        storage::list_directory_files(directory_id));
    std::vector<dw::FolderFile> out;
    out.reserve(files.size());
    for (storage::DirectoryFile& f : files) out.push_back(to_watcher(std::move(f)));
    return out;
  };
  links.directory_mode = [](const std::string& directory_id) -> Result<std::optional<std::string>> {
    BV_ASSIGN_OR_RETURN(std::optional<storage::ModeDirectory> row,
                        storage::get_directory(directory_id));
    // An unknown folder is a success holding an empty optional, not an error. The optional is
    // spelled out so that the result holds "no row" as its value.
    if (!row.has_value()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(row->mode_id)};
  };
  links.list_all_mode_directories = []() -> Result<std::vector<dw::ConnectedFolder>> {
    BV_ASSIGN_OR_RETURN(std::vector<storage::ModeDirectory> rows,
                        storage::list_all_mode_directories());
    std::vector<dw::ConnectedFolder> out;
    out.reserve(rows.size());
    for (storage::ModeDirectory& row : rows) {
      // Just the id and path cross over; the watcher's folder type is filled with nothing else
      // from the row.
      out.push_back({.id = std::move(row.id), .dir_path = std::move(row.dir_path)});
    }
    return out;
  };
  links.update_directory_status = [](const std::string& directory_id, const std::string& status,
                                     const dw::OptionalText& message) {
    return storage::update_directory_status(directory_id, status, message);
  };
  links.insert_directory_files = [](const std::vector<dw::FolderFile>& files) {
    std::vector<storage::DirectoryFile> rows;
    rows.reserve(files.size());
    // The whole batch is converted first and handed over in a single storage call, so how the rows
    // are grouped on disk is decided there.
    for (const dw::FolderFile& f : files) rows.push_back(to_storage(f));
    return storage::insert_directory_files(rows);
  };
  // The row is built field by field under the same names; the caller's row stays intact because
  // every string is copied.
  links.insert_mode_file = [](const dw::ModeFileRow& row) {
    return storage::insert_mode_file({.id = row.id,
                                      .mode_id = row.mode_id,
                                      .filename = row.filename,
                                      .mime = row.mime,
                                      .size_bytes = row.size_bytes,
                                      .local_path = row.local_path,
                                      .char_count = row.char_count,
                                      .status = row.status,
                                      .error_message = row.error_message,
                                      .created_at = row.created_at});
  };
  links.update_file_status = [](const std::string& file_id, const std::string& status,
                                std::int64_t char_count, const dw::OptionalText& message) {
    return storage::update_file_status(file_id, status, char_count, message);
  };
  links.update_directory_file_manifest = [](const std::string& file_id, std::int64_t size_bytes,
                                            std::int64_t modified_at_ms,
                                            const std::string& content_hash) {
    return storage::update_directory_file_manifest(file_id, size_bytes, modified_at_ms,
                                                   content_hash);
  };
  links.delete_directory_file_row = [](const std::string& file_id,
                                       const std::string& directory_id) -> Status {
    // The value of a successful delete is dropped and the link reports plain success or the
    // storage error, which is all that its Status type can carry.
    BV_TRY(storage::delete_directory_file_row(file_id, directory_id));
    return {};
  };
  links.update_directory_file_count = [](const std::string& directory_id, std::int64_t count) {
    return storage::update_directory_file_count(directory_id, count);
  };
  links.set_directory_last_synced = [](const std::string& directory_id, std::int64_t unix_ms) {
    return storage::set_directory_last_synced(directory_id, unix_ms);
  };
  links.get_repository_monitor_state =
      [](const std::string& directory_id) -> Result<std::optional<dw::StoredGitState>> {
    BV_ASSIGN_OR_RETURN(std::optional<storage::RepositoryMonitorState> state,
                        storage::get_repository_monitor_state(directory_id));
    // Three outcomes stay apart: an error when the read failed, an empty optional when no state is
    // stored for the folder, and otherwise the state with its strings moved out of the local row.
    if (!state.has_value()) return std::optional<dw::StoredGitState>{};
    return std::optional<dw::StoredGitState>{
        dw::StoredGitState{.directory_id = std::move(state->directory_id),
                           .branch = std::move(state->branch),
                           .commit_hash = std::move(state->commit_hash),
                           .detached = state->detached,
                           .last_successful_update_ms = state->last_successful_update_ms}};
  };
  links.upsert_repository_monitor_state = [](const dw::StoredGitState& state) {
    return storage::upsert_repository_monitor_state(
        {.directory_id = state.directory_id,
         .branch = state.branch,
         .commit_hash = state.commit_hash,
         .detached = state.detached,
         .last_successful_update_ms = state.last_successful_update_ms});
  };
  // The handle is captured by value because the callback runs long after storage_links has
  // returned, when a reference to the parameter would dangle. The next two callbacks that capture
  // it do so for the same reason.
  links.record_walk_exclusions = [app](const std::string& directory_id, std::uint64_t invalid_names,
                                       std::uint64_t unreadable) {
    commands::record_walk_exclusions(app, directory_id, invalid_names, unreadable);
  };
  links.mime_for_ext = [](std::string_view extension) {
    // Made into an owned string, so the result does not depend on the lifetime of the extension
    // view passed in.
    return std::string(commands::mime_for_ext(extension));
  };
  links.invalidate_directory = [app](const std::filesystem::path& root) {
    source_snapshot::invalidate_directory(app, root);
  };
  links.emit_directory_sync_updated = [app](const std::string& directory_id) {
    source_snapshot::emit_directory_sync_updated(app, directory_id);
  };
  return links;
}

}  // namespace mode_files::watcher_links

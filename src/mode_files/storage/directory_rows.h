// The rows of connected folders: one mode_directories row per folder, one
// directory_files row per file kept from it, one repository_monitor_state row
// per followed git checkout, and the folder's exclusion document. Every
// operation takes the shared connection through lock_conn() for its whole
// duration (transactions included) and returns that error unchanged; other
// failures are a step label, ": " and the library's text. Multi-statement
// operations roll back on any failure. Blocking: call from worker threads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "mode_files/storage/records.h"

namespace rag::storage {
class ConnectionLock;
}  // namespace rag::storage

namespace mode_files::storage {

Result<std::optional<ModeDirectory>> get_directory(std::string_view directory_id);
// The path is compared as stored text, exactly.
Result<std::optional<ModeDirectory>> find_directory_by_path(std::string_view dir_path,
                                                            std::string_view mode_id);
// Newest first.
Result<std::vector<ModeDirectory>> list_directories_for_mode(std::string_view mode_id);
// Oldest first.
Result<std::vector<ModeDirectory>> list_all_mode_directories();
// In ascending byte order of relative_path.
Result<std::vector<DirectoryFile>> list_directory_files(std::string_view directory_id);
Result<bool> directory_file_exists(std::string_view file_id);
// (last_synced_ms, every stage's entries in stage-name order); (0, {}) when the
// folder has no row.
Result<std::pair<std::int64_t, std::vector<ExcludedFiles>>> get_directory_sync_info(
    std::string_view directory_id);
Result<std::optional<RepositoryMonitorState>> get_repository_monitor_state(
    std::string_view directory_id);

Status insert_mode_directory(const ModeDirectory& directory);
Status update_directory_status(std::string_view directory_id, std::string_view status,
                               const std::optional<std::string>& error_message);
Status set_directory_last_synced(std::string_view directory_id, std::int64_t unix_ms);
Status update_directory_file_count(std::string_view directory_id, std::int64_t count);
Status update_directory_file_manifest(std::string_view file_id, std::int64_t size_bytes,
                                      std::int64_t modified_at_ms, std::string_view content_hash);
// The same under a lock the caller holds.
Status update_directory_file_manifest_on(rag::storage::ConnectionLock& guard,
                                         std::string_view file_id, std::int64_t size_bytes,
                                         std::int64_t modified_at_ms,
                                         std::string_view content_hash);
Status upsert_repository_monitor_state(const RepositoryMonitorState& state);

// All or none, in one transaction, several rows a statement step. An empty
// list returns at once, without the connection. A batch of 1,000 rows or more
// that outnumbers the rows already stored is written with the folder index
// dropped and built again before the commit (the same index, by the same
// text), unless its rows are all of one folder that sorts after every folder
// already stored; a failure there: "defer folder index: {}" or "rebuild folder
// index: {}". A batch of 1,000 rows or more has its folder rows looked up once with
// the connection's foreign-key checks switched off around the transaction (and
// on again afterwards, "resume foreign keys: {}"); when one is missing it is
// written again with the checks on, which fail as they do for a small batch.
// Failures of the switch or the look-up: "defer foreign keys: {}", "check
// folder rows: {}".
Status insert_directory_files(const std::vector<DirectoryFile>& files);
// Sets (or, with an empty list, removes) one stage; whether the stored document
// changed. A folder without a row writes nothing.
Result<bool> set_directory_excluded(std::string_view directory_id, std::string_view stage,
                                    const std::vector<ExcludedFiles>& entries);
// The file row (and then its mode_files row) when it belongs to that folder;
// whether a directory_files row was deleted.
Result<bool> delete_directory_file_row(std::string_view file_id, std::string_view directory_id);
// The folder's file rows with their mode_files rows, its repository state, its
// agent session and its own row, in one transaction; whether the folder row
// was deleted.
Result<bool> delete_directory_rows(std::string_view directory_id);
// Every folder of the mode, newest first; the ids of the folders actually
// deleted. When a deletion failed the others are still tried, each failure is
// logged, and the first failure is the error.
Result<std::vector<std::string>> delete_directories_for_mode(std::string_view mode_id);

}  // namespace mode_files::storage

// The rows of the mode_files table: one per document of a mode, uploaded or
// found in a connected folder (a folder file shares its id with its
// directory_files row; there is no other flag). Every operation takes the
// shared connection through lock_conn() for its own statements and returns that
// step's error unchanged; other failures are a step label, ": " and the
// library's text. Blocking: call from blocking-pool workers or job threads.
//
// Status writes store the current parser version; an insert leaves the column
// at 0 and resets the converted text, so a row below the current version was
// never finished under this parser.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mode_files/storage/records.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace rag::storage {
class ConnectionLock;
}  // namespace rag::storage

namespace mode_files::storage {

// INSERT OR REPLACE: a row with the same id is replaced whole.
Status insert_mode_file(const ModeFile& file);
// The same under a lock the caller holds (several writes in one transaction).
Status insert_mode_file_on(rag::storage::ConnectionLock& guard, const ModeFile& file);
Result<std::optional<ModeFile>> get_file(std::string_view id);
// The mode's uploaded files only (no folder files), newest first.
Result<std::vector<ModeFile>> list_files_for_mode(std::string_view mode_id);
// Every row of the mode, folder files included.
Result<std::int64_t> total_size_for_mode(std::string_view mode_id);
Result<std::vector<std::string>> distinct_mode_ids();
// Error "no mode_files row with id {}" when nothing changed.
Status update_file_status(std::string_view id, std::string_view status, std::int64_t char_count,
                          const std::optional<std::string>& error_message);
Status update_file_status_on(rag::storage::ConnectionLock& guard, std::string_view id,
                             std::string_view status, std::int64_t char_count,
                             const std::optional<std::string>& error_message);
Status update_file_converted_text(std::string_view id, std::string_view text);
// Ids of rows stored under an older parser, oldest first.
Result<std::vector<std::string>> files_with_parser_version_below(std::int64_t version);
// Rows still "parsing" at `version` or above become "failed" with `message`;
// returns how many.
Result<std::int64_t> fail_interrupted_reingests(std::int64_t version, std::string_view message);
Result<std::int64_t> fail_interrupted_reingests_on(platform::sqlite::Connection& connection,
                                                   std::int64_t version, std::string_view message);
// Whether a row was deleted.
Result<bool> delete_file_rows(std::string_view id);
// Deletes every row of the mode one by one (other work may run in between) and
// returns the ids actually deleted. When a deletion failed the others are still
// tried, each failure is logged, and the first failure is the error.
Result<std::vector<std::string>> delete_files_for_mode(std::string_view mode_id);
// Removes the rows that removed connected-folder files left behind (rows
// without a directory_files row whose file lies under a connected folder of
// their mode and is not an owned copy); returns their mode ids, sorted, without
// duplicates. A `mode_files_root` that does not exist changes nothing.
Result<std::vector<std::string>> remove_orphan_file_rows(
    const std::filesystem::path& mode_files_root);
Result<std::vector<std::string>> remove_orphan_file_rows_on(
    platform::sqlite::Connection& connection, const std::filesystem::path& mode_files_root);

}  // namespace mode_files::storage

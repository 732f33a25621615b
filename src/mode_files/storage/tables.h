// The six mode-file tables in the user's database, beside the retrieval tables:
// mode_files, mode_directories, directory_files, mode_agent_sessions,
// lumivar_meeting_copies and repository_monitor_state, their three indices, the
// late-added columns and the retired tables that are dropped.
//
// init_mode_files_tables runs on the store's new connection, before it is
// published, at every opening; every step can run again without harm, so an
// opening after a failed one completes what was left undone. Statements run one
// at a time in autocommit mode; the first failure ends it with the step's label,
// ": " and the library's text. Log tag "[ModeFiles]".
#pragma once
#include "core/result.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace mode_files::storage {

// The folder index of directory_files, word for word as the set-up creates it
// (a bulk insert of folder rows builds it again with this same text).
inline constexpr const char* folder_index_sql =
    "CREATE INDEX IF NOT EXISTS idx_directory_files_directory_id ON "
    "directory_files(directory_id)";

Status init_mode_files_tables(platform::sqlite::Connection& connection);

}  // namespace mode_files::storage

// Listing a mode's uploaded files (newest first, never folder files) and its
// connected folders (newest first, each with its files), whether a mode has a
// connected folder (refused when the signed-in user changed meanwhile), and the
// diagnostics switch.
//
// Threads: the blocking forms block on the store; the list and folder commands
// run them on the blocking pool; set_diagnostics runs on the main thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"
#include "mode_files/commands/dtos.h"

namespace mode_files::commands {

Result<std::vector<ModeFileDto>> list_mode_files_blocking(std::string_view mode_id);
Result<std::vector<ModeDirectoryDto>> list_mode_directories_blocking(std::string_view mode_id);
// Error "context owner changed" when the user differs between the two checks.
Result<bool> has_connected_directory_blocking(const db::user_db::host::Host& host,
                                              std::string_view mode_id);

boost::asio::awaitable<Result<std::vector<ModeFileDto>>> list_mode_files(std::string mode_id);
boost::asio::awaitable<Result<std::vector<ModeDirectoryDto>>> list_mode_directories(
    std::string mode_id);
boost::asio::awaitable<Result<bool>> has_connected_directory(std::string mode_id);

// On: the diagnostics records start (one "diag"/"enabled" record is written).
// Off: they stop.
void set_diagnostics(bool enabled);

}  // namespace mode_files::commands

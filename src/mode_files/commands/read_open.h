// Reading and opening one stored mode file by its id: its own text for display
// (binary documents answer only that they are binary; at most 10 MiB is read),
// opening it in the user's default application with xdg-open (waited for), and
// its path. They never change anything.
//
// Threads: the content and open commands run on the blocking pool; the path
// command runs on the main thread and never opens the store there (a closed
// store answers the not-initialised text).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/commands/dtos.h"

namespace mode_files::commands {

inline constexpr std::size_t max_content_bytes = 10 * 1024 * 1024;

Result<ModeFileContent> get_mode_file_content_blocking(std::string_view file_id);
// `opener` is the program run with the path (found on the search path).
Status open_mode_file_blocking(std::string_view file_id, const std::string& opener = "xdg-open");

boost::asio::awaitable<Result<ModeFileContent>> get_mode_file_content(std::string file_id);
boost::asio::awaitable<Status> open_mode_file(std::string file_id);
Result<std::string> get_mode_file_path(std::string file_id);

}  // namespace mode_files::commands

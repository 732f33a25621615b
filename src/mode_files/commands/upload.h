// Attaching documents to a mode: upload copies an existing file (pdf, txt, md,
// docx, xlsx, pptx or csv; a regular file, links followed) into the mode's
// folder under a fresh id, records it as a "parsing" row and starts its ingest;
// a note is Markdown typed in the interface that takes the same road through a
// private temporary file.
//
// Limits, checked as one step with the copy and the insert under the process's
// upload lock: at most 10 uploaded files per mode (folder files do not count),
// 50 MiB for one file and 50 MiB for all of the mode's rows together, both
// counted on the bytes actually copied, which are also what the row records.
//
// Threads: the blocking forms block on files and the store (blocking-pool
// workers); the command forms run them on the blocking pool. Log tag
// "[ModeFiles]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"
#include "mode_files/commands/dtos.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mode_files::commands {

inline constexpr int max_files_per_mode = 10;
inline constexpr std::int64_t max_mode_bytes = 52'428'800;

Result<ModeFileDto> upload_mode_file_blocking(const app_handle::AppHandle& app,
                                              std::string_view mode_id, std::string_view src_path);
Result<ModeFileDto> create_mode_markdown_blocking(const app_handle::AppHandle& app,
                                                  std::string_view mode_id,
                                                  std::string_view content,
                                                  std::string_view filename);

boost::asio::awaitable<Result<ModeFileDto>> upload_mode_file(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id, std::string src_path);
boost::asio::awaitable<Result<ModeFileDto>> create_mode_markdown(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id, std::string content,
    std::string filename);

}  // namespace mode_files::commands

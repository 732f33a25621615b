// Connecting a project folder to a mode and disconnecting it. Connecting walks
// the folder once, keeps up to 100,000 files of the 50 supported types, stores
// the folder and file rows, records what it left out (stages "connect" and
// "walk" of the exclusion document) and hands the folder to the folder indexer.
// A file-system root and the home folder are refused; the same folder connected
// again to the same mode answers the stored folder. Disconnecting stops the
// folder's indexing and watcher and removes every row of the folder.
//
// Threads: the blocking forms block on the walk and the store; the commands run
// them on the blocking pool. Log tag "[ModeFiles]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "mode_files/app_handle.h"
#include "mode_files/commands/dtos.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mode_files::commands {

inline constexpr std::size_t directory_file_cap = 100'000;
inline constexpr std::string_view too_broad_text =
    "Pick a project folder, not a whole drive or your home folder.";

// `path` is canonical: a root, or the home folder (canonicalised) compared by
// components.
bool is_too_broad(const std::filesystem::path& path,
                  const core::env::Env& env = core::env::system_env());

// Rewrites the folder's "walk" stage (an empty stage removes it) and announces
// a change with "directory-sync-updated".
void record_walk_exclusions(const app_handle::AppHandle& app, std::string_view directory_id,
                            std::uint64_t invalid_names, std::uint64_t unreadable);

Result<ModeDirectoryDto> connect_directory_blocking(
    const app_handle::AppHandle& app, std::string_view mode_id, std::string_view dir_path,
    const core::env::Env& env = core::env::system_env());
Status disconnect_mode_directory_blocking(const app_handle::AppHandle& app,
                                          std::string_view directory_id);

boost::asio::awaitable<Result<ModeDirectoryDto>> connect_directory(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id, std::string dir_path);
boost::asio::awaitable<Status> disconnect_mode_directory(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string directory_id);

}  // namespace mode_files::commands

// Removing mode files: one uploaded document (its row, and its stored copy when
// that is the application's own), everything a mode has (its folders' indexing
// and watchers stopped, its rows, its workspace, its stored-copy folder), the
// modes that no longer exist (reconciliation; "general" always stays), and the
// rows that removed folder files left behind (at store start).
//
// A failed row deletion fails the whole removal: counts name only rows actually
// deleted. Files outside the mode-files folder (connected folders' files, rows
// whose path leads elsewhere, also through a link) are never removed.
//
// Threads: the blocking forms block; the commands run them on the blocking pool.
// Log tag "[ModeFiles]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mode_files/app_handle.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mode_files::commands {

Status delete_mode_file_inner(const app_handle::AppHandle& app, std::string_view file_id,
                              const std::filesystem::path& mode_files_folder);
Status delete_mode_file_blocking(const app_handle::AppHandle& app, std::string_view file_id);
// File rows plus folder rows deleted.
Result<std::uint64_t> delete_mode_files_blocking(const app_handle::AppHandle& app,
                                                 std::string_view mode_id);
// How many modes were removed.
Result<std::uint64_t> reconcile_mode_files_impl(const app_handle::AppHandle& app,
                                                const std::vector<std::string>& active_mode_ids);
// Never fails toward its caller; failures are logged.
void forget_orphan_files(const app_handle::AppHandle& app);

boost::asio::awaitable<Status> delete_mode_file(std::shared_ptr<platform::desktop::Desktop> desktop,
                                                std::string file_id);
boost::asio::awaitable<Result<std::uint64_t>> delete_mode_files(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id);
boost::asio::awaitable<Result<std::uint64_t>> reconcile_mode_files(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::vector<std::string> active_mode_ids);

}  // namespace mode_files::commands

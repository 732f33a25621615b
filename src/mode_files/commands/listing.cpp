/*
 * Answers read-only questions about a mode from the store and flips the diagnostics switch. Each
 * blocking form reads rows and turns them into results, and its coroutine runs it off the calling
 * thread with an owned copy of the mode id. A store error ends a listing at once, so callers get a
 * complete list or an error.
 */
#include "mode_files/commands/listing.h"

#include <utility>

#include "core/blocking_pool.h"
#include "diag/diag.h"
#include "logging/logging.h"
#include "mode_files/commands/run.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "rag/lifecycle.h"

namespace mode_files::commands {

// Keeps the order the store returned; the rows are moved, not copied, into the results.
Result<std::vector<ModeFileDto>> list_mode_files_blocking(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(std::vector<storage::ModeFile> rows, storage::list_files_for_mode(mode_id));
  std::vector<ModeFileDto> out;
  out.reserve(rows.size());
  for (storage::ModeFile& row : rows) out.push_back(ModeFileDto::from(std::move(row)));
  return out;
}

// Runs one file query per folder. If a single one fails, the folders already gathered are dropped
// and the error is returned.
Result<std::vector<ModeDirectoryDto>> list_mode_directories_blocking(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(std::vector<storage::ModeDirectory> folders,
                      storage::list_directories_for_mode(mode_id));
  std::vector<ModeDirectoryDto> out;
  out.reserve(folders.size());
  for (storage::ModeDirectory& folder : folders) {
    BV_ASSIGN_OR_RETURN(const std::vector<storage::DirectoryFile> files,
                        storage::list_directory_files(folder.id));
    // `files` is fetched first because `folder` is moved from here, and its id must not be read
    // afterwards.
    out.push_back(ModeDirectoryDto::from(std::move(folder), files));
  }
  return out;
}

// The folder query sits between two reads of the user id. If user A is signed in before it and B
// after it, the rows could belong to either, so the caller gets an error, not a yes or no.
Result<bool> has_connected_directory_blocking(const db::user_db::host::Host& host,
                                              std::string_view mode_id) {
  BV_TRY(rag::commands::ensure_rag_for_current_user(host));
  BV_ASSIGN_OR_RETURN(const std::string before, db::user_db::host::signed_in_uid(host));
  BV_ASSIGN_OR_RETURN(const std::vector<storage::ModeDirectory> folders,
                      storage::list_directories_for_mode(mode_id));
  BV_ASSIGN_OR_RETURN(const std::string after, db::user_db::host::signed_in_uid(host));
  if (after != before) return error("context owner changed");
  return !folders.empty();
}

boost::asio::awaitable<Result<std::vector<ModeFileDto>>> list_mode_files(std::string mode_id) {
  auto work = [mode_id = std::move(mode_id)] { return list_mode_files_blocking(mode_id); };
  auto done = co_await off_main("list_mode_files", std::move(work));
  co_return done;
}

boost::asio::awaitable<Result<std::vector<ModeDirectoryDto>>> list_mode_directories(
    std::string mode_id) {
  auto work = [mode_id = std::move(mode_id)] { return list_mode_directories_blocking(mode_id); };
  auto done = co_await core::async::run_blocking(std::move(work), "list_mode_directories join: ");
  co_return done;
}

boost::asio::awaitable<Result<bool>> has_connected_directory(std::string mode_id) {
  // The process host is fetched inside the job, when it runs, and not when the command is called.
  auto work = [mode_id = std::move(mode_id)] {
    return has_connected_directory_blocking(*db::user_db::host::process_host(), mode_id);
  };
  auto done = co_await core::async::run_blocking(std::move(work), "has_connected_directory join: ");
  co_return done;
}

void set_diagnostics(bool enabled) {
  if (enabled) {
    // Switched on before the "enabled" record is written, so that record falls within the enabled
    // period. Switching off mirrors this: the log line comes first, the switch last.
    diag::set_enabled(true);
    (void)diag::log_inner("diag", "enabled", {});
    logging::write("[Diag] diagnostics {}", "enabled");
    return;
  }
  logging::write("[Diag] diagnostics {}", "disabled");
  diag::set_enabled(false);
}

}  // namespace mode_files::commands

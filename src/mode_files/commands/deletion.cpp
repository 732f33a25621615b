#include "mode_files/commands/deletion.h"

#include <fmt/format.h>

#include <set>
#include <system_error>
#include <utility>

#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "logging/logging.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/commands/run.h"
#include "mode_files/folder_links.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files/storage/path_rules.h"
#include "platform/desktop/desktop.h"

namespace mode_files::commands {
namespace fs = std::filesystem;

Status delete_mode_file_inner(const app_handle::AppHandle& app, std::string_view file_id,
                              const fs::path& mode_files_folder) {
  BV_ASSIGN_OR_RETURN(const bool from_folder, storage::directory_file_exists(file_id));
  if (from_folder) {
    return error(fmt::format(
        "Cannot delete '{}': this file belongs to a connected directory. Disconnect the directory "
        "first if you no longer need it.",
        file_id));
  }
  BV_ASSIGN_OR_RETURN(const std::optional<storage::ModeFile> row, storage::get_file(file_id));
  if (row.has_value()) {
    const std::string quoted = core::debug_text::quoted(row->local_path);
    if (storage::is_owned_copy(row->local_path, mode_files_folder)) {
      std::error_code ec;
      if (fs::exists(row->local_path, ec) && !fs::remove(row->local_path, ec) && ec) {
        logging::write("[ModeFiles] failed to unlink {}: {} (continuing with DB delete)", quoted,
                       ec.message());
      }
    } else {
      logging::write(
          "[ModeFiles] {} is not Brisvale's own copy: forgetting the row, leaving the file",
          quoted);
    }
  }
  BV_TRY(storage::delete_file_rows(file_id));
  if (row.has_value()) folder_links::current().invalidate_mode(app, row->mode_id);
  logging::write("[ModeFiles] deleted file id={}", file_id);
  return {};
}

Status delete_mode_file_blocking(const app_handle::AppHandle& app, std::string_view file_id) {
  logging::write("[ModeFiles] delete requested id={}", file_id);
  Status done = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(const fs::path root, mode_files_root(app));
    return delete_mode_file_inner(app, file_id, root);
  }();
  if (!done.has_value()) {
    logging::write("[ModeFiles] delete failed id={} error={}", file_id, done.error());
  }
  return done;
}

Result<std::uint64_t> delete_mode_files_blocking(const app_handle::AppHandle& app,
                                                 std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const std::vector<storage::ModeDirectory> folders,
                      storage::list_directories_for_mode(mode_id));
  const folder_links::Links links = folder_links::current();
  for (const storage::ModeDirectory& folder : folders) {
    links.cancel_indexing(folder.id);
    links.stop_watcher(folder.id);
  }
  BV_ASSIGN_OR_RETURN(const std::vector<std::string> files,
                      storage::delete_files_for_mode(mode_id));
  BV_ASSIGN_OR_RETURN(const std::vector<std::string> directories,
                      storage::delete_directories_for_mode(mode_id));
  if (Status forgotten = links.forget_mode(app, mode_id); !forgotten.has_value()) {
    logging::write("[ModeContext] workspace cleanup failed: {}", forgotten.error());
  }
  links.invalidate_mode(app, mode_id);
  if (Result<fs::path> folder = mode_dir(app, mode_id); folder.has_value()) {
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec) {
      logging::write("[ModeFiles] failed to remove dir {}: {}",
                     core::debug_text::quoted(folder->string()), ec.message());
    }
  }
  logging::write("[ModeFiles] cascade-deleted {} file(s) + {} dir(s) for mode={}", files.size(),
                 directories.size(), mode_id);
  return static_cast<std::uint64_t>(files.size() + directories.size());
}

Result<std::uint64_t> reconcile_mode_files_impl(const app_handle::AppHandle& app,
                                                const std::vector<std::string>& active_mode_ids) {
  BV_ASSIGN_OR_RETURN(const std::vector<std::string> found, storage::distinct_mode_ids());
  const std::set<std::string, std::less<>> active(active_mode_ids.begin(), active_mode_ids.end());
  std::uint64_t removed = 0;
  for (const std::string& mode_id : found) {
    if (mode_id == "general" || active.contains(mode_id)) continue;
    Result<std::uint64_t> cascade = delete_mode_files_blocking(app, mode_id);
    if (!cascade.has_value()) {
      logging::write("[ModeFiles] reconcile: failed to clean mode {}: {}", mode_id,
                     cascade.error());
      continue;
    }
    logging::write("[ModeFiles] reconcile: removed orphan mode {} ({} file(s))", mode_id, *cascade);
    ++removed;
  }
  return removed;
}

void forget_orphan_files(const app_handle::AppHandle& app) {
  const Result<fs::path> root = mode_files_root(app);
  if (!root.has_value()) return;
  Result<std::vector<std::string>> modes = storage::remove_orphan_file_rows(*root);
  if (!modes.has_value()) {
    logging::write("[ModeFiles] leftover row cleanup failed: {}", modes.error());
    return;
  }
  if (modes->empty()) return;
  const folder_links::Links links = folder_links::current();
  for (const std::string& mode_id : *modes) links.invalidate_mode(app, mode_id);
  logging::write("[ModeFiles] forgot leftover rows of removed directory files in {} mode(s)",
                 modes->size());
}

boost::asio::awaitable<Status> delete_mode_file(std::shared_ptr<platform::desktop::Desktop> desktop,
                                                std::string file_id) {
  auto work = [app = app_handle::AppHandle::from_desktop(desktop), file_id = std::move(file_id)] {
    return delete_mode_file_blocking(app, file_id);
  };
  auto done = co_await off_main("delete_mode_file", std::move(work));
  co_return done;
}

boost::asio::awaitable<Result<std::uint64_t>> delete_mode_files(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id) {
  auto work = [app = app_handle::AppHandle::from_desktop(desktop), mode_id = std::move(mode_id)] {
    return delete_mode_files_blocking(app, mode_id);
  };
  auto done = co_await off_main("delete_mode_files", std::move(work));
  co_return done;
}

boost::asio::awaitable<Result<std::uint64_t>> reconcile_mode_files(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::vector<std::string> active_mode_ids) {
  auto work = [app = app_handle::AppHandle::from_desktop(desktop),
               active = std::move(active_mode_ids)] {
    return reconcile_mode_files_impl(app, active);
  };
  auto done = co_await core::async::run_blocking(std::move(work),
                                                 "reconcile_mode_files worker join error: ");
  co_return done;
}

}  // namespace mode_files::commands

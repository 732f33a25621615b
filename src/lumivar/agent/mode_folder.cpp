/*
 * Finds a mode's project folder on the blocking pool and logs whether one was usable. Every path
 * gives a ModeFolder, so callers have no error to handle.
 */
#include "lumivar/agent/mode_folder.h"

#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "mode_files/storage/path_rules.h"

namespace lumivar::agent {

boost::asio::awaitable<ModeFolder> lumivar_mode_folder(std::optional<std::string> mode_id) {
  if (!mode_id || mode_id->empty() || *mode_id == "general") co_return ModeFolder{};
  // The id is copied into the job, leaving the parameter intact for the log lines after the await.
  auto look_up = [mode_id = *mode_id] {
    auto [path, missing] = mode_files::storage::mode_project_folder(mode_id);
    return ModeFolder{.path = std::move(path), .missing = std::move(missing)};
  };
  Result<ModeFolder> found = co_await core::async::run_blocking(std::move(look_up));
  // A failed lookup looks the same to the caller as a mode without folders.
  if (!found.has_value()) co_return ModeFolder{};
  if (found->path) {
    logging::write("lumivar: mode {} opens in its project folder", *mode_id);
  } else {
    logging::write("lumivar: mode {} has no usable project folder (missing={})", *mode_id,
                   found->missing.has_value());
  }
  co_return std::move(*found);
}

}  // namespace lumivar::agent

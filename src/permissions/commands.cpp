#include "permissions/commands.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "core/blocking_pool.h"
#include "permissions/platform.h"
#include "platform/desktop/desktop.h"

namespace permissions::commands {
namespace {

std::atomic<bool> screen_done{false};
std::mutex restart_mutex;
std::function<void()> installed_restart;  // guarded by restart_mutex

std::vector<PermissionStatus> read_all() {
  const std::shared_ptr<PermissionPlatform> platform = current();
  std::vector<PermissionStatus> statuses;
  for (std::string_view id : permission_ids) {
    statuses.push_back({std::string(id), platform->state(id)});
  }
  log_changes(statuses);
  return statuses;
}

}  // namespace

boost::asio::awaitable<std::vector<PermissionStatus>> get_permissions_status() {
  Result<std::vector<PermissionStatus>> statuses = co_await core::async::run_blocking(read_all);
  if (!statuses.has_value()) co_return std::vector<PermissionStatus>{};
  co_return std::move(*statuses);
}

boost::asio::awaitable<Status> request_permission(std::string id) {
  auto ask = [platform = current(), id = std::move(id)] { return platform->request(id); };
  co_return co_await core::async::run_blocking(std::move(ask));
}

boost::asio::awaitable<Status> reset_permission(std::string id) {
  auto reset = [platform = current(), id = std::move(id)] {
    return platform->reset_and_request(id);
  };
  co_return co_await core::async::run_blocking(std::move(reset));
}

Status open_permission_settings(std::string id) { return current()->open_settings(id); }

Status reveal_app_in_finder() { return current()->reveal_app(); }

void restart_for_permissions() {
  std::function<void()> restart;
  {
    std::lock_guard lock(restart_mutex);
    restart = installed_restart;
  }
  if (restart) restart();
}

void finish_permissions_screen(std::shared_ptr<platform::desktop::Desktop> desktop) {
  screen_done = true;
  (void)desktop->emit(screen_done_event, "null");
}

bool permissions_screen_finished() { return screen_done.load(); }

void set_restart(std::function<void()> restart) {
  std::lock_guard lock(restart_mutex);
  installed_restart = std::move(restart);
}

}  // namespace permissions::commands

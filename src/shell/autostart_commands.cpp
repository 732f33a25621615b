/*
 * Turns launch at login on or off through a plugin that is kept in a shared slot. The command
 * copies the plugin out of the slot, then runs the blocking sync() away from the main thread and
 * awaits its answer.
 */
#include "shell/autostart_commands.h"

#include <string>
#include <utility>

#include "platform/desktop/autostart.h"
#include "slow_call/slow_call.h"

namespace shell::autostart_commands {

LaunchAtLogin from_entry(std::shared_ptr<platform::desktop::autostart::Autostart> entry) {
  // Each function holds a share of the entry, so it lives as long as any copy of the plugin.
  return LaunchAtLogin{
      .enable = [entry] { return entry->enable(); },
      .disable = [entry] { return entry->disable(); },
      .is_enabled = [entry] { return entry->is_enabled(); },
  };
}

bool AutostartPlugin::add(LaunchAtLogin plugin) {
  std::lock_guard lock(mutex_);
  if (plugin_.has_value()) return false;
  plugin_ = std::move(plugin);
  return true;
}

std::optional<LaunchAtLogin> AutostartPlugin::plugin() const {
  // Returning a copy lets the caller do slow work without holding mutex_.
  std::lock_guard lock(mutex_);
  return plugin_;
}

Result<bool> sync(const LaunchAtLogin& plugin, bool enabled) {
  if (enabled) {
    BV_TRY(plugin.enable());
    return true;
  }
  Status disabled = plugin.disable();
  if (disabled.has_value()) return true;
  // Only a definite "off" excuses the failed disable; if this query fails too, the disable error
  // is still the one reported.
  const Result<bool> still_on = plugin.is_enabled();
  if (still_on.has_value() && !*still_on) return false;
  return error(std::move(disabled).error());
}

boost::asio::awaitable<Result<bool>> sync_os_autostart(std::shared_ptr<AutostartPlugin> plugin,
                                                       bool enabled) {
  std::optional<LaunchAtLogin> launch_at_login = plugin->plugin();
  if (!launch_at_login) co_return error(std::string(unavailable_text));
  // Named first: temporaries in a full-expression with co_await are unsafe on g++ 12.
  auto job = [manager = std::move(*launch_at_login), enabled] { return sync(manager, enabled); };
  std::string name = "sync_os_autostart";
  co_return co_await slow_call::off_main(std::move(name), std::move(job));
}

}  // namespace shell::autostart_commands

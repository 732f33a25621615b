// Launch at login as an IPC command. The setup hook adds the launch-at-login
// plugin (an XDG autostart entry that starts the application with "--autostart")
// to the AutostartPlugin slot, a shared state registered at start-up; the command
// sync_os_autostart turns launch at login on or off through it:
//   enabled true:  enable; answers true, or the plugin's error text;
//   enabled false: disable; answers true; when disabling fails it asks whether
//                  launch at login is on: off answers false (nothing to disable),
//                  on or unknown answers the disable error's text.
// Without the plugin both answer "autostart plugin unavailable". The command
// always calls the plugin, even when nothing would change.
//
// The command runs on the async runtime; the plugin's file work runs on the
// blocking pool. The slot is thread-safe.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace platform::desktop::autostart {
class Autostart;
}  // namespace platform::desktop::autostart

namespace shell::autostart_commands {

inline constexpr std::string_view unavailable_text = "autostart plugin unavailable";

// What the command needs of the plugin; each call may block.
struct LaunchAtLogin {
  std::function<Status()> enable;
  std::function<Status()> disable;
  std::function<Result<bool>()> is_enabled;
};

// The plugin over an XDG autostart entry.
LaunchAtLogin from_entry(std::shared_ptr<platform::desktop::autostart::Autostart> entry);

// The shared state: empty until the setup hook adds the plugin.
class AutostartPlugin {
 public:
  // Keeps the first plugin added; answers false for later ones.
  bool add(LaunchAtLogin plugin);
  std::optional<LaunchAtLogin> plugin() const;

 private:
  mutable std::mutex mutex_;
  std::optional<LaunchAtLogin> plugin_;  // guarded by mutex_
};

// The command's rule above, blocking.
Result<bool> sync(const LaunchAtLogin& plugin, bool enabled);

// IPC command sync_os_autostart (asynchronous; key "enabled").
boost::asio::awaitable<Result<bool>> sync_os_autostart(std::shared_ptr<AutostartPlugin> plugin,
                                                       bool enabled);

}  // namespace shell::autostart_commands

#include "shell/commands.h"

#include <atomic>
#include <vector>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace shell::commands {

namespace {

// Set by the first take_installer_autostart_choice; never cleared.
std::atomic<bool> installer_claimed{false};

// The window server's answer; a display that cannot be asked counts as no button
// held (the command answers a boolean, never an error).
bool left_button_down(platform::desktop::Desktop& desktop) {
  return desktop.left_button_down().value_or(false);
}

}  // namespace

ipc::RawBytes probe_ipc_transport() {
  return ipc::RawBytes{std::vector<std::uint8_t>(probe_bytes, 0)};
}

std::string get_app_version() { return BRISVALE_VERSION; }

void get_crash_reporting_config() {}

void exit_app(std::shared_ptr<platform::desktop::Desktop> desktop) { desktop->quit(); }

void quit_app(std::shared_ptr<platform::desktop::Desktop> desktop) { desktop->quit(); }

bool assist_bar_drag_active(std::shared_ptr<platform::desktop::Desktop> desktop) {
  return left_button_down(*desktop);
}

InstallerClaim take_installer_autostart_choice() {
  const bool owner = !installer_claimed.exchange(true);
  InstallerClaim claim{owner, std::nullopt};
  if (owner) logging::write("[autostart] Startup claim: installer choice None");
  return claim;
}

}  // namespace shell::commands

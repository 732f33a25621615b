#include "runtime/shell_commands.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace runtime::shell_commands {

namespace {

// Set by the first take_installer_autostart_choice; never cleared.
std::atomic<bool> installer_claimed{false};
// The pointer hold deadline on pointer_clock_ms(); 0: no hold.
std::atomic<std::uint64_t> hold_until_ms{0};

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

std::uint64_t pointer_clock_ms() {
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - origin;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t pointer_hold_until_ms() { return hold_until_ms.load(); }

void set_main_pointer_hold(bool held) { set_main_pointer_hold_at(held, pointer_clock_ms()); }

void set_main_pointer_hold_at(bool held, std::uint64_t now_ms) {
  hold_until_ms.exchange(held ? now_ms + pointer_hold_ms : 0);
}

InstallerClaim take_installer_autostart_choice() {
  const bool owner = !installer_claimed.exchange(true);
  InstallerClaim claim{owner, std::nullopt};
  if (owner) logging::write("[autostart] Startup claim: installer choice None");
  return claim;
}

}  // namespace runtime::shell_commands

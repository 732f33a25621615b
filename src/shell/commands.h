// Bodies of the shell's IPC commands: the build's identity, the transport probe,
// the application's exit, whether the mouse button is held and the installer's
// launch-at-login claim. Synchronous (main thread); none blocks and none fails.
// The installer claim is a process-wide atomic.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shell::commands {

// The size of the probe's body: a page checks with it that raw byte replies
// arrive whole.
inline constexpr std::size_t probe_bytes = 4096;

// probe_ipc_transport: probe_bytes zero bytes, answered as a raw byte body.
ipc::RawBytes probe_ipc_transport();

// get_app_version: the version the application was built with ("1.1.76").
std::string get_app_version();

// get_crash_reporting_config: there is no crash-reporting configuration; null.
void get_crash_reporting_config();

// exit_app and quit_app: end the main loop, so the application runs its exit
// handlers and ends with status 0.
void exit_app(std::shared_ptr<platform::desktop::Desktop> desktop);
void quit_app(std::shared_ptr<platform::desktop::Desktop> desktop);

// assist_bar_drag_active: whether the left mouse button is down anywhere.
bool assist_bar_drag_active(std::shared_ptr<platform::desktop::Desktop> desktop);

// ---- Installer claim --------------------------------------------------------------

struct InstallerClaim {
  bool owner = false;                    // only the first call in the process
  std::optional<bool> installer_choice;  // there is never an installer choice
  friend bool operator==(const InstallerClaim&, const InstallerClaim&) = default;
};

constexpr auto json_record(core::json::Tag<InstallerClaim>) {
  using core::json::field;
  return core::json::record<InstallerClaim>(
      "InstallerClaim", {}, field<&InstallerClaim::owner>("owner"),
      field<&InstallerClaim::installer_choice>("installerChoice"));
}

// take_installer_autostart_choice: the first call of the process owns the claim
// (and logs it); every later call does not.
InstallerClaim take_installer_autostart_choice();

}  // namespace shell::commands

// Bodies of the shell's IPC commands: the build's identity, the transport probe,
// the application's exit, the installer's launch-at-login claim and the assist
// bar's pointer hold. Synchronous (main thread); none blocks and none fails.
//
// The installer claim and the pointer hold are process-wide atomics: the
// click-through watch reads the hold deadline on its own thread while these
// commands write it on the main thread.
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

namespace runtime::shell_commands {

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

// ---- Pointer hold -----------------------------------------------------------------

// How long a hold keeps the assist bar taking clicks after the page asked.
inline constexpr std::uint64_t pointer_hold_ms = 1500;

// Milliseconds since the first time this clock was read (monotonic).
std::uint64_t pointer_clock_ms();

// The hold deadline on pointer_clock_ms(); 0: no hold. A deadline that has passed
// is not cleared: readers compare it with the clock.
std::uint64_t pointer_hold_until_ms();

// set_main_pointer_hold: a hold of pointer_hold_ms from now, or none.
void set_main_pointer_hold(bool held);
// The same at the clock reading `now_ms`.
void set_main_pointer_hold_at(bool held, std::uint64_t now_ms);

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

}  // namespace runtime::shell_commands

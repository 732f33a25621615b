/*
 * Passes the summary window and start-up theme commands on to the window layer, adding only a
 * default for `force` and a log line. Opening and showing hand over a share of the desktop; the
 * other summary calls use it by reference.
 */
#include "runtime/window_commands.h"

#include <utility>

#include "logging/logging.h"
#include "window/startup_theme.h"
#include "window/summary.h"

namespace runtime::window_commands {

// The result is dropped, so the caller learns nothing of it.
void open_summary_window(DesktopPtr desktop, std::optional<bool> force) {
  (void)window::open_summary_window(std::move(desktop), force.value_or(false));
}

void show_summary_window(DesktopPtr desktop, std::optional<bool> force) {
  (void)window::show_summary_window(std::move(desktop), force.value_or(false));
}

void reveal_summary_window(DesktopPtr desktop) { window::reveal_summary_window(*desktop); }

void close_summary_window(DesktopPtr desktop) {
  logging::write("[DIAG-SUMMARY] close_summary_window CALLED (hiding summary off-screen)");
  window::summary::hide_for_meeting(*desktop);
}

void sync_summary_for_capture(DesktopPtr desktop, bool capturing) {
  window::summary::sync(*desktop, capturing);
}

Status save_startup_theme(std::string theme) {
  return window::startup_theme::save_startup_theme(std::move(theme));
}

}  // namespace runtime::window_commands

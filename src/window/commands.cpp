#include "window/commands.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/assist_detectability.h"
#include "window/banner.h"
#include "window/dashboard.h"
#include "window/links.h"
#include "window/main_window_commands.h"
#include "window/show_main.h"
#include "window/startup_theme.h"
#include "window/summary.h"

namespace window::commands {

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

Status move_window(DesktopPtr desktop, std::string direction, std::int32_t step) {
  return window::move_window(*desktop, direction, step);
}

Status set_window_height(DesktopPtr desktop, ipc::CallingWindow caller, std::uint32_t height) {
  return window::set_window_height(*desktop, caller.window_label, height);
}

Result<std::vector<double>> get_cursor_position(DesktopPtr desktop) {
  return window::get_cursor_position(*desktop);
}

Status hide_current_window(DesktopPtr desktop, ipc::CallingWindow caller) {
  return window::hide_current_window(*desktop, caller.window_label);
}

bool update_meeting_busy() { return window::meeting_in_progress(window::links::current()); }

boost::asio::awaitable<Status> show_main_window(DesktopPtr desktop, bool always_on_top,
                                                std::optional<bool> start_capture) {
  return window::show_main_window(std::move(desktop), always_on_top, start_capture.value_or(false),
                                  window::links::current());
}

void open_dashboard(DesktopPtr desktop) {
  window::dashboard::open_dashboard(std::move(desktop), window::links::current());
}

Status toggle_dashboard(DesktopPtr desktop) {
  return window::dashboard::toggle_dashboard(*desktop);
}

void open_dashboard_to(DesktopPtr desktop, std::string path) {
  window::dashboard::open_dashboard_to(std::move(desktop), std::move(path),
                                       window::links::current());
}

void hide_banner_window(DesktopPtr desktop) {
  window::banner::hide(*desktop, window::links::current());
}

void dismiss_meeting_banner(DesktopPtr desktop, std::string app_name) {
  window::banner::dismiss(*desktop, app_name, window::links::current());
}

bool get_assist_windows_detectable(DesktopPtr desktop) {
  return assist_detectability::get(*desktop);
}

Result<bool> set_assist_windows_detectable(DesktopPtr desktop, ipc::CallingWindow caller,
                                           bool detectable) {
  logging::write("[stealth] mode switch detectable={} asked_by={}", detectable,
                 caller.webview_label);
  return assist_detectability::set(*desktop, detectable);
}

}  // namespace window::commands

// Bodies of the IPC commands of the window layer: the assist bar's own window
// commands, showing the assist bar, the summary window, the dashboard, the
// meeting banner, the start-up theme and the assist windows' capture-hiding
// switch. Each hands its arguments to the window module with the process's links
// (window/links.h); runtime/command_table.h gives each its row. The
// click-through commands live in window/click_through.h and the pointer hold in
// window/pointer_hold.h.
//
// Threads: show_main_window is asynchronous (a runtime task); every other body
// runs on the main thread and never waits for a window to be built elsewhere: the
// summary window is built on a thread of its own, the dashboard's tasks and
// toggle build on the main thread directly. Failures are the window module's
// texts, answered to the page unchanged.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::commands {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

// open_summary_window / show_summary_window: `force` absent or null is false.
void open_summary_window(DesktopPtr desktop, std::optional<bool> force);
void show_summary_window(DesktopPtr desktop, std::optional<bool> force);
void reveal_summary_window(DesktopPtr desktop);
// close_summary_window: parks the summary window off screen, hidden.
void close_summary_window(DesktopPtr desktop);
void sync_summary_for_capture(DesktopPtr desktop, bool capturing);

// save_startup_theme: "system", "light" or "dark", or the theme module's error.
Status save_startup_theme(std::string theme);

// ---- The assist bar's own window --------------------------------------------------

Status move_window(DesktopPtr desktop, std::string direction, std::int32_t step);
Status set_window_height(DesktopPtr desktop, ipc::CallingWindow caller, std::uint32_t height);
Result<std::vector<double>> get_cursor_position(DesktopPtr desktop);
Status hide_current_window(DesktopPtr desktop, ipc::CallingWindow caller);
// update_meeting_busy.
bool update_meeting_busy();

// show_main_window: `start_capture` absent or null is false.
boost::asio::awaitable<Status> show_main_window(DesktopPtr desktop, bool always_on_top,
                                                std::optional<bool> start_capture);

// ---- Dashboard ----------------------------------------------------------------------

void open_dashboard(DesktopPtr desktop);
Status toggle_dashboard(DesktopPtr desktop);
void open_dashboard_to(DesktopPtr desktop, std::string path);

// ---- Meeting banner -----------------------------------------------------------------

void hide_banner_window(DesktopPtr desktop);
void dismiss_meeting_banner(DesktopPtr desktop, std::string app_name);

// ---- Capture hiding (window/assist_detectability.h) -----------------------------
// Linux cannot hide windows from other programs' screen capture: the switch is
// kept, written and announced, and only our own screenshots honour it. Small
// blocking file work.

// get_assist_windows_detectable: the switch as the settings file holds it.
bool get_assist_windows_detectable(DesktopPtr desktop);

// set_assist_windows_detectable: logs "[stealth] mode switch detectable={}
// asked_by={}" (the caller's webview) and switches; answers the new value or the
// switch's error text.
Result<bool> set_assist_windows_detectable(DesktopPtr desktop, ipc::CallingWindow caller,
                                           bool detectable);

}  // namespace window::commands

// The process of the X11 active window (_NET_ACTIVE_WINDOW, then its _NET_WM_PID)
// on the display named by DISPLAY. One connection, opened at the first call and
// again after it broke; xcb reports errors per request, so a window that vanishes
// between the two reads is just no answer.
#pragma once
#include <optional>

namespace meeting_detector::detail {

// None without a display, a window manager that publishes the active window,
// or a pid on that window.
std::optional<int> active_window_pid();

}  // namespace meeting_detector::detail

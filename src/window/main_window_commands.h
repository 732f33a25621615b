// What the assist bar's page does to its own window: move the main window by a
// step, give the calling window a height that fits its monitor's work area while
// keeping its top edge, read the mouse position, hide the calling window, and ask
// whether a meeting is being recorded.
//
// Threads: the IPC commands run these on the main thread; they may run on any
// thread (the desktop layer waits for the main loop elsewhere). Nothing blocks
// beyond the desktop layer's own calls.
//
// Failure: the texts below, each followed by the desktop layer's error, except
// "Invalid direction: " which is followed by the direction as given. No failure
// changes anything that had not changed already.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/desktop/geometry.h"
#include "window/links.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window {

// The width the assist bar's page asks for with a height (logical points), and
// what is kept free of the work area around it.
inline constexpr double page_width = 640;
inline constexpr double page_width_margin = 32;
inline constexpr double page_height_margin = 48;

// Moves the window "main" by `step` physical pixels: "right" and "left" along x,
// "down" and "up" along y (exact, case-sensitive). The sums saturate at the
// limits of signed 32-bit. Fails with "Main window not found", "Failed to get
// window position: ", "Invalid direction: " (checked after the position was
// read) or "Failed to set window position: ".
Status move_window(platform::desktop::Desktop& desktop, std::string_view direction,
                   std::int32_t step);

// The size the page gets for `height` on `monitor` (logical points): 640 wide
// and `height` high, each no more than the monitor's work area (at its usable
// scale) less 32 and 48, but at least 1. Without a monitor only the lower bound
// applies.
platform::desktop::LogicalSize page_size_for(
    const std::optional<platform::desktop::Monitor>& monitor, std::uint32_t height);

// Resizes the window `label` to page_size_for() its monitor (the one it overlaps
// most, else the primary one, else none), then puts its top-left corner back
// where it was, so it grows or shrinks downward. Fails with "Failed to resize
// window: " or "Failed to preserve window top edge: ".
Status set_window_height(platform::desktop::Desktop& desktop, std::string_view label,
                         std::uint32_t height);

// The mouse cursor's position on the desktop as two numbers, x then y (physical
// pixels), or the desktop layer's error text.
Result<std::vector<double>> get_cursor_position(platform::desktop::Desktop& desktop);

// Hides the window `label`; fails with "Failed to hide window: ".
Status hide_current_window(platform::desktop::Desktop& desktop, std::string_view label);

// Whether a meeting is being recorded: the interface said so
// (summary::meeting_capturing()), or system audio is being captured.
bool meeting_in_progress(const links::Links& links);

}  // namespace window

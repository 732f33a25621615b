// Placement of assist windows, and the monitor arithmetic behind it. The
// position_* calls read the display and a window through the desktop layer and
// request the new position; the rest are pure functions of the values given, so
// tests state the numbers directly.
//
// Units: positions and sizes read from windows and monitors are physical pixels.
// Sums and differences saturate at the limits of signed 32-bit.
//
// Threads: any thread (the desktop layer's calls wait for the main loop when made
// elsewhere). Failure: the desktop layer's error texts, unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"
#include "platform/desktop/geometry.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::geometry {

// The primary monitor: the one marked primary, else the first; none when the
// list is empty.
std::optional<platform::desktop::Monitor> primary_monitor(
    std::span<const platform::desktop::Monitor> monitors);

// The monitor a window's outer rectangle overlaps most; none when it overlaps no
// monitor.
std::optional<platform::desktop::Monitor> monitor_of(
    std::span<const platform::desktop::Monitor> monitors, platform::desktop::PhysicalRect window);

// The left edge that centres a window of `window_width` on `monitor`, the
// division truncating toward zero (a window wider than the monitor starts left of
// it).
std::int32_t top_center_x(const platform::desktop::Monitor& monitor, std::uint32_t window_width);

// The left edge that leaves `right_margin` between the window and the monitor's
// right edge.
std::int32_t top_right_x(const platform::desktop::Monitor& monitor, std::uint32_t window_width,
                         std::int32_t right_margin);

// Whether a window at `position` of `size` counts as on a screen: some monitor
// takes part of its horizontal span and its top edge. Its height plays no part.
bool is_on_screen(std::span<const platform::desktop::Monitor> monitors,
                  platform::desktop::PhysicalPosition position,
                  platform::desktop::PhysicalSize size);

// A monitor's scale factor, or 1 when it is not finite and greater than 0.
double usable_scale(const platform::desktop::Monitor& monitor);

// Where a window of `inner_size` (logical points) is centred in the monitor's
// work area, in logical points; a window larger than the work area starts at
// the work area's top-left corner, so its title bar stays reachable.
platform::desktop::LogicalPosition centered_in_work_area(const platform::desktop::Monitor& monitor,
                                                         platform::desktop::LogicalSize inner_size);

// Places the window at the top centre of the primary monitor, `y` pixels below
// its top edge. Without a primary monitor nothing moves and the call succeeds.
Status position_window_top_center(platform::desktop::Desktop& desktop, std::string_view label,
                                  std::int32_t y);

// Places the window at the top right of the primary monitor, `y` below its top
// edge and `right_margin` from its right edge.
Status position_window_top_right(platform::desktop::Desktop& desktop, std::string_view label,
                                 std::int32_t y, std::int32_t right_margin);

// Centres the window on the monitor it is on (the primary one when it is on
// none). Without any monitor nothing moves and the call succeeds.
Status center_window(platform::desktop::Desktop& desktop, std::string_view label);

}  // namespace window::geometry

/*
 * Passes a page's window requests to the desktop layer and puts a fixed text before most of that
 * layer's errors. Moving reads the position, changes one axis and writes it back. Setting a height
 * joins more steps: the window's position and size pick a monitor, the monitor limits the
 * requested size, and the position read at the start is written back last. Nothing is kept between
 * calls, so each request works from what the desktop reports at that moment.
 */
#include "window/main_window_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "window/geometry.h"
#include "window/main_window.h"
#include "window/summary.h"

namespace window {

namespace pd = platform::desktop;

namespace {

// Callers add or subtract two 32-bit numbers in 64 bits, which cannot overflow, and the clamp
// comes after: 2147483647 + 10 gives 2147483647 instead of wrapping to a negative position.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The monitor the window overlaps most, else the primary one; none when the
// display reports no monitor or cannot be read.
std::optional<pd::Monitor> monitor_of_window(pd::Desktop& desktop, std::string_view label,
                                             const std::optional<pd::PhysicalPosition>& position) {
  const Result<std::vector<pd::Monitor>> monitors = desktop.monitors();
  if (!monitors.has_value()) return std::nullopt;
  if (position) {
    // A size that cannot be read is not an error here; the primary monitor is used instead, as it
    // is when no position is known.
    if (const Result<pd::PhysicalSize> size = desktop.outer_size(label); size.has_value()) {
      if (auto on = geometry::monitor_of(*monitors, {*position, *size})) return on;
    }
  }
  return geometry::primary_monitor(*monitors);
}

}  // namespace

// A negative step reverses the direction: "right" with -10 moves the window 10 pixels left.
Status move_window(pd::Desktop& desktop, std::string_view direction, std::int32_t step) {
  if (!desktop.find_window(main_label)) return error("Main window not found");
  const Result<pd::PhysicalPosition> read = desktop.outer_position(main_label);
  if (!read.has_value()) return error("Failed to get window position: " + read.error());
  pd::PhysicalPosition position = *read;
  if (direction == "right") {
    position.x = saturate(std::int64_t{position.x} + step);
  } else if (direction == "left") {
    position.x = saturate(std::int64_t{position.x} - step);
  } else if (direction == "down") {
    position.y = saturate(std::int64_t{position.y} + step);
  } else if (direction == "up") {
    position.y = saturate(std::int64_t{position.y} - step);
  } else {
    return error(fmt::format("Invalid direction: {}", direction));
  }
  const Status moved = desktop.set_position(main_label, position);
  if (!moved.has_value()) return error("Failed to set window position: " + moved.error());
  return {};
}

// A height of 0 is raised to 1 like every other bound here: a window of no
// height cannot be requested from the window system.
pd::LogicalSize page_size_for(const std::optional<pd::Monitor>& monitor, std::uint32_t height) {
  pd::LogicalSize size{page_width, std::max(static_cast<double>(height), 1.0)};
  if (!monitor) return size;
  const double scale = geometry::usable_scale(*monitor);
  const pd::PhysicalSize area = monitor->work_area.size;
  // For a work area of 1920 x 1040 at a usable scale of 2 this gives 960 - 32 = 928 and 520 - 48 =
  // 472, so a requested height of 600 becomes 640 x 472. The lower bound of 1 covers a work area
  // smaller than the margins.
  const double max_width = std::max(area.width / scale - page_width_margin, 1.0);
  const double max_height = std::max(area.height / scale - page_height_margin, 1.0);
  return {std::min(size.width, max_width), std::min(size.height, max_height)};
}

Status set_window_height(pd::Desktop& desktop, std::string_view label, std::uint32_t height) {
  std::optional<pd::PhysicalPosition> position;
  // Must be read before the resize, since it is the corner to restore. If the read fails, the
  // resize still goes ahead and only the restoring is skipped.
  if (const Result<pd::PhysicalPosition> read = desktop.outer_position(label); read.has_value()) {
    position = *read;
  }
  const pd::LogicalSize size = page_size_for(monitor_of_window(desktop, label, position), height);
  const Status resized = desktop.set_size(label, size);
  if (!resized.has_value()) return error("Failed to resize window: " + resized.error());
  if (position) {
    const Status kept = desktop.set_position(label, *position);
    if (!kept.has_value()) return error("Failed to preserve window top edge: " + kept.error());
  }
  return {};
}

Result<std::vector<double>> get_cursor_position(pd::Desktop& desktop) {
  BV_ASSIGN_OR_RETURN(const pd::PhysicalPosition cursor, desktop.cursor_position());
  return std::vector<double>{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
}

Status hide_current_window(pd::Desktop& desktop, std::string_view label) {
  const Status hidden = desktop.hide(label);
  if (!hidden.has_value()) return error("Failed to hide window: " + hidden.error());
  return {};
}

bool meeting_in_progress(const links::Links& links) {
  // The links are asked only when the first source says no, and an answer without a value counts
  // as not capturing.
  if (summary::meeting_capturing()) return true;
  return links.system_audio_capturing().value_or(false);
}

}  // namespace window

#include "window/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/desktop/desktop.h"

namespace window::geometry {

namespace pd = platform::desktop;

namespace {

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t overlap(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start,
                     std::int64_t b_length) {
  const std::int64_t start = std::max(a_start, b_start);
  const std::int64_t end = std::min(a_start + a_length, b_start + b_length);
  return std::max<std::int64_t>(end - start, 0);
}

// The primary monitor of the display, none when it reports no monitor.
Result<std::optional<pd::Monitor>> read_primary(pd::Desktop& desktop) {
  BV_ASSIGN_OR_RETURN(const std::vector<pd::Monitor> monitors, desktop.monitors());
  return primary_monitor(monitors);
}

}  // namespace

std::optional<pd::Monitor> primary_monitor(std::span<const pd::Monitor> monitors) {
  if (monitors.empty()) return std::nullopt;
  const auto marked = std::find_if(monitors.begin(), monitors.end(),
                                   [](const pd::Monitor& m) { return m.is_primary; });
  return marked != monitors.end() ? *marked : monitors.front();
}

std::optional<pd::Monitor> monitor_of(std::span<const pd::Monitor> monitors,
                                      pd::PhysicalRect window) {
  std::optional<pd::Monitor> best;
  std::int64_t best_area = 0;
  for (const pd::Monitor& m : monitors) {
    const std::int64_t area =
        overlap(window.position.x, window.size.width, m.bounds.position.x, m.bounds.size.width) *
        overlap(window.position.y, window.size.height, m.bounds.position.y, m.bounds.size.height);
    if (area > best_area) {
      best_area = area;
      best = m;
    }
  }
  return best;
}

// The primary monitor is taken to start where the display reports it; on a
// display whose primary monitor starts at (0, 0) this is the bare difference.
std::int32_t top_center_x(const pd::Monitor& monitor, std::uint32_t window_width) {
  const std::int64_t free = std::int64_t{monitor.bounds.size.width} - std::int64_t{window_width};
  return saturate(std::int64_t{monitor.bounds.position.x} + free / 2);
}

std::int32_t top_right_x(const pd::Monitor& monitor, std::uint32_t window_width,
                         std::int32_t right_margin) {
  return saturate(std::int64_t{monitor.bounds.position.x} +
                  std::int64_t{monitor.bounds.size.width} - std::int64_t{right_margin} -
                  std::int64_t{window_width});
}

bool is_on_screen(std::span<const pd::Monitor> monitors, pd::PhysicalPosition position,
                  pd::PhysicalSize size) {
  const std::int32_t right = saturate(std::int64_t{position.x} + std::int64_t{size.width});
  return std::any_of(monitors.begin(), monitors.end(), [&](const pd::Monitor& m) {
    const std::int32_t left_edge = m.bounds.position.x;
    const std::int32_t top_edge = m.bounds.position.y;
    const std::int32_t right_edge = saturate(std::int64_t{left_edge} + m.bounds.size.width);
    const std::int32_t bottom_edge = saturate(std::int64_t{top_edge} + m.bounds.size.height);
    return right > left_edge && position.x < right_edge && position.y >= top_edge &&
           position.y < bottom_edge;
  });
}

double usable_scale(const pd::Monitor& monitor) {
  const double scale = monitor.scale_factor;
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

pd::LogicalPosition centered_in_work_area(const pd::Monitor& monitor, pd::LogicalSize inner_size) {
  const double scale = usable_scale(monitor);
  const pd::PhysicalRect area = monitor.work_area;
  const double left = area.position.x / scale;
  const double top = area.position.y / scale;
  const double free_width = area.size.width / scale - inner_size.width;
  const double free_height = area.size.height / scale - inner_size.height;
  return {left + std::max(std::floor(free_width / 2), 0.0),
          top + std::max(std::floor(free_height / 2), 0.0)};
}

Status position_window_top_center(pd::Desktop& desktop, std::string_view label, std::int32_t y) {
  BV_ASSIGN_OR_RETURN(const std::optional<pd::Monitor> primary, read_primary(desktop));
  if (!primary) return {};
  BV_ASSIGN_OR_RETURN(const pd::PhysicalSize size, desktop.outer_size(label));
  const std::int32_t top = saturate(std::int64_t{primary->bounds.position.y} + y);
  return desktop.set_position(label, pd::PhysicalPosition{top_center_x(*primary, size.width), top});
}

Status position_window_top_right(pd::Desktop& desktop, std::string_view label, std::int32_t y,
                                 std::int32_t right_margin) {
  BV_ASSIGN_OR_RETURN(const std::optional<pd::Monitor> primary, read_primary(desktop));
  if (!primary) return {};
  BV_ASSIGN_OR_RETURN(const pd::PhysicalSize size, desktop.outer_size(label));
  const std::int32_t top = saturate(std::int64_t{primary->bounds.position.y} + y);
  return desktop.set_position(
      label, pd::PhysicalPosition{top_right_x(*primary, size.width, right_margin), top});
}

Status center_window(pd::Desktop& desktop, std::string_view label) {
  BV_ASSIGN_OR_RETURN(const pd::PhysicalPosition position, desktop.outer_position(label));
  BV_ASSIGN_OR_RETURN(const pd::PhysicalSize size, desktop.outer_size(label));
  BV_ASSIGN_OR_RETURN(const std::vector<pd::Monitor> monitors, desktop.monitors());
  std::optional<pd::Monitor> monitor = monitor_of(monitors, {position, size});
  if (!monitor) monitor = primary_monitor(monitors);
  if (!monitor) return {};
  const pd::PhysicalRect area = monitor->work_area;
  const std::int64_t free_x = std::int64_t{area.size.width} - std::int64_t{size.width};
  const std::int64_t free_y = std::int64_t{area.size.height} - std::int64_t{size.height};
  return desktop.set_position(label, pd::PhysicalPosition{saturate(area.position.x + free_x / 2),
                                                          saturate(area.position.y + free_y / 2)});
}

}  // namespace window::geometry

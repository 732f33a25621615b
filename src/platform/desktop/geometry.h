// Positions, sizes and monitors as the window layer reports them. Logical pixels
// are scale-independent (what a page and the window system's requests use);
// physical pixels are device pixels, logical times the scale factor. Plain values:
// no threads, no failure.
#pragma once
#include <cstdint>
#include <string>

namespace platform::desktop {

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct Monitor {
  std::string name;  // the model the display reports, or "" when it reports none
  PhysicalRect bounds;
  // The part of the monitor left to ordinary windows (panels and docks removed).
  PhysicalRect work_area;
  double scale_factor = 1;
  // The display's primary monitor; when none is marked, the first one is.
  bool is_primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace platform::desktop

/*
 * Turns the reserved page area into window geometry and brings the host window and the tabs'
 * webviews into line with the browser state. apply() works from a Snapshot, decides between hiding
 * and showing, and gets the rectangle from placement(). The host window is sized in physical
 * pixels, while the webview inside it is given the logical size.
 */
#include "lumivar/web/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lumivar::web {

namespace pd = platform::desktop;

namespace {

// Half away from zero (std::round), saturated to the signed 32-bit range.
std::int32_t round_offset(double value) {
  const double r = std::round(value);
  // The negated comparison also catches NaN, which must not reach the cast below: converting a
  // value outside the target range is undefined.
  if (!(r > static_cast<double>(std::numeric_limits<std::int32_t>::min()))) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

// Half away from zero, at least 1, saturated to the unsigned 32-bit range.
std::uint32_t round_extent(double value) {
  const double r = std::round(value);
  // Zero, negative and NaN sizes all end here; 0.4, for example, rounds to 0 and becomes 1.
  if (!(r >= 1)) return 1;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(r);
}

std::int32_t add_saturated(std::int32_t a, std::int32_t b) {
  // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and only then clamped.
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct Snapshot {
  std::optional<PageArea> layout;
  bool visible = false;
  std::optional<std::string> front;
  std::vector<std::string> ids;
};

}  // namespace

// With inner (100, 50), scale 1.5 and area {10, 20.5, 801, 600}, the offsets round to 15 and 31
// and the size to 1202 by 900, so the rectangle starts at (115, 81).
pd::PhysicalRect placement(pd::PhysicalPosition inner, double scale, const PageArea& area) {
  return {{add_saturated(inner.x, round_offset(area.x * scale)),
           add_saturated(inner.y, round_offset(area.y * scale))},
          {round_extent(area.width * scale), round_extent(area.height * scale)}};
}

bool main_window_shown(pd::Desktop& desktop) {
  const std::optional<pd::WindowInfo> main = desktop.find_window(main_label);
  return main.has_value() && main->visible && !main->minimized;
}

void apply(pd::Desktop& desktop) {
  const Snapshot now = state::STATE().with([](const BrowserState& s) {
    Snapshot copy{s.layout, s.visible, s.front, {}};
    for (const WebTab& tab : s.tabs) copy.ids.push_back(tab.id);
    return copy;
  });
  if (!desktop.find_window(host_label)) return;
  const bool shown = main_window_shown(desktop);
  if (!now.layout || !shown || !now.visible || !now.front) {
    (void)desktop.hide(host_label);
    return;
  }
  const Result<pd::PhysicalPosition> inner = desktop.inner_position(main_label);
  const Result<double> scale = desktop.scale_factor(main_label);
  if (!inner.has_value() || !scale.has_value()) return;
  const pd::PhysicalRect rect = placement(*inner, *scale, *now.layout);
  (void)desktop.set_position(host_label, rect.position);
  (void)desktop.set_size(host_label, rect.size);
  // The front label may have no webview; the host window is still placed and shown then.
  if (desktop.find_webview(*now.front)) {
    (void)desktop.set_webview_bounds(*now.front, {0, 0}, {now.layout->width, now.layout->height});
    (void)desktop.set_webview_visible(*now.front, true);
  }
  const std::optional<pd::WindowInfo> host = desktop.find_window(host_label);
  if (!host || !host->visible) (void)desktop.show(host_label);
  // The other pages are hidden last, once the front page has been made visible.
  for (const std::string& id : now.ids) {
    if (id != *now.front && desktop.find_webview(id)) (void)desktop.set_webview_visible(id, false);
  }
}

}  // namespace lumivar::web

// What the window tests share: a fake display built from short monitor
// descriptions, and the operations the fake recorded for one window.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_desktop.h"

namespace platform::desktop::fake {
inline void PrintTo(const Operation& o, std::ostream* out) {
  *out << o.kind << "(" << o.label << ", " << o.detail << ")" << (o.failed ? " failed" : "");
}
}  // namespace platform::desktop::fake

namespace window_test {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;

// A monitor at (x, y) of width x height physical pixels whose work area is the
// whole monitor unless given.
inline pd::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                           std::uint32_t height, double scale = 1.0, bool primary = false) {
  return pd::Monitor{"TEST", {{x, y}, {width, height}}, {{x, y}, {width, height}}, scale, primary};
}

inline pd::Monitor with_work_area(pd::Monitor m, pd::PhysicalRect area) {
  m.work_area = area;
  return m;
}

inline std::unique_ptr<fake::FakeDesktop> make_desktop(std::vector<pd::Monitor> monitors,
                                                       double scale = 1.0) {
  fake::FakeOptions options;
  options.monitors = std::move(monitors);
  options.scale_factor = scale;
  return fake::create(std::move(options));
}

// "kind detail" of every operation on `label` that changes something (reads and
// display queries left out), in order.
inline std::vector<std::string> changes(const fake::FakeDesktop& desktop, std::string_view label) {
  static const std::vector<std::string_view> reads = {
      "outer_position", "inner_position", "outer_size",     "inner_size",
      "scale_factor",   "monitors",       "cursor_position"};
  std::vector<std::string> out;
  for (const fake::Operation& o : desktop.operations()) {
    if (o.label != label) continue;
    if (std::find(reads.begin(), reads.end(), o.kind) != reads.end()) continue;
    out.push_back(o.detail.empty() ? o.kind : o.kind + " " + o.detail);
  }
  return out;
}

// A window with a page, as the application's windows are.
inline pd::WindowOptions page_window(std::string label) {
  pd::WindowOptions options;
  options.label = std::move(label);
  options.url = pd::app_url("index.html");
  options.decorations = false;
  return options;
}

}  // namespace window_test

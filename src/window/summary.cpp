#include "window/summary.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/capture_hiding.h"
#include "window/geometry.h"
#include "window/main_window.h"
#include "window/startup_milestones.h"

namespace window::summary {

namespace pd = platform::desktop;

namespace {

constexpr pd::LogicalSize max_size{1100, 700};
constexpr pd::LogicalSize min_size_cap{480, 360};
// Kept free inside the work area, so the window never touches its edges.
constexpr double width_margin = 32;
constexpr double height_margin = 48;
// Where a parked window waits, off every screen (physical pixels).
constexpr pd::PhysicalPosition parked{-32000, -32000};

// What the window and its page show before the page paints.
constexpr pd::Rgba background{217, 238, 80, 255};

// Set while the interface says a meeting is being captured; written only by sync().
std::atomic<bool> capturing_flag{false};

bool is_visible(pd::Desktop& desktop, std::string_view window_label) {
  const std::optional<pd::WindowInfo> info = desktop.find_window(window_label);
  return info.has_value() && info->visible;
}

bool assist_bar_visible(pd::Desktop& desktop) { return is_visible(desktop, main_label); }

bool exists(pd::Desktop& desktop) { return desktop.find_window(label).has_value(); }

std::optional<pd::Monitor> primary_monitor(pd::Desktop& desktop) {
  const Result<std::vector<pd::Monitor>> monitors = desktop.monitors();
  if (!monitors.has_value()) return std::nullopt;
  return geometry::primary_monitor(*monitors);
}

// The monitor the summary window is on, else the primary one, else none.
std::optional<pd::Monitor> summary_monitor(pd::Desktop& desktop) {
  const Result<std::vector<pd::Monitor>> monitors = desktop.monitors();
  if (!monitors.has_value()) return std::nullopt;
  const Result<pd::PhysicalPosition> position = desktop.outer_position(label);
  const Result<pd::PhysicalSize> size = desktop.outer_size(label);
  if (position.has_value() && size.has_value()) {
    if (auto on = geometry::monitor_of(*monitors, {*position, *size})) return on;
  }
  return geometry::primary_monitor(*monitors);
}

void center_and_present(pd::Desktop& desktop) {
  apply_dimensions(desktop);
  (void)geometry::center_window(desktop, label);
  bring_to_front(desktop, label, false);
}

void build_and_present(pd::Desktop& desktop) {
  const Status built = create(desktop);
  if (!built.has_value()) {
    logging::write("[DIAG-SUMMARY] create_and_present FAILED to build summary window: {}",
                   built.error());
    return;
  }
  center_and_present(desktop);
}

// Starts the builder thread "summary-window-builder" running `body`.
template <class Body>
void spawn_builder(Body body) {
  try {
    core::thread_name::spawn("summary-window-builder", std::move(body)).detach();
  } catch (const std::system_error& failure) {
    logging::write("[thread-lifecycle] spawn_failed role=summary-window-builder error={}",
                   failure.what());
  }
}

// The open commands; `command` names the caller in the log lines. The builder
// thread holds `shared` when it is given.
void open(pd::Desktop& desktop, const std::shared_ptr<pd::Desktop>& shared, bool force,
          std::string_view command) {
  logging::write("[DIAG-SUMMARY] {} CALLED (assist_bar_visible={}, force={})", command,
                 assist_bar_visible(desktop), force);
  if (capturing_flag.load() && !force) {
    logging::write("[DIAG-SUMMARY] {} SUPPRESSED (meeting capturing, no force)", command);
    return;
  }
  if (exists(desktop)) {
    show_centered(desktop);
  } else if (shared) {
    create_and_present(shared);
  } else {
    create_and_present(desktop);
  }
}

}  // namespace

Dimensions dimensions_for(const std::optional<pd::Monitor>& monitor) {
  pd::LogicalSize size = max_size;
  if (monitor) {
    const double scale = geometry::usable_scale(*monitor);
    const pd::PhysicalSize area = monitor->work_area.size;
    size.width = std::min(std::max(area.width / scale - width_margin, 1.0), max_size.width);
    size.height = std::min(std::max(area.height / scale - height_margin, 1.0), max_size.height);
  }
  return {size,
          {std::min(size.width, min_size_cap.width), std::min(size.height, min_size_cap.height)}};
}

Status create(pd::Desktop& desktop) {
  startup_milestones::reached(startup_milestones::Milestone::window_opened);
  pd::WindowOptions options;
  options.label = label;
  options.url = pd::app_url("");
  options.title = "BrisVale";
  // Frameless: the page draws the title bar with its own window buttons, drag
  // and resize grips, so the window manager adds no second one.
  options.decorations = false;
  // Built at the size and minimum for the monitor it is most likely to open on,
  // the primary one, so it never has to shrink from a larger built size.
  const Dimensions dimensions = dimensions_for(primary_monitor(desktop));
  options.inner_size = dimensions.size;
  options.min_inner_size = dimensions.min_size;
  options.resizable = false;
  options.content_protected = detail::capture_hiding::content_protected();
  options.visible = false;
  options.background_color = background;
  BV_TRY(desktop.create_window(std::move(options)));
  apply_dimensions(desktop);
  (void)geometry::center_window(desktop, label);
  return {};
}

// The minimum size is set when the window is built: the desktop layer cannot
// change it on an existing window. The window is not resizable, so only the size
// itself matters afterwards.
void apply_dimensions(pd::Desktop& desktop) {
  const Dimensions dimensions = dimensions_for(summary_monitor(desktop));
  (void)desktop.set_size(label, dimensions.size);
}

void show_centered(pd::Desktop& desktop) {
  if (!exists(desktop)) return;
  center_and_present(desktop);
}

void create_and_present(pd::Desktop& desktop) {
  spawn_builder([&desktop] { build_and_present(desktop); });
}

void create_and_present(std::shared_ptr<pd::Desktop> desktop) {
  spawn_builder([desktop = std::move(desktop)] { build_and_present(*desktop); });
}

void hide_for_meeting(pd::Desktop& desktop) {
  if (!exists(desktop)) return;
  (void)desktop.set_position(label, parked);
  (void)desktop.hide(label);
  logging::write("[DIAG-SUMMARY] hide_summary_for_meeting done (is_visible_after_hide={})",
                 is_visible(desktop, label));
}

void sync(pd::Desktop& desktop, bool capturing) {
  logging::write("[DIAG-SUMMARY] sync_summary_for_capture(capturing={}, assist_bar_visible={})",
                 capturing, assist_bar_visible(desktop));
  capturing_flag.exchange(capturing);
  if (capturing) {
    hide_for_meeting(desktop);
  } else {
    show_centered(desktop);
  }
}

bool meeting_capturing() { return capturing_flag.load(); }

}  // namespace window::summary

namespace window {

namespace pd = platform::desktop;

Status open_summary_window(pd::Desktop& desktop, bool force) {
  summary::open(desktop, nullptr, force, "open_summary_window");
  return {};
}

Status show_summary_window(pd::Desktop& desktop, bool force) {
  summary::open(desktop, nullptr, force, "show_summary_window");
  return {};
}

Status open_summary_window(std::shared_ptr<pd::Desktop> desktop, bool force) {
  summary::open(*desktop, desktop, force, "open_summary_window");
  return {};
}

Status show_summary_window(std::shared_ptr<pd::Desktop> desktop, bool force) {
  summary::open(*desktop, desktop, force, "show_summary_window");
  return {};
}

void reveal_summary_window(pd::Desktop& desktop) {
  if (summary::assist_bar_visible(desktop)) {
    logging::write(
        "[DIAG-SUMMARY] reveal_summary_window SKIPPED (assist bar already up \u2014 stale startup "
        "reveal)");
    return;
  }
  logging::write("[DIAG-SUMMARY] reveal_summary_window SHOWING summary (assist_bar_visible=false)");
  static std::once_flag first_reveal;
  std::call_once(first_reveal, [] {
    startup_milestones::reached(startup_milestones::Milestone::first_summary_reveal);
  });
  if (!summary::exists(desktop)) return;
  (void)desktop.show(summary::label);
  (void)desktop.set_focus(summary::label);
}

void end_meeting_for_sign_out(pd::Desktop& desktop) {
  const std::optional<pd::WindowInfo> info = desktop.find_window(summary::label);
  const bool hidden = info.has_value() && !info->visible;
  if (summary::meeting_capturing() || hidden) summary::sync(desktop, false);
  detail::capture_hiding::request_app_icon(desktop, true);
}

}  // namespace window

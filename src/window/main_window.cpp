#include "window/main_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_context/context.h"
#include "platform/desktop/desktop.h"
#include "window/detail/capture_hiding.h"
#include "window/geometry.h"
#include "window/plugin_window_geometry.h"
#include "window/startup_milestones.h"

namespace window {

namespace pd = platform::desktop;

namespace {

// Where a window waits while it is not wanted on any screen (logical points).
constexpr double parked = -32000;
// The size the main window is built with (logical points).
constexpr pd::LogicalSize built_size{640, 64};

// The window settings of a window table entry that the desktop layer knows. The
// layer has no counterpart for the rest (shadow, first-mouse, button sets,
// minimum and maximum sizes), which keep its defaults.
pd::WindowOptions options_from(const app_context::WindowDefinition& entry) {
  pd::WindowOptions options;
  options.label = entry.label;
  options.title = entry.title;
  options.inner_size = {entry.width, entry.height};
  options.position = pd::LogicalPosition{entry.x, entry.y};
  options.visible = entry.visible;
  options.decorations = entry.decorations;
  options.resizable = entry.resizable;
  options.always_on_top = entry.always_on_top;
  options.visible_on_all_workspaces = entry.visible_on_all_workspaces;
  options.skip_taskbar = entry.skip_taskbar;
  options.transparent = entry.transparent;
  options.focus = entry.focus;
  options.content_protected = entry.content_protected;
  options.drag_drop_enabled = entry.drag_drop_enabled;
  options.url = pd::app_url(entry.url);
  return options;
}

// The window to hide at set-up: "main" when it holds a webview, else the first
// window (in creation order) that holds one.
std::optional<std::string> window_to_hide(pd::Desktop& desktop) {
  const std::optional<pd::WindowInfo> main = desktop.find_window(main_label);
  if (main && !main->webview_labels.empty()) return main->label;
  for (const std::string& label : desktop.window_labels()) {
    const std::optional<pd::WindowInfo> info = desktop.find_window(label);
    if (info && !info->webview_labels.empty()) return label;
  }
  return std::nullopt;
}

}  // namespace

Status create_boot_main_window(pd::Desktop& desktop,
                               const std::vector<app_context::WindowDefinition>& table) {
  const auto entry = std::find_if(table.begin(), table.end(), [](const auto& definition) {
    return definition.label == main_label;
  });
  if (entry == table.end()) {
    return error(std::string("No main window in ") + configuration_file_name);
  }
  BV_TRY(desktop.create_window(options_from(*entry)));
  // The bar's page places its window itself (snapping back onto a monitor), so it
  // hears of every move and resize, also of a main window rebuilt later.
  plugin_window_geometry::forward_window_changes(desktop, main_label);
  startup_milestones::reached(startup_milestones::Milestone::assist_bar_built);
  return {};
}

Status setup_main_window(pd::Desktop& desktop) {
  detail::capture_hiding::load();
  const std::optional<std::string> picked = window_to_hide(desktop);
  if (!picked) return error("No window found");
  const bool detectable = detail::capture_hiding::is_detectable();
  BV_TRY(detail::capture_hiding::apply(desktop, detectable));
  detail::capture_hiding::apply_app_icon(desktop, detectable);
  (void)desktop.hide(*picked);
  return {};
}

// Out of the task list like the boot window: on Linux a rebuilt assist bar would
// otherwise appear in the task bar.
Status create_main_window(pd::Desktop& desktop, bool always_on_top) {
  pd::WindowOptions options;
  options.label = main_label;
  options.url = pd::app_url("");
  options.title = "BrisVale";
  options.position = pd::LogicalPosition{parked, parked};
  options.inner_size = built_size;
  options.resizable = false;
  options.visible = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = always_on_top;
  options.focus = false;
  options.content_protected = detail::capture_hiding::content_protected();
  options.visible_on_all_workspaces = true;
  options.skip_taskbar = true;
  return desktop.create_window(std::move(options));
}

std::mutex& main_build_lock() {
  static std::mutex lock;
  return lock;
}

void bring_to_front(pd::Desktop& desktop, std::string_view label, bool always_on_top) {
  (void)desktop.show(label);
  // Focusing a shown window also brings it back from being minimised.
  (void)desktop.set_focus(label);
  if (always_on_top) (void)desktop.set_always_on_top(label, true);
}

Status ensure_main_window_on_screen(pd::Desktop& desktop, std::string_view label) {
  BV_ASSIGN_OR_RETURN(const pd::PhysicalPosition position, desktop.outer_position(label));
  BV_ASSIGN_OR_RETURN(const pd::PhysicalSize size, desktop.outer_size(label));
  BV_ASSIGN_OR_RETURN(const std::vector<pd::Monitor> monitors, desktop.monitors());
  if (geometry::is_on_screen(monitors, position, size)) return {};
  (void)desktop.set_size(label, pd::LogicalSize{assist_bar_width, assist_bar_height});
  return geometry::position_window_top_center(desktop, label, assist_bar_top);
}

}  // namespace window

// Click-through, shortcuts, screen capture, page events, window-plugin and deep-link commands: one
// row per command (see ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/desktop.cpp; runtime/command_table routes among the groups, and a command name
// belongs to one group only.
#pragma once
#include <tuple>

#include "capture/area.h"
#include "capture/screenshot.h"
#include "ipc/command.h"
#include "ipc/event_commands.h"
#include "platform/desktop/deep_link.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/notification_permission.h"
#include "shortcuts/commands.h"
#include "window/click_through.h"
#include "window/commands.h"
#include "window/plugin_dialog.h"
#include "window/plugin_window.h"
#include "window/plugin_window_controls.h"
#include "window/plugin_window_geometry.h"

namespace runtime::command_groups {
struct DesktopCommands {
  static constexpr auto rows = std::tuple{
      // Click-through and capture hiding.
      ipc::sync<"set_main_hit_shapes", &window::click_through::set_main_hit_shapes>(
          ipc::injected, ipc::key("shapes"), ipc::key("scale")),
      ipc::sync<"sync_main_click_through", &window::click_through::sync_main_click_through>(
          ipc::injected),
      ipc::sync<"get_assist_windows_detectable", &window::commands::get_assist_windows_detectable>(
          ipc::injected),
      ipc::sync<"set_assist_windows_detectable", &window::commands::set_assist_windows_detectable>(
          ipc::injected, ipc::injected, ipc::key("detectable")),
      // Global shortcuts.
      ipc::sync<"update_shortcuts", &shortcuts::commands::update_shortcuts>(
          ipc::injected, ipc::injected, ipc::injected, ipc::injected, ipc::key("config")),
      ipc::sync<"get_persisted_shortcuts", &shortcuts::commands::get_persisted_shortcuts>(),
      ipc::sync<"validate_shortcut_key", &shortcuts::commands::validate_shortcut_key>(
          ipc::key("key")),
      ipc::sync<"get_registered_shortcuts", &shortcuts::commands::get_registered_shortcuts>(
          ipc::injected),
      ipc::sync<"check_shortcuts_registered", &shortcuts::commands::check_shortcuts_registered>(
          ipc::injected),
      ipc::sync<"set_always_on_top", &shortcuts::commands::set_always_on_top>(ipc::injected,
                                                                              ipc::key("enabled")),
      ipc::sync<"set_app_icon_visibility", &shortcuts::commands::set_app_icon_visibility>(
          ipc::injected, ipc::key("visible")),
      // Screen capture.
      ipc::async<"start_screen_capture", &capture::area::start_screen_capture>(ipc::injected,
                                                                               ipc::injected),
      ipc::async<"capture_selected_area", &capture::area::capture_selected_area>(
          ipc::injected, ipc::injected, ipc::key("coords"), ipc::key("monitorIndex")),
      ipc::sync<"close_overlay_window", &capture::area::close_overlay_window>(ipc::injected,
                                                                              ipc::injected),
      ipc::async<"capture_to_base64", &capture::screenshot::capture_to_base64>(
          ipc::injected, ipc::injected, ipc::injected),
      // Page events (the bus's own commands; the grants check covers them).
      ipc::event_commands::emit_row,
      ipc::event_commands::emit_to_row,
      ipc::event_commands::listen_row,
      ipc::event_commands::unlisten_row,
      // The window plugin's window list and self-destroy, and notification permission.
      ipc::sync<"plugin:window|get_all_windows", &window::plugin_window::get_all_windows>(
          ipc::injected),
      ipc::sync<"plugin:window|destroy", &window::plugin_window::destroy>(
          ipc::injected, ipc::injected, ipc::key("label")),
      // The window plugin's commands on the caller's own window (its title bar among them).
      ipc::sync<"plugin:window|show", &window::plugin_window_controls::show>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|hide", &window::plugin_window_controls::hide>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|set_focus", &window::plugin_window_controls::set_focus>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|set_size", &window::plugin_window_controls::set_size>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("width"), ipc::key("height")),
      ipc::sync<"plugin:window|set_position", &window::plugin_window_controls::set_position>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("x"), ipc::key("y")),
      ipc::sync<"plugin:window|minimize", &window::plugin_window_controls::minimize>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|unmaximize", &window::plugin_window_controls::unmaximize>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|internal_toggle_maximize",
                &window::plugin_window_controls::internal_toggle_maximize>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|is_maximized", &window::plugin_window_controls::is_maximized>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|set_resizable", &window::plugin_window_controls::set_resizable>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("value")),
      ipc::sync<"plugin:window|set_maximizable", &window::plugin_window_controls::set_maximizable>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("value")),
      ipc::sync<"plugin:window|start_dragging", &window::plugin_window_controls::start_dragging>(
          ipc::injected, ipc::injected, ipc::key("label")),
      // The window plugin's reads of the caller's own window and of the display.
      ipc::sync<"plugin:window|outer_position", &window::plugin_window_geometry::outer_position>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|inner_position", &window::plugin_window_geometry::inner_position>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|outer_size", &window::plugin_window_geometry::outer_size>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|inner_size", &window::plugin_window_geometry::inner_size>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|scale_factor", &window::plugin_window_geometry::scale_factor>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:window|available_monitors",
                &window::plugin_window_geometry::available_monitors>(ipc::injected),
      ipc::sync<"plugin:window|start_resize_dragging",
                &window::plugin_window_controls::start_resize_dragging>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("value")),
      ipc::sync<"plugin:window|set_background_color",
                &window::plugin_window_controls::set_background_color>(
          ipc::injected, ipc::injected, ipc::key("label"), ipc::key("value")),
      // The dialog plugin's open panel (the participants page picks a recording with it).
      ipc::async<"plugin:dialog|open", &window::plugin_dialog::open>(ipc::injected,
                                                                     ipc::key("options")),
      ipc::sync<"plugin:notification|is_permission_granted",
                &platform::desktop::notification_permission::is_permission_granted>(),
      ipc::sync<"plugin:notification|request_permission",
                &platform::desktop::notification_permission::request_permission>(),
      // Deep links.
      ipc::sync<"plugin:deep-link|get_current", &platform::desktop::deep_link::get_current>(
          ipc::injected),
  };
};

}  // namespace runtime::command_groups

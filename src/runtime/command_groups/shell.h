// Shell, developer, window, permission and meeting-detection commands: one row per command (see
// ipc/command.h for the row vocabulary). Compiled in its own file, command_groups/shell.cpp;
// runtime/command_table routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "db/backend/commands.h"
#include "ipc/command.h"
#include "meeting_detector/commands.h"
#include "permissions/commands.h"
#include "platform/desktop/desktop.h"
#include "shell/autostart_commands.h"
#include "shell/commands.h"
#include "shell/dev_commands.h"
#include "shell/external_links.h"
#include "window/commands.h"
#include "window/pointer_hold.h"

namespace runtime::command_groups {
struct ShellCommands {
  static constexpr auto rows = std::tuple{
      // Shell.
      ipc::sync<"assist_bar_drag_active", &shell::commands::assist_bar_drag_active>(ipc::injected),
      ipc::sync<"exit_app", &shell::commands::exit_app>(ipc::injected),
      ipc::sync<"get_app_version", &shell::commands::get_app_version>(),
      ipc::sync<"get_crash_reporting_config", &shell::commands::get_crash_reporting_config>(),
      ipc::sync<"probe_ipc_transport", &shell::commands::probe_ipc_transport>(),
      ipc::sync<"quit_app", &shell::commands::quit_app>(ipc::injected),
      ipc::async<"sync_os_autostart", &shell::autostart_commands::sync_os_autostart>(
          ipc::injected, ipc::key("enabled")),
      ipc::sync<"set_main_pointer_hold", &window::pointer_hold::set_main_pointer_hold>(
          ipc::key("held")),
      ipc::sync<"take_installer_autostart_choice",
                &shell::commands::take_installer_autostart_choice>(),
      // The opener plugin: web, mail and telephone addresses to the system.
      ipc::sync<"plugin:opener|open_url", &shell::external_links::open_url>(
          ipc::injected, ipc::key("url"), ipc::key("with")),
      // Developer commands.
      ipc::sync<"dev_log", &shell::dev_commands::dev_log>(ipc::key("line")),
      ipc::sync<"get_backend_url", &db::backend::commands::get_backend_url>(),
      ipc::sync<"dev_replay_config", &shell::dev_commands::dev_replay_config>(),
      ipc::sync<"dev_replay_write_results", &shell::dev_commands::dev_replay_write_results>(
          ipc::key("json")),
      // Back end.
      ipc::async<"get_cloud_user_info", &db::backend::commands::get_cloud_user_info>(
          ipc::key("googleId")),
      // Windows.
      ipc::sync<"close_summary_window", &window::commands::close_summary_window>(ipc::injected),
      ipc::sync<"dismiss_meeting_banner", &window::commands::dismiss_meeting_banner>(
          ipc::injected, ipc::key("appName")),
      ipc::sync<"get_cursor_position", &window::commands::get_cursor_position>(ipc::injected),
      ipc::sync<"hide_banner_window", &window::commands::hide_banner_window>(ipc::injected),
      ipc::sync<"hide_current_window", &window::commands::hide_current_window>(ipc::injected,
                                                                               ipc::injected),
      ipc::sync<"move_window", &window::commands::move_window>(ipc::injected, ipc::key("direction"),
                                                               ipc::key("step")),
      ipc::sync<"open_dashboard", &window::commands::open_dashboard>(ipc::injected),
      ipc::sync<"open_dashboard_to", &window::commands::open_dashboard_to>(ipc::injected,
                                                                           ipc::key("path")),
      ipc::sync<"open_summary_window", &window::commands::open_summary_window>(ipc::injected,
                                                                               ipc::key("force")),
      ipc::sync<"reveal_summary_window", &window::commands::reveal_summary_window>(ipc::injected),
      ipc::sync<"save_startup_theme", &window::commands::save_startup_theme>(ipc::key("theme")),
      ipc::sync<"set_window_height", &window::commands::set_window_height>(
          ipc::injected, ipc::injected, ipc::key("height")),
      ipc::async<"show_main_window", &window::commands::show_main_window>(
          ipc::injected, ipc::key("alwaysOnTop"), ipc::key("startCapture")),
      ipc::sync<"show_summary_window", &window::commands::show_summary_window>(ipc::injected,
                                                                               ipc::key("force")),
      ipc::sync<"sync_summary_for_capture", &window::commands::sync_summary_for_capture>(
          ipc::injected, ipc::key("capturing")),
      ipc::sync<"toggle_dashboard", &window::commands::toggle_dashboard>(ipc::injected),
      ipc::sync<"update_meeting_busy", &window::commands::update_meeting_busy>(),
      // Permissions.
      ipc::async<"get_permissions_status", &permissions::commands::get_permissions_status>(),
      ipc::async<"request_permission", &permissions::commands::request_permission>(ipc::key("id")),
      ipc::async<"reset_permission", &permissions::commands::reset_permission>(ipc::key("id")),
      ipc::sync<"open_permission_settings", &permissions::commands::open_permission_settings>(
          ipc::key("id")),
      ipc::sync<"reveal_app_in_finder", &permissions::commands::reveal_app_in_finder>(),
      ipc::sync<"restart_for_permissions", &permissions::commands::restart_for_permissions>(),
      ipc::sync<"finish_permissions_screen", &permissions::commands::finish_permissions_screen>(
          ipc::injected),
      ipc::sync<"permissions_screen_finished",
                &permissions::commands::permissions_screen_finished>(),
      // Meeting detection.
      ipc::sync<"get_pending_meeting_banner",
                &meeting_detector::commands::get_pending_meeting_banner>(ipc::injected),
      ipc::sync<"take_pending_start_capture_request",
                &meeting_detector::commands::take_pending_start_capture_request>(ipc::injected,
                                                                                 ipc::injected),
      ipc::sync<"return_start_capture_request",
                &meeting_detector::commands::return_start_capture_request>(ipc::injected),
  };
};

}  // namespace runtime::command_groups

// The application's IPC commands: one row per command, the only list of them.
// A module adds its commands by declaring their bodies in its own header and
// adding one row each here (see runtime/ipc_command.h for the row vocabulary):
//
//   ipc_command::sync<"set_window_height", &window::commands::set_window_height>(
//       ipc_command::injected, ipc_command::key("height")),
//
// Names are matched exactly and must be unique (checked when this compiles).
#pragma once
#include <tuple>

// Injected states must be complete types where the rows are instantiated.
#include "db/backend/commands.h"
#include "platform/desktop/desktop.h"
#include "runtime/autostart_commands.h"
#include "runtime/dev_commands.h"
#include "runtime/ipc_command.h"
#include "runtime/shell_commands.h"
#include "runtime/window_commands.h"

namespace runtime::command_table {

struct AppCommands {
  static constexpr auto rows = std::tuple{
      // Shell.
      ipc_command::sync<"assist_bar_drag_active", &shell_commands::assist_bar_drag_active>(
          ipc_command::injected),
      ipc_command::sync<"exit_app", &shell_commands::exit_app>(ipc_command::injected),
      ipc_command::sync<"get_app_version", &shell_commands::get_app_version>(),
      ipc_command::sync<"get_crash_reporting_config",
                        &shell_commands::get_crash_reporting_config>(),
      ipc_command::sync<"probe_ipc_transport", &shell_commands::probe_ipc_transport>(),
      ipc_command::sync<"quit_app", &shell_commands::quit_app>(ipc_command::injected),
      ipc_command::async<"sync_os_autostart", &autostart_commands::sync_os_autostart>(
          ipc_command::injected, ipc_command::key("enabled")),
      ipc_command::sync<"set_main_pointer_hold", &shell_commands::set_main_pointer_hold>(
          ipc_command::key("held")),
      ipc_command::sync<"take_installer_autostart_choice",
                        &shell_commands::take_installer_autostart_choice>(),
      // Developer commands.
      ipc_command::sync<"dev_log", &dev_commands::dev_log>(ipc_command::key("line")),
      ipc_command::sync<"dev_replay_config", &dev_commands::dev_replay_config>(),
      ipc_command::sync<"dev_replay_write_results", &dev_commands::dev_replay_write_results>(
          ipc_command::key("json")),
      // Back end.
      ipc_command::async<"get_cloud_user_info", &db::backend::commands::get_cloud_user_info>(
          ipc_command::key("googleId")),
      // Windows.
      ipc_command::sync<"close_summary_window", &window_commands::close_summary_window>(
          ipc_command::injected),
      ipc_command::sync<"open_summary_window", &window_commands::open_summary_window>(
          ipc_command::injected, ipc_command::key("force")),
      ipc_command::sync<"reveal_summary_window", &window_commands::reveal_summary_window>(
          ipc_command::injected),
      ipc_command::sync<"save_startup_theme", &window_commands::save_startup_theme>(
          ipc_command::key("theme")),
      ipc_command::sync<"show_summary_window", &window_commands::show_summary_window>(
          ipc_command::injected, ipc_command::key("force")),
      ipc_command::sync<"sync_summary_for_capture", &window_commands::sync_summary_for_capture>(
          ipc_command::injected, ipc_command::key("capturing")),
  };
};

}  // namespace runtime::command_table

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

#include "runtime/dev_commands.h"
#include "runtime/ipc_command.h"
#include "runtime/shell_commands.h"

namespace runtime::command_table {

struct AppCommands {
  static constexpr auto rows = std::tuple{
      // Shell.
      ipc_command::sync<"get_app_version", &shell_commands::get_app_version>(),
      ipc_command::sync<"get_crash_reporting_config",
                        &shell_commands::get_crash_reporting_config>(),
      ipc_command::sync<"probe_ipc_transport", &shell_commands::probe_ipc_transport>(),
      // Developer commands.
      ipc_command::sync<"dev_log", &dev_commands::dev_log>(ipc_command::key("line")),
  };
};

}  // namespace runtime::command_table

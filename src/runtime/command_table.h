// The application's IPC commands. The rows live in groups under
// runtime/command_groups/ (one header and one small source each); a module adds
// its commands by declaring their bodies in its own header and adding one row
// each to a group (see ipc/command.h for the row vocabulary). The body
//
//   Status window::commands::set_window_height(DesktopPtr desktop,
//                                              ipc::CallingWindow caller,
//                                              std::uint32_t height);
//
// takes the Desktop (a shared state) and the caller, both injected, and the
// keyed argument "height":
//
//   ipc::sync<"set_window_height", &window::commands::set_window_height>(
//       ipc::injected, ipc::injected, ipc::key("height")),
//
// Names are matched exactly and are unique: within a group when it compiles,
// across groups when the handler is made (a clash aborts at start-up, and the
// unit tests make the handler).
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ipc/router.h"
#include "platform/desktop/ipc.h"

namespace runtime::command_table {

// The handler for the application's commands: ipc::router's guard, access check
// and timing around the rows of every group.
platform::desktop::InvokeHandler make_invoke_handler(const ipc::router::Options& options);

// The first argument error of a recorded call read against the rows, without
// running it; nothing when no row has its name.
std::optional<Status> check_recorded_arguments(const platform::desktop::Invocation& call);

// Every command name, group after group.
std::vector<std::string_view> command_names();

}  // namespace runtime::command_table

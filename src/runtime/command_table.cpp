#include "runtime/command_table.h"

namespace runtime::command_table {

platform::desktop::InvokeHandler make_invoke_handler(const ipc::router::Options& options) {
  return ipc::router::make_invoke_handler_for<AppCommands>(options);
}

std::optional<Status> check_recorded_arguments(const platform::desktop::Invocation& call) {
  return ipc::Dispatcher<AppCommands>::check_arguments(call);
}

}  // namespace runtime::command_table

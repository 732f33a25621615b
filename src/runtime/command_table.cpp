#include "runtime/command_table.h"

namespace runtime::command_table {

platform::desktop::InvokeHandler make_invoke_handler(const ipc::router::Options& options) {
  return ipc::router::make_invoke_handler_for<AppCommands>(options);
}

}  // namespace runtime::command_table

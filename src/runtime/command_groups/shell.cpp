#include "runtime/command_groups/shell.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry shell() { return ipc::table_entry<ShellCommands>(); }

}  // namespace runtime::command_groups

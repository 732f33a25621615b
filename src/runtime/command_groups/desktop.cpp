#include "runtime/command_groups/desktop.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry desktop() { return ipc::table_entry<DesktopCommands>(); }

}  // namespace runtime::command_groups

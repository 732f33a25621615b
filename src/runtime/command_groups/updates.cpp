#include "runtime/command_groups/updates.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry updates() { return ipc::table_entry<UpdateCommands>(); }

}  // namespace runtime::command_groups

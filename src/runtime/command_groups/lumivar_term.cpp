/*
 * Makes the LumivarTermCommands rows available to all() as one ipc::TableEntry, returned by value.
 */
#include "runtime/command_groups/lumivar_term.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_term() { return ipc::table_entry<LumivarTermCommands>(); }

}  // namespace runtime::command_groups

/*
 * Passes LumivarSessionsCommands to ipc::table_entry as a type, so no object of it is made.
 */
#include "runtime/command_groups/lumivar_sessions.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_sessions() { return ipc::table_entry<LumivarSessionsCommands>(); }

}  // namespace runtime::command_groups

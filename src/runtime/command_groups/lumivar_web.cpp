/*
 * Wraps the LumivarWebCommands rows in the table entry that all() places after lumivar_term().
 */
#include "runtime/command_groups/lumivar_web.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_web() { return ipc::table_entry<LumivarWebCommands>(); }

}  // namespace runtime::command_groups

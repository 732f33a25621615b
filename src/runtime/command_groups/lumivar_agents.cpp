/*
 * Instantiates the table entry for the LumivarAgentCommands rows, which all() collects last.
 */
#include "runtime/command_groups/lumivar_agents.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_agents() { return ipc::table_entry<LumivarAgentCommands>(); }

}  // namespace runtime::command_groups

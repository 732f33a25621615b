/*
 * Turns the McpClientCommands rows into the entry that all() gathers with the other groups.
 */
#include "runtime/command_groups/mcp_clients.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry mcp_clients() { return ipc::table_entry<McpClientCommands>(); }

}  // namespace runtime::command_groups

/*
 * Builds the entry for LumivarFileopsCommands; all() reaches it through the declaration in
 * groups.h.
 */
#include "runtime/command_groups/lumivar_fileops.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_fileops() { return ipc::table_entry<LumivarFileopsCommands>(); }

}  // namespace runtime::command_groups

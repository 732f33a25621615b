/*
 * Supplies the LumivarFilesCommands table entry, keeping that template's instantiation in this
 * translation unit.
 */
#include "runtime/command_groups/lumivar_files.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry lumivar_files() { return ipc::table_entry<LumivarFilesCommands>(); }

}  // namespace runtime::command_groups

/*
 * Instantiates ipc::table_entry for ModeFileCommands and hands the result to all() by value.
 */
#include "runtime/command_groups/mode_files.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry mode_files() { return ipc::table_entry<ModeFileCommands>(); }

}  // namespace runtime::command_groups
